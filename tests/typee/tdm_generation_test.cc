// The combined generation (TDM), and the road from a download of both
// memories of a simulated printer to its three type-E files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "acquisition/download.h"
#include "acquisition/memory_reading.h"
#include "support/sim_port.h"
#include "records/ead_form.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kTdmOutput = "Arquivos TXT Formatados/TDM" + kTag + kStamp;

// The iterator gives no fixed order, so the names are sorted: the tests compare whole lists and
// pick a dump by its place. A missing folder makes the iterator throw.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the combined file of CRZ 110 to 115 holds: the head of the MFD file of
// their period marked TDM, the MF records after E02, the MFD records after E02.
std::vector<std::string> ExpectedTdm(const history::History& h) {
  // CooInterval turns the CRZ range into the range of COO numbers that picks the MFD records, so
  // both parts cover the same period.
  history::MfSelection selection{'C', 110, 115};
  int64_t first = 0, last = 0;
  history::CooInterval(h, selection, &first, &last);
  history::Records mf = history::MfRecords(h, selection), mfd = history::MfdRecords(h, first, last);
  std::vector<std::string> lines = {mfd[1][0], mfd[2][0]};
  // Columns 112 to 114 of E01 name the memory ("MF " in an MF file). Three characters replace
  // three, so the columns behind them, such as the range from 115 on, keep their places.
  lines[0].replace(112, 3, "TDM");
  for (const auto* part : {&mf, &mfd})
    for (const auto& [type, records] : *part)
      if (type > 2) lines.insert(lines.end(), records.begin(), records.end());
  return lines;
}

// The kind 'C' and a zero, then "110" from offset 2, filled up with zeros to nine bytes, then
// "115" from offset 11, where the record ends.
const std::vector<uint8_t> kCrz110To115 = {'C', 0, '1', '1', '0', 0, 0, 0, 0, 0, 0, '1', '1', '5'};

TEST_F(TypeETest, TdmRunMergesBothMemoriesOfOnePeriod) {
  SettingsFiles key(TestKey(1024));
  WriteMfDump(kMfDump, "QT510", kCrz110To115);
  WriteMfdDump(kMfdDump);
  auto mfdBefore = ReadBytes(kMfdDump);
  ASSERT_EQ(Generate(kMfDump, kMfdDump, "2"), 0) << Shown();
  EXPECT_TRUE(env.Messages().empty()) << Shown();

  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos TXT Formatados\\TDM" + kTag + kStamp);
  auto lines = TextLines(kTdmOutput);
  ASSERT_FALSE(lines.empty());
  lines.pop_back();
  EXPECT_EQ(lines, ExpectedTdm(PrinterHistory()));
  auto bytes = ReadBytes(kTdmOutput);
  // The signature covers everything before its own line: the content ends kEadLineSize bytes
  // before the end of the file, and the line to verify starts at content.size().
  std::vector<uint8_t> content(bytes.begin(), bytes.end() - kEadLineSize);
  EXPECT_TRUE(OpensslVerifies(PublicKeyPem(TestKey(1024)), content, bytes.data() + content.size()));

  // A run that succeeds removes the two part files; when the joining fails they stay, as
  // TdmFailureCodes expects.
  EXPECT_EQ(FilesIn("Arquivos TXT Formatados"), std::vector<std::string>{"TDM" + kTag + kStamp});
  EXPECT_EQ(ReadBytes(kMfdDump), mfdBefore);
  EXPECT_TRUE(FilesIn("Arquivos de Trabalho/tdm").empty()) << "the working copy is gone";
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 1);
  auto limits = LogLinesOf(decLog, "Kelvor_GetLimMfd");
  ASSERT_EQ(limits.size(), 1u);
  EXPECT_EQ(limits[0].back(), "1") << "the model code of the MF run";
}

