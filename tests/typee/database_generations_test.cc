// The MFD and RZ generations, whose records come from the database decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "records/ead_form.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The stamp comes from the clock that SetUp fixes at 2026-12-21 16:05:09, so the name is known
// beforehand: MFD0510A1_20261221_160509.TXT. A test that moves the clock gets another name.
const std::string kMfdOutput = "Arquivos TXT Formatados/MFD" + kTag + kStamp;
const std::string kRzOutput = "Arquivos TXT Formatados/RZ" + kTag + kStamp;
const std::string kTree = "Arquivos de Trabalho/qt510/";

// Asking for more than one line's size keeps the subtraction from going below zero on a short
// file, and refuses a file that holds the EAD line and no record.
bool EndsWithEadLine(const std::string& path) {
  auto bytes = ReadBytes(path);
  return bytes.size() > kEadLineSize && IsEadLine(bytes.data() + bytes.size() - kEadLineSize, kEadLineSize);
}

TEST_F(TypeETest, MfdRunWritesTheRecordsOfTheDetailTapeSealed) {
  // With the key in place the output gains a last EAD line; AnIntervalWithoutDocumentsIsNoFailure
  // runs without one and finds just the records.
  SettingsFiles key(TestKey(1024));
  WriteMfdDump(kMfdDump);
  WriteBytes("Arquivos de Trabalho/E7.txt", Bytes("left by an earlier run\r\n"));
  ASSERT_EQ(Generate(kMfdDump, "", "1"), 5) << "the MFD dump goes in the second place";
  EXPECT_EQ(Shown(), "62");
  // Without this mark Shown() would still find the box of the refused call, and the check for ""
  // after the good run would fail.
  Mark();
  ASSERT_EQ(Generate("", kMfdDump, "1"), 0) << Shown();
  EXPECT_EQ(Shown(), "");

  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos TXT Formatados\\MFD" + kTag + kStamp);
  EXPECT_EQ(Session().imagePath, LibraryPathOf(kMfdDump));
  auto lines = TextLines(kMfdOutput);
  ASSERT_FALSE(lines.empty());
  // Drops the EAD line so that the records alone are compared; the assertion before it matters
  // because pop_back on an empty vector is undefined.
  lines.pop_back();
  EXPECT_EQ(lines, history::InFileOrder(history::MfdRecords(PrinterHistory(), 1, 999999)));
  EXPECT_EQ(lines[0].substr(112, 3), "MFD");
  EXPECT_TRUE(EndsWithEadLine(kMfdOutput));

  // The tree the decoder worked in stays; the E-files went to efiles.
  for (const char* file : {"mfd/mfd1.bin", "mfd/mfd2.bin", "mfd/MFD.mdb", "mfd/AtoCotep/AtoCotep_MFD.mdb"})
    EXPECT_TRUE(Exists(kTree + file)) << file;
  EXPECT_TRUE(Exists("Arquivos de Trabalho/mfd1.bin"));
  EXPECT_TRUE(Exists("Arquivos de Trabalho/Ato.txt"));
  EXPECT_TRUE(Exists("Arquivos de Trabalho/efiles/E14.txt"));
  // E7.txt was planted in the work folder above. It must go before the decoder runs, or it would
  // travel to efiles with this run's own E-files.
  EXPECT_FALSE(Exists("Arquivos de Trabalho/efiles/E7.txt")) << "an earlier run's E-file is not this run's";
  EXPECT_FALSE(Exists("Arquivos de Trabalho/E14.txt"));

  auto decodes = LogLinesOf(dbLog, "DecodificaMFD");
  // Generate ran twice but one decode is logged, so the call with the dump in the wrong place
  // ended before the decoder.
  ASSERT_EQ(decodes.size(), 1u);
  EXPECT_EQ(decodes[0], (std::vector<std::string>{"DecodificaMFD", "folder=.\\Arquivos de Trabalho\\",
                                                  "database=file.mdb"}));
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 0) << "the MFD run stops no reading thread";
}

