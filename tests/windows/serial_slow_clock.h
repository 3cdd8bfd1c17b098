// An Env whose clock runs slower than real time, for the serial tests under
// Windows: a wait of the library's ms lasts `factor` times as many real ms, so
// that a read which only its time-out could end takes long enough that ending
// sooner tells, even on a loaded machine. Everything else goes to the system.
#pragma once

#include <memory>

#include "platform/env.h"
#include "platform/serial_port.h"

namespace kelvor {

class SlowClockEnv final : public Env {
 public:
  explicit SlowClockEnv(uint32_t factor) : factor_(factor) { Env::Install(this); }
  ~SlowClockEnv() override { Env::Install(nullptr); }
  SlowClockEnv(const SlowClockEnv&) = delete;
  SlowClockEnv& operator=(const SlowClockEnv&) = delete;

  std::unique_ptr<File> Open(const char* path, FileMode mode) override { return system_.Open(path, mode); }
  bool CopyFile(const char* from, const char* to, bool overwrite) override {
    return system_.CopyFile(from, to, overwrite);
  }
  bool ReplaceFile(const char* from, const char* to) override { return system_.ReplaceFile(from, to); }
  bool DeleteFile(const char* path) override { return system_.DeleteFile(path); }
  bool CreateFolder(const char* path) override { return system_.CreateFolder(path); }
  bool RemoveFolder(const char* path) override { return system_.RemoveFolder(path); }
  bool ListFolder(const char* path, std::vector<FolderEntry>* entries) override {
    return system_.ListFolder(path, entries);
  }
  bool FileExists(const char* path) override { return system_.FileExists(path); }
  bool SameFile(const char* a, const char* b) override { return system_.SameFile(a, b); }
  LocalTime Now() override { return system_.Now(); }
  int64_t WallSeconds() override { return system_.WallSeconds(); }
  uint64_t MonotonicMs() override { return system_.MonotonicMs() / factor_; }
  void SleepMs(uint32_t ms) override { system_.SleepMs(ms * factor_); }
  uint32_t ScaleMs(uint32_t ms) override { return ms * factor_; }
  std::unique_ptr<SerialPort> OpenSerialPort(const char* name) override { return system_.OpenSerialPort(name); }
  void ShowMessage(const char* caption, const char* text, MessageKind kind) override {
    system_.ShowMessage(caption, text, kind);
  }

 private:
  Env& system_ = Env::System();
  uint32_t factor_;
};

// The factor of the tests: the port's read time-out of 500 ms lasts 10 s.
inline constexpr uint32_t kSlowClock = 20;
inline constexpr long kSlowReadTimeoutMs = 500L * kSlowClock;

}  // namespace kelvor
