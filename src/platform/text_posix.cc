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
  if (native.find('\\') != std::string_view::npos) return false;
  return Utf8ToCp1252(native, path);
}

}  // namespace kelvor
