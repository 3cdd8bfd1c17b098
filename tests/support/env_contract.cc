// The contract of platform/env.h (see env_contract.h), run by each backend's
// test program against its Env.
#include "support/env_contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_errors.h"
#include "support/temp_dir.h"

namespace kelvor::testing {
namespace {

// One Read of at most 64 bytes from where the file stands, so it suits only the short contents of
// these tests. After a write the caller seeks back to the start first.
std::string ReadAll(File& file) {
  std::string text(64, '\0');
  uint32_t got = 0;
  EXPECT_TRUE(file.Read(text.data(), static_cast<uint32_t>(text.size()), &got));
  text.resize(got);
  return text;
}

// A writing mode of Open, or CopyFile.
struct Action {
  // Shown in the trace of a failing case.
  const char* name;
  bool copy;
  // Perform and InPlace look at `copy` first, so a copy's mode is never used.
  FileMode mode;   // when not a copy
  bool overwrite;  // when a copy
};

constexpr Action kCreateAlways{"kCreateAlways", false, FileMode::kCreateAlways, false};
constexpr Action kCreateNew{"kCreateNew", false, FileMode::kCreateNew, false};
constexpr Action kAppend{"kAppend", false, FileMode::kAppend, false};
constexpr Action kAppendExisting{"kAppendExisting", false, FileMode::kAppendExisting, false};
constexpr Action kReadWrite{"kReadWrite", false, FileMode::kReadWrite, false};
// The kRead of the two copies only fills the field.
constexpr Action kCopyOver{"CopyFile overwriting", true, FileMode::kRead, true};
constexpr Action kCopyNew{"CopyFile not overwriting", true, FileMode::kRead, false};
// Looped over where one outcome fits them all. WritingNeverFollowsALinkAtTheName has a table of
// its own, so a new action must be added in both places.
constexpr Action kEveryAction[] = {kCreateAlways, kCreateNew, kAppend, kAppendExisting, kReadWrite, kCopyOver, kCopyNew};

// The two texts differ so that the content found afterwards tells a write through an open file
// from a copy.
const std::string kWritten = "written";
const std::string kCopied = "copied";

// Writes through `action` at `path`: the open's file takes kWritten at its
// end; a copy takes the file "source" (kCopied).
bool Perform(Env& env, const Action& action, const char* path) {
  // "source" is taken from the current folder, so the test must write it there before it performs
  // a copy.
  if (action.copy) return env.CopyFile("source", path, action.overwrite);
  auto file = env.Open(path, action.mode);
  // Nothing is called after the failed open, so its error is still there for the caller to
  // compare.
  if (!file) return false;
  // The seek makes kReadWrite add after the earlier content as the append modes do, so one
  // expectation serves all three: "earlier" becomes "earlierwritten".
  return file->Seek(0, SeekFrom::kEnd, nullptr) &&
         file->Write(kWritten.data(), static_cast<uint32_t>(kWritten.size()));
}

// Whether `action` writes into the file it finds rather than making one.
bool InPlace(const Action& action) {
  // These modes keep the bytes already there, and through a hard link they change the file under
  // its other name too. kCreateAlways is not among them: the earlier content goes, and a file
  // hard-linked at the name keeps its own.
  return !action.copy && (action.mode == FileMode::kAppend || action.mode == FileMode::kAppendExisting ||
                          action.mode == FileMode::kReadWrite);
}

// What may stand at the name that an action writes.
enum Standing { kNothing, kRegularFile, kLinkToFile, kDanglingLink, kHardLink, kStandingCount };
// Indexed by Standing, so the order must follow that of the enum.
const char* const kStandingNames[] = {"nothing", "a regular file", "a link to a file outside", "a dangling link",
                                      "a hard link to a file outside"};

// The defaults make {} in a table mean success with the outside file untouched; {kLink} sets only
// the error, and {0, true} is a success that changes the outside file.
struct Expected {
  int error = 0;                // 0: it succeeds
  bool outsideWritten = false;  // the outside file is the file written (a hard link)
};

// Sets an environment variable for the object's life, and puts back what was
// there before.
class ScopedVariable {
 public:
  // The old value is copied before setenv runs, since that call may invalidate the pointer that
  // getenv returned.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value, 1);
  }
  // A variable that was not set is removed again rather than set to an empty text, which a program
  // can tell apart.
  ~ScopedVariable() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  // A copy would put the old value back twice, the first time while the other object still counts
  // on its own.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_, old_;
  // Keeps "was not set" apart from "was set to an empty text", which old_ alone cannot show.
  bool had_ = false;
};

// Each row must give no file and exactly its error. The rows count on a folder "Arquivos de
// Trabalho" in the scratch folder; the test itself makes only "present".
TEST_P(EnvContractTest, OpeningFailsWithTheSystemsErrors) {
  ScratchDir dir;
  WriteBytes("present", Bytes("abc"));
  struct Row {
    const char* name;
    std::string path;
    FileMode mode;
    int error;
  } rows[] = {
      {"missing, to read", "missing", FileMode::kRead, kErrorNotFound},
      {"missing, to append to", "missing", FileMode::kAppendExisting, kErrorNotFound},
      {"missing, to read and write", "missing", FileMode::kReadWrite, kErrorNotFound},
      {"missing folder, to read", "no\\such", FileMode::kRead, errors().pathNotFound},
      {"missing folder, to append to", "no\\such", FileMode::kAppend, errors().pathNotFound},
      {"existing, to create", "present", FileMode::kCreateNew, errors().fileExists},
      {"folder", "Arquivos de Trabalho", FileMode::kRead, kErrorIsFolder},
      {"current folder", ".", FileMode::kRead, kErrorIsFolder},
      {"folder, to append to", ".\\Arquivos de Trabalho", FileMode::kAppend, kErrorIsFolder},
      {"folder, to read and write", "Arquivos de Trabalho", FileMode::kReadWrite, kErrorIsFolder},
      {"folder, to create", "Arquivos de Trabalho\\", FileMode::kCreateAlways, kErrorIsFolder},
      {"device", GetParam().device, FileMode::kRead, kErrorInvalidArgument},
      {"device, to write", GetParam().device, FileMode::kCreateAlways, kErrorInvalidArgument},
  };
  for (const Row& row : rows) {
    // Cleared for each row, so that a code left by the row before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(env().Open(row.path.c_str(), row.mode), nullptr) << row.name;
    EXPECT_EQ(LastError(), row.error) << row.name;
  }
  // None of the refused opens, the kCreateNew on this very file included, may have changed it.
  EXPECT_EQ(ReadBytes("present"), Bytes("abc"));
}

// The blocks build on each other: "f" goes from "abc" to "abcde", "new" and "no". Each block
// closes its file at its end, before the next open, which matters where an open file is not
// shared.
TEST_P(EnvContractTest, WhatEachModeOpens) {
  ScratchDir dir;
  {
    // A new file, to read and write.
    auto file = env().Open("f", FileMode::kCreateNew);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("abc", 3));
    // The write left the position at 3, the end; a read from there would find nothing.
    ASSERT_TRUE(file->Seek(0, SeekFrom::kBegin, nullptr));
    EXPECT_EQ(ReadAll(*file), "abc");
  }
  {
    auto file = env().Open("f", FileMode::kAppend);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("de", 2));
  }
  {
    auto file = env().Open("f", FileMode::kRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(*file), "abcde");
  }
  {
    // The earlier content goes.
    auto file = env().Open("f", FileMode::kCreateAlways);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("new", 3));
  }
  EXPECT_EQ(ReadBytes("f"), Bytes("new"));
  {
    // Read and write in place; truncating keeps the position.
    auto file = env().Open("f", FileMode::kReadWrite);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Seek(1, SeekFrom::kBegin, nullptr));
    // "new" with an "o" at position 1 is "now"; cut to 2 bytes it is "no", and the position after
    // the write is 2 already.
    ASSERT_TRUE(file->Write("o", 1));
    ASSERT_TRUE(file->Truncate(2));
    uint64_t at = 0;
    // A move by 0 from the current position changes nothing and only reports where the file
    // stands.
    ASSERT_TRUE(file->Seek(0, SeekFrom::kCurrent, &at));
    EXPECT_EQ(at, 2u);
    ASSERT_TRUE(file->Seek(0, SeekFrom::kBegin, nullptr));
    EXPECT_EQ(ReadAll(*file), "no");
  }
  {
    // An append makes the file that is missing.
    auto file = env().Open("new", FileMode::kAppend);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Write("x", 1));
  }
  EXPECT_EQ(ReadBytes("new"), Bytes("x"));
}

