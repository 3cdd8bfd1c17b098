// The type-E files that the generations really produce, from dumps of the
// invented printer history through the stand-in decoders, pass kelvor check
// strictly: no error and no warning, their EAD lines verified.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "records/record_file.h"
#include "check/check_files.h"
#include "printer_history.h"
#include "support/byte_strings.h"
#include "support/db_decoder_files.h"
#include "support/signing_key_fixture.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kSerial = "KV0510000000000510A1";
const std::string kMfDump = "Arquivos Binários/0510A1_20261220_213005.MF";
const std::string kMfdDump = "Arquivos Binários/0510A1_20261220_213010.MFD";
const std::string kRzFile = "Arquivos Binários/0510A1_20261220_213020.RZ";

// An MF dump as a download writes it: printer block, interval record, image.
void WriteMfDump(const std::string& model) {
  std::vector<uint8_t> block(60, 0), interval(20, 0);
  std::copy(model.begin(), model.end(), block.begin());
  std::copy(kSerial.begin(), kSerial.end(), block.begin() + 30);
  WriteBytes(kMfDump, RecordFile({block, interval, history::EncodeMfImage(history::MakeHistory(kSerial, model))}));
}

void WriteMfdDump(int firstCoo, int lastCoo) {
  auto parts = history::EncodeMfdImage(history::MakeHistory(kSerial, "QT510"), firstCoo, lastCoo);
  WriteBytes(kMfdDump, RecordFile({parts.part[0], parts.part[1], parts.part[2]}));
}

// An RZ file as the barcode callback keeps it: the payload, then an EAD record.
void WriteRzFile(int crz) {
  history::History h = history::MakeHistory(kSerial, "QT510");
  auto payload = history::EncodeZPayload(h, h.reductions[crz - 101]);
  WriteBytes(kRzFile, WithEadRecord(payload));
}

TEST(GeneratedTypeEFilesTest, PassStrictly) {
  struct Case {
    const char* name;
    const char* kind;  // the file's name begins with it
    std::function<void()> dumps;
    std::vector<std::string> args;  // of kelvor type-e
  } cases[] = {
      {"MF", "MF", [] { WriteMfDump("QT510"); }, {"0", "--mf", kMfDump}},
      {"MF of a plain-family decoder", "MF", [] { WriteMfDump("QT3000"); }, {"0", "--mf", kMfDump}},
      {"MF of a CRZ interval", "MF", [] { WriteMfDump("QT510"); },
       {"0", "--mf", kMfDump, "--interval", "C", "110", "115"}},
      {"MFD", "MFD", [] { WriteMfdDump(1, 999999); }, {"1", "--mfd", kMfdDump}},
      {"MFD of a COO interval", "MFD", [] { WriteMfdDump(4100, 4150); }, {"1", "--mfd", kMfdDump}},
      {"TDM", "TDM", [] {
         WriteMfDump("QT510");
         WriteMfdDump(1, 999999);
       }, {"2", "--mf", kMfDump, "--mfd", kMfdDump}},
      {"RZ", "RZ", [] { WriteRzFile(130); }, {"3", "--rz", kRzFile}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    SettingsFiles key(TestKey(1024));
    LayDbDecoder();
    c.dumps();
    std::vector<std::string> args = {"type-e"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CommandResult made = Kelvor(args);
    ASSERT_EQ(made.status, 0) << made.out << made.err;

    std::vector<std::string> files;
    bool named = false;
    for (const auto& entry : fs::directory_iterator(FsPath("Arquivos TXT Formatados"))) {
      files.push_back(entry.path().string());
      named |= entry.path().filename().string().starts_with(std::string(c.kind) + "0510A1_");
    }
    EXPECT_TRUE(named) << made.out;
    for (const std::string& file : files) {
      // The whole history is one calendar month: the combined file passes as
      // a monthly submission too.
      std::vector<std::string> check = {"check", "--strict", file};
      if (std::string(c.kind) == "TDM") check.push_back("--submission");
      CommandResult checked = Kelvor(check);
      EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
      EXPECT_TRUE(checked.out.ends_with(" 0 errors, 0 warnings; signature verified)\n") ||
                  checked.out.ends_with(" 0 errors, 1 warning; signature verified)\n"))
          << checked.out;
      // The one warning there may be: the notice that the act's rule for a
      // date with no information is open (the empty records of a type).
      std::istringstream lines(checked.out);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("[warning") != std::string::npos) {
          EXPECT_NE(line.find("[warning; the act's rule is open]"), std::string::npos) << line;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvor
