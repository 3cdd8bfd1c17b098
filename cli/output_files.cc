#include "output_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/acquisition_values.h"
#include "paths.h"
#include "platform/text.h"
#include "records/ead_form.h"
#include "signature/ead.h"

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
    const std::string path = std::string("./") + folder;
    for (const auto& entry : fs::directory_iterator(FsPath(path), error)) {
      std::error_code ignored;
      // The library makes no links: one that stands there is someone else's,
      // whatever it points to, and no file of an export.
      if (entry.is_symlink(ignored) || !entry.is_regular_file(ignored)) continue;
      Stamp stamp{entry.last_write_time(ignored).time_since_epoch().count(), entry.file_size(ignored)};
      files[path + "/" + FsText(entry.path().filename())] = stamp;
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
  // A system path, as the folder listing gave it: read by the system's own
  // calls, not through the library's Env and its paths.
  std::ifstream in(FsPath(path), std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  const uint32_t count = size < 0 ? 0 : EadTailSize(static_cast<uint64_t>(size));
  if (count == 0) return false;
  uint8_t tail[kEadRecordSize];
  in.seekg(size - static_cast<std::streamoff>(count));
  in.read(reinterpret_cast<char*>(tail), count);
  return in.good() && EadEndingOf(tail, static_cast<uint64_t>(size)).line();
}

std::string LeftBehindState(const std::string& path, bool download) {
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(FsPath(path), error);
  if (!error && size == 0) return "empty";
  if (!EndsWithEadLine(path)) return "cut short, not sealed";
  const std::string& failing = Acquisition().createdDumpPath;
  if (download && (failing.empty() || SystemPathOf(failing) != path))
    return "sealed and whole: finished before the step that failed";
  return "sealed, but unfinished";
}

std::string DumpNameState(const std::vector<std::string>& madeNow) {
  namespace fs = std::filesystem;
  const AcquisitionValues& values = Acquisition();
  if (values.currentOutputPath.empty()) return "";
  std::string path = SystemPathOf(values.currentOutputPath);
  std::string quoted = "\"" + path + "\"";
  bool made = values.createdDumpPath == values.currentOutputPath;
  if (!made && std::find(madeNow.begin(), madeNow.end(), path) != madeNow.end()) return "";
  std::error_code error;
  fs::file_status status = fs::symlink_status(FsPath(path), error);
  if (status.type() == fs::file_type::not_found) return "No dump file is left: nothing stands at " + quoted + ".";
  if (error) return "What stands at the dump's name " + quoted + " cannot be told: " + error.message() + ".";
  if (made && status.type() == fs::file_type::regular)
    return "The dump " + quoted + " that the download made is unfinished (" + LeftBehindState(path) +
           "): it is no dump to hand on. Delete it, then download again.";
  constexpr const char* kCannotCreate = "; the download cannot create its dump there. ";
  if (status.type() == fs::file_type::symlink) {
    fs::path target = fs::read_symlink(FsPath(path), error);
    std::string where =
        error ? "somewhere that cannot be read (" + error.message() + ")" : "\"" + FsText(target) + "\"";
    return "A symbolic link stands at the dump's name " + quoted + ", pointing to " + where +
           ": kelvor did not make it, and the library makes no links" + kCannotCreate +
           "Move or delete the link, then download again.";
  }
  std::string what = status.type() == fs::file_type::regular     ? "A file that the download did not make"
                     : status.type() == fs::file_type::directory ? "A folder"
                                                                 : "Something that is no regular file";
  return what + " stands at the dump's name " + quoted + kCannotCreate +
         "Move it away, then download again.";
}

}  // namespace kelvor::cli