// The lengths in bytes run 4 ("head"), 9 ("-tail" added), 14 ("-more" added), back to 9, and 10
// with the "!".
TEST_P(EnvContractTest, AppendsGoToTheEndAndCanBeTakenBack) {
  ScratchDir dir;
  WriteBytes("record", Bytes("head"));
  {
    auto file = env().Open("record", FileMode::kAppendExisting);
    ASSERT_NE(file, nullptr);
    uint64_t size = 0;
    ASSERT_TRUE(file->Size(&size));
    EXPECT_EQ(size, 4u);
    // An append must ignore this position: "-tail" still lands after "head", not over it.
    ASSERT_TRUE(file->Seek(0, SeekFrom::kBegin, nullptr));
    ASSERT_TRUE(file->Write("-tail", 5));
    ASSERT_TRUE(file->Write("-more", 5));
    // A failed append goes back to the size the file had.
    ASSERT_TRUE(file->Truncate(9));
    // Must land at the new end, byte 9. Written at the old end, 14, it would leave a gap after
    // "head-tail".
    ASSERT_TRUE(file->Write("!", 1));
    ASSERT_TRUE(file->Sync());
  }
  EXPECT_EQ(ReadBytes("record"), Bytes("head-tail!"));
}

TEST_P(EnvContractTest, SharingOfEachMode) {
  // The parameter holds the reason as text; an empty one means that the Env does keep the share
  // modes.
  if (!GetParam().noShareModes.empty()) GTEST_SKIP() << GetParam().noShareModes;
  ScratchDir dir;
  {
    // A new file is the creator's alone.
    auto made = env().Open("dump.MF", FileMode::kCreateNew);
    // `made` stays open to the end of the block, and that is what refuses the reader below.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(env().Open("dump.MF", FileMode::kRead), nullptr);
    EXPECT_EQ(LastError(), kErrorInUse);
  }
  {
    // Readers let readers in, but no writer.
    auto reader = env().Open("dump.MF", FileMode::kRead);
    ASSERT_NE(reader, nullptr);
    // This second reader is a temporary, closed at the end of the statement, so the append below
    // is refused on account of `reader` alone.
    EXPECT_NE(env().Open("dump.MF", FileMode::kRead), nullptr);
    EXPECT_EQ(env().Open("dump.MF", FileMode::kAppend), nullptr);
    EXPECT_EQ(LastError(), kErrorInUse);
  }
  // A writer lets nobody else write.
  auto writer = env().Open("dump.MF", FileMode::kCreateAlways);
  // Works only because the blocks above have closed their files. `writer` then stays open to the
  // end of the test.
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(env().Open("dump.MF", FileMode::kReadWrite), nullptr);
  EXPECT_EQ(LastError(), kErrorInUse);
}

