// The results that kelvor explain gives for a place, held against what the
// exports really return when it fails. Many places hand their caller a value
// that no export passes on (the record files, the record readers, the MFD
// header, the database decoder's loader), and whole generations run as one
// step inside others (the MF and MFD runs of a TDM, the RZ run of the scan's
// callback): there the step around reports a code of its own, unseen behind
// the first box, and its own result. Each case makes an export fail at one
// place through a fault; the rows of the box it showed, in that export, must
// state the result it gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "code_explanations.h"
#include "kelvor.h"
#include "support/type_e_fixture.h"

namespace kelvor::testing {
namespace {

namespace fs = std::filesystem;

class ExplainedResultsTest : public TypeETest {
 protected:
  void TearDown() override {
    ::unsetenv("KELVOR_DBDEC_FAULTS");
    TypeETest::TearDown();
  }
  // The export, on the scratch folder's dumps; `memory` chooses the files of
  // the type-E generations.
  int Call(const std::string& exportName, int memory) {
    const std::string mf = LibraryPathOf(kMfDump), mfd = LibraryPathOf(kMfdDump), rz = LibraryPathOf(kRzFile);
    if (exportName == "GeraEspelhoLMF") return GeraEspelhoLMF(mf.c_str());
    if (exportName == "GeraEspelhos") return GeraEspelhos(mfd.c_str(), "1", "1", "999999");
    if (exportName == "ScanPDF417_CallBackFunc") {
      history::History h = PrinterHistory();
      std::vector<uint8_t> payload = history::EncodeZPayload(h, h.reductions.back());
      return ScanPDF417_CallBackFunc(payload.data(), static_cast<int>(payload.size()));
    }
    auto text = [](const std::string& value) {
      std::vector<char> out(value.begin(), value.end());
      out.push_back('\0');
      return out;
    };
    std::vector<char> first = text(memory == 0 || memory == 2 ? mf : ""),
                      second = text(memory == 0 ? "" : memory == 3 ? rz : mfd), digit = text(std::to_string(memory));
    if (exportName == "GeraRegistrosTipoE") return GeraRegistrosTipoE(first.data(), second.data(), digit.data());
    return static_cast<int>(
        GeraRegistrosTipoE_linha(first.data(), second.data(), digit.data(), nullptr, nullptr, nullptr));
  }
  void FailOpen(const char* pathPart, FileMode mode) {
    env.AddFault({.op = Op::kOpen, .pathPart = pathPart, .anyMode = false, .mode = mode});
  }
};

TEST_F(ExplainedResultsTest, EveryBoxShownIsExplainedWithTheResultTheExportGave) {
  SettingsFiles key(TestKey(1024));  // the seals are appended, and can fail
  // An MFD image whose first part is shorter than its header.
  auto shortHeader = [] { WriteBytes(kMfdDump, RecordFile({std::vector<uint8_t>(100), {1}, {2}})); };
  // An MFD image of one part: its header stamps, its second part is missing.
  auto onePart = [] {
    std::vector<uint8_t> header(300, '0');
    WriteBytes(kMfdDump, RecordFile({header}));
  };
  struct Case {
    const char* name;
    const char* exportName;
    int memory;         // of the type-E generations; -1 for the others
    const char* shown;  // the code of the box shown
    std::function<void()> arrange;
  } cases[] = {
      {"no MF dump", "GeraEspelhoLMF", -1, "62", [] { fs::remove(FsPath(kMfDump)); }},
      {"no work folder", "GeraEspelhoLMF", -1, "70", [] { fs::remove_all("Arquivos de Trabalho"); }},
      {"a model without conversion", "GeraEspelhoLMF", -1, "177", [] { WriteMfDump(kMfDump, "QT260"); }},
      {"the mirror's seal", "GeraEspelhoLMF", -1, "55", [this] { FailOpen("EMF", FileMode::kAppend); }},
      {"no MFD dump", "GeraEspelhos", -1, "62", [] { fs::remove(FsPath(kMfdDump)); }},
      {"a header too short to stamp", "GeraEspelhos", -1, "89", shortHeader},
      {"the decoder refuses its set-up", "GeraEspelhos", -1, "no Setup Decoder",
       [this] { DbFaults("SetupDecoder"); }},
      {"no database decoder", "GeraRegistrosTipoE", 0, "100",
       [] { fs::remove(LibraryFileOf("KelvorD.dll")); }},
      {"no MF dump", "GeraRegistrosTipoE", 0, "62", [] { fs::remove(FsPath(kMfDump)); }},
      {"an MF dump of two records", "GeraRegistrosTipoE_linha", 0, "67",
       [] { WriteBytes(kMfDump, RecordFile({std::vector<uint8_t>(60, 'Q'), std::vector<uint8_t>(20, 0)})); }},
      {"the MF type-E file's seal", "GeraRegistrosTipoE", 0, "55",
       [this] { FailOpen("Formatados\\MF", FileMode::kAppend); }},
      {"no MFD dump", "GeraRegistrosTipoE", 1, "62", [] { fs::remove(FsPath(kMfdDump)); }},
      {"no second part", "GeraRegistrosTipoE", 1, "67", onePart},
      {"no MFD template", "GeraRegistrosTipoE", 1, "16", [] { fs::remove("Template_MFD.mdb"); }},
      {"no MF dump in a TDM", "GeraRegistrosTipoE", 2, "62", [] { fs::remove(FsPath(kMfDump)); }},
      {"the MF half's seal", "GeraRegistrosTipoE", 2, "55", [this] { FailOpen("Formatados\\MF0", FileMode::kAppend); }},
      {"a header too short to stamp in a TDM", "GeraRegistrosTipoE", 2, "89", shortHeader},
      {"no second part in a TDM", "GeraRegistrosTipoE", 2, "67", onePart},
      {"no MFD template in a TDM", "GeraRegistrosTipoE", 2, "16", [] { fs::remove("Template_MFD.mdb"); }},
      {"the TDM file's seal", "GeraRegistrosTipoE", 2, "55", [this] { FailOpen("Formatados\\TDM", FileMode::kAppend); }},
      {"no Z template", "GeraRegistrosTipoE", 3, "44", [] { fs::remove("Template_Z.mdb"); }},
      {"no Z template", "ScanPDF417_CallBackFunc", -1, "44", [] { fs::remove("Template_Z.mdb"); }},
      {"the decoder refuses its set-up", "ScanPDF417_CallBackFunc", -1, "no Setup Decoder",
       [this] { DbFaults("SetupDecoder"); }},
      {"no work folder", "ScanPDF417_CallBackFunc", -1, "277", [] { fs::remove_all("Arquivos de Trabalho"); }},
      {"the RZ file's seal", "ScanPDF417_CallBackFunc", -1, "55", [this] { FailOpen(".RZ", FileMode::kAppend); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exportName) + " " + std::to_string(c.memory) + ": " + c.name);
    Mark();
    env.ClearFaults();
    ::unsetenv("KELVOR_DBDEC_FAULTS");
    ResetDbDecoderForTests();
    LayDbDecoder();
    for (const char* folder : {"Arquivos de Trabalho", "Arquivos Binários", "Arquivos TXT Formatados",
                               "Arquivos TXT Espelho"})
      fs::create_directory(FsPath(folder));
    WriteMfDump(kMfDump, "QT510");
    WriteMfdDump(kMfdDump);
    WriteRzFile(kRzFile);
    c.arrange();

    const int result = Call(c.exportName, c.memory);
    ASSERT_EQ(Shown(), c.shown) << "the case no longer fails where it is meant to";
    std::vector<CapturedMessage> messages = env.Messages();
    const std::string box = Cp1252ToUtf8(messages[mark_].text);
    std::vector<std::string> stated;
    for (const FailureCodeRow* row : cli::ExplainCode(box)) {
      std::vector<std::string> results = cli::ResultsOf(*row, c.exportName, c.memory);
      stated.insert(stated.end(), results.begin(), results.end());
    }
    ASSERT_FALSE(stated.empty()) << "no row of \"" << box << "\" names " << c.exportName;
    bool said = std::find(stated.begin(), stated.end(), std::to_string(result)) != stated.end() ||
                std::find(stated.begin(), stated.end(), "r") != stated.end();
    EXPECT_TRUE(said) << c.exportName << " gave " << result << " after \"" << box << "\"; kelvor explain says "
                      << ::testing::PrintToString(stated);
  }
}

}  // namespace
}  // namespace kelvor::testing
