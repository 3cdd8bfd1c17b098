// kelvor's texts are UTF-8 on every system, and so are the paths it works
// with itself (system paths): the command line's, and the ones it shows. On
// POSIX they are the file system's own names. On Windows the command line
// comes as ANSI (Windows-1252, the library's texts) and is taken into UTF-8
// as the program starts; the platform layer's own calls
// (platform/system_files.h) take UTF-8, and the library's paths are
// Windows-1252 as on every system.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace kelvor::cli {

// The system's text for a system error (LastError()), without the closing
// line break that Windows gives it.
std::string ErrorWords(int error);

// The system path of a library path (NativePath() on POSIX).
std::string SystemPathOf(std::string_view libraryPath);
// The library path of a system path; false when the library cannot name it
// (POSIX: see LibraryPathFromNative; Windows: a character that Windows-1252
// lacks).
bool LibraryPathOf(std::string_view systemPath, std::string* path);
// A text of the system in kelvor's UTF-8: on Windows an ANSI text (the
// program's folder, a system message) taken from Windows-1252.
std::string FromSystemText(std::string_view text);
// std::filesystem's path of a system path, and the way back.
std::filesystem::path FsPath(const std::string& systemPath);
std::string FsText(const std::filesystem::path& path);
// The name a C library's fopen takes for a system path (mbed TLS opens key
// files itself): on Windows its ANSI form.
std::string CFileName(const std::string& systemPath);
// The command line's arguments in UTF-8 (on Windows taken from ANSI), kept
// for the life of the program.
char** Utf8Arguments(int argc, char** argv);

// The library's form of a path argument. Refuses the path (exit status 2)
// when it holds a backslash or a character that Windows-1252 lacks.
std::string LibraryPath(const std::string& argument);

// Opens the file that the path argument names for reading, as the library
// opens its files: only a regular file opens, and at once (a FIFO, a device, a
// socket or a folder is refused without waiting for it). nullptr when it does
// not open, with *why saying what stands in the way.
std::unique_ptr<File> OpenArgumentFile(const std::string& argument, std::string* why);

}  // namespace kelvor::cli
