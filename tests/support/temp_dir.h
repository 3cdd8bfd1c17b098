// A scratch folder that a test works in: it becomes the current directory,
// with the library's top folders made, and is removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvor::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// The file-system path of a name the tests write in UTF-8 (as their sources
// are): the same bytes on POSIX; on Windows, where a narrow path is an ANSI
// text, the name's characters.
std::filesystem::path FsPath(const std::string& utf8);
// The system's own narrow text of such a name, as the library's file calls
// take it: the same bytes on POSIX, the ANSI text on Windows.
std::string NativeName(const std::string& utf8);

// These take UTF-8 names (see FsPath).
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool Exists(const std::string& path);
std::vector<uint8_t> Bytes(const std::string& text);

// Calls `place` with the path in `folder` of each name that `pattern` (an
// strftime format, read in UTC) gives a second of the next half minute: the
// names that a call stamping its files with the time of day (under TZ=UTC0)
// gives while a test runs.
void AtTheNextNames(const std::filesystem::path& folder, const char* pattern,
                    const std::function<void(const std::filesystem::path&)>& place);

}  // namespace kelvor::testing
