#include <gtest/gtest.h>

#include <string>

#include "records/record_file.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

using testing::RunCommand;
using testing::WriteBytes;

TEST(RecordsCommandTest, ListsEveryRecordAndMarksEadLines) {
  testing::ScratchDir dir;
  // An EAD line is 261 bytes: 3 for the prefix, 256 upper-case hex digits and 2 for the line end.
  // The lower-case twin has the same length and must not be marked.
  std::string line = "EAD" + std::string(256, 'A') + "\r\n";
  std::string notEad = "EAD" + std::string(256, 'a') + "\r\n";
  ASSERT_TRUE(AppendToFile("dump", std::string(60, 'x').data(), 60, false));
  ASSERT_TRUE(AppendToFile("dump", "", 0, false));
  ASSERT_TRUE(AppendToFile("dump", notEad.data(), 261, false));
  ASSERT_TRUE(AppendToFile("dump", line.data(), 261, false));
  auto result = RunCommand({KELVOR_CLI, "records", "dump"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Each offset is that of the record's length field, so the next is offset + 4 + length: 0 + 4 +
  // 60 = 64, 64 + 4 + 0 = 68, 68 + 4 + 261 = 333.
  EXPECT_EQ(result.out,
            "# a record file: 4 records, 1 of them an EAD line; sealed: the last record is an EAD line (kelvor verify "
            "checks it)\n"
            "record\toffset\tlength\n"
            "1\t0\t60\n"
            "2\t64\t0\n"
            "3\t68\t261\n"
            "4\t333\t261\tEAD line\n");
}

TEST(RecordsCommandTest, SaysWhereTheFileEndsInsideARecord) {
  testing::ScratchDir dir;
  // Record 1 fills bytes 0 to 5 in both rows, so record 2 starts at offset 6. The first row breaks
  // off in its data, the second after two of the four length bytes.
  struct Row {
    std::vector<uint8_t> bytes;
    std::string lastLine;
  } rows[] = {
      {{2, 0, 0, 0, 'a', 'b', 9, 0, 0, 0, 'x'}, "file ends inside record 2 at offset 6: length 9, 1 bytes present\n"},
      {{2, 0, 0, 0, 'a', 'b', 9, 0}, "file ends inside the length of record 2 at offset 6\n"},
  };
  for (const Row& row : rows) {
    WriteBytes("broken", row.bytes);
    auto result = RunCommand({KELVOR_CLI, "records", "broken"});
    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(result.out.ends_with(row.lastLine)) << result.out;
    // The complete record before the break is still listed, although the command fails.
    EXPECT_NE(result.out.find("1\t0\t2\n"), std::string::npos) << result.out;
  }
  testing::WriteBytes("Arquivos Binários/x.MF", {1, 0, 0, 0, 'a'});
  auto accented = RunCommand({KELVOR_CLI, "records", "Arquivos Binários/x.MF"});
  EXPECT_EQ(accented.status, 0) << accented.err;
  EXPECT_EQ(accented.out,
            "# a record file: 1 record; not sealed: no record is an EAD line\nrecord\toffset\tlength\n1\t0\t1\n");

  // Only Open's line is checked: the one-byte record serves to show that the accented path reaches
  // Open intact.
  auto opened = RunCommand({KELVOR_CLI, "--image", "Arquivos Binários/x.MF", "mf-mirror", "Arquivos Binários/x.MF"});
  EXPECT_NE(opened.out.find("Open Arquivos Binários/x.MF: 0\n"), std::string::npos) << opened.out;

  auto missing = RunCommand({KELVOR_CLI, "records", "no-such-file"});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("cannot open no-such-file"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kelvor
