// The kelvor command's mirrors and Z reductions by barcode, run as the built
// program in a scratch folder laid out as a deployment.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/system_errors.h"
#include "support/run_command.h"
#include "support/type_e_fixture.h"
#include "z_barcode.h"

namespace kelvor {
namespace {

using namespace testing;

// Runs the built program on dump files, barcode images and payload files, and judges it by its
// exit status, its two output streams and the files it names. The fixture lays the database
// decoder before each test and holds a signing key for its whole life, so files exported here can
// be passed back to the program's own verify command. In both tests a path is cut out of standard
// output and the file behind it is then read and verified. Each test also feeds input that must
// fail.
class MirrorAndScanCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { LayDbDecoder(); }
  CommandResult Kelvor(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    args.insert(args.begin(), KELVOR_CLI);
    return RunCommand(args, environment);
  }
  ScratchDir dir;
  SettingsFiles key{TestKey(1024)};  // the program inherits the settings
};

TEST_F(MirrorAndScanCommandTest, MirrorsOfBothDumps) {
  WriteMfDump(kMfDump, "QT510");
  WriteMfdDump(kMfdDump);
  auto mf = Kelvor({"mf-mirror", kMfDump});
  EXPECT_EQ(mf.status, 0) << mf.out << mf.err;
  // Everything before the first "file: " must be the single result line. Were no file named, find
  // would give npos and substr the whole output.
  EXPECT_EQ(mf.out.substr(0, mf.out.find("file: ")), "GeraEspelhoLMF: 0\n");
  EXPECT_NE(mf.out.find("file: ./Arquivos TXT Espelho/EMF0510A1_"), std::string::npos) << mf.out;

  auto mfd = Kelvor({"mfd-mirror", kMfdDump, "--interval", "1", "10", "20"});
  EXPECT_EQ(mfd.status, 0) << mfd.out << mfd.err;
  size_t file = mfd.out.find("file: ./Arquivos TXT Espelho/EMFD0510A1_");
  ASSERT_NE(file, std::string::npos) << mfd.out;
  // The path starts 6 characters after the match, the length of "file: ", and runs to the end of
  // that line.
  std::string path = mfd.out.substr(file + 6, mfd.out.find('\n', file) - file - 6);
  auto lines = TextLines(path);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "COO: 000010 A 000020"), lines.end());
  auto verified = Kelvor({"verify", path});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

  auto missing = Kelvor({"mf-mirror", "no-such.MF"});
  EXPECT_EQ(missing.status, 5) << missing.out << missing.err;
  EXPECT_EQ(missing.out, "GeraEspelhoLMF: 5\n");
  // A missing argument, an interval one number short and a payload file that is not there must all
  // fail before an export runs. A result line reads like "GeraEspelhoLMF: 5", so the absence of ":
  // " shows that none was reached.
  for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
           {"mf-mirror"}, {"mfd-mirror", kMfdDump, "--interval", "1", "10"}, {"z-payload"}, {"z-payload", "nowhere"}}) {
    auto result = Kelvor(usage);
    EXPECT_NE(result.status, 0) << usage[0];
    EXPECT_EQ(result.out.find(": "), std::string::npos) << "no export was called: " << result.out;
  }
}

