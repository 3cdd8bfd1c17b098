// Win32 backend of the platform layer: the ANSI file functions, which take the
// library's Windows-1252 paths as they stand, the system's clock, message box
// and error texts, and COM.
#include "platform/windows_api.h"

#include <objbase.h>

#include <cstdio>
#include <string>

#include "platform/copy_file.h"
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

// (Named apart from the other Win32 files' helpers: the Windows build compiles
// the core in unity batches, where their unnamed namespaces meet.)
bool FailWithSystemError() {
  int error = static_cast<int>(::GetLastError());  // read before anything else can change it
  SetLastError(error);
  return false;
}

bool FailWith(int error) {
  SetLastError(error);
  return false;
}

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How often an append that found no file, and then found one where it meant
// to create it, tries again: only a race with another creator gets there.
constexpr int kAppendAttempts = 4;

bool IsLink(DWORD attributes) { return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT); }

// Whether a reparse point of `tag` is a link: one that names another file (a
// symbolic link, a junction). The system's other reparse points (compressed,
// deduplicated and cloud files) are files in their own right. Wine shows a
// link to a folder with no tag at all.
bool IsLinkTag(DWORD tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

bool UnderWine() {
  static const bool wine = [] {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

std::wstring Wide(const char* text) {
  int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

// The path of the file that `handle` reached, empty when the system cannot
// tell.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // the room asked for, its NUL included
  }
}

// Under Wine a Unix symbolic link to a file shows no reparse point: every
// handle opened at its name, FILE_FLAG_OPEN_REPARSE_POINT or not, is one of the
// file it points to, and its attributes are that file's. Its final path, which
// Wine takes from the file the handle reached, then names another file than
// `path` does. A link in place of a folder higher up moves the folder's final
// path alike, so only the last component is compared. False with LastError()
// set when it cannot be told.
bool LeadsElsewhere(HANDLE handle, const char* path, bool* elsewhere) {
  std::wstring full(MAX_PATH, L'\0');
  std::wstring name = Wide(path);
  wchar_t* leaf = nullptr;
  for (;;) {
    DWORD length = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), &leaf);
    if (length == 0) return FailWithSystemError();
    if (length < full.size()) break;
    full.resize(length);
  }
  if (!leaf || !*leaf) return FailWith(kErrorInvalidArgument);
  std::wstring leafName = leaf;
  std::wstring folder(full.data(), static_cast<size_t>(leaf - full.data()));
  HANDLE folderHandle = ::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folderHandle == INVALID_HANDLE_VALUE) return FailWithSystemError();
  std::wstring expected = FinalPath(folderHandle);
  int error = static_cast<int>(::GetLastError());
  ::CloseHandle(folderHandle);
  if (expected.empty()) return FailWith(error);
  std::wstring reached = FinalPath(handle);
  if (reached.empty()) return FailWithSystemError();
  if (expected.back() != L'\\') expected += L'\\';
  expected += leafName;
  *elsewhere = ::CompareStringOrdinal(reached.c_str(), static_cast<int>(reached.size()), expected.c_str(),
                                      static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
  return true;
}

enum class Reached {
  kFile,
  kLink,               // the link itself (opened with FILE_FLAG_OPEN_REPARSE_POINT)
  kThroughLink,        // the file a link at the name points to (Wine)
  kOtherReparsePoint,  // a file of a filter (see IsLinkTag), opened beside it
};

// What `handle`, opened at `path` with FILE_FLAG_OPEN_REPARSE_POINT, reached:
// the handle's own attributes, so that no other file can take the name
// between the look and the open. False with LastError() set when the system
// cannot tell.
bool Examine(HANDLE handle, const char* path, Reached* reached) {
  FILE_ATTRIBUTE_TAG_INFO info;
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
    return FailWithSystemError();
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *reached = IsLinkTag(info.ReparseTag) ? Reached::kLink : Reached::kOtherReparsePoint;
    return true;
  }
  *reached = Reached::kFile;
  bool elsewhere = false;
  if (UnderWine()) {
    if (!LeadsElsewhere(handle, path, &elsewhere)) return false;
    if (elsewhere) *reached = Reached::kThroughLink;
  }
  return true;
}

