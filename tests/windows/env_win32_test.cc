// Checks the Win32 backend of the Env on a real file system: the sharing and
// creation rules of each file mode, appends that stay at the end and can be
// taken back, folders and their listing, moving and copying files, the
// system's error codes and texts, the message line under test, the process
// environment and COM on the calling thread.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/system_errors.h"
#include "platform/windows_api.h"
#include "support/temp_dir.h"

#include <objbase.h>

namespace kelvor {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// Reads once from the current position, at most 64 bytes, which is enough for the short contents
// here. A failed read is recorded as a test failure and gives "".
std::string ReadAll(File& file) {
  std::string text(64, '\0');
  uint32_t got = 0;
  EXPECT_TRUE(file.Read(text.data(), static_cast<uint32_t>(text.size()), &got));
  text.resize(got);
  return text;
}

TEST(Win32EnvTest, OpeningFailsWithTheSystemsErrors) {
  ScratchDir dir;
  Env& env = Env::System();
  WriteBytes("present", Bytes("abc"));
  // A missing file and a missing folder on the way to it have different codes. Folders and devices
  // are turned away with the library's own codes in every mode listed, however the path is spelled
  // (".\" in front, a backslash behind).
  struct Row {
    const char* name;
    const char* path;
    FileMode mode;
    int error;
  } rows[] = {
      {"missing, to read", "missing", FileMode::kRead, ERROR_FILE_NOT_FOUND},
      {"missing, to append to", "missing", FileMode::kAppendExisting, ERROR_FILE_NOT_FOUND},
      {"missing, to read and write", "missing", FileMode::kReadWrite, ERROR_FILE_NOT_FOUND},
      {"missing folder", "no\\such", FileMode::kAppend, ERROR_PATH_NOT_FOUND},
      {"existing, to create", "present", FileMode::kCreateNew, ERROR_FILE_EXISTS},
      {"folder", "Arquivos de Trabalho", FileMode::kRead, kErrorIsFolder},
      {"folder, to append to", ".\\Arquivos de Trabalho", FileMode::kAppend, kErrorIsFolder},
      {"folder, to create", "Arquivos de Trabalho\\", FileMode::kCreateAlways, kErrorIsFolder},
      {"device", "NUL", FileMode::kRead, kErrorInvalidArgument},
      {"device, to write", "NUL", FileMode::kCreateAlways, kErrorInvalidArgument},
  };
  for (const Row& row : rows) {
    // Starts each row without an error, so that the code of the row before cannot pass for this
    // one's.
    SetLastError(0);
    EXPECT_EQ(env.Open(row.path, row.mode), nullptr) << row.name;
    EXPECT_EQ(LastError(), row.error) << row.name;
  }
  // The refused kCreateNew must not have emptied the file it found.
  EXPECT_EQ(ReadBytes("present"), Bytes("abc"));
}

TEST(Win32EnvTest, SharingOfEachMode) {
  ScratchDir dir;
  Env& env = Env::System();
  {
    // A new file is the creator's alone.
    auto made = env.Open("dump.MF", FileMode::kCreateNew);
    // The handle stays open to the end of the block, and the file must be closed there or the
    // reader below would be refused as well.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(env.Open("dump.MF", FileMode::kRead), nullptr);
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
  }
  {
    // Readers let readers in, but no writer.
    auto reader = env.Open("dump.MF", FileMode::kRead);
    ASSERT_NE(reader, nullptr);
    // This second reader closes at the end of the statement, so only the first one stands in the
    // way of the append that follows.
    EXPECT_NE(env.Open("dump.MF", FileMode::kRead), nullptr);
    EXPECT_EQ(env.Open("dump.MF", FileMode::kAppend), nullptr);
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
  }
  // A writer lets nobody else write.
  auto writer = env.Open("dump.MF", FileMode::kCreateAlways);
  // Even the mode that empties an existing file needs all earlier handles closed; both blocks
  // above have released theirs.
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(env.Open("dump.MF", FileMode::kReadWrite), nullptr);
  EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
}

TEST(Win32EnvTest, AppendsGoToTheEndAndCanBeTakenBack) {
  ScratchDir dir;
  Env& env = Env::System();
  WriteBytes("record", Bytes("head"));
  {
    auto file = env.Open("record", FileMode::kAppendExisting);
    ASSERT_NE(file, nullptr);
    uint64_t size = 0;
    ASSERT_TRUE(file->Size(&size));
    EXPECT_EQ(size, 4u);
    // The position is moved to the start on purpose: the writes must still land after "head" and
    // not on top of it.
    ASSERT_TRUE(file->Seek(0, SeekFrom::kBegin, nullptr));
    ASSERT_TRUE(file->Write("-tail", 5));
    ASSERT_TRUE(file->Write("-more", 5));
    // A failed append goes back to the size the file had.
    ASSERT_TRUE(file->Truncate(9));
    ASSERT_TRUE(file->Write("!", 1));
    ASSERT_TRUE(file->Sync());
  }
  EXPECT_EQ(ReadBytes("record"), Bytes("head-tail!"));
  {
    // kAppend makes a missing file, where kAppendExisting fails with ERROR_FILE_NOT_FOUND.
    auto file = env.Open("new", FileMode::kAppend);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("x", 1));
  }
  EXPECT_EQ(ReadBytes("new"), Bytes("x"));
}

