/*
 * Finds which output files a piece of work created or rewrote, and judges the state of a file it
 * left behind. An OutputFolders object takes its first snapshot when constructed, so it must exist
 * before the work starts; Changed takes a second one and compares.
 */
#include "output_files.h"

#include <filesystem>
#include <fstream>

#include "signature/ead_form.h"

namespace kelvor::cli {
namespace output_files {

// Looked up under the current folder, so the process must not change folder between the two
// snapshots.
constexpr const char* kOutputFolders[] = {"Arquivos Binários", "Arquivos MF", "Arquivos SB", "Arquivos TXT Formatados",
                                          "Arquivos TXT Espelho"};

}  // namespace output_files

OutputFolders::OutputFolders() : before_(Snapshot()) {}

std::map<std::string, OutputFolders::Stamp> OutputFolders::Snapshot() {
  namespace fs = std::filesystem;
  std::map<std::string, Stamp> files;
  for (const char* folder : output_files::kOutputFolders) {
    std::error_code error;
    // With the error code passed in, a folder that does not exist yields no entries instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(std::string("./") + folder, error)) {
      std::error_code ignored;
      if (!entry.is_regular_file(ignored)) continue;
      Stamp stamp{entry.last_write_time(ignored).time_since_epoch().count(), entry.file_size(ignored)};
      files[std::string("./") + folder + "/" + entry.path().filename().string()] = stamp;
    }
  }
  return files;
}

std::vector<std::string> OutputFolders::Changed() const {
  std::vector<std::string> changed;
  for (const auto& [path, stamp] : Snapshot()) {
    auto earlier = before_.find(path);
    // A file counts when it is new or its time or size differs; deleted files are not listed. The
    // map keeps the result sorted by path.
    if (earlier == before_.end() || !(earlier->second == stamp)) changed.push_back(path);
  }
  return changed;
}

bool EndsWithEadLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  // A shorter file would make the seek position below negative.
  if (size < static_cast<std::streamoff>(kEadLineSize)) return false;
  uint8_t line[kEadLineSize];
  in.seekg(size - static_cast<std::streamoff>(kEadLineSize));
  in.read(reinterpret_cast<char*>(line), sizeof line);
  return in.good() && IsEadLine(line, sizeof line);
}

std::string LeftBehindState(const std::string& path) {
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size == 0) return "empty";
  return EndsWithEadLine(path) ? "sealed, but unfinished" : "cut short, not sealed";
}

}  // namespace kelvor::cli
