/*
 * Carries names and messages between the program's UTF-8 texts and the library's own form. On
 * Windows that is a conversion to or from Windows-1252; on POSIX paths go through NativePath and
 * LibraryPathFromNative, and other texts pass unchanged. LibraryPath and OpenArgumentFile both
 * depend on LibraryPathOf: the first refuses an argument that has no library form, the second
 * hands the reason back to its caller.
 */
#include "paths.h"

#include <vector>

#include "argument_checks.h"
#include "platform/system_errors.h"
#include "platform/text.h"

namespace kelvor::cli {

std::string ErrorWords(int error) {
  std::string text = FromSystemText(ErrorText(error));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string SystemPathOf(std::string_view libraryPath) {
#if defined(_WIN32)
  return Cp1252ToUtf8(libraryPath);
#else
  return NativePath(libraryPath);
#endif
}

bool LibraryPathOf(std::string_view systemPath, std::string* path) {
#if defined(_WIN32)
  return Utf8ToCp1252(systemPath, path);
#else
  return LibraryPathFromNative(systemPath, path);
#endif
}

std::string FromSystemText(std::string_view text) {
#if defined(_WIN32)
  return Cp1252ToUtf8(text);
#else
  return std::string(text);
#endif
}

std::filesystem::path FsPath(const std::string& systemPath) {
#if defined(_WIN32)
  // The char8_t string makes std::filesystem read the bytes as UTF-8; a plain char string would be
  // read in the system's ANSI code page.
  return std::filesystem::path(std::u8string(systemPath.begin(), systemPath.end()));
#else
  return std::filesystem::path(systemPath);
#endif
}

std::string FsText(const std::filesystem::path& path) {
#if defined(_WIN32)
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

std::string CFileName(const std::string& systemPath) {
#if defined(_WIN32)
  std::string ansi;
  // A name with a character outside Windows-1252 falls through and is returned as the UTF-8 it
  // came in.
  if (Utf8ToCp1252(systemPath, &ansi)) return ansi;
#endif
  return systemPath;
}

char** Utf8Arguments(int argc, char** argv) {
#if defined(_WIN32)
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int k = 0; k < argc; ++k) texts.push_back(Cp1252ToUtf8(argv[k]));
  pointers.clear();
  // Pointers are taken only once texts is complete: a push_back that reallocates moves the
  // strings, and a short string keeps its characters inside the object.
  for (std::string& text : texts) pointers.push_back(text.data());
  // Closes the array as argv[argc] does, for code that stops at the null pointer.
  pointers.push_back(nullptr);
  return pointers.data();
#else
  (void)argc;
  return argv;
#endif
}

namespace paths {

// Why the library cannot name a path.
#if defined(_WIN32)
constexpr const char* kUnnamed = "the library cannot name this path (a character that Windows-1252 lacks)";
#else
constexpr const char* kUnnamed =
    "the library cannot name this path (a backslash, or a character that Windows-1252 lacks)";
#endif

}  // namespace paths

std::string LibraryPath(const std::string& argument) {
  std::string path;
  // An empty text lets the argument pass; any other is the reason for the refusal.
  RefuseIf(LibraryPathOf(argument, &path) ? "" : argument + ": " + paths::kUnnamed);
  return path;
}

std::unique_ptr<File> OpenArgumentFile(const std::string& argument, std::string* why) {
  std::string path;
  if (!LibraryPathOf(argument, &path)) {
    *why = paths::kUnnamed;
    return nullptr;
  }
  auto file = Env::Current().Open(path.c_str(), FileMode::kRead);
  if (file) return file;
  // Kept at once, before another system call can replace the error.
  int error = LastError();
  *why = error == kErrorInvalidArgument ? "it is no regular file (a FIFO, a device or a socket)" : ErrorWords(error);
  return nullptr;
}

}  // namespace kelvor::cli
