// The system's own paths of a program (platform/system_files.h), on the
// backend of the build: POSIX in the Linux build, Win32 under Wine. Paths are
// UTF-8 on both; the library's Env names the same files in Windows-1252.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/system_errors.h"
#include "platform/system_files.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace kelvor {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// What stands at a name, looked at through a link and not.
TEST(SystemFilesTest, StatusOfPathTellsTheKinds) {
  ScratchDir dir;
  WriteBytes("five.bin", Bytes("12345"));
  WriteBytes("empty.bin", {});
  ASSERT_TRUE(Env::System().CreateFolder("folder"));
  struct Row {
    const char* path;
    PathKind kind;
    uint64_t size;
  } rows[] = {
      {"five.bin", PathKind::kFile, 5},
      {"empty.bin", PathKind::kFile, 0},
      {"folder", PathKind::kFolder, 0},
      {"./folder/../five.bin", PathKind::kFile, 5},
      {"missing.bin", PathKind::kMissing, 0},
  };
  for (const Row& row : rows) {
    for (bool follow : {true, false}) {
      PathStatus status = StatusOfPath(row.path, follow);
      EXPECT_EQ(status.kind, row.kind) << row.path << " follow " << follow;
      EXPECT_EQ(status.size, row.size) << row.path;
    }
  }
  SetLastError(0);
  EXPECT_EQ(StatusOfPath("missing.bin", true).kind, PathKind::kMissing);
  EXPECT_EQ(LastError(), kErrorNotFound);
  EXPECT_TRUE(PathReadable("five.bin"));
  EXPECT_TRUE(PathReadable("folder"));
  EXPECT_FALSE(PathReadable("missing.bin"));
}

// A new file holds the bytes given; a name that exists is refused and keeps
// what it holds.
TEST(SystemFilesTest, WriteNewFileMakesOnlyNewFiles) {
  ScratchDir dir;
  std::vector<uint8_t> bytes;
  for (int k = 0; k < 70000; ++k) bytes.push_back(static_cast<uint8_t>(k * 7));
  ASSERT_TRUE(WriteNewFile("new.bin", bytes.data(), bytes.size(), NewFileAccess::kOwnerOnly));
  EXPECT_EQ(ReadBytes("new.bin"), bytes);
  ASSERT_TRUE(WriteNewFile("empty.bin", "", 0, NewFileAccess::kEveryoneReads));
  EXPECT_EQ(StatusOfPath("empty.bin", true).size, 0u);

  WriteBytes("old.bin", Bytes("old"));
  EXPECT_FALSE(WriteNewFile("old.bin", "new", 3, NewFileAccess::kEveryoneReads));
  EXPECT_NE(LastError(), 0);
  EXPECT_EQ(ReadBytes("old.bin"), Bytes("old"));
  EXPECT_FALSE(WriteNewFile("no-folder/new.bin", "x", 1, NewFileAccess::kEveryoneReads));
}

#if !defined(_WIN32)
// The private file is the owner's alone whatever the umask leaves; the
// public one is readable by all that the umask lets read.
TEST(SystemFilesTest, WriteNewFileGivesThePrivateFileTheOwnerAlone) {
  ScratchDir dir;
  mode_t before = ::umask(0);
  bool made = WriteNewFile("private.bin", "k", 1, NewFileAccess::kOwnerOnly) &&
              WriteNewFile("public.pem", "p", 1, NewFileAccess::kEveryoneReads);
  ::umask(before);
  ASSERT_TRUE(made);
  struct stat st;
  ASSERT_EQ(::stat("private.bin", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat("public.pem", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}
#endif

TEST(SystemFilesTest, MoveFileOverReplacesTheTargetInOneStep) {
  ScratchDir dir;
  WriteBytes("staged.new", Bytes("new content"));
  WriteBytes("target.bin", Bytes("old"));
  ASSERT_TRUE(MoveFileOver("staged.new", "target.bin"));
  EXPECT_EQ(ReadBytes("target.bin"), Bytes("new content"));
  EXPECT_EQ(StatusOfPath("staged.new", false).kind, PathKind::kMissing);
  // Onto a name that is free, and from a name that is not there.
  WriteBytes("second.new", Bytes("2"));
  ASSERT_TRUE(MoveFileOver("second.new", "fresh.bin"));
  EXPECT_EQ(ReadBytes("fresh.bin"), Bytes("2"));
  EXPECT_FALSE(MoveFileOver("missing.new", "fresh.bin"));
  EXPECT_EQ(ReadBytes("fresh.bin"), Bytes("2"));
}

TEST(SystemFilesTest, RemoveFileRemovesFilesOnly) {
  ScratchDir dir;
  WriteBytes("gone.bin", Bytes("x"));
  ASSERT_TRUE(RemoveFile("gone.bin"));
  EXPECT_EQ(StatusOfPath("gone.bin", false).kind, PathKind::kMissing);
  EXPECT_FALSE(RemoveFile("gone.bin"));
  EXPECT_EQ(LastError(), kErrorNotFound);
  ASSERT_TRUE(Env::System().CreateFolder("folder"));
  EXPECT_FALSE(RemoveFile("folder"));
  EXPECT_EQ(StatusOfPath("folder", false).kind, PathKind::kFolder);
}

// A UTF-8 name is the file that the library names in Windows-1252.
TEST(SystemFilesTest, Utf8NamesAreTheLibrarysWindows1252Names) {
  ScratchDir dir;
  const std::string utf8 = "Bin\xC3\xA1rios \xE2\x82\xAC.bin";  // "Binários €.bin"
  const std::string library = "Bin\xE1rios \x80.bin";
  ASSERT_TRUE(WriteNewFile(utf8, "abc", 3, NewFileAccess::kEveryoneReads));
  auto file = Env::System().Open(library.c_str(), FileMode::kRead);
  ASSERT_TRUE(file) << ErrorText(LastError());
  uint64_t size = 0;
  EXPECT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 3u);
  file.reset();
  EXPECT_EQ(StatusOfPath(utf8, true).kind, PathKind::kFile);
  ASSERT_TRUE(MoveFileOver(utf8, "Sa\xC3\xAD" "da.bin"));  // "Saída.bin"
  EXPECT_TRUE(Env::System().FileExists("Sa\xED" "da.bin"));
  EXPECT_TRUE(RemoveFile("Sa\xC3\xAD" "da.bin"));
  EXPECT_FALSE(Env::System().FileExists("Sa\xED" "da.bin"));
}

#if defined(_WIN32)
// A name that is no UTF-8 names no file: it is refused, never taken as
// another name.
TEST(SystemFilesTest, ANameThatIsNoUtf8IsRefused) {
  ScratchDir dir;
  const std::string ansi = "Bin\xE1rios.bin";
  EXPECT_FALSE(WriteNewFile(ansi, "x", 1, NewFileAccess::kEveryoneReads));
  EXPECT_EQ(StatusOfPath(ansi, true).kind, PathKind::kMissing);
  EXPECT_FALSE(Env::System().FileExists(ansi.c_str()));
}
#endif

TEST(SystemFilesTest, SetEnvironmentValueReachesTheLibrary) {
  ASSERT_TRUE(SetEnvironmentValue("KELVOR_SYSTEM_FILES_TEST", "a value"));
  EXPECT_EQ(EnvironmentValue("KELVOR_SYSTEM_FILES_TEST"), "a value");
  ASSERT_TRUE(SetEnvironmentValue("KELVOR_SYSTEM_FILES_TEST", ""));
  EXPECT_EQ(EnvironmentValue("KELVOR_SYSTEM_FILES_TEST"), "");
}

}  // namespace
}  // namespace kelvor
