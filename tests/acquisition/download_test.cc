// Memory downloads end to end: the library on a pseudo-terminal with the
// printer simulator, the stand-in decoder library and the stand-in MFD reader.
#include "acquisition/download.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/acquisition_values.h"
#include "acquisition/basic_software.h"
#include "acquisition/memory_reading.h"
#include "records/record_file.h"
#include "kelvor_dec_standin.h"
#include "support/library_state.h"
#include "support/sim_port.h"
#include "session/open_close.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "printer/printer_session.h"
#include "records/ead_form.h"
#include "support/signing_key_fixture.h"
#include "support/test_env.h"
#include "records/record_reader.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::ReadBytes;

// The line exchanges run on the real clock, so that a loaded machine still
// finds the printer at its rate; the long waits of a reading run this much faster.
constexpr uint32_t kReadingSpeed = 50;

// Splits a dump file into its records, each a 4-byte length followed by that many bytes: a 60-byte
// record at offset 0 puts the next length at 64. A length that runs past the end stops the walk,
// and the check after the loop then fails because `at` is short of the file size, so a cut or
// padded file is noticed even by tests that look at the first records alone.
std::vector<std::vector<uint8_t>> Records(const std::string& path) {
  auto bytes = ReadBytes(path);
  std::vector<std::vector<uint8_t>> records;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    uint32_t n = RecordLength(bytes.data() + at);
    if (at + 4 + n > bytes.size()) break;
    records.emplace_back(bytes.begin() + at + 4, bytes.begin() + at + 4 + n);
    at += 4 + n;
  }
  EXPECT_EQ(at, bytes.size()) << path << " is not a whole record file";
  return records;
}

// Sorted, since a directory iterator gives no particular order. The folder must exist: the
// iterator throws on a missing one, so an empty result means an empty folder.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The simulated printer for a model, at 9600 for the QT240 and 38400 for the others. Both answers
// set for the QT510 family are 20 characters long, the model answer padded with blanks; the
// printer block in the dump is compared against them byte for byte.
sim::SimConfig Printer(const std::string& model) {
  auto config = testing::SimAt(model, model == "QT240" ? 9600 : 38400);
  if (model.starts_with("QT510")) {
    config.identification = "BR0510ABCDEFG0123456";
    config.modelAnswer = "QT510 01.00.00      ";
  }
  return config;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibraryState();
    // The first callback speeds the clock up when a reading begins and the second puts it back
    // when it ends, so that line exchanges after the reading are on the real clock again.
    SetReadingObserver({[this](int) { env.SetClockSpeed(kReadingSpeed); }, [this] { env.SetClockSpeed(1); }});
    env.SetNow({2026, 12, 20, 21, 30, 5});
  }
  // Runs before the members are destroyed, so the session is closed while the simulator's port
  // still exists.
  void TearDown() override {
    CloseSession();
    testing::ResetLibraryState();
  }
  // An ASSERT here leaves only this helper, not the test that called it. The port name is a local
  // array because OpenSession takes it as a non-const pointer.
  void OpenOn(const std::string& model) {
    port = std::make_unique<testing::SimPort>(Printer(model), "COM1");
    char name[] = "COM1";
    ASSERT_EQ(OpenSession(name, model.c_str()), 0);
  }
  void Script(std::vector<int32_t> statuses) {
    KelvorDecStandIn_ScriptStatus(statuses.data(), static_cast<int32_t>(statuses.size()));
  }
  // The first message since the test began, not the latest; a test that causes several failures
  // has to look at the end of the list instead.
  std::string Shown() {
    auto messages = env.Messages();
    return messages.empty() ? "" : messages[0].text;
  }
  // Each export starts on the real clock (see kReadingSpeed).
  int Download(const char* memory, const char* kind, const char* first, const char* last) {
    env.SetClockSpeed(1);
    return DownloadMemories(memory, kind, first, last);
  }
  int BasicSoftware() {
    env.SetClockSpeed(1);
    return ReadBasicSoftware();
  }
  int MfCopy() {
    env.SetClockSpeed(1);
    return DownloadMfCopy();
  }

  // Members are destroyed in reverse order, so the port goes first, then the environment, and the
  // scratch folder last.
  testing::ScratchDir dir;
  testing::TestEnv env;
  std::unique_ptr<testing::SimPort> port;
};