// A dump of the other memory, or an RZ file, would fail deep inside the
// conversion: it is said what the file is and which command takes it, before
// any export runs.
TEST_F(MirrorAndScanCommandTest, AFileOfAnotherKindIsRefusedBeforeAnyExport) {
  WriteMfDump(kMfDump, "QT510");
  WriteMfdDump(kMfdDump);
  WriteRzFile(kRzFile);
  struct Case {
    std::vector<std::string> args;
    std::string reason, hint;
  } cases[] = {
      {{"mf-mirror", kMfdDump}, "DUMP \"" + kMfdDump + "\" is an MFD dump, ",
       "  kelvor mfd-mirror \"" + kMfdDump + "\" mirrors an MFD dump\n"},
      {{"mfd-mirror", kMfDump, "--interval", "1", "10", "20"}, "DUMP \"" + kMfDump + "\" is an MF dump, ",
       "  kelvor mf-mirror \"" + kMfDump + "\" mirrors an MF dump\n"},
      {{"mf-mirror", kRzFile}, "DUMP \"" + kRzFile + "\" is content and an EAD line as a record, ",
       "  an RZ file has no mirror; kelvor type-e 3 --rz \"" + kRzFile + "\" makes its type-E file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto result = Kelvor(c.args);
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_EQ(result.out, "") << "no export ran";
    EXPECT_EQ(result.err.rfind("kelvor " + c.args[0] + ": " + c.reason, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.hint), std::string::npos) << result.err;
  }
}

// Without the folder tree the record reader fails first and shows its box;
// the steps around it report codes of their own that are never shown, and the
// explanation under the failure names none of them: only the box shown, and
// the result the export gave.
TEST_F(MirrorAndScanCommandTest, AFailureIsExplainedByTheBoxShownOnly) {
  WriteMfDump(kMfDump, "QT510");
  WriteMfdDump(kMfdDump);
  for (const char* folder : {"Arquivos de Trabalho", "Arquivos TXT Espelho", "Arquivos TXT Formatados"})
    std::filesystem::remove_all(folder);
  struct Case {
    std::vector<std::string> args;
    const char* exportName;
    int result;
  } cases[] = {
      {{"mf-mirror", kMfDump}, "GeraEspelhoLMF", 5},
      {{"mfd-mirror", kMfdDump}, "GeraEspelhos", 3},
      {{"type-e", "0", "--mf", kMfDump}, "GeraRegistrosTipoE", 5},
  };
  const std::regex named(R"((?:Erro|codes?|kelvor explain) (\d+[a-z]?)\b)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto result = Kelvor(c.args);
    EXPECT_EQ(result.status, c.result) << result.out << result.err;
    EXPECT_EQ(result.out, std::string(c.exportName) + ": " + std::to_string(c.result) + "\n");
    EXPECT_NE(result.err.find("Trumoc Kelvor [warning] Erro 70: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(std::string("kelvor: ") + c.exportName + " gave " + std::to_string(c.result) + ": "),
              std::string::npos)
        << result.err;
    for (std::sregex_iterator at(result.err.begin(), result.err.end(), named), end; at != end; ++at)
      EXPECT_EQ((*at)[1], "70") << "a code never shown: " << at->str() << "\n" << result.err;
  }
}

// Links that someone else put at the names of the next type-E files are
// neither written through nor listed as files that the command made or left.
TEST_F(MirrorAndScanCommandTest, LinksAtTheOutputsNamesAreNeitherFollowedNorListed) {
  WriteMfDump(kMfDump, "QT510");
  std::filesystem::create_directory("elsewhere");
  WriteBytes("elsewhere/kept", Bytes("someone's own file"));
  const std::filesystem::path folder = FsPath("Arquivos TXT Formatados");
  std::filesystem::create_directories(folder);
  AtTheNextNames(folder, "MF0510A1_%Y%m%d_%H%M%S.TXT",
                 [](const std::filesystem::path& name) { std::filesystem::create_symlink("../elsewhere/kept", name); });
  auto result = Kelvor({"type-e", "0", "--mf", kMfDump}, {"TZ=UTC0"});
  EXPECT_EQ(result.status, 5) << result.out << result.err;
  EXPECT_EQ(result.out, "GeraRegistrosTipoE: 5\n") << "no file named, none left behind";
  EXPECT_NE(result.err.find("Erro 83a: " + ErrorText(kErrorLinkInPlace)), std::string::npos) << result.err;
  EXPECT_EQ(ReadBytes("elsewhere/kept"), Bytes("someone's own file"));
}

TEST_F(MirrorAndScanCommandTest, APrintedBarcodeScannedAndAPayloadHandedOver) {
  history::History h = PrinterHistory();
  auto payload = history::EncodeZPayload(h, h.reductions.back());
  std::string error;
  ASSERT_TRUE(sim::PrintPdf417Png(payload, "z.png", &error)) << error;
  auto scan = Kelvor({"scan"}, {"KELVOR_SCAN_IMAGES=" + dir.path() + "/z.png"});
  EXPECT_EQ(scan.status, 0) << scan.out << scan.err;
  EXPECT_EQ(scan.out.substr(0, scan.out.find("file: ")), "LeituraRZ: 0\n");
  size_t rz = scan.out.find("file: ./Arquivos Binários/0510A1_");
  ASSERT_NE(rz, std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find("file: ./Arquivos TXT Formatados/RZ0510A1_"), std::string::npos) << scan.out;
  std::string path = scan.out.substr(rz + 6, scan.out.find('\n', rz) - rz - 6);
  auto kept = ReadBytes(path);
  // The kept file must be longer than the payload, which stands unchanged at its start. This also
  // has to be fatal, since the comparison below reads payload.size() bytes from kept.
  ASSERT_GT(kept.size(), payload.size());
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), kept.begin()));
  auto verified = Kelvor({"verify", path});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

  auto nothing = Kelvor({"scan"}, {"KELVOR_SCAN_IMAGES=" + dir.path() + "/none"});
  EXPECT_EQ(nothing.status, 3) << nothing.out << nothing.err;
  EXPECT_EQ(nothing.out, "LeituraRZ: 3\n");

  WriteBytes("payload.bin", payload);
  auto handed = Kelvor({"z-payload", "payload.bin"});
  EXPECT_EQ(handed.status, 0) << handed.out << handed.err;
  // The result line and the file line are matched as one string, so nothing may come between them.
  EXPECT_NE(handed.out.find("ScanPDF417_CallBackFunc: 0\nfile: ./Arquivos Binários/0510A1_"), std::string::npos)
      << handed.out;
  WriteBytes("garbage.bin", Bytes("no reduction"));
  auto refused = Kelvor({"z-payload", "garbage.bin"});
  EXPECT_EQ(refused.status, 5) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("Trumoc Kelvor [warning] Erro 79"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace kelvor