// Under Wine a dangling link has no attributes and opens as the missing file
// it points to; only a search for its name tells it from no file at all: the
// entry is there, and the search ends empty-handed.
bool DanglingUnderWine(const char* path) {
  if (!UnderWine()) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(search);
  return false;
}

// Whether what takes the name `path`, which a creation found taken, is a link.
bool TakenByLink(const char* path) {
  HANDLE probe = ::CreateFileA(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return DanglingUnderWine(path);
  Reached reached;
  bool link = Examine(probe, path, &reached) && (reached == Reached::kLink || reached == Reached::kThroughLink);
  ::CloseHandle(probe);
  return link;
}

// Removes the file at `path` through a handle of its own, so that what was
// looked at is what goes. A link there goes itself when `linkToo`, and fails
// with kErrorLinkInPlace otherwise; under Wine, where no handle reaches the
// link itself (its removal would take the file it points to), it always
// fails so.
bool RemoveFileAt(const char* path, bool linkToo) {
  HANDLE handle = ::CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailWithSystemError();
  Reached reached;
  bool removable = Examine(handle, path, &reached);
  if (removable && (reached == Reached::kThroughLink || (reached == Reached::kLink && !linkToo)))
    removable = FailWith(kErrorLinkInPlace);
  if (removable) {
    // The name goes at once where the system can (Windows 10 on, NTFS), not
    // only once every other handle to the file is closed: a new file may take
    // it right after. (The class and flags, named by headers for that system
    // only.)
    constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    constexpr DWORD kDeleteAtOnce = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS
    DWORD flags = kDeleteAtOnce;
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!::SetFileInformationByHandle(handle, kDispositionInfoEx, &flags, sizeof flags) &&
        !::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
      removable = FailWithSystemError();
  }
  ::CloseHandle(handle);
  return removable;
}

class Win32File final : public File {
 public:
  Win32File(HANDLE handle, bool append) : handle_(handle), append_(append) {}
  ~Win32File() override { ::CloseHandle(handle_); }

  bool Read(void* destination, uint32_t count, uint32_t* got) override {
    *got = 0;
    auto* out = static_cast<char*>(destination);
    while (*got < count) {
      DWORD n = 0;
      if (!::ReadFile(handle_, out + *got, count - *got, &n, nullptr)) return FailWithSystemError();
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
      if (!::SetFilePointerEx(handle_, zero, nullptr, FILE_END)) return FailWithSystemError();
    }
    auto* in = static_cast<const char*>(source);
    uint32_t done = 0;
    while (done < count) {
      DWORD n = 0;
      if (!::WriteFile(handle_, in + done, count - done, &n, nullptr)) return FailWithSystemError();
      if (n == 0) return FailWith(ERROR_WRITE_FAULT);
      done += n;
    }
    return true;
  }

  bool Seek(int64_t offset, SeekFrom from, uint64_t* position) override {
    DWORD method = from == SeekFrom::kBegin ? FILE_BEGIN : from == SeekFrom::kCurrent ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance, at;
    distance.QuadPart = offset;
    if (!::SetFilePointerEx(handle_, distance, &at, method)) return FailWithSystemError();
    if (position) *position = static_cast<uint64_t>(at.QuadPart);
    return true;
  }

  bool Size(uint64_t* size) override {
    LARGE_INTEGER bytes;
    if (!::GetFileSizeEx(handle_, &bytes)) return FailWithSystemError();
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
  }

  bool Truncate(uint64_t size) override {
    // The end of the file moves; the file position stays where it was.
    LARGE_INTEGER zero{}, here, end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(handle_, zero, &here, FILE_CURRENT)) return FailWithSystemError();
    if (!::SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN)) return FailWithSystemError();
    bool done = ::SetEndOfFile(handle_) || FailWithSystemError();
    ::SetFilePointerEx(handle_, here, nullptr, FILE_BEGIN);
    return done;
  }

  bool Sync() override { return ::FlushFileBuffers(handle_) || FailWithSystemError(); }

 private:
  HANDLE handle_;
  bool append_;
};

