#include "paths.h"

#include <cstdio>

#include "commands.h"
#include "platform/text.h"

namespace kelvor::cli {

std::string LibraryPath(const std::string& argument) {
  std::string path;
  if (!LibraryPathFromNative(argument, &path)) {
    std::fprintf(stderr, "kelvor: %s: the library cannot name this path (a backslash, or a character that Windows-1252 lacks)\n",
                 argument.c_str());
    Exit(2);
  }
  return path;
}

}  // namespace kelvor::cli
