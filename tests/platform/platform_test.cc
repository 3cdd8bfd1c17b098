/*
 * Checks the text conversions and the test environment that other tests run in. The environment
 * tests work in a scratch folder and arm faults in a TestEnv, which is also what Env::Current()
 * gives while it lives; Env::System() stays the real one. The testing helpers that prepare and
 * read back files are not touched by armed faults.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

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
  // Only 5 of the 6 bytes are offered, so the last one is a guard. Eight letters are cut to four
  // and a terminator, and false reports the cut.
  char buffer[6] = {'#', '#', '#', '#', '#', '#'};
  EXPECT_FALSE(CopyText(buffer, 5, "abcdefgh"));
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(buffer[5], '#');
  EXPECT_TRUE(CopyText(buffer, 5, "ab"));
  EXPECT_STREQ(buffer, "ab");
}

TEST(TestEnvTest, CopyFileLeavesNoCutShortTarget) {
  using testing::Fault;
  using testing::Op;
  testing::ScratchDir dir;
  testing::TestEnv env;
  // Just over 3 MiB, so that a copy takes several reads and writes and a fault with a skip strikes
  // midway.
  std::vector<uint8_t> content(3 * (1u << 20) + 11);
  // Adding i >> 16 shifts the pattern every 64 KiB, so a block copied twice or out of place shows.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13 + (i >> 16));
  testing::WriteBytes("source", content);
  ASSERT_TRUE(env.CopyFile("source", "target", false));
  EXPECT_EQ(testing::ReadBytes("target"), content);

  struct Row {
    const char* name;
    const char* from;
    bool overwrite;
    // The path part "never" matches no file here, so those rows fail without an injected fault.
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
    // Written anew for each row, since the failed copy before may have removed it.
    testing::WriteBytes("target", testing::Bytes("earlier"));
    EXPECT_FALSE(env.CopyFile(row.from, "target", row.overwrite)) << row.name;
    EXPECT_EQ(LastError(), row.error) << row.name << ": the failing step's error, not the clean-up's";
    if (row.targetKept)
      EXPECT_EQ(testing::ReadBytes("target"), testing::Bytes("earlier")) << row.name;
    else
      EXPECT_FALSE(testing::Exists("target")) << row.name;
  }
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
  // At speed 100 this takes about 20 real ms, which the last check tells from a real sleep.
  Env::Current().SleepMs(2000);
  EXPECT_GE(Env::Current().MonotonicMs() - start, 1900u);
  EXPECT_LT(Env::System().MonotonicMs() - real, 1000u);
}

}  // namespace
}  // namespace kelvor