struct OpenFlags {
  DWORD access, sharing;
  bool append;
};

OpenFlags FlagsOf(FileMode mode) {
  // An append also reads the size and may cut back what it wrote (see
  // Win32File::Write), which FILE_APPEND_DATA alone does not allow.
  constexpr DWORD kAppendAccess = FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES;
  switch (mode) {
    case FileMode::kRead: return {GENERIC_READ, FILE_SHARE_READ, false};
    case FileMode::kAppend:
    case FileMode::kAppendExisting: return {kAppendAccess, FILE_SHARE_READ, true};
    case FileMode::kCreateNew: return {GENERIC_READ | GENERIC_WRITE, 0, false};
    case FileMode::kCreateAlways: return {GENERIC_WRITE, FILE_SHARE_READ, false};
    case FileMode::kReadWrite: return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, false};
  }
  return {GENERIC_READ, FILE_SHARE_READ, false};
}

// A new file at `path`. CREATE_NEW never follows a link at the name (nor does
// Wine's, which creates with O_EXCL); a link there fails with
// kErrorLinkInPlace.
HANDLE CreateNewFile(const char* path, const OpenFlags& flags) {
  HANDLE handle = ::CreateFileA(path, flags.access, flags.sharing, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return handle;
  int error = static_cast<int>(::GetLastError());
  if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && TakenByLink(path)) error = kErrorLinkInPlace;
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// The existing file at `path`, to write; a link at the name fails with
// kErrorLinkInPlace, told by the handle itself.
HANDLE OpenExistingToWrite(const char* path, const OpenFlags& flags) {
  constexpr DWORD kPlain = FILE_ATTRIBUTE_NORMAL;
  HANDLE handle = ::CreateFileA(path, flags.access, flags.sharing, nullptr, OPEN_EXISTING,
                                kPlain | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int error = static_cast<int>(::GetLastError());
    SetLastError(error == ERROR_FILE_NOT_FOUND && DanglingUnderWine(path) ? kErrorLinkInPlace : error);
    return handle;
  }
  Reached reached;
  bool known = Examine(handle, path, &reached);
  if (known && reached == Reached::kFile) return handle;
  ::CloseHandle(handle);
  if (!known) return INVALID_HANDLE_VALUE;
  if (reached != Reached::kOtherReparsePoint) {
    SetLastError(kErrorLinkInPlace);
    return INVALID_HANDLE_VALUE;
  }
  // A compressed or cloud file is written through its filter, which the flag
  // passes by.
  handle = ::CreateFileA(path, flags.access, flags.sharing, nullptr, OPEN_EXISTING, kPlain, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailWithSystemError();
  return handle;
}

// Opens `path` in `mode`; INVALID_HANDLE_VALUE with LastError() set when it
// cannot. See FileMode for what a link at the name does.
HANDLE OpenHandle(const char* path, FileMode mode) {
  OpenFlags flags = FlagsOf(mode);
  switch (mode) {
    case FileMode::kRead: {
      HANDLE handle = ::CreateFileA(path, flags.access, flags.sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
      if (handle == INVALID_HANDLE_VALUE) FailWithSystemError();
      return handle;
    }
    case FileMode::kAppendExisting:
    case FileMode::kReadWrite: return OpenExistingToWrite(path, flags);
    case FileMode::kCreateNew: return CreateNewFile(path, flags);
    case FileMode::kCreateAlways:
      // Never CREATE_ALWAYS, which writes through a link at the name (and
      // makes the file a dangling one points to).
      if (!RemoveFileAt(path, false) && LastError() != ERROR_FILE_NOT_FOUND) return INVALID_HANDLE_VALUE;
      return CreateNewFile(path, flags);
    case FileMode::kAppend:
      // The existing file, else a new one; never OPEN_ALWAYS, for the same
      // reason.
      for (int attempt = 1;; ++attempt) {
        HANDLE handle = OpenExistingToWrite(path, flags);
        if (handle != INVALID_HANDLE_VALUE || LastError() != ERROR_FILE_NOT_FOUND) return handle;
        handle = CreateNewFile(path, flags);
        if (handle != INVALID_HANDLE_VALUE || LastError() != ERROR_FILE_EXISTS || attempt == kAppendAttempts)
          return handle;
      }
  }
  SetLastError(kErrorInvalidArgument);
  return INVALID_HANDLE_VALUE;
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
    DWORD attributes = ::GetFileAttributesA(path);
    // A link to a folder at the name of a file to write is a link like any
    // other (see FileMode).
    if (mode != FileMode::kRead && IsLink(attributes) && TakenByLink(path)) {
      SetLastError(kErrorLinkInPlace);
      return nullptr;
    }
    // A folder is no file for the library; the system refuses to open one as
    // a file with this error too, but not in every creation mode.
    if (attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(kErrorIsFolder);
      return nullptr;
    }
    HANDLE handle = OpenHandle(path, mode);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // Only a file on a disk is a file: a device or a pipe answers reads and
    // writes in ways of their own.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      SetLastError(kErrorInvalidArgument);
      return nullptr;
    }
    return std::make_unique<Win32File>(handle, FlagsOf(mode).append);
  }

  bool CopyFile(const char* from, const char* to, bool overwrite) override {
    // Through the Env's own opens rather than CopyFileA, which writes through
    // a link at the target (and, under Wine, makes the file that a dangling
    // one points to).
    return CopyFileThrough(*this, from, to, overwrite);
  }

  bool ReplaceFile(const char* from, const char* to) override {
    // A link at `to` is replaced, not followed: the move takes the name itself.
    constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExA(from, to, kMove)) return true;
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE) return FailWithSystemError();
    // Another volume: copy beside the target first, so the last step is
    // still a move within one folder. The copy is made as every new file is
    // (a link at its name fails it), and removes what it wrote when it fails.
    std::string beside = std::string(to) + ".new~";
    if (!CopyFile(from, beside.c_str(), true)) return false;
    if (!::MoveFileExA(beside.c_str(), to, kMove)) {
      int error = static_cast<int>(::GetLastError());
      DeleteFile(beside.c_str());
      return FailWith(error);
    }
    DeleteFile(from);
    return true;
  }

  bool DeleteFile(const char* path) override {
    // A link to a folder is a file for the library, and goes the way the
    // system removes such a link; its target stays.
    DWORD attributes = ::GetFileAttributesA(path);
    if (IsLink(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return ::RemoveDirectoryA(path) || FailWithSystemError();
    // Not DeleteFileA: under Wine it removes the file that a link at the name
    // points to.
    return RemoveFileAt(path, true);
  }

  bool CreateFolder(const char* path) override { return ::CreateDirectoryA(path, nullptr) || FailWithSystemError(); }

  bool RemoveFolder(const char* path) override { return ::RemoveDirectoryA(path) || FailWithSystemError(); }

  bool ListFolder(const char* path, std::vector<FolderEntry>* entries) override {
    entries->clear();
    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes == kNoAttributes) return FailWithSystemError();
    // The folder itself is not followed: a link in its place leads into a
    // tree that the caller never named.
    if (IsLink(attributes)) return FailWith(kErrorLinkInPlace);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FailWith(ERROR_DIRECTORY);
    std::string pattern = path;
    if (!pattern.empty() && !IsPathSeparator(pattern.back())) pattern += '\\';
    pattern += "*.*";
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return FailWithSystemError();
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
