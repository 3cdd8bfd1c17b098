#include "z_barcode.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace kelvor::sim {

namespace {

// Pixels per module: zint draws a module two pixels wide at scale 1. Four
// keep every bar clear of a reader's rounding without making the image big.
constexpr float kScale = 2.0f;
// Blank modules left and right, and above and below, on top of the quiet
// zones the symbology asks for.
constexpr int kMargin = 2;
constexpr size_t kMaxBytes = 1 << 16;

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

bool EndsInPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".png";
}

struct SymbolDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

}  // namespace

bool PrintPdf417Png(const std::vector<uint8_t>& payload, const std::string& pngPath, std::string* error) {
  // zint picks the output format by the name's ending and keeps the name in
  // a fixed field.
  if (!EndsInPng(pngPath)) return Fail(error, pngPath + ": the barcode is written as a .png file");
  std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol) return Fail(error, "out of memory");
  if (pngPath.size() >= sizeof symbol->outfile) return Fail(error, pngPath + ": the path is too long");
  // Far more than one symbol holds, and more than zint's length counts.
  if (payload.empty() || payload.size() > kMaxBytes) return Fail(error, "no bytes to print, or too many");
  std::memcpy(symbol->outfile, pngPath.c_str(), pngPath.size() + 1);

  symbol->symbology = BARCODE_PDF417;
  symbol->input_mode = DATA_MODE;
  symbol->eci = 0;
  // Error correction level 4 (32 codewords): a torn or smudged print still
  // reads, and any reduction (under 1000 bytes) fits, which the level 5 that
  // is recommended for that much data would not always let it.
  symbol->option_1 = 4;
  symbol->scale = kScale;
  symbol->whitespace_width = kMargin;
  symbol->whitespace_height = kMargin;
  symbol->output_options |= BARCODE_QUIET_ZONES;
  symbol->show_hrt = 0;
  // A symbol zint had to bend (a changed option, a forced ECI) is not the
  // one asked for: warnings fail too.
  symbol->warn_level = WARN_FAIL_ALL;

  int result = ZBarcode_Encode_and_Print(symbol.get(), payload.data(), static_cast<int>(payload.size()), 0);
  if (result != 0) return Fail(error, pngPath + ": " + symbol->errtxt);
  return true;
}

}  // namespace kelvor::sim
