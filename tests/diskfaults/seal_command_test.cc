// kelvor seal, run as a user runs it, on the faults of a real file system: it
// appends the whole EAD line (bare or as a record) or says it failed, exits 1
// and leaves the file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/record_file.h"
#include "diskfaults/disk_fixture.h"
#include "records/ead_form.h"

namespace kelvor::testing {
namespace {

constexpr uint64_t kDiskBytes = 64 * 1024;

ShellResult Seal(const std::string& arguments) { return RunShell(std::string(KELVOR_CLI) + " seal " + arguments); }

std::vector<uint8_t> Content(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
  return bytes;
}

class SealCommandTest : public ::testing::Test {
 protected:
  void TearDown() override { mounts.DetachAll(); }

  // The file is `content` and the seal that `record` asks for, which verifies.
  void ExpectSealed(const std::string& path, const std::vector<uint8_t>& content, bool record) {
    auto bytes = ReadBytes(path);
    size_t frame = record ? 4 : 0;
    ASSERT_EQ(bytes.size(), content.size() + frame + kEadLineSize);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), bytes.begin()));
    if (record) {
      EXPECT_EQ(RecordLength(bytes.data() + content.size()), kEadLineSize);
    }
    EXPECT_TRUE(OpensslVerifies(PublicKeyPem(TestKey(1024)), content, bytes.data() + content.size() + frame));
  }

  ScratchDir dir;
  SettingsFiles key{TestKey(1024)};
  Mounts mounts;
};

TEST_F(SealCommandTest, OnAFullDiskTheLineGoesOnWholeOrNotAtAll) {
  std::string why;
  if (!CanMount(&why)) GTEST_SKIP() << why;
  ASSERT_TRUE(mounts.Tmpfs("disk", kDiskBytes));
  // Files whose seal runs across the end of a page (so that a full tmpfs
  // takes part of it), and one whose seal fits in its last page.
  struct Row {
    const char* name;
    size_t size;
    bool record;
    uint64_t pagesNeeded;
  } rows[] = {
      {"the bare line across a page", 4000, false, 1},
      {"the line of a record across a page", 4000, true, 1},
      {"the length of a record across a page", 4094, true, 1},
      {"the line across the second page", 8100, false, 1},
      {"a line that fits in the last page", 100, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = "disk/file.bin";
    const auto content = Content(row.size);
    WriteBytes(path, content);
    for (uint64_t pages = 0; pages < row.pagesNeeded; ++pages) {
      ASSERT_TRUE(LeaveFree("disk", pages));
      ShellResult failed = Seal(path + (row.record ? " --record" : ""));
      EXPECT_EQ(failed.status, 1) << failed.output;
      EXPECT_NE(failed.output.find("the EAD line could not be appended"), std::string::npos) << failed.output;
      EXPECT_EQ(ReadBytes(path), content) << "nothing of the line is left behind";
    }
    ASSERT_TRUE(LeaveFree("disk", row.pagesNeeded));
    ShellResult sealed = Seal(path + (row.record ? " --record" : ""));
    EXPECT_EQ(sealed.status, 0) << sealed.output;
    ExpectSealed(path, content, row.record);
  }
}

TEST_F(SealCommandTest, AReadOnlyFolderOrAFolderForAFileIsRefused) {
  const auto content = Content(300);
  std::filesystem::create_directories("kept/folder.bin/inside");
  WriteBytes("kept/file.bin", content);
  ShellResult folder = Seal("kept/folder.bin --record");
  EXPECT_EQ(folder.status, 1) << folder.output;
  EXPECT_NE(folder.output.find("not sealed"), std::string::npos) << folder.output;

  std::string why;
  if (!CanMount(&why)) GTEST_SKIP() << "the read-only case did not run: " << why;
  ASSERT_TRUE(mounts.ReadOnly("kept"));
  for (const char* flag : {"", " --record"}) {
    ShellResult refused = Seal(std::string("kept/file.bin") + flag);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("Erro 55: Read-only file system"), std::string::npos) << refused.output;
    EXPECT_EQ(ReadBytes("kept/file.bin"), content);
  }
}

}  // namespace
}  // namespace kelvor::testing
