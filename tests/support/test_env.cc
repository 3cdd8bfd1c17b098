/*
 * Passes calls on to the system's Env, but lets a test make chosen ones fail, run an action just
 * before them, or speed up the monotonic clock. File and library operations first ask ShouldFail,
 * which runs the due hooks and then looks for a fault to strike. Opened files and ports come back
 * wrapped, so that their later reads and writes pass the same check under the name they were
 * opened with. Messages and touched paths are recorded for the test to read, under the mutex that
 * also guards faults and hooks.
 */
#include "support/test_env.h"

#include "platform/copy_file.h"
#include "platform/dynamic_library.h"

#include <algorithm>
#include <utility>

#include "platform/serial_port.h"

namespace kelvor::testing {
namespace {

// A struck call never reaches the real file, so a failed write leaves its content and position as
// they were. The object refers to its TestEnv and must not be used after that is gone.
class FaultFile final : public File {
 public:
  FaultFile(std::unique_ptr<File> file, std::string path, TestEnv& env)
      : file_(std::move(file)), path_(std::move(path)), env_(env) {}

  bool Read(void* destination, uint32_t count, uint32_t* got) override {
    // The count is zeroed as well, so that a caller who looks at it after a failure finds no stale
    // number.
    if (env_.ShouldFail(Op::kRead, path_)) return *got = 0, false;
    return file_->Read(destination, count, got);
  }
  bool Write(const void* source, uint32_t count) override {
    if (env_.ShouldFail(Op::kWrite, path_)) return false;
    return file_->Write(source, count);
  }
  bool Seek(int64_t offset, SeekFrom from, uint64_t* position) override {
    if (env_.ShouldFail(Op::kSeek, path_)) return false;
    return file_->Seek(offset, from, position);
  }
  bool Size(uint64_t* size) override {
    if (env_.ShouldFail(Op::kSize, path_)) return false;
    return file_->Size(size);
  }
  bool Truncate(uint64_t size) override {
    if (env_.ShouldFail(Op::kTruncate, path_)) return false;
    return file_->Truncate(size);
  }
  bool Sync() override {
    if (env_.ShouldFail(Op::kSync, path_)) return false;
    return file_->Sync();
  }

 private:
  std::unique_ptr<File> file_;
  std::string path_;
  TestEnv& env_;
};

// Whether the call (op, path, mode) is one that `f` names, its skip aside.
bool Matches(const Fault& f, Op op, const std::string& path, const FileMode* mode) {
  if (f.op != op) return false;
  // An empty pathPart fits any path. Copies and replacements pass "from|to", so a part can match
  // either name.
  if (!f.pathPart.empty() && path.find(f.pathPart) == std::string::npos) return false;
  // The mode counts only for opens.
  if (op != Op::kOpen || f.anyMode || !mode) return true;
  // A fault on appends strikes both kinds of append.
  auto kind = [](FileMode m) { return m == FileMode::kAppendExisting ? FileMode::kAppend : m; };
  return kind(*mode) == kind(f.mode);
}

// Only reads and writes can be struck, matched by the port's name; Configure and Wake go straight
// to the real port.
class FaultSerialPort final : public SerialPort {
 public:
  FaultSerialPort(std::unique_ptr<SerialPort> port, std::string name, TestEnv& env)
      : port_(std::move(port)), name_(std::move(name)), env_(env) {}

  bool Configure(const char* modeText) override { return port_->Configure(modeText); }
  SerialRead Read(void* destination, uint32_t maximum, uint32_t* got) override {
    if (env_.ShouldFail(Op::kSerialRead, name_)) return *got = 0, SerialRead::kFailed;
    return port_->Read(destination, maximum, got);
  }
  bool Write(const void* source, uint32_t count) override {
    if (env_.ShouldFail(Op::kSerialWrite, name_)) return false;
    return port_->Write(source, count);
  }
  void Wake() override { port_->Wake(); }

