// Paths typed on the command line are UTF-8; the library's paths are
// Windows-1252.
#pragma once

#include <string>

namespace kelvor::cli {

// The library's form of a path argument. Refuses the path (exit status 2)
// when it holds a backslash or a character that Windows-1252 lacks.
std::string LibraryPath(const std::string& argument);

}  // namespace kelvor::cli
