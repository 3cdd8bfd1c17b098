#include "records/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/report_failure.h"
#include "support/library_state.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::Bytes;
using testing::Exists;
using testing::Fault;
using testing::Op;
using testing::ReadBytes;
using testing::WriteBytes;

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetLibraryState(); }
  void TearDown() override { testing::ResetLibraryState(); }
  // The code text of the first (shown) report, or "" when none was shown.
  testing::ScratchDir dir;
  testing::TestEnv env;
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(RecordFileTest, AppendToFileWritesRecordsAndRawBytes) {
  std::vector<uint8_t> twenty(20, 0xAB);
  ASSERT_TRUE(AppendToFile("f.bin", twenty.data(), 20, false));
  ASSERT_TRUE(AppendToFile("f.bin", "", 0, false));
  ASSERT_TRUE(AppendToFile("f.bin", "xyz", 3, true));
  EXPECT_EQ(ReadBytes("f.bin"), Concat({{0x14, 0, 0, 0}, twenty, {0, 0, 0, 0}, Bytes("xyz")}));
  EXPECT_TRUE(env.Messages().empty());
}

TEST_F(RecordFileTest, AppendToFileFailureCodes) {
  struct Row {
    Op op;
    int skip;
    bool raw;
    const char* code;
  } rows[] = {
      {Op::kOpen, 0, false, "55"},
      {Op::kWrite, 0, false, "56"},
      {Op::kWrite, 1, false, "57"},
      {Op::kWrite, 0, true, "57"},
  };
  for (const Row& row : rows) {
    ResetFailureShownForTests();
    env.ClearFaults();
    env.AddFault({.op = row.op, .pathPart = "target", .error = ENOSPC, .skip = row.skip});
    size_t before = env.Messages().size();
    EXPECT_FALSE(AppendToFile("target", "abc", 3, row.raw)) << row.code;
    auto messages = env.Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().text, std::string("Erro ") + row.code + ": " + ErrorText(ENOSPC));
  }
}

TEST_F(RecordFileTest, AppendFileToFileAppendsWholeContent) {
  std::vector<uint8_t> source(1000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
  WriteBytes("source", source);
  WriteBytes("target", Bytes("old"));
  ASSERT_TRUE(AppendFileToFile("target", "source", false));
  ASSERT_TRUE(AppendFileToFile("target", "source", true));
  EXPECT_EQ(ReadBytes("target"), Concat({Bytes("old"), {0xE8, 0x03, 0, 0}, source, source}));
}

TEST_F(RecordFileTest, AppendFileToFileCopiesLargeFilesInPieces) {
  std::vector<uint8_t> source(3 * (1u << 20) + 17);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i ^ (i >> 8));
  WriteBytes("source", source);
  ASSERT_TRUE(AppendFileToFile("target", "source", false));
  uint32_t n = static_cast<uint32_t>(source.size());
  EXPECT_EQ(ReadBytes("target"), Concat({{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}, source}));
}

TEST_F(RecordFileTest, AppendFileToFileFailures) {
  WriteBytes("empty", {});
  WriteBytes("source", std::vector<uint8_t>(3 * (1u << 20), 0x5A));
  struct Row {
    const char* name;
    const char* source;
    Fault fault;
    const char* code;
  } rows[] = {
      {"missing source", "nothing-here", {.op = Op::kOpen, .pathPart = "never"}, "58"},
      {"unreadable source", "source", {.op = Op::kRead, .pathPart = "source"}, "59"},
      {"read fails half-way", "source", {.op = Op::kRead, .pathPart = "source", .skip = 1}, "59"},
      {"empty source", "empty", {.op = Op::kOpen, .pathPart = "never"}, "60"},
      {"target cannot be opened", "source", {.op = Op::kOpen, .pathPart = "target"}, "55"},
      {"length cannot be written", "source", {.op = Op::kWrite, .pathPart = "target"}, "56"},
      {"payload write fails half-way", "source", {.op = Op::kWrite, .pathPart = "target", .skip = 2}, "57"},
  };
  for (const Row& row : rows) {
    ResetFailureShownForTests();
    env.ClearFaults();
    env.AddFault(row.fault);
    WriteBytes("target", Bytes("keep me"));
    size_t before = env.Messages().size();
    EXPECT_FALSE(AppendFileToFile("target", row.source, false)) << row.name;
    auto messages = env.Messages();
    ASSERT_EQ(messages.size(), before + 1) << row.name;
    std::string text = messages.back().text;
    EXPECT_EQ(text.substr(0, text.find(':')), std::string("Erro ") + row.code) << row.name;
    EXPECT_EQ(ReadBytes("target"), Bytes("keep me")) << row.name << ": the target is left as it was";
  }
}