// Seven actions against five things standing at the name, 35 cases in all. A symbolic link at the
// name is refused whatever the action, dangling or not. A hard link is an ordinary name of its
// file, so only the in-place modes reach the outside file through it.
TEST_P(EnvContractTest, WritingNeverFollowsALinkAtTheName) {
  constexpr int kLink = kErrorLinkInPlace, kMissing = kErrorNotFound;
  const int kExists = errors().fileExists;
  struct Row {
    Action action;
    // A column left out would silently mean success, as Expected's defaults do.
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
    // Links are tried in a scratch folder of their own, gone before the cases make theirs.
    ScratchDir probe;
    // Missing gives the reason why links cannot be made here, and an empty text when they can.
    if (std::string missing = GetParam().links()->Missing(); !missing.empty()) GTEST_SKIP() << missing;
  }
  for (const Row& row : rows) {
    for (int standing = kNothing; standing < kStandingCount; ++standing) {
      SCOPED_TRACE(std::string(row.action.name) + " with " + kStandingNames[standing] + " at the name");
      const Expected& expected = row.at[standing];
      // A new folder for each case, so that nothing made by one stands at the name in the next.
      ScratchDir dir;
      auto links = GetParam().links();
      ASSERT_TRUE(env().CreateFolder("out"));
      ASSERT_TRUE(env().CreateFolder("outside"));
      WriteBytes("outside/kept", Bytes(outsideBytes));
      WriteBytes("source", Bytes(kCopied));
      // kNothing has no case: the name stays free.
      switch (standing) {
        case kRegularFile: WriteBytes("out/name", Bytes(earlier)); break;
        // A symbolic link's target is read from the link's own folder, "out", hence the "../"; the
        // hard link below takes both paths from the current folder.
        case kLinkToFile: ASSERT_TRUE(links->Symbolic("../outside/kept", "out/name", false)); break;
        case kDanglingLink: ASSERT_TRUE(links->Symbolic("../outside/never", "out/name", false)); break;
        case kHardLink: ASSERT_TRUE(links->Hard("outside/kept", "out/name")); break;
      }

      SetLastError(0);
      bool done = Perform(env(), row.action, "out\\name");
      EXPECT_EQ(done, expected.error == 0);
      if (!done) {
        // Compared only after a failure; a success is not held to any value of the last error.
        EXPECT_EQ(LastError(), expected.error);
      }

      // With kAppend on the hard link the outside file becomes "outsidewritten"; in the cases that
      // replace the file or fail it stays "outside".
      std::string outsideAfter = expected.outsideWritten ? outsideBytes + kWritten : outsideBytes;
      EXPECT_EQ(ReadBytes("outside/kept"), Bytes(outsideAfter));
      EXPECT_FALSE(Exists("outside/never")) << "the dangling link's target was made";
      if (standing == kLinkToFile || standing == kDanglingLink) {
        // Neither removed nor replaced by a file, which a check of the outside file alone would
        // not show.
        EXPECT_TRUE(links->IsLink("out/name")) << "the link stays";
        if (standing == kLinkToFile) {
          EXPECT_EQ(ReadBytes("out/name"), Bytes(outsideBytes)) << "and leads where it led";
        }
      } else if (done) {
        // What the name held before, which counts only for the in-place modes. On a regular file
        // kAppend gives "earlierwritten", while kCopyOver gives just "copied".
        std::string before = standing == kRegularFile ? earlier : standing == kHardLink ? outsideBytes : "";
        std::string made = row.action.copy ? kCopied : kWritten;
        EXPECT_FALSE(links->IsLink("out/name"));
        EXPECT_EQ(ReadBytes("out/name"), Bytes(InPlace(row.action) ? before + made : made));
      } else if (standing == kRegularFile) {
        // A failure on a hard link needs no check here: its content is that of outside/kept,
        // compared above.
        EXPECT_EQ(ReadBytes("out/name"), Bytes(earlier)) << "a failed open leaves the file";
      }
    }
  }
}

