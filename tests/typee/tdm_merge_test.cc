// The merge of the combined type-E file, on real files of a scratch folder.
#include "typee/tdm_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::Exists;

std::string ReadText(const std::string& path) {
  auto bytes = testing::ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text) { testing::WriteBytes(path, testing::Bytes(text)); }

// A record line of `type`, `length` characters long, with `fill` after the type.
std::string Line(const std::string& type, size_t length, char fill = 'x') {
  // Cuts as well as pads: Line("E02", 5) gives "E02xx", while a length under three would shorten
  // the type itself.
  std::string line = type;
  line.resize(length, fill);
  return line;
}

std::string E01(const std::string& command) {
  std::string line = Line("E01", 166, 'a');
  // The command takes the three characters from offset 112, so it must be three long ("MF "
  // carries a blank) or the line stops being 166 characters.
  line.replace(112, 3, command);
  return line;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class TdmMergeTest : public ::testing::Test {
 protected:
  // Writes both parts anew but leaves merged.txt from an earlier call in place, so a second merge
  // in the same test also shows that old output is replaced.
  TdmMerge Merge(const std::string& mf, const std::string& mfd) {
    WriteText("mf.txt", mf);
    WriteText("mfd.txt", mfd);
    return MergeTdmParts("mf.txt", "mfd.txt", "merged.txt");
  }
  testing::ScratchDir dir;
};

TEST_F(TdmMergeTest, TakesTheHeadOfTheMfdPartThenTheRecordsOfBoth) {
  // The fills tell the two E02 lines apart: 'd' comes from the MFD part and 'm' from the MF part.
  // Only the 'd' line may reach the result, and the EAD line of each part is left out.
  std::string mfdE01 = E01("MFD"), mfE01 = E01("MF "), mfdE02 = Line("E02", 272, 'd'), mfE02 = Line("E02", 272, 'm');
  std::string mf = Lines({mfE01, mfE02, Line("E03", 50), Line("E12", 101), Line("EAD", 259, 'F')});
  std::string mfd = Lines({mfdE01, mfdE02, Line("E14", 191), Line("E15", 267), Line("EAD", 259, 'F')});
  ASSERT_EQ(Merge(mf, mfd), TdmMerge::kDone);
  EXPECT_EQ(ReadText("merged.txt"),
            Lines({E01("TDM"), mfdE02, Line("E03", 50), Line("E12", 101), Line("E14", 191), Line("E15", 267)}));
}

TEST_F(TdmMergeTest, MarksEveryE01BeforeTheE02AndDropsTheRest) {
  // The mark needs offsets 112 to 114, that is 115 characters. At 114 this E01 is one short, so it
  // is copied unmarked instead of being stretched.
  std::string short01 = Line("E01", 114, 's');
  // The E11 stands before the E02 without being an E01, so it is dropped. The blank command of the
  // third E01 is overwritten just as "XYZ" is.
  std::string mfd = Lines({E01("XYZ"), Line("E11", 40), short01, E01("   "), Line("E02", 272), Line("E01", 166),
                           Line("E14", 191)});
  ASSERT_EQ(Merge("", mfd), TdmMerge::kDone);
  // After the E02, an E01 is a record of the parts' own, never copied.
  EXPECT_EQ(ReadText("merged.txt"), Lines({E01("TDM"), short01, E01("TDM"), Line("E02", 272), Line("E14", 191)}));
}

TEST_F(TdmMergeTest, LinesOfAnyLengthAndEndingComeThroughWhole) {
  // Whatever ended a line in the part, it ends in CR LF in the result. A CR without a line feed
  // after it is content: "E14\r" at the end of the file comes out as "E14\r\r\n".
  struct Case {
    const char* name;
    std::string mfd, merged;
  } cases[] = {
      {"a long record", Lines({Line("E02", 10), Line("E15", 100000)}), Lines({Line("E02", 10), Line("E15", 100000)})},
      {"plain line feeds", Line("E02", 5) + "\n" + Line("E14", 20) + "\n", Lines({Line("E02", 5), Line("E14", 20)})},
      {"no end on the last line", Lines({Line("E02", 5)}) + "E21abc", Lines({Line("E02", 5), "E21abc"})},
      {"a CR inside a line", Lines({Line("E02", 5), "E14a\rb"}), Lines({Line("E02", 5), "E14a\rb"})},
      {"a lone CR at the end", Lines({Line("E02", 5)}) + "E14\r", Lines({Line("E02", 5), "E14\r"})},
      {"short lines", Lines({Line("E02", 5), "", "E1", "EA"}), Lines({Line("E02", 5), "", "E1", "EA"})},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Merge("", c.mfd), TdmMerge::kDone) << c.name;
    EXPECT_EQ(ReadText("merged.txt"), c.merged) << c.name;
  }
}