TEST_F(RecordFileTest, PrependPrinterBlockPutsTheBlockInFront) {
  std::vector<uint8_t> block(60);
  for (int i = 0; i < 60; ++i) block[i] = static_cast<uint8_t>('A' + i % 26);
  std::vector<uint8_t> old = {0x14, 0, 0, 0, 1, 2, 3};
  WriteBytes("Arquivos Binários/x.MF", old);
  ASSERT_TRUE(PrependPrinterBlock(block.data(), ".\\Arquivos Bin\xE1rios\\x.MF"));
  EXPECT_EQ(ReadBytes("Arquivos Binários/x.MF"), Concat({{0x3C, 0, 0, 0}, block, old}));
  EXPECT_FALSE(Exists("Arquivos de Trabalho/tmp.bin"));
}

TEST_F(RecordFileTest, PrependPrinterBlockReplacesAStaleTemporaryFile) {
  WriteBytes("Arquivos de Trabalho/tmp.bin", Bytes("stale leftovers"));
  WriteBytes("dump", Bytes("content"));
  std::vector<uint8_t> block(60, 0x11);
  ASSERT_TRUE(PrependPrinterBlock(block.data(), "dump"));
  EXPECT_EQ(ReadBytes("dump"), Concat({{0x3C, 0, 0, 0}, block, Bytes("content")}));
}

TEST_F(RecordFileTest, PrependPrinterBlockKeepsTheFileWhenAStepFails) {
  std::vector<uint8_t> block(60, 0x22);
  std::vector<uint8_t> old(2 * (1u << 20) + 5, 0x77);
  struct Row {
    const char* name;
    Fault fault;
    const char* code;
  } rows[] = {
      {"tmp.bin cannot be made", {.op = Op::kOpen, .pathPart = "tmp.bin"}, "55"},
      {"block length", {.op = Op::kWrite, .pathPart = "tmp.bin"}, "56"},
      {"block bytes", {.op = Op::kWrite, .pathPart = "tmp.bin", .skip = 1}, "57"},
      {"dump unreadable", {.op = Op::kRead, .pathPart = "dump"}, "59"},
      {"copy breaks half-way", {.op = Op::kWrite, .pathPart = "tmp.bin", .skip = 3}, "57"},
      {"put in place fails", {.op = Op::kReplace, .pathPart = "dump"}, ""},
  };
  for (const Row& row : rows) {
    ResetFailureShownForTests();
    env.ClearFaults();
    env.AddFault(row.fault);
    WriteBytes("dump", old);
    size_t before = env.Messages().size();
    EXPECT_FALSE(PrependPrinterBlock(block.data(), "dump")) << row.name;
    EXPECT_EQ(ReadBytes("dump"), old) << row.name;
    EXPECT_FALSE(Exists("Arquivos de Trabalho/tmp.bin")) << row.name;
    auto messages = env.Messages();
    if (*row.code) {
      ASSERT_EQ(messages.size(), before + 1) << row.name;
      EXPECT_EQ(messages.back().text.substr(0, 7), std::string("Erro ") + row.code) << row.name;
    } else {
      EXPECT_EQ(messages.size(), before) << row.name;
    }
  }
}

TEST_F(RecordFileTest, PrependPrinterBlockOnAMissingFile) {
  std::vector<uint8_t> block(60);
  EXPECT_FALSE(PrependPrinterBlock(block.data(), "missing"));
  EXPECT_EQ(env.ShownCode(), "58");
  EXPECT_FALSE(Exists("missing"));
}

