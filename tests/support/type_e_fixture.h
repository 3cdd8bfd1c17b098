// What the type-E tests share: a scratch folder laid out as a deployment
// (the database decoder stand-in and its templates in the current folder),
// dump files made from the invented printer history, the stand-ins' call logs
// and faults, and readers of the files produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/acquisition_values.h"
#include "records/record_file.h"
#include "kelvor_dec_standin.h"
#include "platform/text.h"
#include "printer_history.h"
#include "session/open_close.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "support/byte_strings.h"
#include "support/db_decoder_files.h"
#include "support/library_state.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "typee/db_decoder.h"
#include "typee/type_e.h"
#include "base/typee_values.h"

namespace kelvor::testing {

inline const std::string kSerial = "KV0510000000000510A1";
inline const std::string kTag = "0510A1";
// The dumps' own names, as a download names them, and the time of the runs.
inline const std::string kMfDump = "Arquivos Binários/0510A1_20261220_213005.MF";
inline const std::string kMfdDump = "Arquivos Binários/0510A1_20261220_213010.MFD";
inline const std::string kRzFile = "Arquivos Binários/0510A1_20261220_213020.RZ";
inline const char* kStamp = "_20261221_160509.TXT";

// The library's Windows-1252 path of a path of the scratch folder, written as
// a Windows host writes it (".\" and backslashes).
inline std::string LibraryPathOf(const std::string& path) {
  std::string out;
  EXPECT_TRUE(LibraryPathFromNative(NativeName(path), &out)) << path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return ".\\" + out;
}

inline history::History PrinterHistory(const std::string& model = "QT510") {
  return history::MakeHistory(kSerial, model);
}

// An MF dump as a download writes it: printer block, interval record, image.
inline void WriteMfDump(const std::string& path, const std::string& model, std::vector<uint8_t> interval = {}) {
  std::vector<uint8_t> block(60, 0);
  std::copy(model.begin(), model.end(), block.begin());
  std::copy(kSerial.begin(), kSerial.end(), block.begin() + 30);
  interval.resize(20, 0);
  WriteBytes(path, RecordFile({block, interval, history::EncodeMfImage(PrinterHistory(model))}));
}

inline void WriteMfdDump(const std::string& path, int firstCoo = 1, int lastCoo = 999999) {
  auto parts = history::EncodeMfdImage(PrinterHistory(), firstCoo, lastCoo);
  WriteBytes(path, RecordFile({parts.part[0], parts.part[1], parts.part[2]}));
}

// An RZ file as the barcode callback keeps it: the payload, then an EAD record.
inline void WriteRzFile(const std::string& path, int crz = 130) {
  history::History h = PrinterHistory();
  auto payload = history::EncodeZPayload(h, h.reductions[crz - 101]);
  WriteBytes(path, WithEadRecord(payload));
}

// The lines of a text file, each without its CR LF; a line without one is
// marked with a trailing "<no CR LF>".
inline std::vector<std::string> TextLines(const std::string& path) {
  auto bytes = ReadBytes(path);
  std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class TypeETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLibraryState();
    LayDbDecoder();
    decLog = dir.path() + "/dec.log";
    dbLog = dir.path() + "/dbdec.log";
    ::setenv("KELVOR_DEC_LOG", decLog.c_str(), 1);
    ::setenv("KELVOR_DBDEC_LOG", dbLog.c_str(), 1);
    env.SetNow({2026, 12, 21, 16, 5, 9});
  }
  void TearDown() override {
    for (const char* name : {"KELVOR_DEC_LOG", "KELVOR_DBDEC_LOG", "KELVOR_DEC_FAULTS", "KELVOR_DBDEC_FAULTS"})
      ::unsetenv(name);
    ResetLibraryState();
  }

  int Generate(const std::string& mf, const std::string& mfd, const char* memory) {
    std::string mfPath = mf.empty() ? "" : LibraryPathOf(mf), mfdPath = mfd.empty() ? "" : LibraryPathOf(mfd);
    return GenerateTypeE(mfPath.c_str(), mfdPath.c_str(), memory, nullptr, nullptr, nullptr);
  }
  void DecFaults(const char* faults) { ::setenv("KELVOR_DEC_FAULTS", faults, 1); }
  void DbFaults(const char* faults) { ::setenv("KELVOR_DBDEC_FAULTS", faults, 1); }
  // The type-E file that CurrentOutputPath names, as a path of the scratch folder.
  std::string Output() {
    std::string path = Acquisition().currentOutputPath;
    EXPECT_EQ(path.rfind(".\\Arquivos TXT Formatados\\", 0), 0u) << path;
    return "Arquivos TXT Formatados/" + path.substr(path.rfind('\\') + 1);
  }
  // A new round of reports: the failure box may show again, and Shown() looks
  // only at what comes from now on.
  void Mark() {
    ResetFailureShownForTests();
    mark_ = env.Messages().size();
  }
  // The code of the first box shown since the mark ("58" of "Erro 58: ..."),
  // "" when none was.
  std::string Shown() { return env.ShownCode(mark_); }
  // Every report since the mark, shown or not, innermost first.
  std::vector<std::string> Reported() { return ReportedCodesForTests(); }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (auto& m : env.Messages()) texts.push_back(m.text);
    return texts;
  }

  ScratchDir dir;
  TestEnv env;
  std::string decLog, dbLog;
  size_t mark_ = 0;
};

}  // namespace kelvor::testing
