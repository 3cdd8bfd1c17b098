// The POSIX backend of the Env: the contract of every backend
// (support/env_contract.cc), run against it and against the tests' own Env
// over it, and what only POSIX has: FIFOs, which must not hold an open, and a
// second file system to replace a file from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/system_errors.h"
#include "support/env_contract.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::EnvContractTest;
using testing::ReadBytes;
using testing::SystemContractTest;
using testing::WriteBytes;

class PosixLinks final : public testing::LinkMaker {
 public:
  std::string Missing() override { return ""; }
  bool Symbolic(const std::string& target, const std::string& name, bool) override {
    return ::symlink(target.c_str(), name.c_str()) == 0;
  }
  bool Hard(const std::string& existing, const std::string& name) override {
    return ::link(existing.c_str(), name.c_str()) == 0;
  }
  bool IsLink(const std::string& name) override { return fs::is_symlink(fs::symlink_status(name)); }
  bool Removable() override { return true; }
};

testing::EnvBackend Posix(std::string name, std::function<std::shared_ptr<Env>()> make, bool boxesAreLines) {
  testing::EnvBackend backend;
  backend.name = std::move(name);
  backend.make = std::move(make);
  backend.errors = {.pathNotFound = ENOENT, .fileExists = EEXIST, .folderExists = EEXIST, .notAFolder = ENOTDIR,
                    .folderNotEmpty = ENOTEMPTY};
  backend.device = "/dev/null";
  backend.links = [] { return std::make_unique<PosixLinks>(); };
  backend.setOutsideError = [](int error) { errno = error; };
  backend.outsideError = [] { return errno; };
  backend.noShareModes =
      "POSIX files have no share modes: an open never keeps another out";
  backend.boxesAreLines = boxesAreLines;
  return backend;
}

INSTANTIATE_TEST_SUITE_P(
    Posix, EnvContractTest,
    ::testing::Values(Posix("System", [] { return std::shared_ptr<Env>(&Env::System(), [](Env*) {}); }, true),
                      Posix("TestEnv", [] { return std::make_shared<testing::TestEnv>(); }, false)),
    testing::BackendName);
INSTANTIATE_TEST_SUITE_P(
    Posix, SystemContractTest,
    ::testing::Values(Posix("System", [] { return std::shared_ptr<Env>(&Env::System(), [](Env*) {}); }, true)),
    testing::BackendName);

// Opens the other end of a FIFO when the test still waits after a few seconds,
// so that an open that waits for a peer fails the test instead of hanging it.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string fifo)
      : thread_([this, fifo] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
          fired_ = true;
          // Both a reader and a writer: it releases an open of either kind.
          peer_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }) {}
  ~FifoWatchdog() {
    Stop();
    if (peer_ >= 0) ::close(peer_);
  }
  // Whether the watchdog had to step in.
  bool Stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false, fired_ = false;
  int peer_ = -1;
  std::thread thread_;
};

// A FIFO is no regular file (the contract's rows hold a device and folders).
TEST(PosixEnvTest, AFifoNeverOpensAndNothingWaits) {
  testing::ScratchDir dir;
  Env& env = Env::System();
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  struct Row {
    const char* name;
    FileMode mode;
    int error;
  } rows[] = {
      {"to read", FileMode::kRead, EINVAL},
      {"to read and write", FileMode::kReadWrite, EINVAL},
      {"to append to", FileMode::kAppend, ENXIO},  // nobody reads it
      {"to write anew", FileMode::kCreateAlways, EINVAL},  // never removed, never opened
      {"to create", FileMode::kCreateNew, EEXIST},
  };
  for (const Row& row : rows) {
    FifoWatchdog watchdog("pipe");
    EXPECT_EQ(env.Open("pipe", row.mode), nullptr) << row.name;
    EXPECT_EQ(LastError(), row.error) << row.name;
    EXPECT_FALSE(watchdog.Stop()) << row.name << ": the open waited for a peer";
  }
  // With a reader at the other end a FIFO opens for writing, and is refused.
  int reader = ::open("pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (FileMode mode : {FileMode::kAppend, FileMode::kCreateAlways}) {
    EXPECT_EQ(env.Open("pipe", mode), nullptr);
    EXPECT_EQ(LastError(), EINVAL);
  }
  ::close(reader);

  // A file opened without waiting still reads as a plain blocking file.
  WriteBytes("f", Bytes("abc"));
  auto file = env.Open("f", FileMode::kRead);
  ASSERT_NE(file, nullptr);
  char buffer[4] = {};
  uint32_t got = 0;
  ASSERT_TRUE(file->Read(buffer, 4, &got));
  EXPECT_EQ(got, 3u);
}

TEST(PosixEnvTest, ReplaceFileAcrossFileSystems) {
  testing::ScratchDir dir;
  std::string from = "/dev/shm/kelvor-replace-" + std::to_string(::getpid());
  if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no second file system here";
  WriteBytes(from, Bytes("from memory"));
  WriteBytes("target", Bytes("old"));
  ASSERT_TRUE(Env::System().ReplaceFile(from.c_str(), "target"));
  EXPECT_EQ(ReadBytes("target"), Bytes("from memory"));
  EXPECT_FALSE(testing::Exists(from));
  EXPECT_FALSE(testing::Exists("target.new~"));
}

// Across file systems the copy beside the target is a new file like any
// other: a link at its name fails the replacement and stays; a link at the
// target's name is replaced.
TEST(PosixEnvTest, ReplacingAcrossFileSystemsTakesNoLink) {
  testing::ScratchDir dir;
  if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no second file system here";
  fs::create_directory("outside");
  WriteBytes("outside/kept", Bytes("outside"));
  const std::string kept = fs::absolute("outside/kept");
  WriteBytes("old", Bytes("old content"));
  std::string from = "/dev/shm/kelvor-replace-link-" + std::to_string(::getpid());
  WriteBytes(from, Bytes("from memory"));
  fs::create_symlink(kept, "old.new~");
  EXPECT_FALSE(Env::System().ReplaceFile(from.c_str(), "old"));
  EXPECT_EQ(LastError(), kErrorLinkInPlace);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("old.new~")));
  EXPECT_EQ(ReadBytes("outside/kept"), Bytes("outside"));
  EXPECT_EQ(ReadBytes("old"), Bytes("old content"));
  EXPECT_TRUE(testing::Exists(from)) << "a replacement that failed keeps its source";
  fs::remove("old.new~");
  fs::remove("old");
  fs::create_symlink(kept, "old");
  ASSERT_TRUE(Env::System().ReplaceFile(from.c_str(), "old"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("old")));
  EXPECT_EQ(ReadBytes("old"), Bytes("from memory"));
  EXPECT_EQ(ReadBytes("outside/kept"), Bytes("outside"));
  EXPECT_FALSE(testing::Exists(from));
}

}  // namespace
}  // namespace kelvor
