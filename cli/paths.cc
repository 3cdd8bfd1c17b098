/*
 * Converts a path argument to the library's form, or hands RefuseIf a message naming the argument
 * when the conversion fails.
 */
#include "paths.h"

#include "argument_checks.h"
#include "platform/text.h"

namespace kelvor::cli {

std::string LibraryPath(const std::string& argument) {
  std::string path;
  RefuseIf(LibraryPathFromNative(argument, &path)
               ? ""
               : argument + ": the library cannot name this path (a backslash, or a character that Windows-1252 lacks)");
  return path;
}

}  // namespace kelvor::cli
