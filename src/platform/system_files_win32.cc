// The system's own paths and standard error on Windows, through the ANSI
// calls: a path of the command line is an ANSI text, as the library's are.
#include "platform/windows_api.h"

#include "platform/env.h"
#include "platform/system_files.h"

namespace kelvor {
namespace {

bool Fail() {
  SetLastError(static_cast<int>(::GetLastError()));
  return false;
}

// Opens `path` to look at it (no right to read or write it), through a link
// at the name when `followLink`.
HANDLE OpenToLook(const std::string& path, bool followLink) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

}  // namespace

PathStatus StatusOfPath(const std::string& path, bool followLink) {
  PathStatus status;
  HANDLE handle = OpenToLook(path, followLink);
  if (handle == INVALID_HANDLE_VALUE) {
    Fail();
    return status;
  }
  BY_HANDLE_FILE_INFORMATION info;
  DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_CHAR) {
    status.kind = PathKind::kDevice;
  } else if (type != FILE_TYPE_DISK) {
    status.kind = PathKind::kOther;
  } else if (!::GetFileInformationByHandle(handle, &info)) {
    Fail();
  } else if (!followLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    status.kind = PathKind::kLink;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = PathKind::kFolder;
  } else {
    status.kind = PathKind::kFile;
    status.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  ::CloseHandle(handle);
  return status;
}

bool PathReadable(const std::string& path) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail();
  ::CloseHandle(handle);
  return true;
}

bool WriteNewFile(const std::string& path, const void* data, size_t size, NewFileAccess) {
  // Both kinds of access get the folder's default security (see
  // NewFileAccess). Nobody may open the file while it is written.
  HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail();
  auto* bytes = static_cast<const char*>(data);
  DWORD error = 0;
  for (size_t at = 0; error == 0 && at < size;) {
    DWORD piece = size - at > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - at), written = 0;
    if (!::WriteFile(handle, bytes + at, piece, &written, nullptr))
      error = ::GetLastError();
    else if (written == 0)
      error = ERROR_WRITE_FAULT;  // no progress and no reason: the device gives up
    at += written;
  }
  if (error == 0 && !::FlushFileBuffers(handle)) error = ::GetLastError();
  if (!::CloseHandle(handle) && error == 0) error = ::GetLastError();
  if (error != 0) {
    SetLastError(static_cast<int>(error));
    return false;
  }
  return true;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) || Fail();
}

bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) || Fail(); }

bool SetEnvironmentValue(const char* name, const char* value) {
  return ::SetEnvironmentVariableA(name, value) || Fail();
}

bool StandardErrorIsTerminal() {
  // A console answers GetConsoleMode; a pipe or a file does not. A console
  // redraws a line after a carriage return; the progress line needs no more
  // (no escape sequences, so no virtual terminal processing either).
  DWORD mode = 0;
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

}  // namespace kelvor