// The rows follow the stages of a run, so what is left grows from nothing to the MF part and then
// to both parts. Result 3 belongs to the making of a part, 5 to the joining. The first code
// reported is the one shown to the user.
TEST_F(TypeETest, TdmFailureCodes) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    const char* mf;
    std::vector<std::string> reported;
    int result;
    std::vector<std::string> left;  // what stays in the output folder
  } rows[] = {
      {"no MF dump", [] {}, "", {"94", "81"}, 3, {}},
      {"an MF without decoder", [] { WriteMfDump(kMfDump, "QT260"); }, kMfDump.c_str(), {"7", "81"}, 3, {}},
      {"no MFD dump", [] { fs::remove(kMfdDump); }, kMfDump.c_str(), {"90"}, 3, {"MF" + kTag + kStamp}},
      {"the header cannot be read", [] { WriteBytes(kMfdDump, RecordFile({std::vector<uint8_t>(100)})); },
       kMfDump.c_str(), {"89", "90"}, 3, {"MF" + kTag + kStamp}},
      {"the MFD run fails", [] { fs::remove("Template_MFD.mdb"); }, kMfDump.c_str(), {"16", "82"}, 3,
       {"MF" + kTag + kStamp}},
      {"the MF part cannot be read", [this] {
         // The '0' begins the tag and keeps the fault off the MFD part, whose name goes on with
         // 'D'. Only reading fails, so the part itself can still be written.
         env.AddFault({.op = Op::kOpen, .pathPart = "Formatados\\MF0", .anyMode = false, .mode = FileMode::kRead});
       }, kMfDump.c_str(), {"29"}, 5, {"MF" + kTag + kStamp, "MFD" + kTag + kStamp}},
      {"the merged file cannot be made", [this] {
         env.AddFault({.op = Op::kOpen, .pathPart = "Formatados\\TDM", .anyMode = false, .mode = FileMode::kCreateAlways});
       }, kMfDump.c_str(), {"30"}, 5, {"MF" + kTag + kStamp, "MFD" + kTag + kStamp}},
      {"the merged file cannot be written", [this] {
         // By this write the merged file has been made, yet the row does not list it among the
         // files left: a half-written result must not stay.
         env.AddFault({.op = Op::kWrite, .pathPart = "Formatados\\TDM"});
       }, kMfDump.c_str(), {"30"}, 5, {"MF" + kTag + kStamp, "MFD" + kTag + kStamp}},
      {"the MFD part cannot be read", [this] {
         env.AddFault({.op = Op::kOpen, .pathPart = "Formatados\\MFD", .anyMode = false, .mode = FileMode::kRead});
       }, kMfDump.c_str(), {"31"}, 5, {"MF" + kTag + kStamp, "MFD" + kTag + kStamp}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark();
    env.ClearFaults();
    // Lays the decoder's files anew, since one row removes Template_MFD.mdb and the rows after it
    // need a working MFD run.
    LayDbDecoder();
    fs::remove_all("Arquivos TXT Formatados");
    fs::create_directory("Arquivos TXT Formatados");
    WriteMfDump(kMfDump, "QT510");
    WriteMfdDump(kMfdDump);
    row.arrange();
    // Read after arrange, because a row may itself replace or remove the dump; what is checked is
    // that the run changes nothing further.
    auto mfdBefore = ReadBytes(kMfdDump);
    EXPECT_EQ(Generate(row.mf, kMfdDump, "2"), row.result);
    EXPECT_EQ(Reported(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
    EXPECT_EQ(FilesIn("Arquivos TXT Formatados"), row.left);
    EXPECT_EQ(ReadBytes(kMfdDump), mfdBefore);
  }
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 0);
}

// Copying the dump to the working place would here mean copying it onto itself. The run stops with
// 90, the code of a missing MFD dump, before it touches the file.
TEST_F(TypeETest, AnMfdDumpInTheWorkingCopysPlaceStaysAsItWas) {
  WriteMfDump(kMfDump, "QT510");
  fs::create_directories("Arquivos de Trabalho/tdm");
  const std::string inPlace = "Arquivos de Trabalho/tdm/0510A1_20261220_213010.MFD";
  WriteMfdDump(inPlace);
  auto before = ReadBytes(inPlace);
  EXPECT_EQ(Generate(kMfDump, inPlace, "2"), 3);
  EXPECT_EQ(Reported(), std::vector<std::string>{"90"});
  EXPECT_EQ(ReadBytes(inPlace), before);
}

TEST_F(TypeETest, TdmSealFailureKeepsTheMergedFile) {
  SettingsFiles key(TestKey(1024));
  WriteMfDump(kMfDump, "QT510");
  WriteMfdDump(kMfdDump);
  // The joining opens the merged file with kCreateAlways and only the seal with kAppend, so this
  // fault lets the joining finish and stops the seal.
  env.AddFault({.op = Op::kOpen, .pathPart = "Formatados\\TDM", .anyMode = false, .mode = FileMode::kAppend});
  EXPECT_EQ(Generate(kMfDump, kMfdDump, "2"), 5);
  EXPECT_EQ(Reported(), (std::vector<std::string>{"55", "85"}));
  EXPECT_EQ(FilesIn("Arquivos TXT Formatados").size(), 3u) << "both parts and the merged file";
}

// A download of both memories of the simulated QT510, then its three type-E
// files: what the auditor gets from one visit.
TEST_F(TypeETest, FromTheDownloadToTheTypeEFiles) {
  SettingsFiles key(TestKey(1024));
  SimPort port(SimAt("QT510", 115200), "COM1");
  SetReadingObserver({[this](int) { env.SetClockSpeed(50); }, [this] { env.SetClockSpeed(1); }});
  env.SetNow({2026, 12, 20, 21, 30, 5});
  char name[] = "COM1";
  ASSERT_EQ(OpenSession(name, "QT510"), 0);
  ASSERT_EQ(DownloadMemories("2", "1", "", ""), 0) << Shown();
  CloseSession();
  SetReadingObserver({});
  auto dumps = FilesIn("Arquivos Binários");
  ASSERT_EQ(dumps.size(), 2u);
  // In sorted order a name ending in ".MF" comes before the same name ending in ".MFD", so the
  // first dump is the MF.
  std::string mf = "Arquivos Binários/" + dumps[0], mfd = "Arquivos Binários/" + dumps[1];
  ASSERT_EQ(mfd.substr(mfd.size() - 4), ".MFD");

  env.SetNow({2026, 12, 21, 16, 5, 9});
  ASSERT_EQ(Generate(mf, "", "0"), 0) << Shown();
  ASSERT_EQ(Generate("", mfd, "1"), 0) << Shown();
  // The combined run writes an MF and an MFD part of its own and removes them at the end. Within
  // the same second they would bear the names of the two files just made, and those would be lost;
  // one second later the names differ.
  env.SetNow({2026, 12, 21, 16, 5, 10});
  ASSERT_EQ(Generate(mf, mfd, "2"), 0) << Shown();
  EXPECT_EQ(FilesIn("Arquivos TXT Formatados"),
            (std::vector<std::string>{"MF" + kTag + kStamp, "MFD" + kTag + kStamp,
                                      "TDM" + kTag + "_20261221_160510.TXT"}));
  // The three agree: the Z reductions of the MF are those of the combined
  // file, and every coupon of the detail tape is there too.
  history::History h = PrinterHistory();
  auto combined = TextLines("Arquivos TXT Formatados/TDM" + kTag + "_20261221_160510.TXT");
  size_t reductions = 0, coupons = 0;
  for (const auto& line : combined) {
    // rfind with position 0 matches only at the start of the line, and the comparison adds 1 or 0.
    reductions += line.rfind("E12", 0) == 0;
    coupons += line.rfind("E14", 0) == 0;
  }
  size_t all = 0;
  for (const auto& z : h.reductions) all += z.coupons.size();
  EXPECT_EQ(reductions, h.reductions.size());
  EXPECT_EQ(coupons, all);
  EXPECT_EQ(combined[0].substr(3, 20), kSerial);
}

}  // namespace
}  // namespace kelvor