TEST_F(RecordFileTest, RemoveTree) {
  namespace fs = std::filesystem;
  fs::create_directories("tree/a/b/c");
  WriteBytes("tree/top", {1});
  WriteBytes("tree/a/b/c/deep", {2});
  fs::create_directories("outside");
  WriteBytes("outside/precious", {3});
#ifndef _WIN32
  ASSERT_EQ(::symlink("../outside", "tree/a/link"), 0);  // (on Windows a link needs a right that a test lacks)
#endif
  EXPECT_TRUE(RemoveTree("tree"));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_TRUE(Exists("outside/precious")) << "a link is removed, never followed";

  EXPECT_FALSE(RemoveTree("no-such-folder"));
  EXPECT_TRUE(env.Messages().empty());
}

TEST_F(RecordFileTest, RemoveTreeOfALinkDeletesTheLinkOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "a link on Windows needs a right that a test does not have";
#else
  namespace fs = std::filesystem;
  fs::create_directories("elsewhere");
  WriteBytes("elsewhere/kept", {4});
  ASSERT_EQ(::symlink("elsewhere", "mfd"), 0);
  ASSERT_EQ(::symlink("missing", "bin"), 0);
  EXPECT_TRUE(RemoveTree(".\\mfd"));
  EXPECT_TRUE(RemoveTree(".\\bin")) << "a link to nothing goes too";
  EXPECT_FALSE(fs::is_symlink("mfd"));
  EXPECT_FALSE(fs::is_symlink("bin"));
  EXPECT_EQ(ReadBytes("elsewhere/kept"), std::vector<uint8_t>{4});

  WriteBytes("plain", {5});
  EXPECT_FALSE(RemoveTree("plain")) << "a file is no folder";
  EXPECT_TRUE(Exists("plain"));
  EXPECT_TRUE(env.Messages().empty());
#endif
}

TEST_F(RecordFileTest, RemoveTreeGoesOnPastAnEntryItCannotDelete) {
  namespace fs = std::filesystem;
  fs::create_directories("tree/sub");
  WriteBytes("tree/one", {1});
  WriteBytes("tree/stuck", {2});
  WriteBytes("tree/sub/two", {3});
  env.AddFault({.op = Op::kDelete, .pathPart = "stuck", .error = EACCES});
  EXPECT_FALSE(RemoveTree(".\\tree"));
  EXPECT_TRUE(Exists("tree/stuck"));
  EXPECT_FALSE(Exists("tree/one"));
  EXPECT_FALSE(Exists("tree/sub"));
}

TEST_F(RecordFileTest, RemoveTreeTakesNamesOnDiskOnlyAsThemselves) {
  namespace fs = std::filesystem;
  fs::create_directories("a/bin");
  WriteBytes("victim", {7});
  struct Row {
    const char* name;
    bool gone;
  } rows[] = {
      {"caf\xC3\xA9.idx", true},       // é is in the code page
      {"\xE2\x82\xACuro.dat", true},  // so is €
#ifndef _WIN32
      // Names that only POSIX can hold.
      {"..\\..\\victim", false},      // a backslash would turn into a separator
      {"bad\xFF.idx", false},         // no UTF-8 at all
#endif
      {"\xE6\x97\xA5.idx", false},    // a character the code page lacks
  };
  for (const Row& row : rows) WriteBytes(std::string("a/bin/") + row.name, {1});
  EXPECT_FALSE(RemoveTree("a\\bin")) << "the names left out keep their folder";
  for (const Row& row : rows) EXPECT_EQ(Exists(std::string("a/bin/") + row.name), !row.gone) << row.name;
  EXPECT_EQ(ReadBytes("victim"), std::vector<uint8_t>{7}) << "a\\bin\\..\\..\\victim is no entry of a\\bin";
}

TEST_F(RecordFileTest, RemoveTreeRefusesPathsBeyond260Characters) {
  namespace fs = std::filesystem;
  std::string deep = "long-folder";
  fs::create_directories(deep);
  std::string name(250, 'n');
  WriteBytes(deep + "/" + name, {1});
  WriteBytes(deep + "/short", {1});
  EXPECT_FALSE(RemoveTree(deep.c_str()));
  EXPECT_FALSE(Exists(deep + "/short"));
  EXPECT_TRUE(Exists(deep + "/" + name)) << "long-folder\\ and 250 characters do not fit in 260";
}

}  // namespace
}  // namespace kelvor
