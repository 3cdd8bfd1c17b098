// The system's own paths and standard error on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/env.h"
#include "platform/system_files.h"

namespace kelvor {
namespace {

bool Fail() {
  SetLastError(errno);
  return false;
}

}  // namespace

PathStatus StatusOfPath(const std::string& path, bool followLink) {
  struct stat st;
  PathStatus status;
  if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    Fail();
    return status;
  }
  if (S_ISREG(st.st_mode)) {
    status.kind = PathKind::kFile;
    status.size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    status.kind = PathKind::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    status.kind = PathKind::kLink;
  } else if (S_ISCHR(st.st_mode)) {
    status.kind = PathKind::kDevice;
  } else {
    status.kind = PathKind::kOther;
  }
  return status;
}

bool PathReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0 || Fail(); }

bool WriteNewFile(const std::string& path, const void* data, size_t size, NewFileAccess access) {
  mode_t mode = access == NewFileAccess::kOwnerOnly ? 0600 : 0644;
  // O_EXCL with O_CREAT follows no link at the name: it fails with EEXIST.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Fail();
  auto* bytes = static_cast<const char*>(data);
  int error = 0;
  for (size_t at = 0; error == 0 && at < size;) {
    ssize_t n = ::write(fd, bytes + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
    } else if (n == 0) {
      error = EIO;  // no progress and no reason: the device gives up
    } else {
      at += static_cast<size_t>(n);
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    SetLastError(error);
    return false;
  }
  return true;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 || Fail();
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || Fail(); }

bool SetEnvironmentValue(const char* name, const char* value) { return ::setenv(name, value, 1) == 0 || Fail(); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void PrepareStandardStreams() {}

}  // namespace kelvor
