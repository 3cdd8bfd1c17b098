// The files in the library's output folders below the current directory
// (Arquivos Binários, MF, SB, TXT Formatados, TXT Espelho), to tell what an
// export made and what a failing one left behind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvor::cli {

class OutputFolders {
 public:
  // Notes the files there now.
  OutputFolders();
  // The files new or changed since then, in name order, as system paths
  // ("./Arquivos Binários/NAME"). Regular files only: a symbolic link is
  // none that the library made.
  std::vector<std::string> Changed() const;

 private:
  struct Stamp {
    int64_t modified;
    uintmax_t size;
    bool operator==(const Stamp&) const = default;
  };
  static std::map<std::string, Stamp> Snapshot();
  std::map<std::string, Stamp> before_;
};

// Whether the file at the system path ends with an EAD line ("EAD", 256
// hexadecimal digits, CR LF), bare or as the last record.
bool EndsWithEadLine(const std::string& path);

// What a file left behind by a failed export is, in words: "empty", "cut
// short, not sealed", "sealed, but unfinished". Of a download (`download`),
// a sealed dump other than the one the failing step made is one that an
// earlier half of it finished: "sealed and whole, ...".
std::string LeftBehindState(const std::string& path, bool download = false);

// For the report of a failed download: what really stands at the name of the
// memory dump it was making (the library's CurrentOutputPath), a sentence
// with what to do. Nothing; the unfinished dump that it made; or what it did
// not make and could not create its dump over: a symbolic link (and where
// it points), a file that was there before, a folder. `madeNow` are the
// files new or changed in the output folders meanwhile (a dump that an
// earlier half of the download finished is one). "" when the download named
// no dump, or the one named is such a file.
std::string DumpNameState(const std::vector<std::string>& madeNow);

}  // namespace kelvor::cli
