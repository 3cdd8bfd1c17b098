// The system's own paths and standard streams on Windows: UTF-8 paths through
// the wide calls.
#include "platform/windows_api.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/env.h"
#include "platform/system_files.h"

namespace kelvor {
namespace {

bool Fail() {
  SetLastError(static_cast<int>(::GetLastError()));
  return false;
}

// The UTF-16 form of a UTF-8 path; false (ERROR_INVALID_NAME) for a text that
// is no UTF-8 or holds a NUL.
bool Wide(const std::string& path, std::wstring* wide) {
  wide->clear();
  if (path.empty()) return true;
  if (path.find('\0') != std::string::npos || path.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  int size = static_cast<int>(path.size());
  int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
  if (count <= 0) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  wide->resize(static_cast<size_t>(count));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, wide->data(), count);
  return true;
}

// Opens `path` to look at it (no right to read or write it), through a link
// at the name when `followLink`.
HANDLE OpenToLook(const std::wstring& wide, bool followLink) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

UINT consoleCodePage = 0;  // the console's output code page before UTF-8, or 0

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

void RestoreConsoleCodePage() { ::SetConsoleOutputCP(consoleCodePage); }

// Ctrl+C and the like end the process without its exit handlers: the code page
// goes back first, and the system's own handler does the rest.
BOOL WINAPI RestoreOnBreak(DWORD) {
  RestoreConsoleCodePage();
  return FALSE;
}

}  // namespace

PathStatus StatusOfPath(const std::string& path, bool followLink) {
  PathStatus status;
  std::wstring wide;
  if (!Wide(path, &wide)) return status;
  HANDLE handle = OpenToLook(wide, followLink);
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
  std::wstring wide;
  if (!Wide(path, &wide)) return false;
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail();
  ::CloseHandle(handle);
  return true;
}

bool WriteNewFile(const std::string& path, const void* data, size_t size, NewFileAccess) {
  // Both kinds of access get the folder's default security (see
  // NewFileAccess). Nobody may open the file while it is written.
  std::wstring wide;
  if (!Wide(path, &wide)) return false;
  HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  std::wstring wideFrom, wideTo;
  if (!Wide(from, &wideFrom) || !Wide(to, &wideTo)) return false;
  return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
         Fail();
}

bool RemoveFile(const std::string& path) {
  std::wstring wide;
  return Wide(path, &wide) && (::DeleteFileW(wide.c_str()) || Fail());
}

bool SetEnvironmentValue(const char* name, const char* value) {
  return ::SetEnvironmentVariableA(name, value) || Fail();
}

// A console answers GetConsoleMode; a pipe or a file does not. A console
// redraws a line after a carriage return; the progress line needs no more (no
// escape sequences, so no virtual terminal processing either).
bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

void PrepareStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  UINT codePage = ::GetConsoleOutputCP();
  if (codePage == 0 || codePage == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  consoleCodePage = codePage;
  std::atexit(RestoreConsoleCodePage);
  ::SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
}

}  // namespace kelvor