TEST_F(TdmMergeTest, LineEndsAcrossTheReadBuffer) {
  // Lines around the reader's 256 KiB buffer put "\r\n" at every place
  // relative to a buffer's end.
  std::vector<std::string> lines = {Line("E02", 7)};
  // Lengths run from 262128 to 262167, from 16 below the buffer's 262144 bytes to 23 above, and
  // each line adds its own two end bytes, so the line ends drift across the buffer's edge.
  for (size_t length = 262128; length < 262168; ++length) lines.push_back(Line("E14", length, 'q'));
  std::string text = Lines(lines);
  ASSERT_EQ(Merge(text, Lines({Line("E02", 7)})), TdmMerge::kDone);
  // The MF part's own E02 is not copied; the one in the result comes from the MFD part.
  lines.erase(lines.begin());
  EXPECT_EQ(ReadText("merged.txt"), Lines({Line("E02", 7)}) + Lines(lines));
}

TEST_F(TdmMergeTest, AnE02AcrossTheReadBufferStillEndsTheHead) {
  // The E02 begins 200 bytes before the end of the reader's first 256 KiB,
  // so that the rest of it comes with the next read, which fills the buffer
  // anew.
  std::string e01 = Line("E01", 262144 - 200 - 2, 'a'), e02 = Line("E02", 272, 'd');
  // The empty line directly after the E02 would be lost if the split E02 were not recognised,
  // since lines of the head other than E01 are dropped.
  std::vector<std::string> records = {"", Line("E14", 191), Line("E15", 300000)};
  std::vector<std::string> mfd = {e01, e02};
  mfd.insert(mfd.end(), records.begin(), records.end());
  ASSERT_EQ(Merge("", Lines(mfd)), TdmMerge::kDone);
  // However long the E01 is, the mark stays at offset 112.
  e01.replace(112, 3, "TDM");
  EXPECT_EQ(ReadText("merged.txt"), Lines({e01, e02}) + Lines(records));
}

TEST_F(TdmMergeTest, AFailingStepLeavesNoMergedFile) {
  WriteText("mf.txt", Lines({Line("E12", 101)}));
  WriteText("mfd.txt", Lines({Line("E02", 272), Line("E14", 191)}));
  // Each missing file has its own outcome, so a caller can tell which of the three paths failed.
  EXPECT_EQ(MergeTdmParts("none.txt", "mfd.txt", "merged.txt"), TdmMerge::kMfPartFailed);
  EXPECT_FALSE(Exists("merged.txt"));
  EXPECT_EQ(MergeTdmParts("mf.txt", "mfd.txt", "no-folder/merged.txt"), TdmMerge::kMergedFailed);
  EXPECT_EQ(MergeTdmParts("mf.txt", "none.txt", "merged.txt"), TdmMerge::kMfdPartFailed);
  EXPECT_FALSE(Exists("merged.txt"));

  struct Row {
    // "mf.txt" is not contained in "mfd.txt", so the fault on the MF part leaves reads of the MFD
    // part alone.
    testing::Fault fault;
    TdmMerge outcome;
  } rows[] = {
      {{.op = testing::Op::kWrite, .pathPart = "merged"}, TdmMerge::kMergedFailed},
      {{.op = testing::Op::kRead, .pathPart = "mfd.txt"}, TdmMerge::kMfdPartFailed},
      {{.op = testing::Op::kRead, .pathPart = "mf.txt"}, TdmMerge::kMfPartFailed},
  };
  for (const Row& row : rows) {
    // A fresh environment for each row keeps the fault of the row before from firing again.
    testing::TestEnv env;
    env.AddFault(row.fault);
    EXPECT_EQ(MergeTdmParts("mf.txt", "mfd.txt", "merged.txt"), row.outcome) << row.fault.pathPart;
    // Clearing away the merged file must not replace the error of the step that failed.
    EXPECT_EQ(LastError(), row.fault.error);
    EXPECT_FALSE(Exists("merged.txt"));
  }
}

}  // namespace
}  // namespace kelvor
