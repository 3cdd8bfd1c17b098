// Stand-in for the PDF417 scanner library. Instead of a scanner it reads PNG
// images (in the builds with the image reader, KELVOR_SCAN_WITH_IMAGES: not
// on Windows, which has no build of the libraries it takes): each one is
// turned to 8-bit grey and searched for PDF417 symbols, and the raw bytes of
// every symbol found are one payload, handed to the registered callback
// exactly as they were encoded. Every build also takes payload files, each
// one payload as it stands. The callback runs on a thread the scan starts for
// itself, one payload at a time, as a scanner driver's would; ExecuteScan
// returns once that thread has delivered the last payload and ended. A driver
// may also call back on the thread that called ExecuteScan: KELVOR_SCAN_ON_HOST
// asks for that.
//
// Tests steer it with environment variables, read at every scan:
//   KELVOR_SCAN_IMAGES    a PNG file, or a folder whose regular files ending in ".png" (any case) are scanned in
//                         the byte order of their names; a system path. Builds without the image reader ignore it
//   KELVOR_SCAN_PAYLOADS  read when no images are named: a file, or a folder whose regular files ending in ".bin"
//                         (any case) are taken in the byte order of their names; the bytes of each are one payload
//   KELVOR_SCAN_RESULT    a number ExecuteScan answers instead of its own result (the scan still runs)
//   KELVOR_SCAN_ON_HOST   any value but empty: ExecuteScan scans and calls back on its caller's own thread
//   KELVOR_SCAN_LOG       a file that gets one TAB-separated line per event: "SetCallbackFunction set|null",
//                         "image NAME COUNT|unreadable" (COUNT barcodes found; for a payload file 1, or 0 when it
//                         is empty), "callback BYTES RESULT other-thread|host-thread", "ExecuteScan RESULT"
// Paths are system paths: UTF-8 on Linux, ANSI on Windows.
//
// ExecuteScan answers 0 when every file gave at least one payload, 1 when
// one could not be read or gave none (the others are still delivered), 2
// when there was nothing to scan (no variable, a missing path, a folder
// without such files).
//
// Built three times: ScanPDF417.so, ScanPDF417NoScan.so
// (KELVOR_SCAN_WITHOUT_EXECUTE, no ScanPDF417_ExecuteScan) and
// ScanPDF417NoCallback.so (KELVOR_SCAN_WITHOUT_CALLBACK, no
// ScanPDF417_SetCallbackFunction), for the library's refusal of an incomplete
// scanner.
#ifdef KELVOR_SCAN_WITH_IMAGES
#include <png.h>

#include <ZXing/ReadBarcode.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "kelvor_outside.h"
#include "printer_history.h"

