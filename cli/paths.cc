#include "paths.h"

#include "argument_checks.h"
#include "platform/system_errors.h"
#include "platform/text.h"

namespace kelvor::cli {

std::string ErrorWords(int error) {
  std::string text = ErrorText(error);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string SystemName(const std::string& utf8) {
#if defined(_WIN32)
  std::string ansi;
  if (Utf8ToCp1252(utf8, &ansi)) return ansi;
#endif
  return utf8;
}

std::string LibraryPath(const std::string& argument) {
  std::string path;
  RefuseIf(LibraryPathFromNative(argument, &path)
               ? ""
               : argument + ": the library cannot name this path (a backslash, or a character that Windows-1252 lacks)");
  return path;
}

std::unique_ptr<File> OpenArgumentFile(const std::string& argument, std::string* why) {
  std::string path;
  if (!LibraryPathFromNative(argument, &path)) {
    *why = "the library cannot name this path (a backslash, or a character that Windows-1252 lacks)";
    return nullptr;
  }
  auto file = Env::Current().Open(path.c_str(), FileMode::kRead);
  if (file) return file;
  int error = LastError();
  *why = error == kErrorInvalidArgument ? "it is no regular file (a FIFO, a device or a socket)" : ErrorWords(error);
  return nullptr;
}

}  // namespace kelvor::cli