// Each row starts from a complete deployment, breaks one thing and checks the result with the
// whole chain of reports. Reports come innermost first and the first one takes the box: a dump of
// one record reports 67, then 75, and shows 67.
TEST_F(TypeETest, MfdFailureCodes) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    int result;
    std::vector<std::string> reported;
  } rows[] = {
      {"one record", [] { WriteBytes(kMfdDump, RecordFile({std::vector<uint8_t>(300, 'x')})); }, 5, {"67", "75"}},
      {"no dump", [] { fs::remove(FsPath(kMfdDump)); }, 5, {"62", "74"}},
      {"no MFD template", [] { fs::remove("Template_MFD.mdb"); }, 5, {"16"}},
      {"no Ato template", [] { fs::remove("Template_Ato_COTEPE_17.mdb"); }, 5, {"17"}},
      {"the tree cannot be written", [this] { env.AddFault({.op = Op::kOpen, .pathPart = "qt510\\mfd\\mfd2"}); }, 5, {"15"}},
      {"the decoder fails", [this] { DbFaults("DecodificaMFD"); }, 3, {"23b"}},
      {"the decoder answers 7", [this] { DbFaults("DecodificaMFD:7"); }, 3, {"23b"}},
      {"no output folder", [] { fs::remove_all("Arquivos TXT Formatados"); }, 5, {"18"}},
  };
  // Serves as the seconds of the fixed clock, so the eight rows get their own output names, from
  // 16:10:00 to 16:10:07, and no row meets a file of the one before.
  int second = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark();
    // A fault added by a row has no limit on its times, so it would go on failing the rows after
    // it.
    env.ClearFaults();
    ::unsetenv("KELVOR_DBDEC_FAULTS");
    // Puts back the templates that earlier rows removed; otherwise the missing MFD template would
    // end every later row with 16.
    LayDbDecoder();
    fs::create_directory("Arquivos TXT Formatados");
    env.SetNow({2026, 12, 21, 16, 10, second++});
    // A marker value: when the decoder fails (result 3), the run must not have replaced the path
    // of the previous output.
    Acquisition().currentOutputPath = "earlier";
    WriteMfdDump(kMfdDump);
    row.arrange();
    EXPECT_EQ(Generate("", kMfdDump, "1"), row.result);
    EXPECT_EQ(Reported(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
    if (row.result == 3) {
      EXPECT_EQ(Acquisition().currentOutputPath, "earlier");
    }
  }
  EXPECT_TRUE(Exists("Arquivos de Trabalho/mfd1.bin")) << "the first record was taken out before the second failed";
}

TEST_F(TypeETest, AnIntervalWithoutDocumentsIsNoFailure) {
  // The decoder answers 1 for a detail tape without a document in its
  // interval: E01, E02 and the empty record of each other type.
  WriteMfdDump(kMfdDump, 999990, 999999);
  EXPECT_EQ(Generate("", kMfdDump, "1"), 0) << Shown();
  auto lines = TextLines(kMfdOutput);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].substr(0, 3), "E01");
  EXPECT_EQ(lines[1].substr(0, 3), "E02");
  // E01 and E02 take indexes 0 and 1, so type 14 is at 14 - 12 = 2 and type 21 at 9, which makes
  // the ten lines.
  for (int type = 14; type <= 21; ++type) EXPECT_EQ(lines[type - 12], history::EmptyRecord(PrinterHistory(), type));
}

TEST_F(TypeETest, ADecoderThatWritesNothingLeavesNoStaleFileSealed) {
  SettingsFiles key(TestKey(1024));
  WriteMfdDump(kMfdDump);
  // The stale file has the name the decoder's result would have. If the run did not clear it
  // first, another printer's records would be sealed as this one's.
  WriteBytes("Arquivos de Trabalho/Ato.txt", Bytes("E01 of another printer\r\n"));
  DbFaults("DecodificaMFD:silent");
  EXPECT_EQ(Generate("", kMfdDump, "1"), 5);
  // The same code as for a missing output folder: a decoder that claims success but leaves no file
  // is noticed when the output is made.
  EXPECT_EQ(Shown(), "18");
  EXPECT_FALSE(Exists(kMfdOutput));

  Mark();
  WriteRzFile(kRzFile);
  fs::create_directories(kTree + "ReducaoZ/AtoCotep");
  WriteBytes(kTree + "ReducaoZ/AtoCotep/AtoCotep_Z.txt", Bytes("E01 of another day\r\n"));
  DbFaults("DecodificaRZ:silent");
  EXPECT_EQ(Generate("", kRzFile, "3"), 5);
  EXPECT_EQ(Shown(), "46");
  EXPECT_FALSE(Exists(kRzOutput));

  // An unpacking that leaves nothing cannot hand the decoder an earlier
  // reduction either.
  Mark();
  ::unsetenv("KELVOR_DBDEC_FAULTS");
  // A good run first fills the work folder with a real reduction, which the silent unpacking that
  // follows must not pass on to the decoder.
  ASSERT_EQ(Generate("", kRzFile, "3"), 0) << Shown();
  DecFaults("Kelvor_MFD_DescompactarPFD:silent");
  EXPECT_EQ(Generate("", kRzFile, "3"), 3);
  EXPECT_EQ(Shown(), "954");
}

// An ordinary failure shows a box just once until the state is reset. Here that one box is used up
// by code 150 and Mark() is not called, so 23a and 953 can appear only if COM errors bypass the
// limit.
TEST_F(TypeETest, ComErrorsOfTheDecoderAreAlwaysShown) {
  WriteMfdDump(kMfdDump);
  WriteRzFile(kRzFile);
  SetLastError(0);
  ReportFailure(FailureCode::kMfDownloadModelUnknown);  // the one report of the process was shown already
  DbFaults("DecodificaMFD:com,DecodificaRZ:com");
  EXPECT_EQ(Generate("", kMfdDump, "1"), 3);
  EXPECT_EQ(Generate("", kRzFile, "3"), 3);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Erro 150", "Erro 23a", "Erro 953"}));
  EXPECT_EQ(env.Messages()[1].kind, MessageKind::kError);
  EXPECT_FALSE(Exists(kMfdOutput));
  EXPECT_FALSE(Exists(kRzOutput));
  // The RZ run sets its output path even when the decoder fails, while the MFD run leaves the
  // earlier path in that case.
  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos TXT Formatados\\RZ" + kTag + kStamp);
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 0);
}

