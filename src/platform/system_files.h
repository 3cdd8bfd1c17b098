// What a program of its own (kelvor) needs of the system beside the Env: files
// by the system's own paths, and its standard streams. The paths here are
// UTF-8 texts on every system (POSIX: the file system's own names; Windows:
// taken to UTF-16 for the system's wide calls), not the library's
// Windows-1252 paths (see NativePath()). Every failing call leaves its system
// error in LastError() (platform/env.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvor {

enum class PathKind {
  kMissing,  // nothing there, or it cannot be looked at (LastError() says which)
  kFile,     // a regular file
  kFolder,
  kLink,     // a symbolic link (on Windows a link or junction), when not followed
  kDevice,   // a character device (a terminal, a serial line)
  kOther,    // a FIFO, a socket, a block device
};

struct PathStatus {
  PathKind kind = PathKind::kMissing;
  uint64_t size = 0;  // of a regular file
};

// What stands at `path`. With `followLink`, a link is looked through to what
// it points to; without it, a link at the name is a kLink itself.
PathStatus StatusOfPath(const std::string& path, bool followLink);

// Whether the user may read the file or folder at `path`.
bool PathReadable(const std::string& path);

// Who may read a file written by WriteNewFile.
enum class NewFileAccess {
  // POSIX: mode 0600, the owner alone. Windows: the default security of the
  // folder it is made in; in the user's profile that is the profile's ACL
  // (the user, the system and the administrators). Nothing more is set.
  kOwnerOnly,
  kEveryoneReads,  // POSIX: mode 0644 (less what the umask takes away)
};

// Writes `size` bytes into a new file at `path`, which must not exist yet (a
// link at the name fails too), and forces them to the disk before it returns.
// A file that was made but could not be written whole stays: the caller
// removes it.
bool WriteNewFile(const std::string& path, const void* data, size_t size, NewFileAccess access);

// Puts the file `from` in the place of `to` (which may exist) in one step;
// `from` is gone afterwards.
bool MoveFileOver(const std::string& from, const std::string& to);

// Removes the file at `path` (a link goes itself, never what it points to).
bool RemoveFile(const std::string& path);

// Sets the environment variable `name` of this process to `value`, for the
// library's EnvironmentValue() and for the programs it starts (texts as
// EnvironmentValue gives them: ANSI on Windows).
bool SetEnvironmentValue(const char* name, const char* value);

// Whether standard error is a terminal (on Windows a console) that a line
// redrawn after a carriage return shows in place.
bool StandardErrorIsTerminal();

// Readies standard output and error for a program's UTF-8 texts. POSIX:
// nothing to do. Windows: both write their bytes as they are (no CR added
// before each LF), so that a program's output is the same bytes as on POSIX;
// a console among them shows UTF-8 until the process ends (its output code
// page is put back then, or when Ctrl+C ends it).
void PrepareStandardStreams();

}  // namespace kelvor
