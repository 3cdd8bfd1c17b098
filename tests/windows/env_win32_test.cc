// Checks the Win32 backend of the Env on a real file system: the sharing and
// creation rules of each file mode, appends that stay at the end and can be
// taken back, links at the names of files to write, folders and their
// listing, moving and copying files, the system's error codes and texts, the
// message line under test, the process environment and COM on the calling
// thread.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/system_errors.h"
#include "platform/windows_api.h"
#include "support/temp_dir.h"
#include "support/write_actions.h"

#include <objbase.h>

namespace kelvor {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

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
    SetLastError(0);
    EXPECT_EQ(env.Open(row.path, row.mode), nullptr) << row.name;
    EXPECT_EQ(LastError(), row.error) << row.name;
  }
  EXPECT_EQ(ReadBytes("present"), Bytes("abc"));
}

TEST(Win32EnvTest, SharingOfEachMode) {
  ScratchDir dir;
  Env& env = Env::System();
  {
    // A new file is the creator's alone.
    auto made = env.Open("dump.MF", FileMode::kCreateNew);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(env.Open("dump.MF", FileMode::kRead), nullptr);
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
  }
  {
    // Readers let readers in, but no writer.
    auto reader = env.Open("dump.MF", FileMode::kRead);
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(env.Open("dump.MF", FileMode::kRead), nullptr);
    EXPECT_EQ(env.Open("dump.MF", FileMode::kAppend), nullptr);
    EXPECT_EQ(LastError(), ERROR_SHARING_VIOLATION);
  }
  // A writer lets nobody else write.
  auto writer = env.Open("dump.MF", FileMode::kCreateAlways);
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
    auto file = env.Open("f", FileMode::kCreateAlways);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("new", 3));
  }
  EXPECT_EQ(ReadBytes("f"), Bytes("new"));
  {
    // Read and write in place; truncating keeps the position.
    auto file = env.Open("f", FileMode::kReadWrite);
    ASSERT_NE(file, nullptr);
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
    EXPECT_EQ(ReadAll(*file), "abc");
  }
}

// Symbolic links for the tests. Windows makes them with CreateSymbolicLinkA
// (given the right to, or in developer mode). Wine claims to and makes none,
// and a Unix symbolic link in its drives shows no reparse point; but Wine runs
// Unix programs, so there the links are made and looked at by the Unix shell,
// in the current folder, with the names as they stand (no spaces, '/'
// separators). The links made go with the object, which therefore comes after
// the test's ScratchDir: under Wine the removal of the folder would go through
// them (removing what they point to, or recursing through a link to a folder
// without end).
class Links {
 public:
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;
  ~Links() {
    for (const std::string& name : made_) {
      if (!shell_.empty()) {
        Shell("rm -f '" + name + "'");
      } else if (!::DeleteFileA(name.c_str())) {
        ::RemoveDirectoryA(name.c_str());
      }
    }
  }

  Links() {
    using DosName = WCHAR*(CDECL*)(const char*);
    auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (!dosName) return;
    WCHAR* sh = dosName("/bin/sh");
    if (!sh) return;
    char name[MAX_PATH] = {};
    ::WideCharToMultiByte(CP_ACP, 0, sh, -1, name, MAX_PATH, nullptr, nullptr);
    ::HeapFree(::GetProcessHeap(), 0, sh);
    shell_ = name;
  }

  // Why no link can be made here, empty when one can; the first call finds out.
  std::string Missing() {
    if (!shell_.empty()) return "";
    ::DeleteFileA("probe-link");
    if (::CreateSymbolicLinkA("probe-link", "probe-target", kUnprivileged) && IsLink("probe-link")) {
      ::DeleteFileA("probe-link");
      return "";
    }
    return "no symbolic links here (Windows grants them to administrators and in developer mode)";
  }

