// Win32 backend of the platform layer: the ANSI file functions, which take the
// library's Windows-1252 paths as they stand, the system's clock, message box
// and error texts, and COM.
#include "platform/windows_api.h"

#include <objbase.h>

#include <cstdio>
#include <string>

#include "platform/env.h"
#include "platform/system_errors.h"
#include "platform/text.h"
#include "platform/thread_slot.h"

namespace kelvor {

static_assert(kErrorNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorInUse == ERROR_SHARING_VIOLATION);
static_assert(kErrorInvalidArgument == ERROR_INVALID_PARAMETER);
static_assert(kErrorNameTooLong == ERROR_FILENAME_EXCED_RANGE);
static_assert(kErrorFileTooLarge == ERROR_FILE_TOO_LARGE);
static_assert(kErrorLinkInPlace == ERROR_CANT_RESOLVE_FILENAME);

namespace {

ThreadInt& ComCountSlot() {
  static ThreadInt slot;
  return slot;
}

bool Fail() {
  int error = static_cast<int>(::GetLastError());  // read before anything else can change it
  SetLastError(error);
  return false;
}

bool FailWith(int error) {
  SetLastError(error);
  return false;
}

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

bool IsLink(DWORD attributes) { return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT); }

class Win32File final : public File {
 public:
  Win32File(HANDLE handle, bool append) : handle_(handle), append_(append) {}
  ~Win32File() override { ::CloseHandle(handle_); }

  bool Read(void* destination, uint32_t count, uint32_t* got) override {
    *got = 0;
    auto* out = static_cast<char*>(destination);
    while (*got < count) {
      DWORD n = 0;
      if (!::ReadFile(handle_, out + *got, count - *got, &n, nullptr)) return Fail();
      if (n == 0) break;
      *got += n;
    }
    return true;
  }

  bool Write(const void* source, uint32_t count) override {
    // An appending file takes every write at its end. The handle may also
    // write in place, so that a failed append can be taken back (Truncate);
    // nobody else writes meanwhile, as the file is shared for reading only.
    if (append_) {
      LARGE_INTEGER zero{};
      if (!::SetFilePointerEx(handle_, zero, nullptr, FILE_END)) return Fail();
    }
    auto* in = static_cast<const char*>(source);
    uint32_t done = 0;
    while (done < count) {
      DWORD n = 0;
      if (!::WriteFile(handle_, in + done, count - done, &n, nullptr)) return Fail();
      if (n == 0) return FailWith(ERROR_WRITE_FAULT);
      done += n;
    }
    return true;
  }

  bool Seek(int64_t offset, SeekFrom from, uint64_t* position) override {
    DWORD method = from == SeekFrom::kBegin ? FILE_BEGIN : from == SeekFrom::kCurrent ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance, at;
    distance.QuadPart = offset;
    if (!::SetFilePointerEx(handle_, distance, &at, method)) return Fail();
    if (position) *position = static_cast<uint64_t>(at.QuadPart);
    return true;
  }

  bool Size(uint64_t* size) override {
    LARGE_INTEGER bytes;
    if (!::GetFileSizeEx(handle_, &bytes)) return Fail();
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
  }

  bool Truncate(uint64_t size) override {
    // The end of the file moves; the file position stays where it was.
    LARGE_INTEGER zero{}, here, end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(handle_, zero, &here, FILE_CURRENT)) return Fail();
    if (!::SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN)) return Fail();
    bool done = ::SetEndOfFile(handle_) || Fail();
    ::SetFilePointerEx(handle_, here, nullptr, FILE_BEGIN);
    return done;
  }

  bool Sync() override { return ::FlushFileBuffers(handle_) || Fail(); }

 private:
  HANDLE handle_;
  bool append_;
};

struct OpenFlags {
  DWORD access, sharing, creation;
  bool append;
};

OpenFlags FlagsOf(FileMode mode) {
  // An append also reads the size and may cut back what it wrote (see
  // Win32File::Write), which FILE_APPEND_DATA alone does not allow.
  constexpr DWORD kAppendAccess = FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES;
  switch (mode) {
    case FileMode::kRead: return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, false};
    case FileMode::kAppend: return {kAppendAccess, FILE_SHARE_READ, OPEN_ALWAYS, true};
    case FileMode::kAppendExisting: return {kAppendAccess, FILE_SHARE_READ, OPEN_EXISTING, true};
    case FileMode::kCreateNew: return {GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, false};
    case FileMode::kCreateAlways: return {GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, false};
    case FileMode::kReadWrite: return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, false};
  }
  return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, false};
}

// An open file system object that is asked about, never read or written.
class Probe {
 public:
  explicit Probe(const char* path)
      : handle_(::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~Probe() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool Identify(BY_HANDLE_FILE_INFORMATION* info) const {
    return handle_ != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle_, info);
  }

 private:
  HANDLE handle_;
};

