// The operating system behind one small interface. The core asks the current
// Env for files, folders, time, messages and pauses; the POSIX backend answers,
// and tests install an Env of their own to inject faults or run the clock fast.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

enum class SeekFrom { kBegin, kCurrent, kEnd };

// An open file. Every failing call leaves its system error in LastError().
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

enum class FileMode {
  kRead,            // existing file, read only, others may read
  kAppend,          // created when missing, every write at the end
  kAppendExisting,  // as kAppend, but the file must exist already
  kCreateNew,       // read-write, fails when the file exists, nobody else may share
  kCreateAlways,    // write only, created or emptied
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

  // The Env the core uses; the POSIX backend unless a test installed another.
  static Env& Current();
  // Installs `env` (nullptr restores the POSIX backend). Not thread-safe:
  // tests install before they start the code under test.
  static void Install(Env* env);
  static Env& Posix();

  // Paths are Windows-1252 texts with either separator; see NativePath().
  // Only a regular file opens, in every mode and without waiting: a folder
  // fails with EISDIR, anything else that is no regular file with EINVAL (a
  // FIFO that nobody reads may fail a writing mode with ENXIO first).
  virtual std::unique_ptr<File> Open(const char* path, FileMode mode) = 0;
  virtual bool CopyFile(const char* from, const char* to, bool overwrite) = 0;
  // Puts `from` in the place of `to` in one step: a reader sees the old file or
  // the new one, never a mix. `from` is gone afterwards.
  virtual bool ReplaceFile(const char* from, const char* to) = 0;
  virtual bool DeleteFile(const char* path) = 0;
  virtual bool CreateFolder(const char* path) = 0;
  virtual bool RemoveFolder(const char* path) = 0;
  // The entries of `path`, "." and ".." included, as an enumeration of the
  // folder returns them. A link is listed as a file, never as a folder. An
  // entry whose name has no library path (see LibraryPathFromNative) is left
  // out, so that every name listed names that entry and no other. A link in
  // the place of `path` is not followed: the listing fails with ELOOP.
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

  // A message box: never waits for anyone.
  virtual void ShowMessage(const char* caption, const char* text, MessageKind kind) = 0;
  // The window the user works in; this system has no windows, so none (null).
  virtual void* ForegroundWindow() { return nullptr; }
};

// The calling thread's last system error (errno values), as the failing
// platform call left it.
int LastError();
void SetLastError(int error);
// Around a call into an outside library, which leaves its system error in
// errno as the system's own calls do: ClearOutsideError clears errno and the
// last error before the call; TakeOutsideError, after a call that failed,
// makes what the call left the last error, so that the report shows it.
void ClearOutsideError();
void TakeOutsideError();
// The system's text for an error number.
std::string ErrorText(int error);

// The COM initialisation count of the calling thread: COM has no work on this
// system, but the balance of Open and Close is kept.
void ComInitialize();
void ComUninitialize();
int ComInitCount();

}  // namespace kelvor
