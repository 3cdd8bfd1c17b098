// Library paths on Windows: the ANSI file functions take the library's
// Windows-1252 texts, either separator included, as they stand.
#include "platform/text.h"

namespace kelvor {

std::string NativePath(std::string_view path) { return std::string(path); }

bool LibraryPathFromNative(std::string_view native, std::string* path) {
  *path = std::string(native);
  return true;
}

}  // namespace kelvor
