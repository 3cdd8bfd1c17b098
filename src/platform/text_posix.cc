// Library paths on a UTF-8 file system.
#include "platform/text.h"

namespace kelvor {

std::string NativePath(std::string_view path) {
  std::string out = Cp1252ToUtf8(path);
  // Done after the conversion: multi-byte sequences hold only bytes from 80 up, so a 5C found here
  // is always a real backslash.
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool LibraryPathFromNative(std::string_view native, std::string* path) {
  // Built apart from `*path`, which stays untouched when a later byte fails.
  std::string out;
  out.reserve(native.size());
  for (size_t i = 0; i < native.size();) {
    unsigned char lead = static_cast<unsigned char>(native[i]);
    if (lead == '\\') return false;
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Windows-1252 reaches no further than three-byte sequences.
    size_t count = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    // A stray continuation byte or a four-byte lead has count 0; a sequence cut off by the end is
    // refused before its missing bytes are read.
    if (count == 0 || i + count > native.size()) return false;
    char32_t cp = lead & (count == 2 ? 0x1F : 0x0F);
    for (size_t k = 1; k < count; ++k) {
      unsigned char next = static_cast<unsigned char>(native[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // C1 81 would otherwise pass as 41, a second spelling of "A".
    if (cp < (count == 2 ? 0x80u : 0x800u)) return false;  // an overlong form
    i += count;
    int byte = Cp1252ByteOf(cp);
    if (byte < 0) return false;
    out += static_cast<char>(byte);
  }
  *path = std::move(out);
  return true;
}

}  // namespace kelvor
