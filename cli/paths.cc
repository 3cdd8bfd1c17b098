#include "paths.h"

#include <cstdio>

#include "commands.h"
#include "platform/text.h"

namespace kelvor::cli {

std::string LibraryPath(const std::string& argument) {
  std::string path;
  if (!Utf8ToCp1252(argument, &path)) {
    std::fprintf(stderr, "kelvor: %s: the library's paths are Windows-1252, and this one holds a character it lacks\n",
                 argument.c_str());
    Exit(2);
  }
  return path;
}

}  // namespace kelvor::cli