 private:
  std::unique_ptr<SerialPort> port_;
  std::string name_;
  TestEnv& env_;
};

}  // namespace

// The test clock starts level with the system's. startClock_ copies startMs_, which must therefore
// be declared before it.
TestEnv::TestEnv() : base_(Env::System()), startMs_(Env::System().MonotonicMs()), startClock_(startMs_) {
  Env::Install(this);
}

void TestEnv::SetClockSpeed(uint32_t factor) {
  std::lock_guard lock(mutex_);
  uint64_t real = base_.MonotonicMs();
  // The time run so far is banked at the old speed, so the clock does not jump. From 1000 at speed
  // 1, a change to 10 after 100 ms banks 1100; 50 ms later the clock reads 1600.
  startClock_ += (real - startMs_) * speed_;
  startMs_ = real;
  // Zero becomes 1, because ScaleMs divides by the speed.
  speed_ = factor ? factor : 1;
}

TestEnv::~TestEnv() { Env::Install(nullptr); }

void TestEnv::AddFault(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void TestEnv::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  hooks_.clear();
}

void TestEnv::Before(Fault when, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  hooks_.emplace_back(std::move(when), std::move(action));
}

std::vector<CapturedMessage> TestEnv::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::string TestEnv::ShownCode(size_t index) {
  std::lock_guard lock(mutex_);
  if (messages_.size() <= index) return "";
  std::string text = messages_[index].text;
  // "Erro 12: text" gives "12"; a text without a colon is returned whole.
  text = text.rfind("Erro ", 0) == 0 ? text.substr(5) : text;
  return text.substr(0, text.find(':'));
}

bool TestEnv::ShouldFail(Op op, const std::string& path, const FileMode* mode) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    for (auto hook = hooks_.begin(); hook != hooks_.end();) {
      // The skip is counted down only by matching calls: with skip 2, two pass and the third runs
      // the action. Erasing the hook makes it run once, even if its action makes the same call
      // again.
      if (Matches(hook->first, op, path, mode) && hook->first.skip-- == 0) {
        due.push_back(std::move(hook->second));
        hook = hooks_.erase(hook);
      } else {
        ++hook;
      }
    }
  }
  // The actions run with the mutex released, because they may call this Env or add faults. A fault
  // added here can already strike the current call.
  for (auto& action : due) action();
  std::lock_guard lock(mutex_);
  for (Fault& f : faults_) {
    // With skip 1 and times 2, the first matching call passes, the next two fail and later ones
    // pass. A negative times is never used up. The first fault to strike ends the search, so those
    // after it do not count this call.
    if (f.times == 0 || !Matches(f, op, path, mode)) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.times > 0) --f.times;
    SetLastError(f.error);
    return true;
  }
  return false;
}

void TestEnv::Touch(const char* path, bool deleting) {
  std::lock_guard lock(mutex_);
  // Only the first touch of a path is kept: a file written and later deleted stays listed with
  // `deleting` false.
  for (const Touched& t : touched_)
    if (t.path == path) return;
  touched_.push_back({path, deleting});
}

std::vector<TestEnv::Touched> TestEnv::TakeTouched() {
  std::lock_guard lock(mutex_);
  return std::exchange(touched_, {});
}

std::unique_ptr<File> TestEnv::Open(const char* path, FileMode mode) {
  // Noted before the fault check, so an open that fails is listed too.
  if (mode != FileMode::kRead) Touch(path, false);
  if (ShouldFail(Op::kOpen, path, &mode)) return nullptr;
  auto file = base_.Open(path, mode);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(std::move(file), path, *this);
}

std::unique_ptr<SerialPort> TestEnv::OpenSerialPort(const char* name) {
  // A null name is matched as empty text but handed on unchanged.
  std::string port = name ? name : "";
  if (ShouldFail(Op::kSerialOpen, port)) return nullptr;
  auto opened = base_.OpenSerialPort(name);
  if (!opened) return nullptr;
  return std::make_unique<FaultSerialPort>(std::move(opened), port, *this);
}

bool TestEnv::CopyFile(const char* from, const char* to, bool overwrite) {
  if (ShouldFail(Op::kCopy, std::string(from) + "|" + to)) return false;
  // The copy's own steps go through this Env, so that its faults reach them.
  return CopyFileThrough(*this, from, to, overwrite);
}

bool TestEnv::ReplaceFile(const char* from, const char* to) {
  Touch(from, false);
  Touch(to, false);
  if (ShouldFail(Op::kReplace, std::string(from) + "|" + to)) return false;
  return base_.ReplaceFile(from, to);
}

bool TestEnv::DeleteFile(const char* path) {
  Touch(path, true);
  if (ShouldFail(Op::kDelete, path)) return false;
  return base_.DeleteFile(path);
}

bool TestEnv::CreateFolder(const char* path) {
  if (ShouldFail(Op::kCreateFolder, path)) return false;
  return base_.CreateFolder(path);
}

bool TestEnv::RemoveFolder(const char* path) {
  if (ShouldFail(Op::kRemoveFolder, path)) return false;
  return base_.RemoveFolder(path);
}

bool TestEnv::ListFolder(const char* path, std::vector<FolderEntry>* entries) {
  if (ShouldFail(Op::kList, path)) return false;
  return base_.ListFolder(path, entries);
}

std::unique_ptr<DynamicLibrary> TestEnv::LoadLibrary(const char* name) {
  if (ShouldFail(Op::kLoadLibrary, name)) return nullptr;
  return base_.LoadLibrary(name);
}

LocalTime TestEnv::Now() { return hasFixedNow_ ? fixedNow_ : base_.Now(); }

uint64_t TestEnv::MonotonicMs() {
  std::lock_guard lock(mutex_);
  // Only the time since the last speed change is multiplied; what came before is already in
  // startClock_.
  return startClock_ + (base_.MonotonicMs() - startMs_) * speed_;
}

void TestEnv::SleepMs(uint32_t ms) { base_.SleepMs(ScaleMs(ms)); }

// A wait above zero stays at least 1 ms: at speed 10, 250 becomes 25 and 5 becomes 1, not 0.
uint32_t TestEnv::ScaleMs(uint32_t ms) { return ms == 0 ? 0 : std::max<uint32_t>(1, ms / speed_); }

void TestEnv::ShowMessage(const char* caption, const char* text, MessageKind kind) {
  std::lock_guard lock(mutex_);
  messages_.push_back({caption, text, kind});
}

}  // namespace kelvor::testing
