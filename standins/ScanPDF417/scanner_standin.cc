// Stand-in for the PDF417 scanner library. Instead of a scanner it reads PNG
// images: each one is turned to 8-bit grey and searched for PDF417 symbols,
// and the raw bytes of every symbol found are one payload, handed to the
// registered callback exactly as they were encoded. The callback runs on a
// thread the scan starts for itself, one payload at a time, as a scanner
// driver's would; ExecuteScan returns once that thread has delivered the
// last payload and ended.
//
// Tests steer it with environment variables, read at every scan:
//   KELVOR_SCAN_IMAGES  a PNG file, or a folder whose regular files ending in ".png" (any case) are scanned in
//                       the byte order of their names; a system path (UTF-8)
//   KELVOR_SCAN_RESULT  a number ExecuteScan answers instead of its own result (the scan still runs)
//   KELVOR_SCAN_LOG     a file that gets one TAB-separated line per event: "SetCallbackFunction set|null",
//                       "image NAME COUNT|unreadable" (COUNT barcodes found), "callback BYTES RESULT
//                       other-thread|host-thread", "ExecuteScan RESULT"
//
// ExecuteScan answers 0 when every image gave at least one barcode, 1 when
// one could not be read or held none (the others are still delivered), 2
// when there was nothing to scan (no variable, a missing path, a folder
// without PNG files).
//
// Built three times: ScanPDF417.so, ScanPDF417NoScan.so
// (KELVOR_SCAN_WITHOUT_EXECUTE, no ScanPDF417_ExecuteScan) and
// ScanPDF417NoCallback.so (KELVOR_SCAN_WITHOUT_CALLBACK, no
// ScanPDF417_SetCallbackFunction), for the library's refusal of an incomplete
// scanner.
#include <png.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kelvor_outside.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kAllRead = 0;
constexpr int32_t kSomeUnread = 1;
constexpr int32_t kNothingToScan = 2;

// Larger images are refused unread: no scanner sees that many pixels, and a
// forged header must not make the reader allocate gigabytes.
constexpr png_uint_32 kMaxSide = 20000;
constexpr uint64_t kMaxPixels = 100'000'000;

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

bool IsPngName(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".png";
}

// The images KELVOR_SCAN_IMAGES names, in scanning order; empty when it
// names none.
std::vector<fs::path> ImagesToScan() {
  const char* setting = std::getenv("KELVOR_SCAN_IMAGES");
  if (!setting || !*setting) return {};
  fs::path named(setting);
  std::error_code error;
  if (fs::is_regular_file(named, error)) return {named};
  std::vector<fs::path> images;
  if (!fs::is_directory(named, error)) return images;
  for (fs::directory_iterator it(named, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && IsPngName(it->path())) images.push_back(it->path());
  }
  // std::string compares as unsigned bytes: the byte order of the names.
  std::sort(images.begin(), images.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return images;
}

// The image as 8-bit grey, rows one after the other; false for anything
// that is no readable PNG or is too large.
bool ReadGrey(const fs::path& path, std::vector<uint8_t>* pixels, int* width, int* height) {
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
std::optional<std::vector<std::vector<uint8_t>>> Payloads(const fs::path& path) {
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

// The whole scan, on the scan's own thread.
[[maybe_unused]] int32_t Scan(std::thread::id host) {
  std::vector<fs::path> images = ImagesToScan();
  if (images.empty()) return kNothingToScan;
  KelvorScanCallback callback = gCallback.load();
  int32_t result = kAllRead;
  for (const fs::path& path : images) {
    std::optional<std::vector<std::vector<uint8_t>>> payloads;
    // Whatever the reader throws at a bad image, the image is unreadable.
    try {
      payloads = Payloads(path);
    } catch (...) {
      payloads.reset();
    }
    std::string name = path.filename().string();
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
  try {
    std::thread scanner([&result, host] {
      // Nothing may leave the thread: it would end the host's process.
      try {
        result = Scan(host);
      } catch (...) {
        result = kSomeUnread;
      }
    });
    scanner.join();
  } catch (const std::system_error&) {
    // No thread to scan on: nothing was scanned.
  }
  if (std::optional<int32_t> answer = ResultSetting()) result = *answer;
  Log("ExecuteScan\t" + std::to_string(result));
  return result;
}
#endif

}  // extern "C"