namespace {

namespace history = kelvor::history;

constexpr int32_t kAllRead = 0;
constexpr int32_t kSomeUnread = 1;
constexpr int32_t kNothingToScan = 2;

#ifdef KELVOR_SCAN_WITH_IMAGES
// Larger images are refused unread: no scanner sees that many pixels, and a
// forged header must not make the reader allocate gigabytes.
constexpr png_uint_32 kMaxSide = 20000;
constexpr uint64_t kMaxPixels = 100'000'000;
#endif

std::atomic<KelvorScanCallback> gCallback{nullptr};

void Log(const std::string& line) {
  const char* path = std::getenv("KELVOR_SCAN_LOG");
  if (!path || !*path) return;
  if (FILE* log = std::fopen(path, "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// Unused in the build without ExecuteScan, like Scan.
[[maybe_unused]] std::optional<int32_t> ResultSetting() {
  const char* value = std::getenv("KELVOR_SCAN_RESULT");
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  long number = std::strtol(value, &end, 10);
  if (*end != '\0') return std::nullopt;
  return static_cast<int32_t>(number);
}

// One file to scan.
struct Source {
  std::string path;  // system path
  std::string name;  // its last part, for the log
  bool image = false;
};

// The last part of a system path.
std::string BaseName(const std::string& path) {
  size_t at = path.find_last_of(history::kSeparator == '/' ? "/" : "/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool HasSuffix(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  std::string tail = name.substr(name.size() - suffix.size());
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == suffix;
}

// What the setting names: the file itself, or the files of the folder whose
// names end in `suffix`, in the byte order of their names; empty when it
// names none.
std::vector<Source> Named(const char* setting, std::string_view suffix, bool image) {
  std::vector<Source> sources;
  if (!setting || !*setting) return sources;
  std::string named(setting);
  history::PathKind kind = history::KindOf(named);
  if (kind == history::PathKind::kFile) return {{named, BaseName(named), image}};
  if (kind != history::PathKind::kFolder) return sources;
  std::vector<std::string> names = history::FilesIn(named);
  // std::string compares as unsigned bytes: the byte order of the names.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (HasSuffix(name, suffix)) sources.push_back({history::InFolder(named, name), name, image});
  return sources;
}

// The files to scan, in scanning order: the images KELVOR_SCAN_IMAGES names
// when it is set, else the payload files of KELVOR_SCAN_PAYLOADS.
std::vector<Source> SourcesToScan() {
#ifdef KELVOR_SCAN_WITH_IMAGES
  const char* images = std::getenv("KELVOR_SCAN_IMAGES");
  if (images && *images) return Named(images, ".png", true);
#endif
  return Named(std::getenv("KELVOR_SCAN_PAYLOADS"), ".bin", false);
}

#ifdef KELVOR_SCAN_WITH_IMAGES
// The image as 8-bit grey, rows one after the other; false for anything
// that is no readable PNG or is too large.
bool ReadGrey(const std::string& path, std::vector<uint8_t>* pixels, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      uint64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_GRAY;
  pixels->assign(PNG_IMAGE_SIZE(image), 0);
  // Transparent parts become paper.
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels->data(), 0, nullptr)) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

// The raw bytes of every PDF417 symbol in the image; nullopt when it cannot
// be read.
std::optional<std::vector<std::vector<uint8_t>>> ImagePayloads(const std::string& path) {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  if (!ReadGrey(path, &pixels, &width, &height)) return std::nullopt;
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  ZXing::Results results =
      ZXing::ReadBarcodes(ZXing::ImageView(pixels.data(), width, height, ZXing::ImageFormat::Lum), hints);
  std::vector<std::vector<uint8_t>> payloads;
  for (const ZXing::Result& result : results) {
    if (!result.isValid()) continue;
    // bytes(), not the text: a binary payload must not go through a
    // character set.
    const ZXing::ByteArray& bytes = result.bytes();
    payloads.emplace_back(bytes.begin(), bytes.end());
  }
  return payloads;
}
#endif

// The payloads of one file; nullopt when it cannot be read. A payload file
// is one payload, none when it is empty.
std::optional<std::vector<std::vector<uint8_t>>> Payloads(const Source& source) {
#ifdef KELVOR_SCAN_WITH_IMAGES
  if (source.image) return ImagePayloads(source.path);
#endif
  std::vector<uint8_t> bytes;
  if (!history::ReadFile(source.path, &bytes)) return std::nullopt;
  std::vector<std::vector<uint8_t>> payloads;
  if (!bytes.empty()) payloads.push_back(std::move(bytes));
  return payloads;
}

// The whole scan, on the scan's own thread.
[[maybe_unused]] int32_t Scan(std::thread::id host) {
  std::vector<Source> sources = SourcesToScan();
  if (sources.empty()) return kNothingToScan;
  KelvorScanCallback callback = gCallback.load();
  int32_t result = kAllRead;
  for (const Source& source : sources) {
    std::optional<std::vector<std::vector<uint8_t>>> payloads;
    // Whatever the reader throws at a bad file, the file is unreadable.
    try {
      payloads = Payloads(source);
    } catch (...) {
      payloads.reset();
    }
    const std::string& name = source.name;
    if (!payloads) {
      Log("image\t" + name + "\tunreadable");
      result = kSomeUnread;
      continue;
    }
    Log("image\t" + name + "\t" + std::to_string(payloads->size()));
    if (payloads->empty()) result = kSomeUnread;
    if (!callback) continue;
    for (std::vector<uint8_t>& payload : *payloads) {
      int32_t taken = callback(payload.data(), static_cast<int32_t>(payload.size()));
      Log("callback\t" + std::to_string(payload.size()) + "\t" + std::to_string(taken) + "\t" +
          (std::this_thread::get_id() == host ? "host-thread" : "other-thread"));
    }
  }
  return result;
}

}  // namespace

extern "C" {

#ifndef KELVOR_SCAN_WITHOUT_CALLBACK
int32_t ScanPDF417_SetCallbackFunction(KelvorScanCallback callback) {
  gCallback.store(callback);
  Log(std::string("SetCallbackFunction\t") + (callback ? "set" : "null"));
  return 0;
}
#endif

#ifndef KELVOR_SCAN_WITHOUT_EXECUTE
int32_t ScanPDF417_ExecuteScan(void) {
  int32_t result = kNothingToScan;
  std::thread::id host = std::this_thread::get_id();
  auto scan = [&result, host] {
    // Nothing may leave the scan: it would end the host's process.
    try {
      result = Scan(host);
    } catch (...) {
      result = kSomeUnread;
    }
  };
  const char* onHost = std::getenv("KELVOR_SCAN_ON_HOST");
  if (onHost && *onHost) {
    scan();
  } else {
    try {
      std::thread scanner(scan);
      scanner.join();
    } catch (const std::system_error&) {
      // No thread to scan on: nothing was scanned.
    }
  }
  if (std::optional<int32_t> answer = ResultSetting()) result = *answer;
  Log("ExecuteScan\t" + std::to_string(result));
  return result;
}
#endif

}  // extern "C"
