// The file-system side of the stand-ins: library paths to system paths,
// whole files, folders, and E-files.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#endif

#include <cstdio>
#include <cstdlib>

#include "printer_history.h"

namespace kelvor::history {
namespace {

#ifndef _WIN32
// Windows-1252 0x80..0x9F; 0 where the code page leaves the byte undefined.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Handles code points up to 0xFFFF, which covers the table above and single bytes: 0xE9 becomes C3
// A9, and 0x20AC becomes E2 82 AC. A larger one would need a fourth byte.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
#endif

// WriteEFiles and AssembleEFiles both take the name from here, so one finds what the other wrote;
// type 5 gives E5.txt.
std::string EFileName(const std::string& folder, int type) {
  return InFolder(folder, "E" + std::to_string(type) + ".txt");
}

bool IsSeparator(char c) { return c == '/' || c == kSeparator; }

}  // namespace

#ifdef _WIN32
// The ANSI calls take the library's texts as they stand: Windows-1252 bytes
// in the ANSI code page, either separator.
std::string NativePath(std::string_view libraryPath) { return std::string(libraryPath); }
#else
// Converts Windows-1252 to UTF-8 byte by byte and turns backslashes into slashes, as a backslash
// is an ordinary character in a POSIX file name.
std::string NativePath(std::string_view libraryPath) {
  std::string path;
  for (char c : libraryPath) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      path.push_back('/');
    } else if (byte >= 0x80 && byte < 0xA0) {
      char32_t cp = kHighControls[byte - 0x80];
      // Bytes the code page leaves undefined become U+FFFD, the replacement character, instead of
      // a zero that would end the path early in the C calls.
      AppendUtf8(cp ? cp : 0xFFFD, &path);
    } else {
      // Outside 0x80 to 0x9F, a Windows-1252 byte has the same number as its Unicode code point,
      // so no table is needed.
      AppendUtf8(byte, &path);
    }
  }
  return path;
}
#endif

// Strips separators from the end but keeps at least one character, so "/a//" becomes "/a" while
// the root "/" survives.
std::string NativeFolder(std::string_view libraryFolder) {
  std::string folder = NativePath(libraryFolder);
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  return folder;
}

std::string InFolder(const std::string& nativeFolder, std::string_view name) {
  // Without a folder the name stands alone, relative to the current directory; adding a separator
  // would point to the root instead.
  if (nativeFolder.empty()) return std::string(name);
  return IsSeparator(nativeFolder.back()) ? nativeFolder + std::string(name)
                                          : nativeFolder + kSeparator + std::string(name);
}

#ifdef _WIN32
PathKind KindOf(const std::string& nativePath) {
  DWORD attributes = ::GetFileAttributesA(nativePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::kFolder : PathKind::kFile;
}

std::vector<std::string> FilesIn(const std::string& nativeFolder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(InFolder(nativeFolder, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    // Folders are skipped, which also drops the "." and ".." entries the search reports.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return names;
}

// A folder that already exists counts as success. Only the last part of the path is created, so
// its parent must exist.
bool MakeFolder(const std::string& nativePath) {
  return ::CreateDirectoryA(nativePath.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}
#else
PathKind KindOf(const std::string& nativePath) {
  std::error_code error;
  // The form with an error code does not throw; a path that is missing or cannot be examined ends
  // up as kNone. Links are followed, so a link to a file counts as a file.
  std::filesystem::file_status status = std::filesystem::status(nativePath, error);
  if (std::filesystem::is_directory(status)) return PathKind::kFolder;
  return std::filesystem::is_regular_file(status) ? PathKind::kFile : PathKind::kNone;
}

// The names come in no particular order, so a caller that needs one has to sort. An error while
// walking ends the list at what was found so far.
std::vector<std::string> FilesIn(const std::string& nativeFolder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(nativeFolder, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from `error`, which the loop tests: an entry whose type cannot be read is skipped
    // without ending the walk.
    std::error_code typeError;
    if (it->is_regular_file(typeError)) names.push_back(it->path().filename().string());
  }
  return names;
}

bool MakeFolder(const std::string& nativePath) { return ::mkdir(nativePath.c_str(), 0777) == 0 || errno == EEXIST; }
#endif

// Replaces *bytes only after the whole file has been read. An empty file is a success with no
// bytes.
bool ReadFile(const std::string& nativePath, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(nativePath.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t> content;
  uint8_t piece[65536];
  size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) content.insert(content.end(), piece, piece + got);
  // fread gives 0 both at the end and on an error, and only ferror tells them apart.
  bool ok = !std::ferror(file);
  std::fclose(file);
  if (ok) *bytes = std::move(content);
  return ok;
}

bool WriteFile(const std::string& nativePath, std::string_view text) {
  FILE* file = std::fopen(nativePath.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that it runs even after a failed write. Its result counts because
  // buffered bytes may reach the disk only now.
  ok = std::fclose(file) == 0 && ok;
  // A text cut short (a full disk) would be taken for the whole one.
  if (!ok) std::remove(nativePath.c_str());
  return ok;
}

bool WriteFile(const std::string& nativePath, const std::vector<uint8_t>& bytes) {
  return WriteFile(nativePath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Stops at the first file that cannot be written and leaves the earlier ones in place. Files of
// types that `records` does not hold are not touched.
bool WriteEFiles(const std::string& folder, const Records& records) {
  for (const auto& [type, lines] : records) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    if (!WriteFile(EFileName(folder, type), text)) return false;
  }
  return true;
}

// Joins E1 to E21 by number, so E2 comes before E10, and skips those that cannot be read. With
// none readable it returns false and leaves the target alone.
bool AssembleEFiles(const std::string& folder, const std::string& target) {
  std::vector<uint8_t> all;
  bool any = false;
  for (int type = 1; type <= 21; ++type) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(EFileName(folder, type), &bytes)) continue;
    any = true;
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return any && WriteFile(target, all);
}

// Goes through the records in the same order as WriteEFiles and joins their lines into one list.
std::vector<std::string> InFileOrder(const Records& records) {
  std::vector<std::string> lines;
  for (const auto& [type, of] : records) lines.insert(lines.end(), of.begin(), of.end());
  return lines;
}

std::string TextOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The variable holds entries separated by commas, each with an optional mode after a colon. For
// "open,read:short", "open" gives "fail", "read" gives "short" and other names give nullopt. The
// first match wins, and names must match exactly, blanks included.
std::optional<std::string> FaultMode(const char* variable, std::string_view entry) {
  const char* faults = std::getenv(variable);
  if (!faults) return std::nullopt;
  std::string_view list(faults);
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // Without a comma this was the last item, and the emptied list ends the loop.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    size_t colon = item.find(':');
    if (item.substr(0, colon) != entry) continue;
    // The mode is everything after the first colon, so "read:" gives an empty text rather than
    // "fail".
    return std::string(colon == std::string_view::npos ? "fail" : item.substr(colon + 1));
  }
  return std::nullopt;
}

}  // namespace kelvor::history
