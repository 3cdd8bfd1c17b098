// The operating system behind one small interface. The core asks the current
// Env for files, folders, time, messages and pauses; the system's backend
// (POSIX, or Win32 in Kelvor.dll) answers, and tests install an Env of their
// own to inject faults or run the clock fast.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

enum class SeekFrom { kBegin, kCurrent, kEnd };

// An open file. Every failing call leaves its system error in LastError().
// Only one thread uses a file at a time.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `count` bytes; *got is what was read, 0 at the end of the file.
  virtual bool Read(void* destination, uint32_t count, uint32_t* got) = 0;
  // Writes all `count` bytes or fails.
  virtual bool Write(const void* source, uint32_t count) = 0;
  virtual bool Seek(int64_t offset, SeekFrom from, uint64_t* position) = 0;
  virtual bool Size(uint64_t* size) = 0;
  virtual bool Truncate(uint64_t size) = 0;
  // Forces the content to the disk.
  virtual bool Sync() = 0;
};

// In every mode but kRead the last component of the path is never followed: a
// symbolic link (on Windows a link or junction) at the name fails the open
// with kErrorLinkInPlace, and neither the link nor what it points to is
// touched. A link in place of a folder higher up is followed.
enum class FileMode {
  kRead,            // existing file, read only, others may read; a link is followed
  kAppend,          // created when missing, every write at the end
  kAppendExisting,  // as kAppend, but the file must exist already
  kCreateNew,       // read-write, fails when the name exists, nobody else may share
  // Write only, always a new file: an existing regular file is removed first
  // (another name of it, a hard link, keeps its content); a folder, anything
  // else that is no regular file, and a file the caller may not write fail
  // and stay.
  kCreateAlways,
  kReadWrite,       // existing file, read and write
};

struct FolderEntry {
  std::string name;  // Windows-1252, as the library's texts are
  bool isFolder = false;
};

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

enum class MessageKind { kWarning, kError };

class SerialPort;      // platform/serial_port.h
class DynamicLibrary;  // platform/dynamic_library.h

class Env {
 public:
  virtual ~Env() = default;

  // The Env the core uses; the system's backend unless a test installed
  // another.
  static Env& Current();
  // Installs `env` (nullptr restores the system's backend). Not thread-safe:
  // tests install before they start the code under test.
  static void Install(Env* env);
  // The system's backend.
  static Env& System();

  // Paths are Windows-1252 texts with either separator; see NativePath().
  // Only a regular file opens, in every mode and without waiting: a folder
  // fails with kErrorIsFolder, anything else that is no regular file with
  // kErrorInvalidArgument (platform/system_errors.h; on POSIX a FIFO that
  // nobody reads may fail a writing mode with ENXIO first).
  virtual std::unique_ptr<File> Open(const char* path, FileMode mode) = 0;
  // Copies as CopyFileThrough does (platform/copy_file.h): the target is made
  // as a new file, in kCreateAlways with `overwrite`, else in kCreateNew; a
  // link at its name fails the copy with kErrorLinkInPlace and stays, as does
  // what it points to.
  virtual bool CopyFile(const char* from, const char* to, bool overwrite) = 0;
  // Puts `from` in the place of `to` in one step: a reader sees the old file or
  // the new one, never a mix. `from` is gone afterwards. A link at `to` is
  // replaced itself, never followed.
  virtual bool ReplaceFile(const char* from, const char* to) = 0;
  // A link to a file at `path` goes itself, never the file it points to.
  // (Wine cannot remove such a link alone: there it fails with
  // kErrorLinkInPlace and stays.)
  virtual bool DeleteFile(const char* path) = 0;
  virtual bool CreateFolder(const char* path) = 0;
  virtual bool RemoveFolder(const char* path) = 0;
  // The entries of `path`, "." and ".." included, as an enumeration of the
  // folder returns them. A link is listed as a file, never as a folder. An
  // entry whose name has no library path (see LibraryPathFromNative) is left
  // out, so that every name listed names that entry and no other. A link in
  // the place of `path` is not followed: the listing fails with
  // kErrorLinkInPlace.
  virtual bool ListFolder(const char* path, std::vector<FolderEntry>* entries) = 0;
  virtual bool FileExists(const char* path) = 0;
  // Whether both paths name one existing file (through links too); false when
  // either is missing or the system cannot tell.
  virtual bool SameFile(const char* a, const char* b) = 0;

  virtual LocalTime Now() = 0;
  virtual int64_t WallSeconds() = 0;
  // Monotonic milliseconds and pauses, on the Env's clock (which tests may
  // run faster than real time).
  virtual uint64_t MonotonicMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // How many real milliseconds a wait of `ms` lasts on this clock.
  virtual uint32_t ScaleMs(uint32_t ms) { return ms; }

  // Opens the serial port of a port name ("COM1") for exclusive use; nullptr
  // with LastError() set when it cannot (see platform/serial_port.h).
  virtual std::unique_ptr<SerialPort> OpenSerialPort(const char* name);

  // Loads an outside library by its library name ("X.dll"); nullptr when it
  // cannot be loaded (see platform/dynamic_library.h).
  virtual std::unique_ptr<DynamicLibrary> LoadLibrary(const char* name);

  // A message box. On POSIX it never waits for anyone: it is the line
  // "CAPTION [KIND] TEXT" on standard error. On Windows it is the system's
  // box, which waits for its OK, unless the environment variable
  // KELVOR_MESSAGE_BOXES is "stderr": then it is that same line.
  virtual void ShowMessage(const char* caption, const char* text, MessageKind kind) = 0;
  // The window the user works in; null on a system without windows.
  virtual void* ForegroundWindow() { return nullptr; }
};

// The calling thread's last system error (errno values on POSIX, Win32 error
// codes on Windows), as the failing platform call left it.
int LastError();
void SetLastError(int error);
// Around a call into an outside library, which leaves its system error in
// errno as the system's own calls do: ClearOutsideError clears errno and the
// last error before the call; TakeOutsideError, after a call that failed,
// makes what the call left the last error, so that the report shows it.
void ClearOutsideError();
void TakeOutsideError();
// The system's text for an error number. On Windows it is the system's
// message as it stands, its closing line break included.
std::string ErrorText(int error);

// The value of the environment variable `name`, empty when it is unset. A
// program that runs with more rights than its caller does not take it from the
// caller's environment (on the systems that have such programs). On Windows
// the value is taken as it stands: an ANSI text, as the library's texts are.
std::string EnvironmentValue(const char* name);

// COM on the calling thread: CoInitialize and CoUninitialize on Windows, no
// work elsewhere. The count of the calling thread keeps the balance of Open and
// Close either way.
void ComInitialize();
void ComUninitialize();
int ComInitCount();

}  // namespace kelvor