TEST_F(TypeETest, RzRunWritesTheRecordsOfTheReduction) {
  SettingsFiles key(TestKey(1024));
  // Reduction 117 instead of the default 130, so that the expected records come from index 117 -
  // 101 = 16 of the history.
  WriteRzFile(kRzFile, 117);
  fs::create_directories(kTree + "ReducaoZ/AtoCotep");
  WriteBytes(kTree + "ReducaoZ/AtoCotep/E9.txt", Bytes("left by an earlier run\r\n"));
  ASSERT_EQ(Generate("", kRzFile, "3"), 0) << Shown();
  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos TXT Formatados\\RZ" + kTag + kStamp);
  history::History h = PrinterHistory();
  auto lines = TextLines(kRzOutput);
  ASSERT_FALSE(lines.empty());
  lines.pop_back();
  EXPECT_EQ(lines, history::InFileOrder(history::RzRecords(h, h.reductions[117 - 101])));
  EXPECT_TRUE(EndsWithEadLine(kRzOutput));
  EXPECT_FALSE(Exists(kTree + "ReducaoZ/AtoCotep/E9.txt"));
  EXPECT_TRUE(Exists(kTree + "ReducaoZ/Z.mdb"));
  // A successful RZ run stops the reading once; the failing runs in the other tests leave this
  // count at 0.
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 1);
  auto unpacks = LogLinesOf(decLog, "Kelvor_MFD_DescompactarPFD");
  ASSERT_EQ(unpacks.size(), 1u);
  EXPECT_EQ(unpacks[0][1], LibraryPathOf(kRzFile));
  EXPECT_EQ(unpacks[0][2], ".\\Arquivos de Trabalho\\qt510\\ReducaoZ\\");
}

// Unlike the MFD table, the clock stands still here, so all rows share one output name and an
// output left by any of them would be found by the last check of the loop.
TEST_F(TypeETest, RzFailureCodes) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    int result;
    std::vector<std::string> reported;
  } rows[] = {
      {"no Z template", [] { fs::remove("Template_Z.mdb"); }, 5, {"44"}},
      {"no Ato template", [] { fs::remove("Template_Ato_COTEPE_17.mdb"); }, 5, {"45"}},
      {"the decoder fails", [this] { DbFaults("DecodificaRZ"); }, 3, {"954"}},
      {"no RZ file", [] { fs::remove(FsPath(kRzFile)); }, 3, {"954"}},
      {"no output folder", [] { fs::remove_all("Arquivos TXT Formatados"); }, 5, {"46"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark();
    ::unsetenv("KELVOR_DBDEC_FAULTS");
    LayDbDecoder();
    fs::create_directory("Arquivos TXT Formatados");
    WriteRzFile(kRzFile);
    row.arrange();
    EXPECT_EQ(Generate("", kRzFile, "3"), row.result);
    // One report per row: a missing RZ file gives the same 954 and result 3 as a failing decoder.
    EXPECT_EQ(Reported(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
    EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos TXT Formatados\\RZ" + kTag + kStamp);
    EXPECT_FALSE(Exists(kRzOutput));
  }
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 0);
}

TEST_F(TypeETest, SealFailuresOfTheDatabaseGenerations) {
  SettingsFiles key(TestKey(1024));
  WriteMfdDump(kMfdDump);
  WriteRzFile(kRzFile);
  // Fails just the opens for appending in the output folder. Creating the output uses another mode
  // and passes, so the records are written and the seal is what fails.
  env.AddFault({.op = Op::kOpen, .pathPart = "TXT Formatados", .anyMode = false, .mode = FileMode::kAppend});
  EXPECT_EQ(Generate("", kMfdDump, "1"), 5);
  EXPECT_EQ(Reported(), (std::vector<std::string>{"55", "84"}));
  // The fault stays in force for the RZ run, since its times are unlimited; only the reports and
  // boxes start afresh.
  Mark();
  EXPECT_EQ(Generate("", kRzFile, "3"), 5);
  EXPECT_EQ(Reported(), (std::vector<std::string>{"55", "86"}));
  EXPECT_TRUE(Exists(kMfdOutput)) << "a file whose seal failed is kept";
  EXPECT_TRUE(Exists(kRzOutput));
  // The RZ records were written and still nothing was stopped, so the reading is stopped only
  // after the seal has succeeded.
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 0);
}

}  // namespace
}  // namespace kelvor
