// POSIX backend of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/copy_file.h"
#include "platform/env.h"
#include "platform/system_errors.h"
#include "platform/text.h"
#include "platform/thread_slot.h"

namespace kelvor {
namespace {

ThreadInt& ComCountSlot() {
  static ThreadInt slot;
  return slot;
}

bool Fail() {
  int error = errno;  // read before anything else can change it
  SetLastError(error);
  return false;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  bool Read(void* destination, uint32_t count, uint32_t* got) override {
    *got = 0;
    auto* out = static_cast<char*>(destination);
    while (*got < count) {
      ssize_t n = ::read(fd_, out + *got, count - *got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail();
      }
      if (n == 0) break;
      *got += static_cast<uint32_t>(n);
    }
    return true;
  }

  bool Write(const void* source, uint32_t count) override {
    auto* in = static_cast<const char*>(source);
    uint32_t done = 0;
    while (done < count) {
      ssize_t n = ::write(fd_, in + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail();
      }
      done += static_cast<uint32_t>(n);
    }
    return true;
  }

  bool Seek(int64_t offset, SeekFrom from, uint64_t* position) override {
    int whence = from == SeekFrom::kBegin ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (at < 0) return Fail();
    if (position) *position = static_cast<uint64_t>(at);
    return true;
  }

  bool Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Fail();
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool Truncate(uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Fail();
    return true;
  }

  bool Sync() override {
    if (::fsync(fd_) != 0) return Fail();
    return true;
  }

 private:
  int fd_;
};

// How often an append that found no file, and then found one where it meant
// to create it, tries again: only a race with another creator gets there.
constexpr int kAppendAttempts = 4;

// Whether a symbolic link stands at `native` itself (its last component).
bool LinkAt(const std::string& native) {
  struct stat st;
  return ::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The error of an exclusive creation that met something at the name: a link
// there is told apart from a file.
int ExistingError(const std::string& native) { return LinkAt(native) ? kErrorLinkInPlace : EEXIST; }

// Makes way for a new file at `native`: an existing regular file is removed
// (another name of it, a hard link, keeps its content); a link, a folder or
// anything else that is no regular file is refused and left as it is.
bool RemoveForNewFile(const std::string& native) {
  struct stat st;
  // A name that cannot be looked at is left to the creation, which reports
  // why (a missing folder, no access).
  if (::lstat(native.c_str(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    SetLastError(kErrorLinkInPlace);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastError(S_ISDIR(st.st_mode) ? kErrorIsFolder : kErrorInvalidArgument);
    return false;
  }
  // Removing a file takes only the folder's permission: a file that the
  // caller may not write (read only, another user's) is refused as emptying
  // it in place was, not swapped for a file of the caller's.
  if (::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) != 0) return Fail();
  if (::unlink(native.c_str()) != 0 && errno != ENOENT) return Fail();
  return true;
}

// Opens `native` in `mode` and returns the descriptor, or -1 with LastError()
// set. The last component of a file to write is never followed: a link there
// fails with kErrorLinkInPlace, so that a link planted at the name of an
// output cannot send the write elsewhere, nor create the file it points to.
// A link in place of a folder higher up is followed, as the host's own layout.
int OpenNative(const std::string& native, FileMode mode) {
  // Not waiting in the open itself: a FIFO would hold the caller until a
  // peer opened its other end, and a terminal could become the process's
  // controlling one. Both are refused by the caller.
  constexpr int kBase = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  constexpr int kNew = O_CREAT | O_EXCL | O_NOFOLLOW;
  constexpr int kAppendFlags = kBase | O_WRONLY | O_APPEND | O_NOFOLLOW;
  const char* name = native.c_str();
  int fd = -1;
  switch (mode) {
    case FileMode::kRead: fd = ::open(name, kBase | O_RDONLY); break;
    case FileMode::kAppendExisting: fd = ::open(name, kAppendFlags); break;
    case FileMode::kReadWrite: fd = ::open(name, kBase | O_RDWR | O_NOFOLLOW); break;
    case FileMode::kCreateNew: fd = ::open(name, kBase | O_RDWR | kNew, 0666); break;
    case FileMode::kCreateAlways:
      if (!RemoveForNewFile(native)) return -1;
      fd = ::open(name, kBase | O_WRONLY | kNew, 0666);
      break;
    case FileMode::kAppend:
      // The existing file, else a new one; never O_CREAT without O_EXCL,
      // which would create the file that a dangling link points to.
      for (int attempt = 1;; ++attempt) {
        fd = ::open(name, kAppendFlags);
        if (fd >= 0 || errno != ENOENT) break;
        fd = ::open(name, kAppendFlags | kNew, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == kAppendAttempts) break;
      }
      break;
  }
  if (fd >= 0) return fd;
  int error = errno;
  if (error == EEXIST) error = ExistingError(native);
  SetLastError(error);
  return -1;
}

class PosixEnv final : public Env {
 public:
  std::unique_ptr<File> Open(const char* path, FileMode mode) override {
    int fd = OpenNative(NativePath(path), mode);
    if (fd < 0) return nullptr;
    // Only a regular file is a file for the library: a folder opens for
    // reading on this system, and a FIFO, a device or a socket would answer
    // reads and writes in ways of their own.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      Fail();
      ::close(fd);
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      SetLastError(S_ISDIR(st.st_mode) ? kErrorIsFolder : kErrorInvalidArgument);
      return nullptr;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      Fail();
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  bool CopyFile(const char* from, const char* to, bool overwrite) override {
    return CopyFileThrough(*this, from, to, overwrite);
  }

  bool ReplaceFile(const char* from, const char* to) override {
    // A link at `to` is replaced, not followed: rename takes the name itself.
    std::string nativeFrom = NativePath(from), nativeTo = NativePath(to);
    if (::rename(nativeFrom.c_str(), nativeTo.c_str()) == 0) return true;
    if (errno != EXDEV) return Fail();
    // Another file system: copy beside the target first, so the last step is
    // still a rename within one folder. The copy is made as every new file
    // is (a link at its name fails it), and removes what it wrote when it
    // fails; whatever stood there before is not the copy's to remove.
    std::string beside = std::string(to) + ".new~";
    if (!CopyFile(from, beside.c_str(), true)) return false;
    std::string nativeBeside = NativePath(beside);
    {
      // Opened again as a file to write: a link put at its name meanwhile
      // fails the open, and is neither moved into the place of `to` nor
      // removed (it is not the copy's).
      auto copy = Open(beside.c_str(), FileMode::kReadWrite);
      if (!copy) {
        int error = LastError();
        if (error != kErrorLinkInPlace) ::unlink(nativeBeside.c_str());
        SetLastError(error);
        return false;
      }
      copy->Sync();
    }
    if (::rename(nativeBeside.c_str(), nativeTo.c_str()) != 0) {
      Fail();
      ::unlink(nativeBeside.c_str());
      return false;
    }
    ::unlink(nativeFrom.c_str());
    return true;
  }

  bool DeleteFile(const char* path) override {
    std::string native = NativePath(path);
    struct stat st;
    if (::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      SetLastError(EISDIR);
      return false;
    }
    if (::unlink(native.c_str()) != 0) return Fail();
    return true;
  }

  bool CreateFolder(const char* path) override {
    std::string native = NativePath(path);
    if (::mkdir(native.c_str(), 0777) != 0) return Fail();
    return true;
  }

  bool RemoveFolder(const char* path) override {
    std::string native = NativePath(path);
    if (::rmdir(native.c_str()) != 0) return Fail();
    return true;
  }

  bool ListFolder(const char* path, std::vector<FolderEntry>* entries) override {
    entries->clear();
    std::string native = NativePath(path);
    // The folder itself is not followed either: a link in its place leads
    // into a tree that the caller never named.
    int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      // The system says "not a folder" for a link too; the caller may want to
      // tell the two apart.
      struct stat st;
      if (error == ENOTDIR && ::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) error = kErrorLinkInPlace;
      SetLastError(error);
      return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      Fail();
      ::close(fd);
      return false;
    }
    while (struct dirent* entry = ::readdir(dir)) {
      FolderEntry e;
      // A name the library's texts cannot carry is left out: taken back as a
      // library path it would name another file (a backslash becomes a
      // separator), or none.
      if (!LibraryPathFromNative(entry->d_name, &e.name)) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
          type = DT_DIR;
      }
      e.isFolder = type == DT_DIR;
      entries->push_back(std::move(e));
    }
    ::closedir(dir);
    return true;
  }

  bool FileExists(const char* path) override {
    std::string native = NativePath(path);
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool SameFile(const char* a, const char* b) override {
    std::string nativeA = NativePath(a), nativeB = NativePath(b);
    struct stat first, second;
    return ::stat(nativeA.c_str(), &first) == 0 && ::stat(nativeB.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  LocalTime Now() override {
    time_t now = ::time(nullptr);
    struct tm parts;
    ::localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
  }

  int64_t WallSeconds() override { return static_cast<int64_t>(::time(nullptr)); }

  uint64_t MonotonicMs() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
  }

  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void ShowMessage(const char* caption, const char* text, MessageKind kind) override {
    std::string shown = Cp1252ToUtf8(text);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    std::fprintf(stderr, "%s [%s] %s\n", Cp1252ToUtf8(caption).c_str(),
                 kind == MessageKind::kError ? "error" : "warning", shown.c_str());
    std::fflush(stderr);
  }
};

}  // namespace

Env& Env::System() {
  static PosixEnv env;
  return env;
}

void ClearOutsideError() {
  errno = 0;
  SetLastError(0);
}
void TakeOutsideError() { SetLastError(errno); }

std::string ErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? text : "";
}

std::string EnvironmentValue(const char* name) {
  const char* value = ::secure_getenv(name);
  return value ? value : "";
}

void ComInitialize() { ComCountSlot().Set(ComCountSlot().Get() + 1); }
void ComUninitialize() { ComCountSlot().Set(ComCountSlot().Get() - 1); }
int ComInitCount() { return ComCountSlot().Get(); }

}  // namespace kelvor
