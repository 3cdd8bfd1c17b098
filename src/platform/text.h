// Texts are Windows-1252 inside the library. A POSIX system speaks UTF-8; the
// ANSI calls of Windows take the texts as they stand.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

std::string Cp1252ToUtf8(std::string_view text);
// The UTF-16 code unit of a Windows-1252 byte (a byte the code page leaves
// undefined stands for the C1 control of the same value).
char16_t Cp1252CodeUnit(unsigned char byte);
// The Windows-1252 byte of a code point, the way back of Cp1252CodeUnit(); -1
// when the code page lacks it.
int Cp1252ByteOf(char32_t cp);
// The Windows-1252 text of a UTF-8 text; false, with *text unchanged, when it
// is no valid UTF-8 or holds a character that Windows-1252 lacks.
bool Utf8ToCp1252(std::string_view utf8, std::string* text);
// A library path as the file system names it. POSIX: Windows-1252 to UTF-8,
// and either separator to "/" (".\x" is "./x", relative to the current
// folder). Windows: the path as it stands.
std::string NativePath(std::string_view path);
// The library path that names the system path `native`: the way back of
// NativePath(). POSIX: false when `native` is no valid UTF-8, holds a
// character that Windows-1252 lacks, or holds a backslash, which would turn
// into a separator on the way. Windows: `native` as it stands, always true.
bool LibraryPathFromNative(std::string_view native, std::string* path);
// Whether `c` separates folders in a library path.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Copies `text` into `destination` of `capacity` bytes, NUL included; cuts what
// does not fit. Returns false when it had to cut.
bool CopyText(char* destination, size_t capacity, std::string_view text);

}  // namespace kelvor
