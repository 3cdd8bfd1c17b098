// The type-E frame, the MF generation and the database decoder's loading, with
// the decoder-library stand-in (linked in) and the database-decoder stand-in
// (loaded from the current folder).
#include <gtest/gtest.h>

#include <filesystem>

#include "records/ead_form.h"
#include "support/byte_strings.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kMfOutput = "Arquivos TXT Formatados/MF" + kTag + kStamp;

TEST_F(TypeETest, MfRunWritesTheRecordsOfTheFiscalMemorySealed) {
  // Without a key in the settings a run still succeeds but adds no EAD line, as
  // TwoRunsInOneSecondGiveOneFile shows, so the tests of the seal lay one first.
  SettingsFiles key(TestKey(1024));
  WriteMfDump(kMfDump, "QT510 01.00.00");
  ASSERT_EQ(Generate(kMfDump, "", "0"), 0) << Shown();
  EXPECT_TRUE(env.Messages().empty()) << Shown();

  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos TXT Formatados\\MF" + kTag + kStamp);
  std::vector<std::string> lines = TextLines(kMfOutput);
  ASSERT_FALSE(lines.empty());
  std::string ead = lines.back();
  lines.pop_back();
  history::History h = PrinterHistory("QT510 01.00.00");
  // An empty selection stands for the whole memory. The last line was taken off before, since the
  // history knows nothing of the signature.
  EXPECT_EQ(lines, history::InFileOrder(history::MfRecords(h, {})));
  EXPECT_EQ(lines[0].substr(112, 3), "MF ");
  auto bytes = ReadBytes(kMfOutput);
  // A shorter file would put the end of the content before its beginning in the next statement, so
  // the test stops here.
  ASSERT_GT(bytes.size(), kEadLineSize);
  std::vector<uint8_t> content(bytes.begin(), bytes.end() - kEadLineSize);
  EXPECT_TRUE(OpensslVerifies(PublicKeyPem(TestKey(1024)), content, bytes.data() + content.size()));

  // The work folder: the image stays, the E-files moved to efiles, the
  // assembled file is gone.
  EXPECT_TRUE(Exists("Arquivos de Trabalho/mf.bin"));
  // The files are looked for in both folders, which tells a move from a copy: an E-file left in
  // the work folder could be taken into the next run.
  for (const char* e : {"E1.txt", "E2.txt", "E12.txt", "E13.txt"}) {
    EXPECT_FALSE(Exists(std::string("Arquivos de Trabalho/") + e)) << e;
    EXPECT_TRUE(Exists(std::string("Arquivos de Trabalho/efiles/") + e)) << e;
  }
  EXPECT_FALSE(Exists("Arquivos de Trabalho/MF" + kTag + kStamp));
  EXPECT_EQ(Session().modelName, "QT510 01.00.00");
  EXPECT_EQ(TypeE().latestMfModelCode, 1);

  // The log holds the call's name and its arguments: the image, the folder for the E-files, the
  // memory, and at the end the model code that TypeE() also keeps.
  auto calls = LogLinesOf(decLog, "Kelvor_QT510_MontaAtoCotep");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"Kelvor_QT510_MontaAtoCotep", ".\\Arquivos de Trabalho\\mf.bin",
                                                ".\\Arquivos de Trabalho\\", "MF", "0",
                                                std::string(40, '0'), "cleared", "1"}));
}

TEST_F(TypeETest, TheIntervalOfTheDownloadReachesTheDecoder) {
  std::vector<uint8_t> interval = {'C', 0, '1', '1', '0', 0, 0, 0, 0, 0, 0, '1', '1', '5'};
  WriteMfDump(kMfDump, "QT510", interval);
  ASSERT_EQ(Generate(kMfDump, "", "0"), 0) << Shown();
  auto lines = TextLines(kMfOutput);
  ASSERT_GT(lines.size(), 2u);
  // The range stands right behind the memory's mark, from column 115, as two numbers of six
  // digits: 110 and 115 become "000110" and "000115".
  EXPECT_EQ(lines[0].substr(115, 12), "000110000115") << "the CRZ range of E01";
  size_t reductions = 0;
  for (const auto& line : lines) reductions += line.rfind("E12", 0) == 0;
  // Both ends of the interval count: 110, 111, 112, 113, 114 and 115 give six reductions.
  EXPECT_EQ(reductions, 6u);
}

