#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "platform/text.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

TEST(TextTest, Cp1252ToUtf8) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"plain", "plain"},
      {"Bin\xE1rios", "Binários"},
      {"\x80 \x9F \xFF", "€ Ÿ ÿ"},
      {"\x81", "\xC2\x81"},  // undefined in the code page: the C1 control
      {"a\xE7\xE3o", "ação"},
  };
  for (const Row& row : rows) EXPECT_EQ(Cp1252ToUtf8(row.in), row.out) << row.in;
}

TEST(TextTest, NativePathTakesBothSeparators) {
  EXPECT_EQ(NativePath(".\\Arquivos Bin\xE1rios\\x.MF"), "./Arquivos Binários/x.MF");
  EXPECT_EQ(NativePath("a/b\\c"), "a/b/c");
}

TEST(TextTest, CopyTextCutsNeverOverruns) {
  char buffer[6] = {'#', '#', '#', '#', '#', '#'};
  EXPECT_FALSE(CopyText(buffer, 5, "abcdefgh"));
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(buffer[5], '#');
  EXPECT_TRUE(CopyText(buffer, 5, "ab"));
  EXPECT_STREQ(buffer, "ab");
}

TEST(PosixEnvTest, FileModes) {
  testing::ScratchDir dir;
  Env& env = Env::System();
  EXPECT_EQ(env.Open("missing", FileMode::kRead), nullptr);
  EXPECT_EQ(LastError(), ENOENT);
  {
    auto file = env.Open("f", FileMode::kCreateNew);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("abc", 3));
  }
  EXPECT_EQ(env.Open("f", FileMode::kCreateNew), nullptr);
  EXPECT_EQ(LastError(), EEXIST);
  {
    auto file = env.Open("f", FileMode::kAppend);
    ASSERT_TRUE(file->Write("de", 2));
  }
  auto file = env.Open("f", FileMode::kRead);
  char buffer[8] = {};
  uint32_t got = 0;
  ASSERT_TRUE(file->Read(buffer, 8, &got));
  EXPECT_EQ(got, 5u);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(env.Open(".", FileMode::kRead), nullptr) << "a folder is no file";
}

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

TEST(PosixEnvTest, OnlyRegularFilesOpenAndNothingWaits) {
  testing::ScratchDir dir;
  Env& env = Env::System();
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  struct Row {
    const char* name;
    const char* path;
    FileMode mode;
    int error;
  } rows[] = {
      {"FIFO to read", "pipe", FileMode::kRead, EINVAL},
      {"FIFO to read and write", "pipe", FileMode::kReadWrite, EINVAL},
      {"FIFO to append to", "pipe", FileMode::kAppend, ENXIO},  // nobody reads it
      {"FIFO to write anew", "pipe", FileMode::kCreateAlways, EINVAL},  // never removed, never opened
      {"FIFO to create", "pipe", FileMode::kCreateNew, EEXIST},
      {"device", "/dev/null", FileMode::kRead, EINVAL},
      {"folder", ".", FileMode::kRead, EISDIR},
  };
  for (const Row& row : rows) {
    FifoWatchdog watchdog("pipe");
    EXPECT_EQ(env.Open(row.path, row.mode), nullptr) << row.name;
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
  testing::WriteBytes("f", testing::Bytes("abc"));
  auto file = env.Open("f", FileMode::kRead);
  ASSERT_NE(file, nullptr);
  char buffer[4] = {};
  uint32_t got = 0;
  ASSERT_TRUE(file->Read(buffer, 4, &got));
  EXPECT_EQ(got, 3u);
}

TEST(PosixEnvTest, FoldersAndLinks) {
  testing::ScratchDir dir;
  Env& env = Env::System();
  ASSERT_TRUE(env.CreateFolder("Arquivos de Trabalho\\sub"));
  EXPECT_FALSE(env.CreateFolder("Arquivos de Trabalho\\sub"));
  ASSERT_EQ(::symlink("sub", "Arquivos de Trabalho/link"), 0);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(env.ListFolder(".\\Arquivos de Trabalho", &entries));
  int folders = 0, files = 0;
  for (auto& e : entries) (e.isFolder ? folders : files)++;
  EXPECT_EQ(folders, 3);  // ".", "..", "sub"
  EXPECT_EQ(files, 1);    // the link
  EXPECT_FALSE(env.DeleteFile("Arquivos de Trabalho\\sub"));
  EXPECT_TRUE(env.RemoveFolder("Arquivos de Trabalho\\sub"));
}

TEST(PosixEnvTest, ReplaceFileSwapsInOneStep) {
  testing::ScratchDir dir;
  testing::WriteBytes("new", testing::Bytes("new content"));
  testing::WriteBytes("old", testing::Bytes("old"));
  ASSERT_TRUE(Env::System().ReplaceFile("new", "old"));
  EXPECT_EQ(testing::ReadBytes("old"), testing::Bytes("new content"));
  EXPECT_FALSE(testing::Exists("new"));
}

TEST(PosixEnvTest, ReplaceFileAcrossFileSystems) {
  testing::ScratchDir dir;
  std::string from = "/dev/shm/kelvor-replace-" + std::to_string(::getpid());
  if (!std::filesystem::exists("/dev/shm")) GTEST_SKIP() << "no second file system here";
  testing::WriteBytes(from, testing::Bytes("from memory"));
  testing::WriteBytes("target", testing::Bytes("old"));
  ASSERT_TRUE(Env::System().ReplaceFile(from.c_str(), "target"));
  EXPECT_EQ(testing::ReadBytes("target"), testing::Bytes("from memory"));
  EXPECT_FALSE(testing::Exists(from));
  EXPECT_FALSE(testing::Exists("target.new~"));
}

TEST(TestEnvTest, CopyFileLeavesNoCutShortTarget) {
  using testing::Fault;
  using testing::Op;
  testing::ScratchDir dir;
  testing::TestEnv env;
  std::vector<uint8_t> content(3 * (1u << 20) + 11);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13 + (i >> 16));
  testing::WriteBytes("source", content);
  ASSERT_TRUE(env.CopyFile("source", "target", false));
  EXPECT_EQ(testing::ReadBytes("target"), content);

  struct Row {
    const char* name;
    const char* from;
    bool overwrite;
    Fault fault;
    int error;
    bool targetKept;  // the earlier target is still there, untouched
  } rows[] = {
      {"write fails half-way", "source", true, {.op = Op::kWrite, .pathPart = "target", .error = ENOSPC, .skip = 1},
       ENOSPC, false},
      {"first write fails", "source", true, {.op = Op::kWrite, .pathPart = "target", .error = ENOSPC}, ENOSPC, false},
      {"read fails half-way", "source", true, {.op = Op::kRead, .pathPart = "source", .error = EIO, .skip = 2}, EIO,
       false},
      {"target may not be replaced", "source", false, {.op = Op::kOpen, .pathPart = "never"}, EEXIST, true},
      {"source missing", "missing", true, {.op = Op::kOpen, .pathPart = "never"}, ENOENT, true},
      {"target cannot be made", "source", true, {.op = Op::kOpen, .pathPart = "target", .error = EACCES}, EACCES, true},
  };
  for (const Row& row : rows) {
    env.ClearFaults();
    env.AddFault(row.fault);
    testing::WriteBytes("target", testing::Bytes("earlier"));
    EXPECT_FALSE(env.CopyFile(row.from, "target", row.overwrite)) << row.name;
    EXPECT_EQ(LastError(), row.error) << row.name << ": the failing step's error, not the clean-up's";
    if (row.targetKept)
      EXPECT_EQ(testing::ReadBytes("target"), testing::Bytes("earlier")) << row.name;
    else
      EXPECT_FALSE(testing::Exists("target")) << row.name;
  }
}