// The counterpart of the test above: only the last part of a path is guarded. A link standing for
// a folder on the way leads on, and the file arrives in "real".
TEST_P(EnvContractTest, ALinkInPlaceOfAFolderHigherUpIsFollowed) {
  ScratchDir dir;
  auto links = GetParam().links();
  if (std::string missing = links->Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(env().CreateFolder("real"));
  ASSERT_TRUE(links->Symbolic("real", "linked", true));
  WriteBytes("source", Bytes(kCopied));
  for (const Action& action : kEveryAction) {
    SCOPED_TRACE(action.name);
    // Clears what the previous action left, since kCreateNew and kCopyNew need the name free. The
    // result is ignored because on the first turn there is no file.
    env().DeleteFile("real\\name");
    // kAppendExisting and kReadWrite fail on a missing file. kAppend makes it, so it starts
    // without one and ends with "written" alone.
    bool needsFile = InPlace(action) && action.mode != FileMode::kAppend;
    if (needsFile) WriteBytes("real/name", Bytes("earlier"));
    EXPECT_TRUE(Perform(env(), action, "linked\\name")) << "error " << LastError();
    std::string made = action.copy ? kCopied : kWritten;
    EXPECT_EQ(ReadBytes("real/name"), Bytes(needsFile ? "earlier" + made : made));
  }
}

TEST_P(EnvContractTest, ReplacingTakesTheLinkNotItsTarget) {
  ScratchDir dir;
  auto links = GetParam().links();
  if (std::string missing = links->Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(env().CreateFolder("outside"));
  WriteBytes("outside/kept", Bytes("outside"));
  // The move puts the file in the link's place.
  WriteBytes("new", Bytes("new content"));
  ASSERT_TRUE(links->Symbolic("outside/kept", "old", false));
  // Unlike the opens and CopyFile, which refuse a link at the name, ReplaceFile succeeds on one,
  // because a move changes the name and not the file it leads to.
  ASSERT_TRUE(env().ReplaceFile("new", "old"));
  EXPECT_FALSE(links->IsLink("old"));
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
  EXPECT_FALSE(Exists("new"));
  // Had the move gone through the link, the new content would be here.
  EXPECT_EQ(ReadBytes("outside/kept"), Bytes("outside"));
}

TEST_P(EnvContractTest, DeletingALinkLeavesItsTarget) {
  ScratchDir dir;
  auto links = GetParam().links();
  if (std::string missing = links->Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(env().CreateFolder("outside"));
  WriteBytes("outside/kept", Bytes("outside"));
  ASSERT_TRUE(links->Symbolic("outside/kept", "link", false));
  // The link goes where the system can take it alone, and stays otherwise.
  if (links->Removable()) {
    EXPECT_TRUE(env().DeleteFile("link")) << "error " << LastError();
    EXPECT_FALSE(links->IsLink("link"));
  } else {
    EXPECT_FALSE(env().DeleteFile("link"));
    // The refusal names the link as its reason, not a missing file or a denied access.
    EXPECT_EQ(LastError(), kErrorLinkInPlace);
    EXPECT_TRUE(links->IsLink("link"));
  }
  EXPECT_EQ(ReadBytes("outside/kept"), Bytes("outside"));
}

TEST_P(EnvContractTest, FoldersAndTheirListing) {
  ScratchDir dir;
  ASSERT_TRUE(env().CreateFolder("Arquivos de Trabalho\\sub"));
  // The same folder spelled with the other separator: both must lead to one place for the second
  // call to find it there.
  EXPECT_FALSE(env().CreateFolder("Arquivos de Trabalho/sub"));
  EXPECT_EQ(LastError(), errors().folderExists);
  WriteBytes("Arquivos de Trabalho/E1.txt", Bytes("1"));
  std::vector<FolderEntry> entries;
  // The names, the folders' and the files' apart, in the order of the names
  // (an enumeration of a folder promises none).
  auto listed = [&entries] {
    std::vector<std::string> folders, files;
    // "." and ".." come as folders, and their dots sort before the letters, so they lead the text.
    for (const FolderEntry& e : entries) (e.isFolder ? folders : files).push_back(e.name);
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const std::string& name : folders) text += name + " ";
    text += "|";
    for (const std::string& name : files) text += " " + name;
    return text;
  };
  ASSERT_TRUE(env().ListFolder(".\\Arquivos de Trabalho", &entries));
  EXPECT_EQ(listed(), ". .. sub | E1.txt");
  // The vector still holds the first listing; the same text again shows that a listing replaces
  // the entries instead of adding to them.
  ASSERT_TRUE(env().ListFolder("Arquivos de Trabalho\\", &entries));
  EXPECT_EQ(listed(), ". .. sub | E1.txt");

  EXPECT_FALSE(env().ListFolder("Arquivos de Trabalho\\E1.txt", &entries));
  EXPECT_EQ(LastError(), errors().notAFolder);
  EXPECT_FALSE(env().ListFolder("missing", &entries));
  // A missing folder to list is "not found", unlike a file to open inside a missing folder, which
  // gives pathNotFound above.
  EXPECT_EQ(LastError(), kErrorNotFound);
  // The vector held the entries of the last good listing, so a failed one must empty it.
  EXPECT_TRUE(entries.empty());

  EXPECT_TRUE(env().FileExists("Arquivos de Trabalho\\E1.txt"));
  EXPECT_FALSE(env().FileExists("Arquivos de Trabalho\\sub"));
  EXPECT_FALSE(env().FileExists("Arquivos de Trabalho\\missing"));
  // DeleteFile is for files and refuses even an empty folder; RemoveFolder takes it below.
  EXPECT_FALSE(env().DeleteFile("Arquivos de Trabalho\\sub"));
  EXPECT_EQ(LastError(), kErrorIsFolder);
  // Must come while "sub" and "E1.txt" are still inside; the lines after this empty the folder.
  EXPECT_FALSE(env().RemoveFolder("Arquivos de Trabalho"));
  EXPECT_EQ(LastError(), errors().folderNotEmpty);
  EXPECT_TRUE(env().RemoveFolder("Arquivos de Trabalho\\sub"));
  EXPECT_TRUE(env().DeleteFile("Arquivos de Trabalho\\E1.txt"));
  EXPECT_FALSE(env().DeleteFile("Arquivos de Trabalho\\E1.txt"));
  EXPECT_EQ(LastError(), kErrorNotFound);
}

TEST_P(EnvContractTest, ALinkInPlaceOfAFolderIsNotFollowed) {
  ScratchDir dir;
  auto links = GetParam().links();
  if (std::string missing = links->Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(env().CreateFolder("target"));
  WriteBytes("target/kept", Bytes("kept"));
  // The last argument is true where the link stands for a folder, and false for the links to
  // files.
  ASSERT_TRUE(links->Symbolic("target", "link", true));
  std::vector<FolderEntry> entries;
  // Here the link is itself the folder asked for, not one on the way to a file, so it is refused.
  EXPECT_FALSE(env().ListFolder("link", &entries));
  EXPECT_EQ(LastError(), kErrorLinkInPlace);
  ASSERT_TRUE(env().ListFolder(".", &entries));
  bool listed = false;
  for (const FolderEntry& e : entries) {
    if (e.name != "link") continue;
    listed = true;
    EXPECT_FALSE(e.isFolder) << "a link is listed as a file";
  }
  // Without this the check in the loop would pass unseen when the link is not listed at all.
  EXPECT_TRUE(listed);
  // Deleting the link leaves its target.
  if (links->Removable()) {
    EXPECT_TRUE(env().DeleteFile("link")) << "error " << LastError();
    EXPECT_FALSE(links->IsLink("link"));
  } else {
    EXPECT_FALSE(env().DeleteFile("link"));
    EXPECT_TRUE(links->IsLink("link"));
  }
  // Still there only if the deletion took the link and did not go into the folder behind it.
  EXPECT_EQ(ReadBytes("target/kept"), Bytes("kept"));
}

TEST_P(EnvContractTest, MovingAndCopying) {
  ScratchDir dir;
  WriteBytes("new", Bytes("new content"));
  WriteBytes("old", Bytes("old"));
  ASSERT_TRUE(env().ReplaceFile("new", "old"));
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
  EXPECT_FALSE(Exists("new"));

  ASSERT_TRUE(env().CopyFile("old", "copy", false));
  EXPECT_EQ(ReadBytes("copy"), Bytes("new content"));
  // The contents are equal at this point, so SameFile must go by the file itself and not by its
  // bytes.
  EXPECT_FALSE(env().SameFile("old", "copy"));
  // A name without a file is not the same file even as itself.
  EXPECT_FALSE(env().SameFile("missing", "missing"));
  EXPECT_FALSE(env().CopyFile("old", "copy", false));
  EXPECT_EQ(LastError(), errors().fileExists);
  // Makes the source differ from the copy, so that the overwriting below can be seen.
  WriteBytes("old", Bytes("changed"));
  EXPECT_TRUE(env().CopyFile("old", "copy", true));
  EXPECT_EQ(ReadBytes("copy"), Bytes("changed"));
  EXPECT_FALSE(env().CopyFile("missing", "copy", true));
  EXPECT_EQ(LastError(), kErrorNotFound);
  // The missing source must be noticed before the destination is emptied.
  EXPECT_EQ(ReadBytes("copy"), Bytes("changed"));
}

// A file copied onto itself, under any of its names, would be emptied before
// it is read: the copy fails as the file in use that it is.
TEST_P(EnvContractTest, AFileIsNeverCopiedOntoItself) {
  ScratchDir dir;
  auto links = GetParam().links();
  const std::string missing = links->Missing();
  WriteBytes("Arquivos de Trabalho/dump.MFD", Bytes("the only copy"));
  // Three spellings of one path, with ".", ".." and both separators; a comparison of the texts
  // would take them for different files.
  std::vector<const char*> names = {".\\Arquivos de Trabalho\\dump.MFD", "Arquivos de Trabalho/./dump.MFD",
                                    "Arquivos de Trabalho\\..\\Arquivos de Trabalho\\dump.MFD"};
  if (missing.empty()) {
    ASSERT_TRUE(links->Symbolic("Arquivos de Trabalho", "work", true));
    // The fourth name reaches the file through a linked folder, which tidying up the path as text
    // would not reveal.
    names.push_back("work\\dump.MFD");
  }
  for (const char* to : names) {
    EXPECT_FALSE(env().CopyFile("Arquivos de Trabalho/dump.MFD", to, true)) << to;
    EXPECT_EQ(LastError(), kErrorInUse) << to;
    EXPECT_EQ(ReadBytes("Arquivos de Trabalho/dump.MFD"), Bytes("the only copy")) << to;
    EXPECT_TRUE(env().SameFile(to, "Arquivos de Trabalho\\dump.MFD")) << to;
  }
  // The counter-check: a name of its own is copied to, and the copy is another file in spite of
  // its equal bytes.
  EXPECT_TRUE(env().CopyFile("Arquivos de Trabalho/dump.MFD", "copy.MFD", true));
  EXPECT_FALSE(env().SameFile("copy.MFD", "Arquivos de Trabalho\\dump.MFD"));
  // Skipped only here, at the end, so that the spellings that need no link have been tried first.
  if (!missing.empty()) GTEST_SKIP() << "not through a link to its folder: " << missing;
}

TEST_P(EnvContractTest, MessageBoxLine) {
  if (!GetParam().boxesAreLines) GTEST_SKIP() << "this Env keeps its boxes for the test to read (TestEnv::Messages), it writes no line";
  // On Windows the line instead of the box, as under test; POSIX has only the line.
  ScopedVariable boxes("KELVOR_MESSAGE_BOXES", "stderr");
  ::testing::internal::CaptureStderr();
  // The byte E3 must come out as the "ã" of the expected text, and the CR LF at the end as one
  // newline. The second message has no line end and gets one.
  env().ShowMessage("Trumoc Kelvor", "Erro 58: O sistema n\xE3o pode encontrar\r\n", MessageKind::kWarning);
  env().ShowMessage("Trumoc Kelvor", "Coloque o ECF em MIT!", MessageKind::kError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Trumoc Kelvor [warning] Erro 58: O sistema não pode encontrar\n"
            "Trumoc Kelvor [error] Coloque o ECF em MIT!\n");
}

TEST_P(EnvContractTest, Clocks) {
  // The difference is taken whichever clock is ahead; 2 seconds leave room for the two readings
  // falling on either side of a change of second.
  int64_t wall = env().WallSeconds(), c = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(wall > c ? wall - c : c - wall, 2);
  // Windows' tick count moves in steps of some 16 ms.
  uint64_t start = env().MonotonicMs();
  env().SleepMs(200);
  uint64_t slept = env().MonotonicMs() - start;
  // Two readings that move in steps can make a wait of 200 ms look shorter, hence 150. The upper
  // bound is wide enough for a busy machine.
  EXPECT_GE(slept, 150u);
  EXPECT_LT(slept, 2000u);
  // The Env under this contract must leave waits unscaled.
  EXPECT_EQ(env().ScaleMs(200), 200u);
  LocalTime now = env().Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
}

// The calls beside the Env.

TEST_P(SystemContractTest, ErrorsAreTheSystems) {
  std::string text = ErrorText(kErrorNotFound);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(ErrorText(kErrorAccessDenied), text);

  // Sets the error that code outside the program would leave. TakeOutsideError brings it into
  // LastError, and ClearOutsideError then has to set both to 0.
  GetParam().setOutsideError(kErrorInvalidArgument);
  TakeOutsideError();
  EXPECT_EQ(LastError(), kErrorInvalidArgument);
  ClearOutsideError();
  EXPECT_EQ(LastError(), 0);
  EXPECT_EQ(GetParam().outsideError(), 0);

  // The last error is the calling thread's.
  SetLastError(kErrorInUse);
  // A new thread starts without an error, and the one it sets must not reach this thread. The join
  // comes first, so the check below runs after that.
  std::thread([] {
    EXPECT_EQ(LastError(), 0);
    SetLastError(kErrorNotFound);
  }).join();
  EXPECT_EQ(LastError(), kErrorInUse);
}

TEST_P(SystemContractTest, EnvironmentIsTheProcesss) {
  ::unsetenv("KELVOR_TEST_SETTING");
  // An unset variable reads as an empty text.
  EXPECT_EQ(EnvironmentValue("KELVOR_TEST_SETTING"), "");
  // As it stands: an ANSI text, longer than a path.
  std::string path = "C:\\Implanta\xE7\xE3o\\" + std::string(300, 'k') + "\\SigningKeyBlob.bin";
  {
    // The 300 letters would be cut by a buffer of the usual path size, and the bytes E7 and E3
    // must come back unconverted.
    ScopedVariable setting("KELVOR_TEST_SETTING", path.c_str());
    EXPECT_EQ(EnvironmentValue("KELVOR_TEST_SETTING"), path);
  }
  // The variable was unset before the block, so ScopedVariable has removed it again.
  EXPECT_EQ(EnvironmentValue("KELVOR_TEST_SETTING"), "");
}

TEST_P(SystemContractTest, ComCountIsTheCallingThreads) {
  // This thread may have calls open already, so its count is compared with itself and not with 0.
  int here = ComInitCount();
  std::thread([] {
    EXPECT_EQ(ComInitCount(), 0);
    ComInitialize();
    // The second call on the same thread counts too, so each one needs its own ComUninitialize.
    ComInitialize();
    EXPECT_EQ(ComInitCount(), 2);
    ComUninitialize();
    ComUninitialize();
    EXPECT_EQ(ComInitCount(), 0);
  }).join();
  // The other thread's calls must not have shown in this thread's count.
  EXPECT_EQ(ComInitCount(), here);
}

}  // namespace
}  // namespace kelvor::testing
