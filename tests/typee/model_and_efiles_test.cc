/*
 * Checks the helpers that delete and copy the numbered E-files of a folder, and the one that
 * writes a COO interval into the header of an MFD dump. The tests work on small files in a scratch
 * folder and compare what is left on disk, byte by byte for the header. Failures are read from the
 * message boxes that the test Env captures. Because a box shows once until its state is reset, a
 * test that expects several failures must reset it between them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/report_failure.h"
#include "support/library_state.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "typee/e_files.h"
#include "typee/mfd_header.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Exists;
using testing::ReadBytes;
using testing::WriteBytes;

// The scratch folder is declared before the Env, so it is made first and outlives it; the relative
// paths in the tests are names inside that folder.
class EFilesTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir;
  testing::TestEnv env;
};

TEST_F(EFilesTest, DeleteEFilesDeletesOnlyTheTwentyOne) {
  fs::create_directories("w");
  for (int n = 1; n <= 21; ++n) WriteBytes("w/E" + std::to_string(n) + ".txt", {1});
  // A name that differs from an E-file's in case only is another file on
  // POSIX; on Windows it is the E-file itself.
  std::vector<std::string> others = {"E0.txt", "E01.txt", "E22.txt", "x.txt"};
#ifndef _WIN32
  // The list is compared with sorted names, so it must stay in byte order: 'E' comes before 'e'
  // and 'e' before 'x', which puts e1.txt just ahead of the last entry.
  others.insert(others.end() - 1, "e1.txt");
#endif
  for (const std::string& other : others) WriteBytes("w/" + other, {1});
  DeleteEFiles(".\\w");
  std::vector<std::string> left;
  for (auto& entry : fs::directory_iterator("w")) left.push_back(entry.path().filename().string());
  // A directory iterator gives names in no set order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, others);
  DeleteEFiles(".\\no-such-folder");  // nothing to do, nothing reported
  EXPECT_TRUE(env.Messages().empty());
}

TEST_F(EFilesTest, FolderTooLongForTheNameBufferIsLeftAlone) {
  // With \E21.txt and the NUL this makes 120 + 8 + 1 = 129 characters, one too many. E1.txt alone
  // would still fit in 128, yet it must stay too: the folder is refused as a whole.
  std::string folder(120, 'f');
  fs::create_directories(folder);
  WriteBytes(folder + "/E1.txt", {1});
  DeleteEFiles(folder.c_str());
  CopyEFiles(folder.c_str(), "copy");
  EXPECT_TRUE(Exists(folder + "/E1.txt"));
  EXPECT_FALSE(Exists("copy/E1.txt"));

  std::string fits(119, 'g');  // 119 + \E21.txt is 127 characters and a NUL
  fs::create_directories(fits);
  WriteBytes(fits + "/E1.txt", {1});
  WriteBytes(fits + "/E21.txt", {1});
  DeleteEFiles(fits.c_str());
  EXPECT_FALSE(Exists(fits + "/E1.txt"));
  EXPECT_FALSE(Exists(fits + "/E21.txt"));
}

TEST_F(EFilesTest, CopyEFilesLeavesExactlyTheSourceSet) {
  fs::create_directories("src");
  WriteBytes("src/E1.txt", Bytes("one"));
  WriteBytes("src/E12.txt", Bytes("twelve"));
  WriteBytes("src/other.txt", Bytes("not an E-file"));
  fs::create_directories("dst");
  // The target starts with all 21 files, so the 19 that the source lacks must be deleted, not
  // merely left uncopied.
  for (int n = 1; n <= 21; ++n) WriteBytes("dst/E" + std::to_string(n) + ".txt", Bytes("old"));
  CopyEFiles(".\\src", ".\\dst");
  std::vector<std::string> left;
  for (auto& entry : fs::directory_iterator("dst")) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"E1.txt", "E12.txt"}));
  EXPECT_EQ(ReadBytes("dst/E12.txt"), Bytes("twelve"));

  // The target folder does not exist yet; the copy has to make it.
  CopyEFiles(".\\src", ".\\new-folder");
  EXPECT_EQ(ReadBytes("new-folder/E1.txt"), Bytes("one"));
}

class PatchMfdHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibraryState();
    // Lowercase letters never equal the tag byte 0x16, so a header counts as tagged only when a
    // test writes the tag itself.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>('a' + i % 26);
  }
  void TearDown() override { testing::ResetLibraryState(); }
  // Builds the 20-byte record: the first value in bytes 2 to 9, the last in 11 to 18. Values are
  // cut to 8 characters, so bytes 10 and 19 stay zero and end even a full value such as
  // "12345678".
  static std::vector<uint8_t> Interval(const std::string& first, const std::string& last) {
    std::vector<uint8_t> record(20, 0);
    record[0] = '1';
    std::copy(first.begin(), first.begin() + std::min<size_t>(first.size(), 8), record.begin() + 2);
    std::copy(last.begin(), last.begin() + std::min<size_t>(last.size(), 8), record.begin() + 11);
    return record;
  }
  // Reads 8 bytes without a range check; the offset must leave that many in the vector.
  static std::string At(const std::vector<uint8_t>& bytes, size_t offset) {
    return std::string(bytes.begin() + offset, bytes.begin() + offset + 8);
  }
  testing::ScratchDir dir;
  testing::TestEnv env;
  std::vector<uint8_t> image = std::vector<uint8_t>(400);
};

TEST_F(PatchMfdHeaderTest, FieldPlacesByNameAndTag) {
  struct Row {
    const char* name;
    bool tag;  // 16 16 16 at the header start
    size_t first;
  } rows[] = {
      {"x.MFD", true, 208}, {"x.MFD", false, 201}, {"mfd1.bin", false, 197},
      {"mfd1.bin", true, 204}, {"mfd1.BIN", false, 201}, {"noextension", false, 201},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = image;
    // The header starts at 0 or 4, and the fields follow 197 bytes later, or 204 with the tag:
    // x.MFD gives 4 + 204 = 208. This comparison fits the names in this table; another name in
    // .bin, such as m.bin below, also starts at 0.
    size_t start = std::string(row.name) == "mfd1.bin" ? 0 : 4;
    if (row.tag) bytes[start] = bytes[start + 1] = bytes[start + 2] = 0x16;
    WriteBytes(row.name, bytes);
    auto interval = Interval("12", "345");
    ASSERT_TRUE(PatchMfdHeaderInterval(row.name, interval.data())) << row.name;
    auto after = ReadBytes(row.name);
    EXPECT_EQ(At(after, row.first), "00000012") << row.name;
    EXPECT_EQ(At(after, row.first + 8), "00000345") << row.name;
    // Everything outside the 16 bytes of the two fields, the tag included, must be as it was.
    for (size_t i = 0; i < after.size(); ++i) {
      if (i >= row.first && i < row.first + 16) continue;
      ASSERT_EQ(after[i], bytes[i]) << row.name << " byte " << i;
    }
  }
}

TEST_F(PatchMfdHeaderTest, ValuesAreFormattedAsAtoiAndPercent08d) {
  struct Row {
    // The sign counts toward the width of 8, so "-5" becomes "-0000005". Text without a leading
    // number gives zero, and " 42x" skips the space and stops at the x.
    std::string first, last, wantFirst, wantLast;
  } rows[] = {
      {"-5", "", "-0000005", "00000000"},
      {"12345678", "abc", "12345678", "00000000"},
      {" 42x", "+7", "00000042", "00000007"},
  };
  for (const Row& row : rows) {
    WriteBytes("m.bin", image);
    auto interval = Interval(row.first, row.last);
    ASSERT_TRUE(PatchMfdHeaderInterval("m.bin", interval.data()));
    auto after = ReadBytes("m.bin");
    EXPECT_EQ(At(after, 197), row.wantFirst) << row.first;
    EXPECT_EQ(At(after, 205), row.wantLast) << row.last;
  }
  // Nine digits where the record has no NUL after the first value: the
  // first 8 characters of the number are kept, and nothing past the record is read.
  std::vector<uint8_t> interval(20, '9');
  WriteBytes("m.bin", image);
  ASSERT_TRUE(PatchMfdHeaderInterval("m.bin", interval.data()));
  EXPECT_EQ(At(ReadBytes("m.bin"), 197), "99999999");
}

TEST_F(PatchMfdHeaderTest, Failures) {
  auto interval = Interval("1", "2");
  EXPECT_FALSE(PatchMfdHeaderInterval("missing.bin", interval.data()));
  EXPECT_EQ(env.Messages().back().text.substr(0, 7), "Erro 88");

  // Without the reset the next failure would show no box, and back() would still be the box with
  // 88.
  ResetFailureShownForTests();
  // 255 bytes would hold both fields, which end at byte 212, but the file is still refused, and it
  // must be left unchanged.
  WriteBytes("short.bin", std::vector<uint8_t>(255, 1));
  EXPECT_FALSE(PatchMfdHeaderInterval("short.bin", interval.data()));
  EXPECT_EQ(env.Messages().back().text.substr(0, 7), "Erro 89");
  EXPECT_EQ(ReadBytes("short.bin"), std::vector<uint8_t>(255, 1));

  ResetFailureShownForTests();
  WriteBytes("m.bin", image);
  // The file is long enough this time, so the failure comes from the write; it shares code 89 with
  // the short file.
  env.AddFault({.op = testing::Op::kWrite, .pathPart = "m.bin"});
  EXPECT_FALSE(PatchMfdHeaderInterval("m.bin", interval.data()));
  EXPECT_EQ(env.Messages().back().text.substr(0, 7), "Erro 89");
}

}  // namespace
}  // namespace kelvor