TEST(PosixEnvTest, AFileIsNeverCopiedOntoItself) {
  testing::ScratchDir dir;
  namespace fs = std::filesystem;
  testing::WriteBytes("Arquivos de Trabalho/dump.MFD", testing::Bytes("the only copy"));
  fs::create_symlink("Arquivos de Trabalho", "work");
  for (const char* to : {".\\Arquivos de Trabalho\\dump.MFD", "work/dump.MFD", "Arquivos de Trabalho/./dump.MFD"}) {
    EXPECT_FALSE(Env::System().CopyFile("Arquivos de Trabalho/dump.MFD", to, true)) << to;
    EXPECT_EQ(LastError(), EBUSY) << to;
    EXPECT_EQ(testing::ReadBytes("Arquivos de Trabalho/dump.MFD"), testing::Bytes("the only copy")) << to;
  }
  EXPECT_TRUE(Env::System().CopyFile("Arquivos de Trabalho/dump.MFD", "copy.MFD", true));
  EXPECT_TRUE(Env::System().SameFile("work/dump.MFD", "Arquivos de Trabalho/dump.MFD"));
  EXPECT_FALSE(Env::System().SameFile("copy.MFD", "Arquivos de Trabalho/dump.MFD"));
  EXPECT_FALSE(Env::System().SameFile("missing", "missing"));
}

TEST(PosixEnvTest, MessageBoxLine) {
  ::testing::internal::CaptureStderr();
  Env::System().ShowMessage("Trumoc Kelvor", "Erro 58: No such file\r\n", MessageKind::kWarning);
  Env::System().ShowMessage("Trumoc Kelvor", "Coloque o ECF em MIT!", MessageKind::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Trumoc Kelvor [warning] Erro 58: No such file\nTrumoc Kelvor [error] Coloque o ECF em MIT!\n");
}

TEST(PosixEnvTest, ComCountIsPerThread) {
  int before = ComInitCount();
  ComInitialize();
  EXPECT_EQ(ComInitCount(), before + 1);
  ComUninitialize();
  EXPECT_EQ(ComInitCount(), before);
}

TEST(TestEnvTest, InjectedFaultsAndFastClock) {
  testing::ScratchDir dir;
  testing::TestEnv env;
  env.AddFault({.op = testing::Op::kOpen, .pathPart = "victim", .error = EACCES, .skip = 1, .times = 1});
  testing::WriteBytes("victim", {1});
  EXPECT_NE(Env::Current().Open("victim", FileMode::kRead), nullptr);
  EXPECT_EQ(Env::Current().Open("victim", FileMode::kRead), nullptr);
  EXPECT_EQ(LastError(), EACCES);
  EXPECT_NE(Env::Current().Open("victim", FileMode::kRead), nullptr);

  env.SetClockSpeed(100);
  uint64_t real = Env::System().MonotonicMs();
  uint64_t start = Env::Current().MonotonicMs();
  Env::Current().SleepMs(2000);
  EXPECT_GE(Env::Current().MonotonicMs() - start, 1900u);
  EXPECT_LT(Env::System().MonotonicMs() - real, 1000u);
}

}  // namespace
}  // namespace kelvor