TEST_F(TypeETest, TheModelChoosesTheDecoder) {
  struct Row {
    const char* model;
    const char* decoder;  // "" for none; the model code after the decoder that takes one
    int result;
    const char* shown;
    // Expected in latestMfModelCode after the run, 0 for a model that is not known. QT260 is
    // known, as 7, but has no decoder: it fails like an unknown model, yet its name reaches the
    // session.
    int code;
  } rows[] = {
      {"Nenhum", "", 3, "7", 0},
      {"QT510", "Kelvor_QT510_MontaAtoCotep 1", 0, "", 1},
      {"QT510 USB", "Kelvor_QT510_MontaAtoCotep 1", 0, "", 1},
      {"QT3300E", "Kelvor_QT510_MontaAtoCotep 2", 0, "", 2},
      {"QT3000", "MontaRegistros_QT3000", 0, "", 3},
      {"QT270", "MontaRegistros_QT270", 0, "", 4},
      {"QT240", "MontaRegistros_QT240R", 0, "", 5},
      {"QT240E", "MontaRegistros_QT240R", 0, "", 5},
      {"QT380", "MontaRegistros_QT380", 0, "", 8},
      {"QT260", "", 3, "7", 7},
      {"QT910 A", "Kelvor_QT510_MontaAtoCotep 10", 0, "", 10},
      {"QT910 B", "Kelvor_QT510_MontaAtoCotep 11", 0, "", 11},
      {"QT910 C", "Kelvor_QT510_MontaAtoCotep 12", 0, "", 12},
      {"ORLA 1", "Kelvor_QT510_MontaAtoCotep 13", 0, "", 13},
      {"ORLA 2", "Kelvor_QT510_MontaAtoCotep 14", 0, "", 14},
      {"ORLA 3", "Kelvor_QT510_MontaAtoCotep 15", 0, "", 15},
      {"QT240E 01.00", "MontaRegistros_QT240R", 0, "", 5},
      {"qt510", "", 3, "7", 0},
      {"ORLA", "", 3, "7", 0},
      {"XYZ 1", "", 3, "7", 0},
  };
  int second = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    Mark();
    fs::remove(decLog);
    // Each row gets a second of its own and so an output file of its own; the twenty rows stay
    // within the minute.
    env.SetNow({2026, 12, 21, 16, 6, second++});
    // A value that no row uses, to show that an unknown model leaves the session's name alone.
    Session().modelName = "before";
    WriteBytes("Arquivos de Trabalho/E5.txt", Bytes("left by an earlier run\r\n"));
    WriteMfDump(kMfDump, row.model);
    EXPECT_EQ(Generate(kMfDump, "", "0"), row.result);
    EXPECT_EQ(Shown(), row.shown);
    EXPECT_EQ(TypeE().latestMfModelCode, row.code);
    EXPECT_EQ(Session().modelName, row.code ? row.model : "before");
    // The log also holds calls that are not decoders, so these are picked out by name. The model
    // code is added only for the decoder that takes one, to match the table.
    std::vector<std::string> decoders;
    for (auto& call : LogLines(decLog))
      if (call[0].rfind("MontaRegistros_", 0) == 0) decoders.push_back(call[0]);
      else if (call[0] == "Kelvor_QT510_MontaAtoCotep") decoders.push_back(call[0] + " " + call.back());
    EXPECT_EQ(decoders, *row.decoder ? std::vector<std::string>{row.decoder} : std::vector<std::string>{});
    // Expected of the refused models too: the image is written and old E-files are deleted before
    // the model is judged.
    EXPECT_TRUE(Exists("Arquivos de Trabalho/mf.bin"));
    EXPECT_FALSE(Exists("Arquivos de Trabalho/E5.txt")) << "deleted before the decoder runs";
  }
}

