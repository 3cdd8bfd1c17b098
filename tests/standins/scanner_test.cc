// The PDF417 scanner stand-in, loaded from the build's lib folder as the
// library loads it: barcodes printed by the simulator's printing into PNG
// files come back byte for byte, in the order of the files, on a thread of
// the scan's own; payload files as they stand; bad images, nothing to scan,
// its steering variables, its log and the builds that lack an entry point.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelvor_outside.h"
#include "printer_history.h"
#include "support/db_decoder_files.h"
#include "support/temp_dir.h"
#include "z_barcode.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using testing::LogLines;
using testing::ReadBytes;
using testing::WriteBytes;
using Bytes = std::vector<uint8_t>;
using Line = std::vector<std::string>;

// Bytes that look like nothing, every value among them once there are a few
// hundred.
Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes;
  // The shifts below would keep a zero state at zero for good; the + 1 makes seed 0 start from 1.
  // The same seed gives the same bytes on every run, so a failure can be repeated.
  uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes.push_back(static_cast<uint8_t>(state >> 11));
  }
  return bytes;
}

Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

// What the callback saw, for the one scanner loaded at a time.
struct Recorder {
  std::mutex mutex;
  std::vector<Bytes> payloads;
  std::vector<std::thread::id> threads;
  size_t finished = 0;  // callbacks that have returned
  std::atomic<int> inside{0};
  bool overlapped = false;
  std::chrono::milliseconds delay{0};
  int32_t answer = 0;
};
// The callback gets just data and length, with no pointer of the caller's, so Record has to find
// its recorder through a global. SetUp sets it before the library is loaded.
Recorder* gRecorder = nullptr;

int32_t Record(unsigned char* data, int32_t length) {
  Recorder& recorder = *gRecorder;
  // fetch_add gives the value from before: anything but 0 means another callback has come in and
  // not yet left.
  if (recorder.inside.fetch_add(1) != 0) recorder.overlapped = true;
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // Takes a copy, so the record doesn't depend on the scanner's buffer after the callback
    // returns.
    recorder.payloads.emplace_back(data, data + length);
    recorder.threads.push_back(std::this_thread::get_id());
  }
  // Sleeps while still counted as inside, which gives an overlapping call time to be noticed. As
  // finished goes up after the sleep, a scan that returned without waiting would leave that count
  // short.
  std::this_thread::sleep_for(recorder.delay);
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    ++recorder.finished;
  }
  recorder.inside.fetch_sub(1);
  return recorder.answer;
}

// The result contains a slash, so dlopen takes it as a path and doesn't search the system's
// library folders.
std::string LibPath(const std::string& file) { return std::string(KELVOR_BUILD_LIB_DIR) + "/" + file; }