TEST(Win32EnvTest, WritingModes) {
  ScratchDir dir;
  Env& env = Env::System();
  WriteBytes("f", Bytes("earlier content"));
  {
    // The new content is shorter than the old, so anything left of the old would show behind it.
    auto file = env.Open("f", FileMode::kCreateAlways);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("new", 3));
  }
  EXPECT_EQ(ReadBytes("f"), Bytes("new"));
  {
    // Read and write in place; truncating keeps the position.
    auto file = env.Open("f", FileMode::kReadWrite);
    ASSERT_NE(file, nullptr);
    // "new" becomes "now" with the position at 2; cutting at 2 then leaves "no" and the position
    // where it was.
    ASSERT_TRUE(file->Seek(1, SeekFrom::kBegin, nullptr));
    ASSERT_TRUE(file->Write("o", 1));
    ASSERT_TRUE(file->Truncate(2));
    uint64_t at = 0;
    ASSERT_TRUE(file->Seek(0, SeekFrom::kCurrent, &at));
    EXPECT_EQ(at, 2u);
    ASSERT_TRUE(file->Seek(0, SeekFrom::kBegin, nullptr));
    EXPECT_EQ(ReadAll(*file), "no");
  }
  {
    auto file = env.Open("g", FileMode::kCreateNew);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("abc", 3));
    ASSERT_TRUE(file->Seek(0, SeekFrom::kBegin, nullptr));
    // A file opened with kCreateNew can be read back through the same handle, without being closed
    // first.
    EXPECT_EQ(ReadAll(*file), "abc");
  }
}

