// What the POSIX Env does when something already stands at the name of a file
// it is asked to write: a link there is never followed (neither its target
// written nor a dangling one's target made), a regular file is written or
// replaced as the mode says, and a link in place of a folder higher up is
// followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/env.h"
#include "platform/system_errors.h"
#include "support/temp_dir.h"
#include "support/write_actions.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadBytes;
using testing::WriteBytes;

using namespace testing;  // the writing actions (support/write_actions.h)

TEST(LinkInPlaceTest, WritingNeverFollowsALinkAtTheName) {
  constexpr int kLink = kErrorLinkInPlace;
  struct Row {
    Action action;
    Expected at[kStandingCount];  // by Standing
  } rows[] = {
      {kCreateAlways, {{}, {}, {kLink}, {kLink}, {}}},
      {kCreateNew, {{}, {EEXIST}, {kLink}, {kLink}, {EEXIST}}},
      {kAppend, {{}, {}, {kLink}, {kLink}, {0, true}}},
      {kAppendExisting, {{ENOENT}, {}, {kLink}, {kLink}, {0, true}}},
      {kReadWrite, {{ENOENT}, {}, {kLink}, {kLink}, {0, true}}},
      {kCopyOver, {{}, {}, {kLink}, {kLink}, {}}},
      {kCopyNew, {{}, {EEXIST}, {kLink}, {kLink}, {EEXIST}}},
  };
  const std::string earlier = "earlier", outsideBytes = "outside";
  for (const Row& row : rows) {
    for (int standing = kNothing; standing < kStandingCount; ++standing) {
      SCOPED_TRACE(std::string(row.action.name) + " with " + kStandingNames[standing] + " at the name");
      const Expected& expected = row.at[standing];
      testing::ScratchDir dir;
      fs::create_directory("out");
      fs::create_directory("outside");
      WriteBytes("outside/kept", Bytes(outsideBytes));
      WriteBytes("source", Bytes(kCopied));
      const std::string target = fs::absolute(standing == kDanglingLink ? "outside/never" : "outside/kept");
      switch (standing) {
        case kRegularFile: WriteBytes("out/name", Bytes(earlier)); break;
        case kLinkToFile:
        case kDanglingLink: ASSERT_EQ(::symlink(target.c_str(), "out/name"), 0); break;
        case kHardLink: ASSERT_EQ(::link("outside/kept", "out/name"), 0); break;
      }

      SetLastError(0);
      bool done = Perform(row.action, "out/name");
      EXPECT_EQ(done, expected.error == 0);
      if (!done) {
        EXPECT_EQ(LastError(), expected.error);
      }

      std::string outsideAfter = expected.outsideWritten ? outsideBytes + kWritten : outsideBytes;
      EXPECT_EQ(ReadBytes("outside/kept"), Bytes(outsideAfter));
      EXPECT_FALSE(fs::exists(fs::symlink_status("outside/never")));
      if (standing == kLinkToFile || standing == kDanglingLink) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status("out/name"))) << "the link stays";
        EXPECT_EQ(fs::read_symlink("out/name"), target);
      } else if (done) {
        std::string before = standing == kRegularFile ? earlier : standing == kHardLink ? outsideBytes : "";
        std::string made = row.action.copy ? kCopied : kWritten;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("out/name")));
        EXPECT_EQ(ReadBytes("out/name"), Bytes(InPlace(row.action) ? before + made : made));
      } else if (standing == kRegularFile) {
        EXPECT_EQ(ReadBytes("out/name"), Bytes(earlier)) << "a failed open leaves the file";
      }
    }
  }
}

TEST(LinkInPlaceTest, ALinkInPlaceOfAFolderHigherUpIsFollowed) {
  testing::ScratchDir dir;
  fs::create_directory("real");
  fs::create_directory_symlink("real", "linked");
  WriteBytes("source", Bytes(kCopied));
  for (const Action& action : {kCreateAlways, kCreateNew, kAppend, kAppendExisting, kReadWrite, kCopyOver, kCopyNew}) {
    SCOPED_TRACE(action.name);
    fs::remove("real/name");
    bool needsFile = InPlace(action) && action.mode != FileMode::kAppend;
    if (needsFile) WriteBytes("real/name", Bytes("earlier"));
    EXPECT_TRUE(Perform(action, "linked/name")) << "error " << LastError();
    std::string made = action.copy ? kCopied : kWritten;
    EXPECT_EQ(ReadBytes("real/name"), Bytes(needsFile ? "earlier" + made : made));
  }
}

TEST(LinkInPlaceTest, ReplacingTakesTheLinkNotItsTarget) {
  testing::ScratchDir dir;
  fs::create_directory("outside");
  WriteBytes("outside/kept", Bytes("outside"));
  const std::string kept = fs::absolute("outside/kept");
  // Within one file system the rename puts the file in the link's place.
  WriteBytes("new", Bytes("new content"));
  fs::create_symlink(kept, "old");
  ASSERT_TRUE(Env::System().ReplaceFile("new", "old"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("old")));
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
  EXPECT_EQ(ReadBytes("outside/kept"), Bytes("outside"));

  // Across file systems the copy beside the target is a new file like any
  // other: a link at its name fails the replacement and stays.
  if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no second file system here";
  std::string from = "/dev/shm/kelvor-replace-link-" + std::to_string(::getpid());
  WriteBytes(from, Bytes("from memory"));
  fs::create_symlink(kept, "old.new~");
  EXPECT_FALSE(Env::System().ReplaceFile(from.c_str(), "old"));
  EXPECT_EQ(LastError(), kErrorLinkInPlace);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("old.new~")));
  EXPECT_EQ(ReadBytes("outside/kept"), Bytes("outside"));
  EXPECT_EQ(ReadBytes("old"), Bytes("new content"));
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