// A grey image written as a PNG; false when libpng refused it.
bool WriteGreyPng(const std::string& path, uint32_t width, uint32_t height, const Bytes& pixels) {
  // Uses libpng's simplified interface: one byte per pixel, and a row stride of 0 for rows packed
  // without gaps. The pixels must therefore hold at least width times height bytes.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

bool ReadGreyPng(const std::string& path, Bytes* pixels, uint32_t* width, uint32_t* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format has to be chosen between the two steps: the first read fills in the sizes from the
  // header, and PNG_IMAGE_SIZE works out the buffer from the sizes and the format. When the first
  // step fails, the outputs are left as they were; when the second fails, they have already
  // changed.
  image.format = PNG_FORMAT_GRAY;
  pixels->assign(PNG_IMAGE_SIZE(image), 0);
  *width = image.width;
  *height = image.height;
  return png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
}

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // The checksum that ends every PNG chunk, worked out bit by bit. 0 minus the low bit is all
    // ones for 1 and zero for 0, so the polynomial is mixed in just when a 1 is shifted out.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A well-formed PNG whose header claims width x height pixels over the data
// of a 1x1 image: a reader that believes the header allocates for it.
Bytes ForgedPng(const std::string& scratch, uint32_t width, uint32_t height) {
  EXPECT_TRUE(WriteGreyPng(scratch, 1, 1, {255}));
  Bytes png = ReadBytes(scratch);
  fs::remove(scratch);
  // Signature (8), IHDR length and type (8), then width and height.
  auto put = [&](size_t at, uint32_t value) {
    // PNG numbers have the high byte first: 30000, which is 0x7530, is stored as 00 00 75 30.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  // The checksum covers the chunk's type and its 13 data bytes, from offset 12, and stands right
  // after them at 29. It must be made after both sizes are in place; with the old one the file
  // would be refused as corrupt before its size mattered.
  put(8 + 8 + 13, Crc32(png.data() + 12, 4 + 13));
  return png;
}

// Loads the scanner anew for each test and closes it afterwards, so no callback is carried from
// one test to the next. The steering variables are put in a known state before loading and removed
// at the end, because they outlive the test otherwise.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = dir.path() + "/scan.log";
    images = dir.path() + "/images";
    fs::create_directory(images);
    ::setenv("KELVOR_SCAN_LOG", log.c_str(), 1);
    ::unsetenv("KELVOR_SCAN_IMAGES");
    ::unsetenv("KELVOR_SCAN_PAYLOADS");
    ::unsetenv("KELVOR_SCAN_RESULT");
    gRecorder = &recorder;
    Load("ScanPDF417.so");
  }
  void TearDown() override {
    // Null when loading failed or a test closed the library itself, so it isn't closed twice. The
    // recorder is let go after the library.
    if (module) ::dlclose(module);
    gRecorder = nullptr;
    for (const char* name : {"KELVOR_SCAN_LOG", "KELVOR_SCAN_IMAGES", "KELVOR_SCAN_PAYLOADS", "KELVOR_SCAN_RESULT"})
      ::unsetenv(name);
  }

  void Load(const std::string& file) {
    // RTLD_NOW makes a symbol that can't be resolved fail here and not in the middle of a scan;
    // RTLD_LOCAL keeps the library's names out of the lookups of others loaded later.
    module = ::dlopen(LibPath(file).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    // decltype takes the pointer's type from the header's declaration without using the function,
    // so the test needn't link to it and a changed signature carries over by itself.
    setCallback = reinterpret_cast<decltype(&ScanPDF417_SetCallbackFunction)>(
        ::dlsym(module, "ScanPDF417_SetCallbackFunction"));
    executeScan = reinterpret_cast<decltype(&ScanPDF417_ExecuteScan)>(::dlsym(module, "ScanPDF417_ExecuteScan"));
    ASSERT_TRUE(setCallback && executeScan);
  }

  // The payload printed as a barcode into `name` in the images folder.
  std::string Print(const std::string& name, const Bytes& payload) {
    std::string path = images + "/" + name;
    std::string error;
    EXPECT_TRUE(sim::PrintPdf417Png(payload, path, &error)) << name << ": " << error;
    return path;
  }

  // The variable stays set after the call, so a later executeScan in the same test would scan the
  // same path again. An empty path counts as no images named.
  int32_t Scan(const std::string& path) {
    ::setenv("KELVOR_SCAN_IMAGES", path.c_str(), 1);
    return executeScan();
  }

  void ForgetLog() { fs::remove(log); }

  testing::ScratchDir dir;
  std::string log, images;
  Recorder recorder;
  void* module = nullptr;
  decltype(&ScanPDF417_SetCallbackFunction) setCallback = nullptr;
  decltype(&ScanPDF417_ExecuteScan) executeScan = nullptr;
};

TEST_F(ScannerTest, PayloadsComeBackByteForByte) {
  Bytes everyValue(256);
  for (int i = 0; i < 256; ++i) everyValue[i] = static_cast<uint8_t>(i);
  history::History printer = history::MakeHistory("KV0510000000000510A1", "QT510");
  Bytes reduction = history::EncodeZPayload(printer, printer.reductions.back());
  // Keeps the real payload below a thousand bytes, the range the noise case of 999 tries at its
  // upper end.
  ASSERT_LT(reduction.size(), 1000u);
  struct Case {
    std::string name;
    Bytes payload;
  };
  const Case cases[] = {
      {"one NUL", {0}},
      {"every byte value", everyValue},
      {"the Z reduction", reduction},
      {"999 bytes", Noise(999, 1)},
      // Runs that the printing packs as text and as digits.
      {"text", Text("REDUCAO Z 0042 KV0510000000000510A1 TOTAL 1234,56\r\n")},
      {"digits", Text(std::string(120, '7') + "0123456789")},
  };
  setCallback(Record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder lives for the whole test, so what the previous case delivered has to go before
    // the count of one is checked.
    recorder.payloads.clear();
    EXPECT_EQ(Scan(Print(c.name + ".png", c.payload)), 0);
    ASSERT_EQ(recorder.payloads.size(), 1u);
    EXPECT_TRUE(recorder.payloads[0] == c.payload) << recorder.payloads[0].size() << " bytes came";
  }
}

TEST_F(ScannerTest, EveryBarcodeOfAnImageIsOnePayload) {
  Bytes top = Noise(300, 2), bottom = Text("the second symbol");
  Bytes pixels, upper, lower;
  uint32_t width = 0, height = 0, lowerWidth = 0, lowerHeight = 0;
  ASSERT_TRUE(ReadGreyPng(Print("top.png", top), &upper, &width, &height));
  ASSERT_TRUE(ReadGreyPng(Print("bottom.png", bottom), &lower, &lowerWidth, &lowerHeight));
  // The page is as wide as the upper barcode, so the lower one must fit into it for the row copies
  // below to stay within their row.
  ASSERT_LE(lowerWidth, width);
  // One above the other on a white page, the smaller one flush left.
  pixels = upper;
  for (uint32_t y = 0; y < lowerHeight; ++y) {
    size_t row = pixels.size();
    // Adds one white row at the end of the page, then lays the lower image's row over its left
    // part. What lies to the right stays white.
    pixels.resize(row + width, 255);
    std::copy_n(lower.begin() + y * lowerWidth, lowerWidth, pixels.begin() + static_cast<std::ptrdiff_t>(row));
  }
  std::string both = dir.path() + "/both.png";
  ASSERT_TRUE(WriteGreyPng(both, width, height + lowerHeight, pixels));

  setCallback(Record);
  EXPECT_EQ(Scan(both), 0);
  // Both sides are sorted because the order of two barcodes within one image is left open; just
  // the set of payloads counts.
  std::sort(recorder.payloads.begin(), recorder.payloads.end());
  std::vector<Bytes> expected = {top, bottom};
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(recorder.payloads == expected) << recorder.payloads.size() << " payloads";
  // The first log line is the setting of the callback, so the image's own line has index 1. It
  // gives the file name without its folder and the number of barcodes found.
  EXPECT_EQ(LogLines(log)[1], (Line{"image", "both.png", "2"}));
}

TEST_F(ScannerTest, AFolderIsScannedInTheByteOrderOfItsNames) {
  // Made in another order than they are read; only "*.png" of any case.
  for (const std::string name : {"b.png", "\xC3\xA9.png", "B.PNG", "10.png", "a.Png", "9.png"}) Print(name, Text(name));
  // A real barcode image under a .txt name, so that it can be left out for its name alone. It is
  // printed under a .png name and renamed afterwards.
  Print("skipped.txt.png", Text("x"));
  fs::rename(images + "/skipped.txt.png", images + "/skipped.txt");
  // A folder whose name fits the pattern must not be taken for an image.
  fs::create_directory(images + "/folder.png");

  setCallback(Record);
  EXPECT_EQ(Scan(images), 0);
  // Names compare as bytes, not as numbers or letters of a language: 10 comes before 9 because 1
  // is 0x31 and 9 is 0x39, capital B (0x42) before small a (0x61), and é last with its first byte
  // C3. Each payload is its file's own name, so the payloads show the order as well.
  const std::vector<std::string> order = {"10.png", "9.png", "B.PNG", "a.Png", "b.png", "\xC3\xA9.png"};
  std::vector<Bytes> expected;
  for (const std::string& name : order) expected.push_back(Text(name));
  EXPECT_TRUE(recorder.payloads == expected);
  std::vector<std::string> logged;
  for (const Line& line : testing::LogLinesOf(log, "image")) logged.push_back(line[1]);
  EXPECT_EQ(logged, order);
}

TEST_F(ScannerTest, BadImagesAreReportedAndTheOthersDelivered) {
  Bytes good = ReadBytes(Print("0-good.png", Text("first")));
  WriteBytes(images + "/1-garbage.png", Text("this is no image at all"));
  // Half of a good file keeps a proper signature, so it fails later in the reading than the
  // garbage does.
  WriteBytes(images + "/2-truncated.png", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
  WriteBytes(images + "/3-empty.png", {});
  ASSERT_TRUE(WriteGreyPng(images + "/4-blank.png", 300, 200, Bytes(300 * 200, 255)));
  // The largest side read, and one pixel more.
  ASSERT_TRUE(WriteGreyPng(images + "/5-widest.png", 20000, 1, Bytes(20000, 255)));
  ASSERT_TRUE(WriteGreyPng(images + "/6-too-wide.png", 20001, 1, Bytes(20001, 255)));
  // Claims 30000 pixels a side, above the 20000 that are still read, with next to no data behind
  // it. Believing the header would mean 900 million bytes of grey pixels.
  WriteBytes(images + "/7-forged.png", ForgedPng(dir.path() + "/1x1.png", 30000, 30000));
  Print("8-good.png", Text("last"));

  setCallback(Record);
  // One bad image is enough for the answer 1, yet the good ones before and after it are delivered.
  // The log tells the two kinds apart: unreadable for a file that gave no image, 0 for one that
  // was read and held no barcode.
  EXPECT_EQ(Scan(images), 1);
  EXPECT_TRUE(recorder.payloads == (std::vector<Bytes>{Text("first"), Text("last")}));
  EXPECT_EQ(testing::LogLinesOf(log, "image"), (std::vector<Line>{
                                                   {"image", "0-good.png", "1"},
                                                   {"image", "1-garbage.png", "unreadable"},
                                                   {"image", "2-truncated.png", "unreadable"},
                                                   {"image", "3-empty.png", "unreadable"},
                                                   {"image", "4-blank.png", "0"},
                                                   {"image", "5-widest.png", "0"},
                                                   {"image", "6-too-wide.png", "unreadable"},
                                                   {"image", "7-forged.png", "unreadable"},
                                                   {"image", "8-good.png", "1"},
                                               }));

  // Alone, each bad kind answers 1 too.
  for (const char* bad : {"1-garbage.png", "4-blank.png"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Scan(images + "/" + bad), 1);
  }
}

TEST_F(ScannerTest, NothingToScanAnswers2) {
  fs::create_directory(dir.path() + "/empty");
  fs::create_directory(dir.path() + "/no-png");
  WriteBytes(dir.path() + "/no-png/x.txt", Text("x"));
  fs::create_directory(dir.path() + "/no-png/folder.png");
  struct Case {
    const char* name;
    const char* images;  // nullptr: unset
  };
  const std::string empty = dir.path() + "/empty", noPng = dir.path() + "/no-png",
                    missing = dir.path() + "/missing.png";
  const Case cases[] = {
      {"unset", nullptr}, {"empty", ""}, {"missing path", missing.c_str()},
      {"empty folder", empty.c_str()}, {"folder without PNG files", noPng.c_str()},
  };
  setCallback(Record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no log. For the first one this also removes the line about setting the
    // callback, so the scan's own line is the only one expected.
    ForgetLog();
    // Unset and empty are separate cases that must give the same answer, so the variable is really
    // removed for the first.
    if (c.images) {
      ::setenv("KELVOR_SCAN_IMAGES", c.images, 1);
    } else {
      ::unsetenv("KELVOR_SCAN_IMAGES");
    }
    EXPECT_EQ(executeScan(), 2);
    EXPECT_EQ(LogLines(log), (std::vector<Line>{{"ExecuteScan", "2"}}));
  }
  EXPECT_TRUE(recorder.payloads.empty());
}

TEST_F(ScannerTest, PayloadFilesAreTakenAsTheyStandWhenNoImagesAreNamed) {
  Bytes everyValue(256);
  for (int i = 0; i < 256; ++i) everyValue[i] = static_cast<uint8_t>(i);
  const std::string payloads = dir.path() + "/payloads";
  fs::create_directory(payloads);
  WriteBytes(payloads + "/b.bin", everyValue);
  // Its capitals show that the extension is matched in any case, and they put it before b.bin in
  // byte order, as A is 0x41 and b is 0x62.
  WriteBytes(payloads + "/A.BIN", Text("first"));
  WriteBytes(payloads + "/c.txt", Text("no payload file"));
  fs::create_directory(payloads + "/folder.bin");
  WriteBytes(dir.path() + "/empty.bin", {});
  const std::string image = Print("z.png", Text("the image"));
  struct Case {
    const char* name;
    std::string images, payloads;
    int32_t answer;
    std::vector<Bytes> delivered;
  };
  // A folder is filtered by extension while a single file is taken under any name, so c.txt is
  // passed over in the first case and delivered in the second. An empty file answers 1 and a
  // missing one 2. The last case names both sources, and the images win.
  const Case cases[] = {
      {"a folder: its .bin files in name order", "", payloads, 0, {Text("first"), everyValue}},
      {"one file, whatever its name", "", payloads + "/c.txt", 0, {Text("no payload file")}},
      {"an empty file", "", dir.path() + "/empty.bin", 1, {}},
      {"a missing file", "", dir.path() + "/missing.bin", 2, {}},
      {"images named come instead", image, payloads, 0, {Text("the image")}},
  };
  setCallback(Record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.payloads.clear();
    ::setenv("KELVOR_SCAN_IMAGES", c.images.c_str(), 1);
    ::setenv("KELVOR_SCAN_PAYLOADS", c.payloads.c_str(), 1);
    EXPECT_EQ(executeScan(), c.answer);
    EXPECT_TRUE(recorder.payloads == c.delivered) << recorder.payloads.size() << " payloads";
  }
  ForgetLog();
  ::unsetenv("KELVOR_SCAN_IMAGES");
  ::setenv("KELVOR_SCAN_PAYLOADS", payloads.c_str(), 1);
  // An empty file among good ones turns the answer to 1 but holds back nothing. Payload files are
  // logged under the same word as images, with 1 for a delivered file and 0 for the empty one.
  WriteBytes(payloads + "/c.bin", {});
  EXPECT_EQ(executeScan(), 1);
  EXPECT_EQ(testing::LogLinesOf(log, "image"),
            (std::vector<Line>{{"image", "A.BIN", "1"}, {"image", "b.bin", "1"}, {"image", "c.bin", "0"}}));
}

TEST_F(ScannerTest, KELVOR_SCAN_RESULTIsAnsweredAfterTheScan) {
  std::string good = Print("good.png", Text("payload"));
  std::string bad = images + "/bad.png";
  WriteBytes(bad, Text("garbage"));
  struct Case {
    const char* setting;
    std::string images;
    int32_t answer;
    size_t payloads;
  };
  // A whole number replaces whatever the scan would have answered: 7 in place of 0, 0 in place of
  // 1, -1 in place of 2. Text that is no number, is empty or has something after the digits leaves
  // the scan's own answer. The payload counts show that the scan runs in either case.
  const Case cases[] = {
      {"7", good, 7, 1},     {"0", bad, 0, 0},        {"-1", "", -1, 0},
      {"abc", good, 0, 1},   {"", images, 1, 1},      {"12x", "", 2, 0},
  };
  setCallback(Record);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    recorder.payloads.clear();
    ::setenv("KELVOR_SCAN_RESULT", c.setting, 1);
    EXPECT_EQ(Scan(c.images), c.answer);
    EXPECT_EQ(recorder.payloads.size(), c.payloads);
  }
}

TEST_F(ScannerTest, CallbacksComeOneAtATimeFromAThreadOfTheScanAndEndBeforeItReturns) {
  for (const char* name : {"a.png", "b.png", "c.png"}) Print(name, Text(name));
  recorder.delay = std::chrono::milliseconds(30);
  setCallback(Record);
  // KELVOR_SCAN_ON_HOST: the scan's thread is the caller's own.
  for (bool onHost : {false, true}) {
    SCOPED_TRACE(onHost ? "on the host's thread" : "on a thread of the scan");
    if (onHost) ::setenv("KELVOR_SCAN_ON_HOST", "1", 1);
    recorder.payloads.clear();
    recorder.threads.clear();
    recorder.finished = 0;
    ForgetLog();
    EXPECT_EQ(Scan(images), 0);
    ::unsetenv("KELVOR_SCAN_ON_HOST");
    ASSERT_EQ(recorder.payloads.size(), 3u);
    EXPECT_EQ(recorder.finished, 3u);
    EXPECT_FALSE(recorder.overlapped);
    EXPECT_EQ(recorder.threads[0] == std::this_thread::get_id(), onHost);
    EXPECT_TRUE(std::all_of(recorder.threads.begin(), recorder.threads.end(),
                            [&](std::thread::id id) { return id == recorder.threads[0]; }));
    for (const auto& call : testing::LogLinesOf(log, "callback"))
      EXPECT_EQ(call.at(3), onHost ? "host-thread" : "other-thread");
  }
}

TEST_F(ScannerTest, TheCallbackServesEveryScanUntilCleared) {
  std::string image = Print("z.png", Text("z"));
  setCallback(Record);
  EXPECT_EQ(Scan(image), 0);
  EXPECT_EQ(Scan(image), 0);
  EXPECT_EQ(recorder.payloads.size(), 2u);
  // Null takes the callback away. The image is still read and answered with 0, but nothing more
  // reaches the recorder.
  setCallback(nullptr);
  EXPECT_EQ(Scan(image), 0) << "read without anyone to take it";
  EXPECT_EQ(recorder.payloads.size(), 2u);
}

TEST_F(ScannerTest, TheLogHasOneLinePerEvent) {
  Print("a.png", Noise(5, 3));
  Print("b.png", Noise(300, 4));
  WriteBytes(images + "/c.png", Text("garbage"));
  // A value unlike any answer of the scan: it must appear in the callback's log lines and leave
  // the scan's answer alone, which is 1 because of c.png.
  recorder.answer = 3;
  setCallback(Record);
  EXPECT_EQ(Scan(images), 1);
  setCallback(nullptr);
  EXPECT_EQ(Scan(images + "/a.png"), 0);
  // An image's line comes before that of its callback, which gives the payload's length, what the
  // callback answered and that it ran on another thread. The unreadable image has no callback
  // line, nor has the scan made after the callback was cleared.
  EXPECT_EQ(LogLines(log), (std::vector<Line>{
                               {"SetCallbackFunction", "set"},
                               {"image", "a.png", "1"},
                               {"callback", "5", "3", "other-thread"},
                               {"image", "b.png", "1"},
                               {"callback", "300", "3", "other-thread"},
                               {"image", "c.png", "unreadable"},
                               {"ExecuteScan", "1"},
                               {"SetCallbackFunction", "null"},
                               {"image", "a.png", "1"},
                               {"ExecuteScan", "0"},
                           }));
}

TEST_F(ScannerTest, UnloadedAtItsLastCloseAndFreshWhenLoadedAgain) {
  std::string image = Print("z.png", Text("z"));
  setCallback(Record);
  ::dlclose(module);
  // Tells TearDown that nothing is open, should the second load below fail.
  module = nullptr;
  // RTLD_NOLOAD gives a handle just for a library that is still in memory, so null proves that the
  // close unloaded it and no thread or reference holds it.
  EXPECT_EQ(::dlopen(LibPath("ScanPDF417.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  Load("ScanPDF417.so");
  // No callback is set after the second load. Had the library kept its state, Record would be
  // called again and leave a payload.
  EXPECT_EQ(Scan(image), 0);
  EXPECT_TRUE(recorder.payloads.empty()) << "the callback of the earlier load is gone";
}

// Needs no fixture, as it looks the names up without calling them. Each partial build must still
// load and offer the other entry point, so that a caller can meet one missing function at a time.
TEST(ScannerBuildsTest, ThePartialBuildsLackExactlyTheirOneEntryPoint) {
  struct Case {
    const char* file;
    bool hasSetCallback, hasExecuteScan;
  };
  const Case cases[] = {
      {"ScanPDF417.so", true, true},
      {"ScanPDF417NoScan.so", true, false},
      {"ScanPDF417NoCallback.so", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    void* module = ::dlopen(LibPath(c.file).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    EXPECT_EQ(::dlsym(module, "ScanPDF417_SetCallbackFunction") != nullptr, c.hasSetCallback);
    EXPECT_EQ(::dlsym(module, "ScanPDF417_ExecuteScan") != nullptr, c.hasExecuteScan);
    ::dlclose(module);
  }
}

}  // namespace
}  // namespace kelvor