TEST(Win32EnvTest, FoldersAndTheirListing) {
  ScratchDir dir;
  Env& env = Env::System();
  ASSERT_TRUE(env.CreateFolder("Arquivos de Trabalho\\sub"));
  // Both kinds of slash lead to the same folder, so the second call finds it already there.
  EXPECT_FALSE(env.CreateFolder("Arquivos de Trabalho/sub"));
  EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
  WriteBytes("Arquivos de Trabalho/E1.txt", Bytes("1"));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(env.ListFolder(".\\Arquivos de Trabalho", &entries));
  std::string folders, files;
  // Folders and files are gathered apart, so the check does not depend on how the two kinds are
  // mixed in the listing.
  for (const FolderEntry& e : entries) (e.isFolder ? folders : files) += e.name + " ";
  EXPECT_EQ(folders, ". .. sub ");
  EXPECT_EQ(files, "E1.txt ");
  EXPECT_TRUE(env.ListFolder("Arquivos de Trabalho\\", &entries));
  // The list still holds the four entries of the first call. They are replaced and not added to,
  // or there would be eight.
  EXPECT_EQ(entries.size(), 4u);

  EXPECT_FALSE(env.ListFolder("Arquivos de Trabalho\\E1.txt", &entries));
  EXPECT_EQ(LastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(env.ListFolder("missing", &entries));
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
  // A failed listing leaves the list empty, so a caller never works on entries of another folder.
  EXPECT_TRUE(entries.empty());

  EXPECT_TRUE(env.FileExists("Arquivos de Trabalho\\E1.txt"));
  // A folder does not count as a file, neither here nor for the deletion in the next line.
  EXPECT_FALSE(env.FileExists("Arquivos de Trabalho\\sub"));
  EXPECT_FALSE(env.DeleteFile("Arquivos de Trabalho\\sub"));
  // Only empty folders are removed; this one still holds "sub" and E1.txt.
  EXPECT_FALSE(env.RemoveFolder("Arquivos de Trabalho"));
  EXPECT_EQ(LastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(env.RemoveFolder("Arquivos de Trabalho\\sub"));
  EXPECT_TRUE(env.DeleteFile("Arquivos de Trabalho\\E1.txt"));
  EXPECT_FALSE(env.DeleteFile("Arquivos de Trabalho\\E1.txt"));
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32EnvTest, ALinkInPlaceOfAFolderIsNotFollowed) {
  ScratchDir dir;
  Env& env = Env::System();
  ASSERT_TRUE(env.CreateFolder("target"));
  WriteBytes("target/kept", Bytes("kept"));
  // Some systems (Wine) claim to make the link and make none.
  if (!::CreateSymbolicLinkA("link", "target", SYMBOLIC_LINK_FLAG_DIRECTORY) ||
      ::GetFileAttributesA("link") == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic links here";
  std::vector<FolderEntry> entries;
  // Listing through the link would show the target's files as if they lay here, and a clean-up
  // working from that list would delete them.
  EXPECT_FALSE(env.ListFolder("link", &entries));
  EXPECT_EQ(LastError(), kErrorLinkInPlace);
  ASSERT_TRUE(env.ListFolder(".", &entries));
  bool listed = false;
  for (const FolderEntry& e : entries) {
    if (e.name != "link") continue;
    listed = true;
    EXPECT_FALSE(e.isFolder) << "a link is listed as a file";
  }
  // Without this the loop would also pass if the link were missing from the listing altogether.
  EXPECT_TRUE(listed);
  // Deleting the link leaves its target.
  EXPECT_TRUE(env.DeleteFile("link"));
  // Had the deletion gone through the link, this file would be gone.
  EXPECT_EQ(ReadBytes("target/kept"), Bytes("kept"));
}

TEST(Win32EnvTest, MovingAndCopying) {
  ScratchDir dir;
  Env& env = Env::System();
  WriteBytes("new", Bytes("new content"));
  WriteBytes("old", Bytes("old"));
  // The target exists already and is replaced, and the source name disappears with the move.
  ASSERT_TRUE(env.ReplaceFile("new", "old"));
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
  EXPECT_FALSE(testing::Exists("new"));

  // Overwriting is allowed here, so the refusal comes from source and target being one file under
  // two spellings. Copying it onto itself could empty it before it was read.
  EXPECT_FALSE(env.CopyFile("old", ".\\old", true));
  EXPECT_EQ(LastError(), kErrorInUse);
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
  EXPECT_TRUE(env.SameFile("old", "Arquivos de Trabalho\\..\\old"));
  ASSERT_TRUE(env.CopyFile("old", "copy", false));
  // Equal content is not enough; the two names must lead to the same file.
  EXPECT_FALSE(env.SameFile("old", "copy"));
  // A path that leads to no file is not the same file as anything, even itself.
  EXPECT_FALSE(env.SameFile("missing", "missing"));
  // The last argument is the leave to overwrite: with false an existing target is refused, with
  // true it takes the changed content below.
  EXPECT_FALSE(env.CopyFile("old", "copy", false));
  EXPECT_EQ(LastError(), ERROR_FILE_EXISTS);
  WriteBytes("old", Bytes("changed"));
  EXPECT_TRUE(env.CopyFile("old", "copy", true));
  EXPECT_EQ(ReadBytes("copy"), Bytes("changed"));
  EXPECT_FALSE(env.CopyFile("missing", "copy", true));
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32EnvTest, ErrorsAreTheSystems) {
  // The system's text as it stands, closing line break included.
  std::string text = ErrorText(ERROR_FILE_NOT_FOUND);
  // Guards the substr, which would throw on a text shorter than two characters.
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // The wording depends on the system's language, so the test only asks that different codes give
  // different texts.
  EXPECT_NE(ErrorText(ERROR_ACCESS_DENIED), text);

  ::SetLastError(ERROR_BAD_FORMAT);
  // Takes the system's last error over into the library's, so it has to run before another system
  // call can change it.
  TakeOutsideError();
  EXPECT_EQ(LastError(), ERROR_BAD_FORMAT);
  ClearOutsideError();
  EXPECT_EQ(LastError(), 0);
  // Clearing covers both places: the library's error and the system's own.
  EXPECT_EQ(::GetLastError(), 0u);
}

TEST(Win32EnvTest, MessageBoxLineUnderTest) {
  ASSERT_TRUE(::SetEnvironmentVariableA("KELVOR_MESSAGE_BOXES", "stderr"));
  ::testing::internal::CaptureStderr();
  // The text goes in as Windows-1252 (\xE3) and comes out as UTF-8. Its closing line break is
  // dropped, so each box makes exactly one line whether or not the text ended in one.
  Env::System().ShowMessage("Trumoc Kelvor", "Erro 58: O sistema n\xE3o pode encontrar\r\n", MessageKind::kWarning);
  Env::System().ShowMessage("Trumoc Kelvor", "Coloque o ECF em MIT!", MessageKind::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Trumoc Kelvor [warning] Erro 58: O sistema não pode encontrar\n"
            "Trumoc Kelvor [error] Coloque o ECF em MIT!\n");
}

TEST(Win32EnvTest, EnvironmentIsTheProcesss) {
  ::SetEnvironmentVariableA("KELVOR_TEST_SETTING", nullptr);
  EXPECT_EQ(EnvironmentValue("KELVOR_TEST_SETTING"), "");
  // Well over 300 characters with two Windows-1252 letters in it: the value must come back uncut
  // and byte for byte the same.
  std::string path = "C:\\Implanta\xE7\xE3o\\" + std::string(300, 'k') + "\\SigningKeyBlob.bin";
  ASSERT_TRUE(::SetEnvironmentVariableA("KELVOR_TEST_SETTING", path.c_str()));
  EXPECT_EQ(EnvironmentValue("KELVOR_TEST_SETTING"), path);
  ::SetEnvironmentVariableA("KELVOR_TEST_SETTING", nullptr);
}

TEST(Win32EnvTest, ComIsInitialisedOnTheCallingThread) {
  // COM is set up for each thread on its own. A new thread surely starts without it, whatever the
  // test runner's thread has done before.
  std::thread([] {
    ComInitialize();
    EXPECT_EQ(ComInitCount(), 1);
    // Already initialised: a further call only counts up the system's own.
    EXPECT_EQ(::CoInitialize(nullptr), S_FALSE);
    ::CoUninitialize();
    ComUninitialize();
    EXPECT_EQ(ComInitCount(), 0);
    // S_OK is the answer to a thread's first initialisation. S_FALSE would mean that
    // ComUninitialize had left one open.
    EXPECT_EQ(::CoInitialize(nullptr), S_OK) << "the thread's COM was not taken down";
    ::CoUninitialize();
  }).join();
}

TEST(Win32EnvTest, Clocks) {
  Env& env = Env::System();
  int64_t wall = env.WallSeconds(), c = static_cast<int64_t>(std::time(nullptr));
  // The two clocks are read one after the other and may fall on either side of a full second,
  // hence the slack in both directions.
  EXPECT_LE(wall > c ? wall - c : c - wall, 2);
  // The tick count moves in steps of some 16 ms.
  uint64_t start = env.MonotonicMs();
  env.SleepMs(200);
  uint64_t slept = env.MonotonicMs() - start;
  // The lower bound stays under the 200 ms slept because the coarse ticks can measure a sleep as
  // shorter than it was; the upper one leaves room for a busy machine.
  EXPECT_GE(slept, 150u);
  EXPECT_LT(slept, 2000u);
  LocalTime now = env.Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
}

}  // namespace
}  // namespace kelvor