// The first code reported tells what went wrong and is the one shown; a second one tells at which
// step. A record cut short gives 69 in both rows, followed by 73 for the image and 88 for the
// interval.
TEST_F(TypeETest, MfFailureCodes) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    int result;
    std::vector<std::string> reported;
  } rows[] = {
      {"no dump file", [] { fs::remove(FsPath(kMfDump)); }, 5, {"62", "88"}},
      {"only two records", [] { WriteBytes(kMfDump, RecordFile({std::vector<uint8_t>(60), std::vector<uint8_t>(20)})); }, 5, {"67", "73"}},
      {"the image cut short", [] {
         // The image is the last record, so the cut leaves its length promising ten bytes more
         // than the file holds.
         auto bytes = ReadBytes(kMfDump);
         bytes.resize(bytes.size() - 10);
         WriteBytes(kMfDump, bytes);
       }, 5, {"69", "73"}},
      {"the interval record cut short", [] {
         // The length comes first, in four bytes with the lowest in front: 20, 0, 0, 0 announces
         // twenty bytes, and only the 'C' follows.
         WriteBytes(kMfDump, RecordFile({std::vector<uint8_t>(60)}) + std::vector<uint8_t>{20, 0, 0, 0, 'C'});
       }, 5, {"69", "88"}},
      {"the decoder fails", [this] { DecFaults("Kelvor_QT510_MontaAtoCotep"); }, 3, {"8"}},
      {"the assembly fails", [this] { DecFaults("Kelvor_MFD_MontaArquivoGeral"); }, 3, {"9"}},
      {"no output folder", [] { fs::remove_all("Arquivos TXT Formatados"); }, 5, {"83a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark();
    ::unsetenv("KELVOR_DEC_FAULTS");
    fs::create_directory("Arquivos TXT Formatados");
    WriteMfDump(kMfDump, "QT510");
    // Comes after the good dump is laid, so that each row spoils just one thing.
    row.arrange();
    EXPECT_EQ(Generate(kMfDump, "", "0"), row.result);
    EXPECT_EQ(Reported(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
    EXPECT_FALSE(Exists(kMfOutput));
  }
}

TEST_F(TypeETest, AnAssembledFileOfAnEarlierRunIsNeverTakenForThisOne) {
  WriteMfDump(kMfDump, "QT510");
  WriteBytes("Arquivos de Trabalho/MF" + kTag + kStamp, Bytes("E01 of another day\r\n"));
  // A silent fault makes no file but reports no error either, or the result would be 3 with code
  // 9. The old file must therefore be gone before the assembly, or it would be delivered as this
  // run's output.
  DecFaults("Kelvor_MFD_MontaArquivoGeral:silent");
  EXPECT_EQ(Generate(kMfDump, "", "0"), 5);
  EXPECT_EQ(Shown(), "83a");
  EXPECT_FALSE(Exists(kMfOutput));
}

TEST_F(TypeETest, ASealThatFailsKeepsTheFile) {
  SettingsFiles key(TestKey(1024));
  WriteMfDump(kMfDump, "QT510");
  // Only the seal opens the output with kAppend. The file is already in its place by then and
  // stays there unsigned, with 83b where a file that never arrived gives 83a.
  env.AddFault({.op = Op::kOpen, .pathPart = "TXT Formatados", .anyMode = false, .mode = FileMode::kAppend});
  EXPECT_EQ(Generate(kMfDump, "", "0"), 5);
  EXPECT_EQ(Reported(), (std::vector<std::string>{"55", "83b"}));
  EXPECT_FALSE(TextLines(kMfOutput).empty());
}

// The tag starts at the first digit of the file name and takes at most six characters, the
// extension included: "loja-7.MF" gives "7_MF", its dot turned into '_', and "caixa.MF" has no
// digit and gives no tag.
TEST_F(TypeETest, FileTagsOfTheSourceName) {
  struct Row {
    const char* dump;
    const char* output;
  } rows[] = {
      {"Arquivos Binários/0510A1_20261220_213005.MF", "MF0510A1"},
      {"Arquivos Binários/caixa.MF", "MF"},
      {"Arquivos Binários/loja-7.MF", "MF7_MF"},
      {"Arquivos Binários/ab12_x", "MF12_x"},
      // Bytes that Windows-1252 leaves undefined, and others that a tag does
      // not keep, become '_' in the output's name and in the decoder's.
      {"Arquivos Binários/5\xC2\x81\xC2\x9D+;.MF", "MF5_____"},
  };
  int second = 0;
  for (const Row& row : rows) {
    env.SetNow({2026, 12, 21, 16, 7, second});
    WriteMfDump(row.dump, "QT510");
    ASSERT_EQ(Generate(row.dump, "", "0"), 0) << row.dump;
    char stamp[32];
    // The count goes up only here, after the clock was set from the same value. The five rows use
    // seconds 00 to 04, and the clock still stands at 04 for the check after the loop.
    std::snprintf(stamp, sizeof stamp, "_20261221_1607%02d.TXT", second++);
    EXPECT_EQ(Acquisition().currentOutputPath, std::string(".\\Arquivos TXT Formatados\\") + row.output + stamp);
  }
  // A path without a separator takes its tag from the whole of it.
  fs::copy_file(FsPath(kMfDump), "77caixa.MF");
  ASSERT_EQ(GenerateTypeE("77caixa.MF", "", "0", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos TXT Formatados\\MF77caix_20261221_160704.TXT");
}

TEST_F(TypeETest, TwoRunsInOneSecondGiveOneFile) {
  WriteMfDump(kMfDump, "QT510");
  ASSERT_EQ(Generate(kMfDump, "", "0"), 0);
  ASSERT_EQ(Generate(kMfDump, "", "0"), 0);
  // The second run replaces the file of the first: appended to it, the records would appear twice.
  EXPECT_EQ(TextLines(kMfOutput), history::InFileOrder(history::MfRecords(PrinterHistory(), {})));
}

TEST_F(TypeETest, TheArgumentsAreCheckedAroundTheDecoderLoading) {
  // Both files empty: nothing is loaded.
  EXPECT_EQ(Generate("", "", "0"), 3);
  EXPECT_EQ(Shown(), "94");
  EXPECT_FALSE(Exists(dbLog));

  // A path that would have to be cut.
  Mark();
  // Windows' MAX_PATH of 260 includes the closing zero, so 260 characters are one too many.
  std::string longPath(260, 'a');
  EXPECT_EQ(GenerateTypeE(longPath.c_str(), "", "0", nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(Shown(), "94");

  // The memory is checked after the decoder was loaded and set up.
  for (const char* memory : {"9", "-1", "99999999999999999999"}) {
    Mark();
    // The memories are 0, 1 and 2. The long number fits no integer type and must be refused, not
    // wrapped round to a valid one.
    EXPECT_EQ(Generate(kMfDump, "", memory), 3) << memory;
    EXPECT_EQ(Shown(), "47") << memory;
  }
  // One set-up for three refused calls: the decoder stays loaded although each of the runs failed.
  EXPECT_EQ(LogLinesOf(dbLog, "SetupDecoder").size(), 1u);

  // Texts without leading digits count as memory 0, as atoi reads them.
  WriteMfDump(kMfDump, "QT510");
  for (const char* memory : {"abc", "", " 0x3"}) {
    Mark();
    EXPECT_EQ(Generate(kMfDump, "", memory), 0) << memory << ": " << Shown();
  }
  // Null texts count as empty ones: no MFD dump, and memory 0.
  EXPECT_EQ(GenerateTypeE(LibraryPathOf(kMfDump).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(TypeETest, TheDatabaseDecoderIsSetUpOnceWithTheWindowOfTheFirstCall) {
  WriteMfDump(kMfDump, "QT510");
  // Only the address matters: it serves as a window handle that the log can be compared with.
  int window = 0;
  env.SetForegroundWindow(&window);
  ASSERT_EQ(Generate(kMfDump, "", "0"), 0);
  env.SetForegroundWindow(nullptr);
  ASSERT_EQ(Generate(kMfDump, "", "0"), 0);
  auto setups = LogLinesOf(dbLog, "SetupDecoder");
  ASSERT_EQ(setups.size(), 1u);
  // The text has 26 characters of two bytes each, hence 52. The window is passed as a 32-bit
  // number, so the expected value is the address cut to its low half and read as signed.
  EXPECT_EQ(setups[0], (std::vector<std::string>{"SetupDecoder", "one=1", "zero=0", "same=1", "hasWindow=1",
                                                 "text=023.\\Arquivos de Trabalho\\", "textBytes=52",
                                                 "otherZero=0", "distinct=1",
                                                 "window=" + std::to_string(static_cast<int32_t>(
                                                                 reinterpret_cast<uintptr_t>(&window)))}));
  // An MF run needs the database decoder loaded and set up, but converts nothing with it.
  EXPECT_TRUE(LogLinesOf(dbLog, "ConverteArquivoBanco").empty());
  EXPECT_EQ(ComInitCount(), 1) << "COM is initialised once, at the loading";
}

TEST_F(TypeETest, ADecoderThatCannotBeLoadedIsTriedAgain) {
  WriteMfDump(kMfDump, "QT510");
  fs::remove(LibraryFileOf("KelvorD.dll"));
  EXPECT_EQ(Generate(kMfDump, "", "0"), 3);
  EXPECT_EQ(Shown(), "100");
  EXPECT_FALSE(Exists(decLog)) << "no decoding without the database decoder";

  // A decoder that lacks an entry point is no decoder either.
  LayDbDecoder(LibraryFileOf("KelvorDPartial.dll"));
  EXPECT_EQ(Generate(kMfDump, "", "0"), 3);
  EXPECT_EQ(env.Messages().size(), 1u);
  // The entry points are looked up before the set-up is called, so an incomplete library never
  // gets that far.
  EXPECT_FALSE(Exists(dbLog));

  fs::remove(LibraryFileOf("KelvorD.dll"));
  LayDbDecoder();
  EXPECT_EQ(Generate(kMfDump, "", "0"), 0);
  // The failed attempts are not remembered: the decoder now in place is loaded and set up in the
  // same process.
  EXPECT_EQ(LogLinesOf(dbLog, "SetupDecoder").size(), 1u);
}

TEST_F(TypeETest, ASetUpThatRefusesIsReportedAndTriedAgain) {
  WriteMfDump(kMfDump, "QT510");
  DbFaults("SetupDecoder");
  EXPECT_EQ(Generate(kMfDump, "", "0"), 3);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Erro no Setup Decoder");
  ::unsetenv("KELVOR_DBDEC_FAULTS");
  EXPECT_EQ(Generate(kMfDump, "", "0"), 0);
  // One refused set-up and one that succeeded; the run after them adds none, since only success is
  // remembered.
  EXPECT_EQ(LogLinesOf(dbLog, "SetupDecoder").size(), 2u);
  EXPECT_EQ(Generate(kMfDump, "", "0"), 0);
  EXPECT_EQ(LogLinesOf(dbLog, "SetupDecoder").size(), 2u);
}

// Unlike a refusal, a COM error thrown by the set-up shows no message and does not stop the run,
// and the set-up is not repeated.
TEST_F(TypeETest, AComErrorOutOfTheSetUpIsDropped) {
  WriteMfDump(kMfDump, "QT510");
  DbFaults("SetupDecoder:com");
  EXPECT_EQ(Generate(kMfDump, "", "0"), 0) << Shown();
  EXPECT_TRUE(env.Messages().empty());
  EXPECT_EQ(Generate(kMfDump, "", "0"), 0);
  EXPECT_EQ(LogLinesOf(dbLog, "SetupDecoder").size(), 1u) << "the decoder counts as set up";
}

}  // namespace
}  // namespace kelvor
