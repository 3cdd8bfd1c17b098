// What the link tests of each backend share: the writing actions of the Env
// (each writing mode of Open, and CopyFile) and what may stand at the name
// they write.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace kelvor::testing {

// A writing mode of Open, or CopyFile.
struct Action {
  const char* name;
  bool copy;
  FileMode mode;    // when not a copy
  bool overwrite;   // when a copy
};

inline constexpr Action kCreateAlways{"kCreateAlways", false, FileMode::kCreateAlways, false};
inline constexpr Action kCreateNew{"kCreateNew", false, FileMode::kCreateNew, false};
inline constexpr Action kAppend{"kAppend", false, FileMode::kAppend, false};
inline constexpr Action kAppendExisting{"kAppendExisting", false, FileMode::kAppendExisting, false};
inline constexpr Action kReadWrite{"kReadWrite", false, FileMode::kReadWrite, false};
inline constexpr Action kCopyOver{"CopyFile overwriting", true, FileMode::kRead, true};
inline constexpr Action kCopyNew{"CopyFile not overwriting", true, FileMode::kRead, false};

inline const std::string kWritten = "written";
inline const std::string kCopied = "copied";

// Writes through `action` at `path` with the system's Env: the open's file
// takes kWritten at its end; a copy takes the file "source" (kCopied).
inline bool Perform(const Action& action, const char* path) {
  Env& env = Env::System();
  if (action.copy) return env.CopyFile("source", path, action.overwrite);
  auto file = env.Open(path, action.mode);
  if (!file) return false;
  return file->Seek(0, SeekFrom::kEnd, nullptr) &&
         file->Write(kWritten.data(), static_cast<uint32_t>(kWritten.size()));
}

// Whether `action` writes into the file it finds rather than making one.
inline bool InPlace(const Action& action) {
  return !action.copy && (action.mode == FileMode::kAppend || action.mode == FileMode::kAppendExisting ||
                          action.mode == FileMode::kReadWrite);
}

enum Standing { kNothing, kRegularFile, kLinkToFile, kDanglingLink, kHardLink, kStandingCount };
inline const char* const kStandingNames[] = {"nothing", "a regular file", "a link to a file outside",
                                             "a dangling link", "a hard link to a file outside"};

struct Expected {
  int error = 0;                // 0: it succeeds
  bool outsideWritten = false;  // the outside file is the file written (a hard link)
};

}  // namespace kelvor::testing