// Equal to the last six characters of the identification set in Printer. Dump joins it to the
// moment set in SetUp, so a test that moves the clock must build its own file name.
const std::string kTag = "123456";
std::string Dump(const char* kind) { return "Arquivos Binários/" + kTag + "_20261220_213005." + kind; }

// The finished dump holds four records in this order: printer block, interval, memory image, EAD
// line.
TEST_F(DownloadTest, MfDownloadMakesASealedDumpFile) {
  testing::SettingsFiles key(testing::TestKey(1024));
  OpenOn("QT510");
  std::vector<uint8_t> image(3000);
  // The byte values wrap at 256 (i = 24 gives 264, stored as 8) and depend on the position, so
  // shifted or swapped bytes would not compare equal.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 11);
  KelvorDecStandIn_SetImage(0, image.data(), static_cast<int32_t>(image.size()));
  // The 0 after 30 must not end the reading: all four statuses are consumed, and 99 completes it
  // without a stop call.
  Script({0, 30, 0, 99});

  ASSERT_EQ(Download("0", "1", "12", "345"), 0) << Shown();
  EXPECT_TRUE(env.Messages().empty()) << Shown();
  EXPECT_EQ(CurrentPrinter(), nullptr) << "the port was given up for the reading";
  auto calls = KelvorDecStandIn_ReadingCalls();
  EXPECT_EQ(calls.startMf, 1);
  EXPECT_EQ(calls.status, 4);
  EXPECT_EQ(calls.stop, 0);

  // The library keeps its path with backslashes and the one-byte E1 for the accented letter, while
  // Dump names the same file with slashes and the encoding of this source.
  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos Bin\xE1rios\\" + kTag + "_20261220_213005.MF");
  auto records = Records(Dump("MF"));
  ASSERT_EQ(records.size(), 4u);
  // Two halves of 30 bytes, the model answer from 0 and the identification from 30, each 20
  // characters followed by ten zeros.
  std::vector<uint8_t> block(60, 0);
  std::string model = "QT510 01.00.00      ", identification = "BR0510ABCDEFG0123456";
  std::copy(model.begin(), model.end(), block.begin());
  std::copy(identification.begin(), identification.end(), block.begin() + 30);
  EXPECT_EQ(records[0], block);
  // Twenty bytes: the kind in 2, then the first and last bounds in 9 each, all filled with zero
  // bytes on the right. "12" therefore starts at offset 2 and "345" at offset 11.
  EXPECT_EQ(records[1], (std::vector<uint8_t>{0x31, 0, 0x31, 0x32, 0, 0, 0, 0, 0, 0, 0, 0x33, 0x34, 0x35, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(records[2], image);
  ASSERT_TRUE(IsEadLine(records[3].data(), records[3].size()));
  auto whole = ReadBytes(Dump("MF"));
  // The last 265 bytes are the EAD record with its 4-byte length; the signature covers everything
  // before them, the lengths of the other records included.
  whole.resize(whole.size() - 265);
  EXPECT_TRUE(testing::OpensslVerifies(testing::PublicKeyPem(testing::TestKey(1024)), whole, records[3].data()));
}

TEST_F(DownloadTest, NothingToDo) {
  OpenOn("QT510");
  // Drops the traffic of opening the session, so that anything received afterwards comes from the
  // download.
  port->sim().ClearReceived();
  // A memory value outside the known ones still stores the interval, but sends nothing to the
  // printer and creates no file.
  EXPECT_EQ(Download("7", "2", "010120", "311220"), 0);
  EXPECT_EQ(Acquisition().intervalKind, "2");
  EXPECT_EQ(Acquisition().intervalFirst, "010120");
  EXPECT_EQ(Acquisition().intervalLast, "311220");
  EXPECT_TRUE(port->sim().Received().empty());
  EXPECT_TRUE(FilesIn("Arquivos Binários").empty());

  CloseSession();
  testing::WriteBytes("image.bin", {1, 2, 3});
  char image[] = "image.bin";
  ASSERT_EQ(OpenSession(image, "QT510"), 0);
  EXPECT_EQ(Download("1", "0", "", ""), 0) << "an MFD download needs a serial session";
  EXPECT_TRUE(FilesIn("Arquivos Binários").empty());
}

TEST_F(DownloadTest, RefusalsBeforeAnyQuery) {
  OpenOn("QT240");
  port->sim().ClearReceived();
  EXPECT_EQ(Download("1", "0", "", ""), 8);
  EXPECT_TRUE(port->sim().Commands().empty());

  Session().modelName = "QT999";
  EXPECT_EQ(Download("0", "0", "", ""), 4);
  EXPECT_TRUE(env.Messages().empty());
}

TEST_F(DownloadTest, MfReadingThatNeverProgressesGivesUpAfter150Polls) {
  OpenOn("QT510");
  // This one status has to serve all 150 polls.
  Script({0});
  EXPECT_EQ(Download("0", "0", "", ""), 3);
  EXPECT_EQ(Shown(), "Erro 2");
  auto calls = KelvorDecStandIn_ReadingCalls();
  EXPECT_EQ(calls.status, 150);
  EXPECT_EQ(calls.stop, 1);
  EXPECT_TRUE(Exists(Dump("MF"))) << "the partly built file stays";
  EXPECT_TRUE(ReadBytes(Dump("MF")).empty());
}

// Both 99 and 100 finish the reading and need no stop, while 98 is still progress. A negative
// status fails with 3 and stops the reading once.
TEST_F(DownloadTest, MfPollingEndsAtItsEndValue) {
  struct Row {
    std::vector<int32_t> script;
    int32_t polls, stops;
    int result;
  } rows[] = {
      {{98, 98, 99}, 3, 0, 0},
      {{10, 100}, 2, 0, 0},
      {{40, -1}, 2, 1, 3},
      {{40, -7}, 2, 1, 3},
  };
  OpenOn("QT510");
  for (const Row& row : rows) {
    KelvorDecStandIn_Reset();
    Script(row.script);
    // Rows can start at the same clock second (two polls set 21:31:02 each time), so the folder is
    // emptied to keep their dumps from meeting under one name.
    fs::remove_all("Arquivos Binários");
    fs::create_directory("Arquivos Binários");
    EXPECT_EQ(Download("0", "0", "", ""), row.result);
    auto calls = KelvorDecStandIn_ReadingCalls();
    EXPECT_EQ(calls.status, row.polls);
    EXPECT_EQ(calls.stop, row.stops);
    env.SetNow({2026, 12, 20, 21, 31, static_cast<int>(calls.status)});
  }
}

TEST_F(DownloadTest, MfDownloadFailureCodes) {
  // Each row makes one file operation fail. Three rows show the same "Erro 55" because they fail
  // in the same append; `skip` lets the earlier appends through, and `last` tells the image and
  // EAD steps apart.
  struct Row {
    const char* name;
    testing::Fault fault;
    const char* shown;
    const char* last = "";  // the outermost report, when it tells the step
  } rows[] = {
      {"dump folder missing", {.op = testing::Op::kOpen, .pathPart = "Bin\xE1rios", .anyMode = false, .mode = FileMode::kCreateNew}, "Erro 1"},
      {"interval record", {.op = testing::Op::kOpen, .pathPart = ".MF", .anyMode = false, .mode = FileMode::kAppend}, "Erro 55"},
      {"mf.bin unreadable", {.op = testing::Op::kOpen, .pathPart = "mf.bin"}, "Erro 58"},
      {"printer block", {.op = testing::Op::kReplace, .pathPart = ".MF"}, "Erro 87a"},
      {"mf.bin record", {.op = testing::Op::kOpen, .pathPart = ".MF", .skip = 1, .anyMode = false, .mode = FileMode::kAppend}, "Erro 55", "3"},
      {"EAD line", {.op = testing::Op::kOpen, .pathPart = ".MF", .skip = 2, .anyMode = false, .mode = FileMode::kAppend}, "Erro 55", "4"},
  };
  testing::SettingsFiles key(testing::TestKey(1024));
  OpenOn("QT510");
  int second = 0;
  for (const Row& row : rows) {
    // Without this reset a later row would show no message of its own, and the count below expects
    // exactly one more per row.
    ResetFailureShownForTests();
    env.ClearFaults();
    env.AddFault(row.fault);
    env.SetNow({2026, 12, 20, 22, 0, second++});
    Script({99});
    size_t before = env.Messages().size();
    EXPECT_EQ(Download("0", "0", "", ""), 3) << row.name;
    auto messages = env.Messages();
    ASSERT_EQ(messages.size(), before + 1) << row.name;
    std::string text = messages.back().text;
    // Keeps the code before the colon; a text without a colon is compared whole.
    EXPECT_EQ(text.substr(0, text.find(':')), row.shown) << row.name;
    if (*row.last) {
      EXPECT_EQ(ReportedCodesForTests().back(), row.last) << row.name;
    }
  }
}

TEST_F(DownloadTest, MfdDownloadHasTwoEadRecords) {
  testing::SettingsFiles key(testing::TestKey(1024));
  OpenOn("QT510");
  ::setenv("KELVOR_MFDBIN_PART_SIZE", "700", 1);
  ASSERT_EQ(Download("1", "1", "", ""), 0) << Shown();
  ::unsetenv("KELVOR_MFDBIN_PART_SIZE");
  // An empty first bound of kind 1 is replaced by "000001".
  EXPECT_EQ(Acquisition().intervalFirst, "000001");
  auto records = Records(Dump("MFD"));
  ASSERT_EQ(records.size(), 5u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(records[k].size(), 700u);
  std::string pem = testing::PublicKeyPem(testing::TestKey(1024));
  auto whole = ReadBytes(Dump("MFD"));
  // Each part takes 704 bytes with its length, so the first EAD signs 2112 bytes. The second signs
  // 2377, which takes in the first EAD record of 265.
  std::vector<uint8_t> upTo3(whole.begin(), whole.begin() + 3 * 704);
  std::vector<uint8_t> upTo4(whole.begin(), whole.begin() + 3 * 704 + 265);
  EXPECT_TRUE(testing::OpensslVerifies(pem, upTo3, records[3].data()));
  EXPECT_TRUE(testing::OpensslVerifies(pem, upTo4, records[4].data()));
  EXPECT_FALSE(Exists("mfd"));
  EXPECT_FALSE(Exists("bin"));
}

TEST_F(DownloadTest, MfdDownloadForEveryTextOfItsValue) {
  testing::SettingsFiles key(testing::TestKey(1024));
  OpenOn("QT510");
  ::setenv("KELVOR_MFDBIN_PART_SIZE", "300", 1);
  int second = 0;
  // The memory argument counts by its numeric value, so a leading zero, blank or plus sign selects
  // the MFD just as "1" does.
  for (const char* memory : {"01", " 1", "+1"}) {
    SCOPED_TRACE(memory);
    ResetFailureShownForTests();
    env.SetNow({2026, 12, 20, 21, 50, second});
    std::string dump = "Arquivos Binários/" + kTag + "_20261220_2150" + (second < 10 ? "0" : "") +
                       std::to_string(second) + ".MFD";
    ++second;
    ASSERT_EQ(Download(memory, "0", "", ""), 0) << Shown();
    EXPECT_TRUE(env.Messages().empty()) << Shown();
    auto records = Records(dump);
    ASSERT_EQ(records.size(), 5u) << "three parts and two EAD records";
    EXPECT_EQ(std::string(records[0].begin(), records[0].begin() + 3), "MFD");
    EXPECT_TRUE(IsEadLine(records[4].data(), records[4].size()));
  }
  ::unsetenv("KELVOR_MFDBIN_PART_SIZE");
}

TEST_F(DownloadTest, MfdReaderWithoutAPartNameShowsNoStaleError) {
  OpenOn("QT510");
  ::setenv("KELVOR_MFDBIN_NAME_RESULT", "3", 1);
  SetLastError(EACCES);  // as an earlier call may leave it
  EXPECT_EQ(Download("1", "0", "", ""), 3);
  ::unsetenv("KELVOR_MFDBIN_NAME_RESULT");
  // Compared whole: no system error text may follow the code, although the last error was set
  // beforehand.
  EXPECT_EQ(Shown(), "Erro 6");
}

TEST_F(DownloadTest, BothMemoriesStopAtTheFailingHalf) {
  OpenOn("QT510");
  Script({-1});
  std::string log = dir.path() + "/reader.log";
  ::setenv("KELVOR_MFDBIN_LOG", log.c_str(), 1);
  EXPECT_EQ(Download("2", "0", "", ""), 3);
  ::unsetenv("KELVOR_MFDBIN_LOG");
  EXPECT_FALSE(Exists(log)) << "the MFD half is not tried";
  EXPECT_EQ(Shown(), "Erro 2");

  ResetFailureShownForTests();
  Script({99});
  env.SetNow({2026, 12, 20, 21, 40, 0});
  EXPECT_EQ(Download("2", "0", "", ""), 0) << Shown();
  // The partial MF dump of the failed attempt, plus the MF and MFD dumps of this one.
  EXPECT_EQ(FilesIn("Arquivos Binários").size(), 3u);
}

TEST_F(DownloadTest, BasicSoftwareReading) {
  OpenOn("QT510");
  std::vector<uint8_t> image = testing::Bytes("basic software bytes");
  KelvorDecStandIn_SetImage(1, image.data(), static_cast<int32_t>(image.size()));
  Script({40, 99, 100});
  ASSERT_EQ(BasicSoftware(), 0);
  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos SB\\SB" + kTag + "_20261220_213005.BIN");
  EXPECT_EQ(ReadBytes("Arquivos SB/SB" + kTag + "_20261220_213005.BIN"), image);
  EXPECT_FALSE(Exists("Arquivos de Trabalho/SwSB.bin"));
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().status, 3) << "99 does not end this reading";

  struct Row {
    std::vector<int32_t> script;
    // No progress at all gives 2 and a negative status 5, each with one stop call.
    int result;
  } rows[] = {{{0}, 2}, {{40, -1}, 5}};
  for (const Row& row : rows) {
    KelvorDecStandIn_Reset();
    Script(row.script);
    EXPECT_EQ(BasicSoftware(), row.result);
    EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 1);
  }
  KelvorDecStandIn_Reset();
  Script({100});
  fs::remove_all("Arquivos SB");
  EXPECT_EQ(BasicSoftware(), 5) << "the copy fails without the folder";
  EXPECT_TRUE(Exists("Arquivos de Trabalho/SwSB.bin")) << "kept after a failed copy";
  EXPECT_TRUE(env.Messages().empty());
}

TEST_F(DownloadTest, BasicSoftwareNeedsAModelWithMfd) {
  OpenOn("QT240");
  port->sim().ClearReceived();
  EXPECT_EQ(BasicSoftware(), 8);
  EXPECT_TRUE(port->sim().Commands().empty());
}

// The copy is made from an ordinary MF dump, which is deleted afterwards. The interval record
// carries kind '3'.
TEST_F(DownloadTest, MfCopyKeepsOnlyTheCopy) {
  OpenOn("QT510");
  Script({99});
  ASSERT_EQ(MfCopy(), 0) << Shown();
  EXPECT_TRUE(FilesIn("Arquivos Binários").empty());
  std::string copy = "Arquivos MF/MF" + kTag + "_20261220_213005.BIN";
  auto records = Records(copy);
  ASSERT_EQ(records.size(), 3u) << "no key here: no EAD record";
  EXPECT_EQ(records[1][0], '3');

  // An unknown model: 4, and the file of the earlier export is left alone.
  testing::WriteBytes("Arquivos Binários/earlier.MF", {1});
  // Points at a file this call did not make, so a cleanup that trusted the stored path on an early
  // refusal would delete it.
  Acquisition().currentOutputPath = ".\\Arquivos Bin\xE1rios\\earlier.MF";
  Session().modelName = "QT999";
  CurrentPrinter().reset();
  EXPECT_EQ(MfCopy(), 4);
  EXPECT_TRUE(Exists("Arquivos Binários/earlier.MF"));
}

// Unlike the basic software reading, which keeps its work file when the copy fails, the dump is
// removed here as well.
TEST_F(DownloadTest, MfCopyFailureStillDeletesTheDump) {
  OpenOn("QT510");
  Script({99});
  fs::remove_all("Arquivos MF");
  EXPECT_EQ(MfCopy(), 3);
  EXPECT_TRUE(FilesIn("Arquivos Binários").empty());
}

}  // namespace
}  // namespace kelvor