  // A link at `name` (a file's, or with `folder` a folder's) to `target`,
  // which is taken from the link's own folder.
  bool Make(const std::string& target, const std::string& name, bool folder = false) {
    made_.push_back(name);
    if (!shell_.empty()) return Shell("ln -s '" + target + "' '" + name + "'");
    std::string windowsTarget = target, windowsName = name;
    for (std::string* text : {&windowsTarget, &windowsName})
      for (char& c : *text)
        if (c == '/') c = '\\';
    made_.back() = windowsName;
    return ::CreateSymbolicLinkA(windowsName.c_str(), windowsTarget.c_str(),
                                 kUnprivileged | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0)) != 0;
  }

  bool IsLink(const std::string& name) {
    if (!shell_.empty()) return Shell("test -L '" + name + "'");
    DWORD attributes = ::GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }

 private:
  static constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE

  // Whether `script` succeeds in the Unix shell. Wine starts a Unix program
  // with no process handle to wait on: the shell leaves its status in a file.
  bool Shell(const std::string& script) {
    const char* done = "unix-status.tmp";
    ::DeleteFileA(done);
    std::string command = "\"" + shell_ + "\" -c \"" + script + "; echo $? > " + done + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      return false;
    if (process.hProcess) {
      ::CloseHandle(process.hProcess);
      ::CloseHandle(process.hThread);
    }
    for (int i = 0; i < 1000; ++i) {
      std::vector<uint8_t> status = ReadBytes(done);
      if (!status.empty() && status.back() == '\n') {
        ::DeleteFileA(done);
        return status == Bytes("0\n");
      }
      ::Sleep(10);
    }
    ADD_FAILURE() << "the Unix shell did not answer: " << script;
    return false;
  }

  std::string shell_;
  std::vector<std::string> made_;
};

using namespace testing;  // the writing actions (support/write_actions.h)

TEST(Win32EnvTest, WritingNeverFollowsALinkAtTheName) {
  constexpr int kLink = kErrorLinkInPlace, kExists = ERROR_FILE_EXISTS, kMissing = ERROR_FILE_NOT_FOUND;
  struct Row {
    Action action;
    Expected at[kStandingCount];  // by Standing
  } rows[] = {
      {kCreateAlways, {{}, {}, {kLink}, {kLink}, {}}},
      {kCreateNew, {{}, {kExists}, {kLink}, {kLink}, {kExists}}},
      {kAppend, {{}, {}, {kLink}, {kLink}, {0, true}}},
      {kAppendExisting, {{kMissing}, {}, {kLink}, {kLink}, {0, true}}},
      {kReadWrite, {{kMissing}, {}, {kLink}, {kLink}, {0, true}}},
      {kCopyOver, {{}, {}, {kLink}, {kLink}, {}}},
      {kCopyNew, {{}, {kExists}, {kLink}, {kLink}, {kExists}}},
  };
  const std::string earlier = "earlier", outsideBytes = "outside";
  {
    ScratchDir probe;
    if (std::string missing = Links().Missing(); !missing.empty()) GTEST_SKIP() << missing;
  }
  for (const Row& row : rows) {
    for (int standing = kNothing; standing < kStandingCount; ++standing) {
      SCOPED_TRACE(std::string(row.action.name) + " with " + kStandingNames[standing] + " at the name");
      const Expected& expected = row.at[standing];
      ScratchDir dir;
      Links links;
      ASSERT_TRUE(::CreateDirectoryA("out", nullptr));
      ASSERT_TRUE(::CreateDirectoryA("outside", nullptr));
      WriteBytes("outside/kept", Bytes(outsideBytes));
      WriteBytes("source", Bytes(kCopied));
      switch (standing) {
        case kRegularFile: WriteBytes("out/name", Bytes(earlier)); break;
        case kLinkToFile: ASSERT_TRUE(links.Make("../outside/kept", "out/name")); break;
        case kDanglingLink: ASSERT_TRUE(links.Make("../outside/never", "out/name")); break;
        case kHardLink: ASSERT_TRUE(::CreateHardLinkA("out\\name", "outside\\kept", nullptr)); break;
      }

      SetLastError(0);
      bool done = Perform(row.action, "out\\name");
      EXPECT_EQ(done, expected.error == 0);
      if (!done) {
        EXPECT_EQ(LastError(), expected.error);
      }

      std::string outsideAfter = expected.outsideWritten ? outsideBytes + kWritten : outsideBytes;
      EXPECT_EQ(ReadBytes("outside/kept"), Bytes(outsideAfter));
      EXPECT_FALSE(testing::Exists("outside/never")) << "the dangling link's target was made";
      if (standing == kLinkToFile || standing == kDanglingLink) {
        EXPECT_TRUE(links.IsLink("out/name")) << "the link stays";
      } else if (done) {
        std::string before = standing == kRegularFile ? earlier : standing == kHardLink ? outsideBytes : "";
        std::string made = row.action.copy ? kCopied : kWritten;
        EXPECT_FALSE(links.IsLink("out/name"));
        EXPECT_EQ(ReadBytes("out/name"), Bytes(InPlace(row.action) ? before + made : made));
      } else if (standing == kRegularFile) {
        EXPECT_EQ(ReadBytes("out/name"), Bytes(earlier)) << "a failed open leaves the file";
      }
    }
  }
}

