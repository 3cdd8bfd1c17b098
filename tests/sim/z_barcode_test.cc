// The Z reduction printed as its PDF417 barcode: the printing into a PNG
// file, read back with a barcode reader, and the simulator's --z-barcode.
#include "z_barcode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <ZXing/ReadBarcode.h>

#include <filesystem>
#include <string>
#include <vector>

#include "printer_sim.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kelvor::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::ReadBytes;

// The raw bytes of every PDF417 symbol in the PNG file; none when it is no
// readable image.
std::vector<Bytes> Read(const std::string& path) {
  // libpng's simplified API needs the struct zeroed and its version set before the first call;
  // otherwise it refuses the read.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format. Gray means one
  // byte a pixel, so the buffer is width times height.
  image.format = PNG_FORMAT_GRAY;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  // A row stride of 0 packs the rows without padding, which is the layout the Lum ImageView below
  // assumes.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  std::vector<Bytes> payloads;
  for (const ZXing::Result& result :
       ZXing::ReadBarcodes(ZXing::ImageView(pixels.data(), width, height, ZXing::ImageFormat::Lum), hints))
    payloads.emplace_back(result.bytes().begin(), result.bytes().end());
  return payloads;
}

// Since 7 is odd, each run of 256 bytes holds every value once, and i / 256 shifts the next run by
// one: byte 0 is 0, byte 256 is 1793 mod 256 = 1. A run lost or repeated therefore shows in a
// comparison.
Bytes Counting(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
Bytes ZPayloadOf(const std::string& model) {
  SimConfig config;
  config.model = model;
  PrinterSim sim(config);
  EXPECT_TRUE(sim.Start(nullptr)) << model;
  return sim.ZPayload();
}

TEST(ZBarcodeTest, AReaderGetsThePrintedBytesBack) {
  testing::ScratchDir dir;
  struct Case {
    const char* name;
    Bytes payload;
  };
  // PDF417 has a denser mode for text than for bytes, so the letters may be encoded differently
  // from the FF bytes; the reader must return both unchanged.
  const Case cases[] = {
      {"one byte", Counting(1)},
      {"999 counting bytes", Counting(999)},
      {"999 bytes FF", Bytes(999, 0xFF)},
      {"999 letters", Bytes(999, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& payload = c.payload;
    std::string path = dir.path() + "/" + c.name + ".PNG";
    std::string error;
    ASSERT_TRUE(PrintPdf417Png(payload, path, &error)) << error;
    // Comparing whole lists also requires exactly one symbol in the image.
    EXPECT_EQ(Read(path), std::vector<Bytes>{payload});
  }
}

TEST(ZBarcodeTest, RefusesWhatItCannotPrint) {
  testing::ScratchDir dir;
  // A folder that is there, deep enough for a name zint cannot keep.
  std::string deep = dir.path() + "/" + std::string(120, 'x') + "/" + std::string(120, 'y');
  // The folder must exist, or this case would fail as a missing folder does. Each name has 120
  // characters, within the usual limit of 255, yet the path runs 248 characters beyond the scratch
  // folder's.
  fs::create_directories(deep);
  struct Case {
    const char* name;
    Bytes payload;
    std::string path;
  };
  const Case cases[] = {
      {"no bytes", {}, dir.path() + "/z.png"},
      {"more than a symbol holds", Counting(1200), dir.path() + "/z.png"},
      {"not a PNG name", Counting(10), dir.path() + "/z.jpg"},
      {"missing folder", Counting(10), dir.path() + "/missing/z.png"},
      {"path too long", Counting(10), deep + "/z.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(PrintPdf417Png(c.payload, c.path, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(c.path));
  }
}

// Runs the simulator until it has printed its device line, then ends it.
testing::CommandResult RunSim(const std::string& model, const std::vector<std::string>& options) {
  // An old device.txt would end the wait below at once. The simulator is $0 and the model $1,
  // quoted so that "ORLA 2" stays one argument.
  std::string line = "rm -f device.txt; \"$0\" --model \"$1\" --log traffic.log";
  // Options start at $2. The shell reads "$10" as $1 followed by 0, so at most eight fit.
  for (size_t i = 0; i < options.size(); ++i) line += " \"$" + std::to_string(i + 2) + "\"";
  // The loop also ends when the process dies, so a refused start cannot block it. The status
  // passed on is the simulator's own: 0 needs an orderly exit on the kill, and a refusal keeps its
  // 1.
  line += " > device.txt & pid=$!; while [ ! -s device.txt ] && kill -0 $pid 2>/dev/null; do sleep 0.02; done;"
          " kill $pid 2>/dev/null; wait $pid; status=$?; cat device.txt; exit $status";
  std::vector<std::string> argv = {"/bin/sh", "-c", line, KELVOR_PRINTER_SIM, model};
  argv.insert(argv.end(), options.begin(), options.end());
  return testing::RunCommand(argv);
}

TEST(PrinterSimCommandTest, ZBarcodePrintsTheLatestZReduction) {
  testing::ScratchDir dir;
  for (const char* model : {"QT510", "ORLA 2"}) {
    SCOPED_TRACE(model);
    // Files left by the previous model must not stand in for this one's.
    fs::remove("z.png");
    fs::remove("z.bin");
    testing::CommandResult run = RunSim(model, {"--z-barcode", "z.png", "--z-payload", "z.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("/dev/")) << run.out;
    Bytes payload = ZPayloadOf(model);
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(Read("z.png"), std::vector<Bytes>{payload});
    EXPECT_EQ(ReadBytes("z.bin"), payload);
  }
}

TEST(PrinterSimCommandTest, ZOptionsRefusedWithoutABarcodeOrAFile) {
  testing::ScratchDir dir;
  struct Case {
    std::string model, option, file, message;
  };
  const Case cases[] = {
      {"QT3000", "--z-barcode", "z.png", "prints no Z reduction barcode"},
      {"QT270", "--z-payload", "z.bin", "prints no Z reduction barcode"},
      {"QT510", "--z-barcode", "missing/z.png", "cannot print the barcode"},
      {"QT510", "--z-barcode", "z.gif", "cannot print the barcode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.option + " " + c.file);
    testing::CommandResult run = RunSim(c.model, {c.option, c.file});
    EXPECT_EQ(run.status, 1);
    // RunSim prints device.txt, so empty output shows that the refusal came before any device
    // line.
    EXPECT_EQ(run.out, "") << "no device line";
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(c.file));
  }
}

}  // namespace
}  // namespace kelvor::sim
