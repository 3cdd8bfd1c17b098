// An Env for tests: it passes every call to the POSIX backend, except the ones
// a test told it to fail; it captures message boxes instead of printing them,
// and it can run the clock faster than real time.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"

namespace kelvor::testing {

enum class Op { kOpen, kRead, kWrite, kSeek, kSize, kTruncate, kSync, kCopy, kReplace, kDelete, kCreateFolder, kRemoveFolder, kList,
  // Serial ports, matched by port name: opening, a read (which then fails as
  // a hang-up does) and a write.
  kSerialOpen, kSerialRead, kSerialWrite,
  // Loading an outside library, matched by its library name.
  kLoadLibrary };

struct Fault {
  Op op;
  std::string pathPart;  // the call's path must contain this ("" for any)
  int error = 5;         // EIO
  int skip = 0;          // matching calls to let through first
  int times = -1;        // how many to fail then (-1: all)
  // For kOpen: only opens with this mode fail, when set.
  bool anyMode = true;
  FileMode mode = FileMode::kRead;
};

struct CapturedMessage {
  std::string caption, text;
  MessageKind kind;
};

class TestEnv : public Env {
 public:
  // Installs itself as the current Env; the destructor puts the POSIX one back.
  TestEnv();
  ~TestEnv() override;

  void AddFault(Fault fault);
  // Forgets the faults, and the hooks (see Before) that have not run.
  void ClearFaults();
  // Runs `action` once, just before the call that `when` matches (its op,
  // path part, mode and skip; not its error or times); the call then goes on
  // and may still meet a fault. The action runs on the calling thread, with
  // no lock of this Env held.
  void Before(Fault when, std::function<void()> action);
  // The clock runs `factor` times faster than real time from now on; it may
  // change while other threads wait on it, and it never runs backwards.
  void SetClockSpeed(uint32_t factor);
  std::vector<CapturedMessage> Messages();
  // The code of box `index` in the order shown ("58" of "Erro 58: ...", the
  // text before any colon of a box that shows no code), "" when no such box
  // was shown.
  std::string ShownCode(size_t index = 0);

  std::unique_ptr<File> Open(const char* path, FileMode mode) override;
  // Runs the copy's own opens, reads, writes and deletion through this Env.
  bool CopyFile(const char* from, const char* to, bool overwrite) override;
  bool ReplaceFile(const char* from, const char* to) override;
  bool DeleteFile(const char* path) override;
  bool CreateFolder(const char* path) override;
  bool RemoveFolder(const char* path) override;
  bool ListFolder(const char* path, std::vector<FolderEntry>* entries) override;
  bool FileExists(const char* path) override { return base_.FileExists(path); }
  bool SameFile(const char* a, const char* b) override { return base_.SameFile(a, b); }
  std::unique_ptr<SerialPort> OpenSerialPort(const char* name) override;
  std::unique_ptr<DynamicLibrary> LoadLibrary(const char* name) override;
  LocalTime Now() override;
  int64_t WallSeconds() override { return base_.WallSeconds(); }
  uint64_t MonotonicMs() override;
  void SleepMs(uint32_t ms) override;
  uint32_t ScaleMs(uint32_t ms) override;
  void ShowMessage(const char* caption, const char* text, MessageKind kind) override;
  void* ForegroundWindow() override { return window_; }
  // The window that ForegroundWindow() gives from now on (null: none).
  void SetForegroundWindow(void* window) { window_ = window; }

  // Fixes the local time that Now() gives (cleared with std::nullopt-like reset).
  void SetNow(const LocalTime& now) { fixedNow_ = now; hasFixedNow_ = true; }
  void ClearNow() { hasFixedNow_ = false; }

  // The files the code under test asked to write, replace or delete since the
  // last call, each once, in the order of their first call; `deletedFirst`
  // when that first call was a deletion (the file's name is cleared before it
  // is made).
  struct Touched {
    std::string path;
    bool deletedFirst;
  };
  std::vector<Touched> TakeTouched();

  // True (and the system error set) when a rule says this call fails.
  bool ShouldFail(Op op, const std::string& path, const FileMode* mode = nullptr);

 private:
  void Touch(const char* path, bool deleting);

  Env& base_;
  std::mutex mutex_;
  std::vector<Fault> faults_;
  std::vector<std::pair<Fault, std::function<void()>>> hooks_;
  std::vector<CapturedMessage> messages_;
  std::vector<Touched> touched_;
  std::atomic<uint32_t> speed_{1};
  uint64_t startMs_;      // real time when the speed was last set
  uint64_t startClock_;   // the clock's time then
  LocalTime fixedNow_;
  bool hasFixedNow_ = false;
  void* window_ = nullptr;
};

}  // namespace kelvor::testing