TEST(Win32EnvTest, ALinkInPlaceOfAFolderHigherUpIsFollowed) {
  ScratchDir dir;
  Links links;
  if (std::string missing = links.Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(::CreateDirectoryA("real", nullptr));
  ASSERT_TRUE(links.Make("real", "linked", true));
  WriteBytes("source", Bytes(kCopied));
  for (const Action& action : {kCreateAlways, kCreateNew, kAppend, kAppendExisting, kReadWrite, kCopyOver, kCopyNew}) {
    SCOPED_TRACE(action.name);
    ::DeleteFileA("real\\name");
    bool needsFile = InPlace(action) && action.mode != FileMode::kAppend;
    if (needsFile) WriteBytes("real/name", Bytes("earlier"));
    EXPECT_TRUE(Perform(action, "linked\\name")) << "error " << LastError();
    std::string made = action.copy ? kCopied : kWritten;
    EXPECT_EQ(ReadBytes("real/name"), Bytes(needsFile ? "earlier" + made : made));
  }
}

TEST(Win32EnvTest, DeletingOrReplacingTakesTheLinkNotItsTarget) {
  ScratchDir dir;
  Env& env = Env::System();
  Links links;
  if (std::string missing = links.Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(::CreateDirectoryA("outside", nullptr));
  WriteBytes("outside/kept", Bytes("outside"));
  // The move puts the file in the link's place.
  WriteBytes("new", Bytes("new content"));
  ASSERT_TRUE(links.Make("outside/kept", "old"));
  ASSERT_TRUE(env.ReplaceFile("new", "old"));
  EXPECT_FALSE(links.IsLink("old"));
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
  EXPECT_EQ(ReadBytes("outside/kept"), Bytes("outside"));
  // Deleting a link never deletes its target: the link goes where the system
  // can take it alone, and stays otherwise (under Wine).
  ASSERT_TRUE(links.Make("outside/kept", "link"));
  if (env.DeleteFile("link")) {
    EXPECT_FALSE(links.IsLink("link"));
  } else {
    EXPECT_EQ(LastError(), kErrorLinkInPlace);
    EXPECT_TRUE(links.IsLink("link"));
  }
  EXPECT_EQ(ReadBytes("outside/kept"), Bytes("outside"));
}

TEST(Win32EnvTest, FoldersAndTheirListing) {
  ScratchDir dir;
  Env& env = Env::System();
  ASSERT_TRUE(env.CreateFolder("Arquivos de Trabalho\\sub"));
  EXPECT_FALSE(env.CreateFolder("Arquivos de Trabalho/sub"));
  EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
  WriteBytes("Arquivos de Trabalho/E1.txt", Bytes("1"));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(env.ListFolder(".\\Arquivos de Trabalho", &entries));
  std::string folders, files;
  for (const FolderEntry& e : entries) (e.isFolder ? folders : files) += e.name + " ";
  EXPECT_EQ(folders, ". .. sub ");
  EXPECT_EQ(files, "E1.txt ");
  EXPECT_TRUE(env.ListFolder("Arquivos de Trabalho\\", &entries));
  EXPECT_EQ(entries.size(), 4u);

  EXPECT_FALSE(env.ListFolder("Arquivos de Trabalho\\E1.txt", &entries));
  EXPECT_EQ(LastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(env.ListFolder("missing", &entries));
  EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(entries.empty());

  EXPECT_TRUE(env.FileExists("Arquivos de Trabalho\\E1.txt"));
  EXPECT_FALSE(env.FileExists("Arquivos de Trabalho\\sub"));
  EXPECT_FALSE(env.DeleteFile("Arquivos de Trabalho\\sub"));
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
  EXPECT_FALSE(env.ListFolder("link", &entries));
  EXPECT_EQ(LastError(), kErrorLinkInPlace);
  ASSERT_TRUE(env.ListFolder(".", &entries));
  bool listed = false;
  for (const FolderEntry& e : entries) {
    if (e.name != "link") continue;
    listed = true;
    EXPECT_FALSE(e.isFolder) << "a link is listed as a file";
  }
  EXPECT_TRUE(listed);
  // Deleting the link leaves its target.
  EXPECT_TRUE(env.DeleteFile("link"));
  EXPECT_EQ(ReadBytes("target/kept"), Bytes("kept"));
}

TEST(Win32EnvTest, MovingAndCopying) {
  ScratchDir dir;
  Env& env = Env::System();
  WriteBytes("new", Bytes("new content"));
  WriteBytes("old", Bytes("old"));
  ASSERT_TRUE(env.ReplaceFile("new", "old"));
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
  EXPECT_FALSE(testing::Exists("new"));

  EXPECT_FALSE(env.CopyFile("old", ".\\old", true));
  EXPECT_EQ(LastError(), kErrorInUse);
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
  EXPECT_TRUE(env.SameFile("old", "Arquivos de Trabalho\\..\\old"));
  ASSERT_TRUE(env.CopyFile("old", "copy", false));
  EXPECT_FALSE(env.SameFile("old", "copy"));
  EXPECT_FALSE(env.SameFile("missing", "missing"));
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
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_NE(ErrorText(ERROR_ACCESS_DENIED), text);

  ::SetLastError(ERROR_BAD_FORMAT);
  TakeOutsideError();
  EXPECT_EQ(LastError(), ERROR_BAD_FORMAT);
  ClearOutsideError();
  EXPECT_EQ(LastError(), 0);
  EXPECT_EQ(::GetLastError(), 0u);
}

TEST(Win32EnvTest, MessageBoxLineUnderTest) {
  ASSERT_TRUE(::SetEnvironmentVariableA("KELVOR_MESSAGE_BOXES", "stderr"));
  ::testing::internal::CaptureStderr();
  Env::System().ShowMessage("Trumoc Kelvor", "Erro 58: O sistema n\xE3o pode encontrar\r\n", MessageKind::kWarning);
  Env::System().ShowMessage("Trumoc Kelvor", "Coloque o ECF em MIT!", MessageKind::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Trumoc Kelvor [warning] Erro 58: O sistema não pode encontrar\n"
            "Trumoc Kelvor [error] Coloque o ECF em MIT!\n");
}

TEST(Win32EnvTest, EnvironmentIsTheProcesss) {
  ::SetEnvironmentVariableA("KELVOR_TEST_SETTING", nullptr);
  EXPECT_EQ(EnvironmentValue("KELVOR_TEST_SETTING"), "");
  std::string path = "C:\\Implanta\xE7\xE3o\\" + std::string(300, 'k') + "\\SigningKeyBlob.bin";
  ASSERT_TRUE(::SetEnvironmentVariableA("KELVOR_TEST_SETTING", path.c_str()));
  EXPECT_EQ(EnvironmentValue("KELVOR_TEST_SETTING"), path);
  ::SetEnvironmentVariableA("KELVOR_TEST_SETTING", nullptr);
}

TEST(Win32EnvTest, ComIsInitialisedOnTheCallingThread) {
  std::thread([] {
    ComInitialize();
    EXPECT_EQ(ComInitCount(), 1);
    // Already initialised: a further call only counts up the system's own.
    EXPECT_EQ(::CoInitialize(nullptr), S_FALSE);
    ::CoUninitialize();
    ComUninitialize();
    EXPECT_EQ(ComInitCount(), 0);
    EXPECT_EQ(::CoInitialize(nullptr), S_OK) << "the thread's COM was not taken down";
    ::CoUninitialize();
  }).join();
}

TEST(Win32EnvTest, Clocks) {
  Env& env = Env::System();
  int64_t wall = env.WallSeconds(), c = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(wall > c ? wall - c : c - wall, 2);
  // The tick count moves in steps of some 16 ms.
  uint64_t start = env.MonotonicMs();
  env.SleepMs(200);
  uint64_t slept = env.MonotonicMs() - start;
  EXPECT_GE(slept, 150u);
  EXPECT_LT(slept, 2000u);
  LocalTime now = env.Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
}

}  // namespace
}  // namespace kelvor
