#include "platform/text.h"

#include <cstring>

namespace kelvor {
namespace {

// Code points of the bytes 80 to 9F in Windows-1252; 0 where the code page
// leaves a byte undefined (it then maps to the C1 control of the same value).
constexpr char16_t kHighControls[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Three bytes are enough because the callers' code points are 16-bit units: 20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

char16_t Cp1252CodeUnit(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0 && kHighControls[byte - 0x80] != 0) return kHighControls[byte - 0x80];
  return byte;
}

int Cp1252ByteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  // Only 80 to 9F arrive here: 81 stands for itself, but 80 gives -1, since that byte already
  // means 20AC.
  if (cp < 0xA0) return kHighControls[cp - 0x80] == 0 ? static_cast<int>(cp) : -1;
  for (int k = 0; k < 32; ++k)
    if (kHighControls[k] == cp) return 0x80 + k;
  return -1;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char byte : text) AppendUtf8(out, Cp1252CodeUnit(byte));
  return out;
}

bool CopyText(char* destination, size_t capacity, std::string_view text) {
  // Without room for the NUL nothing is written, and capacity - 1 below would wrap around.
  if (capacity == 0) return text.empty();
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(destination, text.data(), n);
  destination[n] = '\0';
  return n == text.size();
}

bool Utf8ToCp1252(std::string_view utf8, std::string* text) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Windows-1252 reaches no further than three-byte sequences.
    size_t count = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (count == 0 || i + count > utf8.size()) return false;
    char32_t cp = lead & (count == 2 ? 0x1F : 0x0F);
    for (size_t k = 1; k < count; ++k) {
      unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < (count == 2 ? 0x80u : 0x800u)) return false;  // an overlong form
    i += count;
    int byte = Cp1252ByteOf(cp);
    if (byte < 0) return false;
    out += static_cast<char>(byte);
  }
  *text = std::move(out);
  return true;
}

}  // namespace kelvor