class Win32Env final : public Env {
 public:
  std::unique_ptr<File> Open(const char* path, FileMode mode) override {
    // A folder is no file for the library; the system refuses to open one as
    // a file with this error too, but not in every creation mode.
    if (DWORD attributes = ::GetFileAttributesA(path);
        attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(kErrorIsFolder);
      return nullptr;
    }
    OpenFlags flags = FlagsOf(mode);
    HANDLE handle = ::CreateFileA(path, flags.access, flags.sharing, nullptr, flags.creation, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      Fail();
      return nullptr;
    }
    // Only a file on a disk is a file: a device or a pipe answers reads and
    // writes in ways of its own.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      SetLastError(kErrorInvalidArgument);
      return nullptr;
    }
    return std::make_unique<Win32File>(handle, flags.append);
  }

  bool CopyFile(const char* from, const char* to, bool overwrite) override {
    // A file copied onto itself fails as the file in use that it is, on
    // every system.
    if (SameFile(from, to)) return FailWith(kErrorInUse);
    return ::CopyFileA(from, to, overwrite ? FALSE : TRUE) || Fail();
  }

  bool ReplaceFile(const char* from, const char* to) override {
    constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExA(from, to, kMove)) return true;
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE) return Fail();
    // Another volume: copy beside the target first, so the last step is
    // still a move within one folder.
    std::string beside = std::string(to) + ".new~";
    if (!::CopyFileA(from, beside.c_str(), FALSE)) {
      Fail();
      ::DeleteFileA(beside.c_str());
      return false;
    }
    if (!::MoveFileExA(beside.c_str(), to, kMove)) {
      Fail();
      ::DeleteFileA(beside.c_str());
      return false;
    }
    ::DeleteFileA(from);
    return true;
  }

  bool DeleteFile(const char* path) override {
    // A link to a folder is a file for the library, and goes the way the
    // system removes such a link; its target stays.
    DWORD attributes = ::GetFileAttributesA(path);
    if (IsLink(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::RemoveDirectoryA(path) || Fail();
    return ::DeleteFileA(path) || Fail();
  }

  bool CreateFolder(const char* path) override { return ::CreateDirectoryA(path, nullptr) || Fail(); }

  bool RemoveFolder(const char* path) override { return ::RemoveDirectoryA(path) || Fail(); }

  bool ListFolder(const char* path, std::vector<FolderEntry>* entries) override {
    entries->clear();
    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes == kNoAttributes) return Fail();
    // The folder itself is not followed: a link in its place leads into a
    // tree that the caller never named.
    if (IsLink(attributes)) return FailWith(kErrorLinkInPlace);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FailWith(ERROR_DIRECTORY);
    std::string pattern = path;
    if (!pattern.empty() && !IsPathSeparator(pattern.back())) pattern += '\\';
    pattern += "*.*";
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return Fail();
    do {
      FolderEntry e;
      e.name = found.cFileName;
      // A character that the ANSI code page lacks comes back as '?', which no
      // file name holds: such a name names no entry.
      if (e.name.find('?') != std::string::npos) continue;
      e.isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(found.dwFileAttributes);
      entries->push_back(std::move(e));
    } while (::FindNextFileA(search, &found));
    DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return FailWith(static_cast<int>(error));
    return true;
  }

  bool FileExists(const char* path) override {
    DWORD attributes = ::GetFileAttributesA(path);
    return attributes != kNoAttributes && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool SameFile(const char* a, const char* b) override {
    Probe first(a), second(b);
    BY_HANDLE_FILE_INFORMATION one, other;
    return first.Identify(&one) && second.Identify(&other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
  }

  LocalTime Now() override {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  }

  int64_t WallSeconds() override {
    // File times count 100 ns from 1601; the Unix epoch is 11644473600 s later.
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000u) - INT64_C(11644473600);
  }

  uint64_t MonotonicMs() override { return ::GetTickCount64(); }

  void SleepMs(uint32_t ms) override { ::Sleep(ms); }

  void ShowMessage(const char* caption, const char* text, MessageKind kind) override {
    if (EnvironmentValue("KELVOR_MESSAGE_BOXES") != "stderr") {
      UINT style = (kind == MessageKind::kError ? MB_ICONERROR : MB_ICONWARNING) | MB_OK;
      ::MessageBoxA(nullptr, text, caption, style);
      return;
    }
    // The box as a line, exactly as on POSIX: no one is there to click it.
    std::string shown = Cp1252ToUtf8(text);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    std::fprintf(stderr, "%s [%s] %s\n", Cp1252ToUtf8(caption).c_str(),
                 kind == MessageKind::kError ? "error" : "warning", shown.c_str());
    std::fflush(stderr);
  }

  void* ForegroundWindow() override { return ::GetForegroundWindow(); }
};

}  // namespace

Env& Env::System() {
  static Win32Env env;
  return env;
}

void ClearOutsideError() {
  ::SetLastError(0);
  SetLastError(0);
}

void TakeOutsideError() { SetLastError(static_cast<int>(::GetLastError())); }

std::string ErrorText(int error) {
  char* buffer = nullptr;
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer), 0,
      nullptr);
  std::string text = buffer ? std::string(buffer, length) : std::string();
  if (buffer) ::LocalFree(buffer);
  return text;
}

std::string EnvironmentValue(const char* name) {
  // The process's own environment, which a host may have changed since it
  // started, not the C runtime's copy of it.
  std::string value(256, '\0');
  for (;;) {
    DWORD length = ::GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return "";
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the room asked for, its NUL included
  }
}

void ComInitialize() {
  ::CoInitialize(nullptr);
  ComCountSlot().Set(ComCountSlot().Get() + 1);
}

void ComUninitialize() {
  ::CoUninitialize();
  ComCountSlot().Set(ComCountSlot().Get() - 1);
}

int ComInitCount() { return ComCountSlot().Get(); }

}  // namespace kelvor
