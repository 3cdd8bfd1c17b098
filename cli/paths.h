// Paths typed on the command line are UTF-8 on POSIX, ANSI (Windows-1252)
// on Windows; the library's paths are Windows-1252.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace kelvor::cli {

// The system's text for a system error (LastError()), without the closing
// line break that Windows gives it.
std::string ErrorWords(int error);

// The system path of a name that kelvor's own texts (UTF-8) give, such as the
// library's folder "Arquivos Binários": on Windows its ANSI form (the name as
// it stands when Windows-1252 lacks one of its characters).
std::string SystemName(const std::string& utf8);

// The library's form of a path argument. Refuses the path (exit status 2)
// when it holds a backslash or a character that Windows-1252 lacks.
std::string LibraryPath(const std::string& argument);

// Opens the file that the path argument names for reading, as the library
// opens its files: only a regular file opens, and at once (a FIFO, a device, a
// socket or a folder is refused without waiting for it). nullptr when it does
// not open, with *why saying what stands in the way.
std::unique_ptr<File> OpenArgumentFile(const std::string& argument, std::string* why);

}  // namespace kelvor::cli
