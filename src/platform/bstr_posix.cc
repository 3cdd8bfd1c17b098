// OLE strings made by the library itself, laid out as the system's are.
#include "platform/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace kelvor {
namespace {

constexpr size_t kPrefixSize = sizeof(uint32_t);

}  // namespace

Bstr AllocBstr(const char* text) {
  size_t units = text ? std::strlen(text) : 0;
  // The length prefix is 32 bits: a text whose bytes it cannot count has no
  // OLE string.
  if (units > (UINT32_MAX - kPrefixSize) / sizeof(char16_t) - 1) throw ComError(kComOutOfMemory);
  auto* block = static_cast<uint8_t*>(std::malloc(kPrefixSize + (units + 1) * sizeof(char16_t)));
  if (!block) throw ComError(kComOutOfMemory);
  uint32_t bytes = static_cast<uint32_t>(units * sizeof(char16_t));
  std::memcpy(block, &bytes, kPrefixSize);
  auto* codeUnits = reinterpret_cast<char16_t*>(block + kPrefixSize);
  for (size_t i = 0; i < units; ++i) codeUnits[i] = Cp1252CodeUnit(static_cast<unsigned char>(text[i]));
  codeUnits[units] = u'\0';
  return codeUnits;
}

void FreeBstr(Bstr text) {
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - kPrefixSize);
}

uint32_t BstrByteLength(Bstr text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const uint8_t*>(text) - kPrefixSize, kPrefixSize);
  return bytes;
}

}  // namespace kelvor
