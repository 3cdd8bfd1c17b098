// The MFD mirror: the dump's two parts laid out for the database decoder, its
// detail-tape text taken as the mirror and sealed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "mirrors/mfd_mirror.h"
#include "platform/env.h"
#include "platform/system_errors.h"
#include "records/ead_form.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kMirror = "Arquivos TXT Espelho/EMFD" + kTag + kStamp;
const std::string kMirrorName = ".\\Arquivos TXT Espelho\\EMFD" + kTag + kStamp;
// The folder tree laid out for the database decoder, apart from the work folder's own copies of
// the parts. The closing slash lets file names be appended directly.
const std::string kTree = "Arquivos de Trabalho/qt510/mfd/";

class MfdMirrorTest : public TypeETest {
 protected:
  // The defaults ask for the whole tape: kind "0" with empty limits.
  int Mirror(const char* kind = "0", const char* first = "", const char* last = "") {
    return GenerateMfdMirror(LibraryPathOf(kMfdDump).c_str(), kind, first, last);
  }
  // The COO interval in the header of the work folder's first part.
  std::pair<int64_t, int64_t> StampedInterval() {
    // Both parts are needed to decode the image, though only the interval is used. The limits
    // start at -1 so that a header that was not decoded cannot pass for a real interval.
    auto part1 = ReadBytes("Arquivos de Trabalho/mfd1.bin"), part2 = ReadBytes("Arquivos de Trabalho/mfd2.bin");
    history::History h;
    int64_t first = -1, last = -1;
    EXPECT_TRUE(history::DecodeMfdImage(part1.data(), part1.size(), part2.data(), part2.size(), &h, &first, &last));
    return {first, last};
  }
};

TEST_F(MfdMirrorTest, TheDecodersTextSealed) {
  SettingsFiles key(TestKey(1024));
  WriteMfdDump(kMfdDump);
  // Three leftovers of an earlier decode, at the start, middle and end of the range. The loop over
  // E1 to E21 below expects them to be gone after the call.
  for (int n : {3, 14, 21}) WriteBytes("Arquivos de Trabalho/E" + std::to_string(n) + ".txt", Bytes("earlier\r\n"));
  ASSERT_EQ(Mirror("0", "5", "7"), 0) << Shown();
  EXPECT_EQ(Shown(), "");

  EXPECT_EQ(Acquisition().currentOutputPath, kMirrorName);
  EXPECT_EQ(Session().imagePath, LibraryPathOf(kMfdDump));
  // The interval is kept as it was passed even though kind "0" does not apply it: 5 and 7 are
  // remembered, while the parts below still carry 1 to 999999.
  EXPECT_EQ(Acquisition().intervalKind, "0");
  EXPECT_EQ(Acquisition().intervalFirst, "5");
  EXPECT_EQ(Acquisition().intervalLast, "7");
  auto mirror = ReadBytes(kMirror);
  auto text = ReadBytes("Arquivos de Trabalho/mfd.txt");
  // Equal sizes are asserted first because the comparison below walks the mirror for the full
  // length of the text.
  ASSERT_EQ(mirror.size(), text.size() + kEadLineSize);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), mirror.begin()));
  EXPECT_TRUE(OpensslVerifies(PublicKeyPem(TestKey(1024)), text, mirror.data() + text.size()));
  EXPECT_NE(std::string(text.begin(), text.end()).find("FAB: " + kSerial), std::string::npos);

  // Kind "0" mirrors the tape as the dump holds it.
  auto parts = history::EncodeMfdImage(PrinterHistory(), 1, 999999);
  EXPECT_EQ(ReadBytes("Arquivos de Trabalho/mfd1.bin"), parts.part[0]);
  EXPECT_EQ(ReadBytes("Arquivos de Trabalho/mfd2.bin"), parts.part[1]);
  for (const char* file : {"mfd1.bin", "mfd2.bin", "MFD.mdb", "AtoCotep/AtoCotep_MFD.mdb"})
    EXPECT_TRUE(Exists(kTree + file)) << file;
  for (int n = 1; n <= 21; ++n) EXPECT_FALSE(Exists("Arquivos de Trabalho/E" + std::to_string(n) + ".txt")) << n;
  auto decodes = LogLinesOf(dbLog, "DecodificaMFD");
  ASSERT_EQ(decodes.size(), 1u);
  EXPECT_EQ(decodes[0], (std::vector<std::string>{"DecodificaMFD", "folder=.\\Arquivos de Trabalho\\",
                                                  "database=file.mdb"}));
}

// The kind counts by its leading number, so "1abc" stamps as "1" does, while "0", "3" and "" leave
// 1 to 999999. A limit is cut to its first eight characters: "123456789" becomes 12345678. The
// mirror pads to six digits, so 10 prints as 000010 and the eight-digit value prints whole.
TEST_F(MfdMirrorTest, OnlyKindOneStampsTheInterval) {
  struct Row {
    const char* kind;
    const char* first;
    const char* last;
    int64_t stampedFirst, stampedLast;
    const char* mirrorLine;
  } rows[] = {
      {"1", "10", "20", 10, 20, "COO: 000010 A 000020"},
      {"1", "123456789", "20", 12345678, 20, "COO: 12345678 A 000020"},
      {"1abc", "3", "4", 3, 4, "COO: 000003 A 000004"},
      {"0", "10", "20", 1, 999999, "COO: 000001 A 999999"},
      {"3", "10", "20", 1, 999999, "COO: 000001 A 999999"},
      {"", "10", "20", 1, 999999, "COO: 000001 A 999999"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("kind ") + row.kind + " " + row.first + " " + row.last);
    WriteMfdDump(kMfdDump);
    ASSERT_EQ(Mirror(row.kind, row.first, row.last), 0) << Shown();
    EXPECT_EQ(StampedInterval(), std::make_pair(row.stampedFirst, row.stampedLast));
    // The tree's copy must equal the stamped part, so stamping has to come before the parts are
    // laid; otherwise the decoder would work on the old interval.
    EXPECT_EQ(ReadBytes(kTree + "mfd1.bin"), ReadBytes("Arquivos de Trabalho/mfd1.bin"));
    auto lines = TextLines(kMirror);
    EXPECT_NE(std::find(lines.begin(), lines.end(), row.mirrorLine), lines.end());
  }
  auto parts = history::EncodeMfdImage(PrinterHistory(), 1, 999999);
  EXPECT_EQ(ReadBytes(kMfdDump), RecordFile({parts.part[0], parts.part[1], parts.part[2]}))
      << "the dump itself is never changed";
}

// The result follows the stage reached: 3 for the decoder library, reading the dump and stamping,
// 5 from laying the tree to taking the text, and 3 again for the seal.
TEST_F(MfdMirrorTest, FailureCodes) {
  SettingsFiles key(TestKey(1024));
  struct Row {
    const char* name;
    // The path fragments choose the copy that fails: "balho\mfd1.bin" is the work folder's part,
    // "mfd\mfd1" the one in the tree. The read-write mode limits the stamping fault to the
    // reopening of the part.
    std::function<void()> arrange;
    int result;
    std::vector<std::string> reported;
  } rows[] = {
      {"no database decoder", [] { fs::remove(LibraryFileOf("KelvorD.dll")); }, 3, {"100"}},
      {"no dump", [] { fs::remove(FsPath(kMfdDump)); }, 3, {"62", "48"}},
      {"one record", [] { WriteBytes(kMfdDump, RecordFile({std::vector<uint8_t>(300, 'x')})); }, 3, {"67", "49"}},
      {"the interval cannot be stamped",
       [this] { env.AddFault({.op = Op::kOpen, .pathPart = "balho\\mfd1.bin", .anyMode = false, .mode = FileMode::kReadWrite}); },
       3, {"88", "190"}},
      {"the first part cannot be laid", [this] { env.AddFault({.op = Op::kOpen, .pathPart = "mfd\\mfd1"}); }, 5, {"50"}},
      {"the second part cannot be laid", [this] { env.AddFault({.op = Op::kOpen, .pathPart = "mfd\\mfd2"}); }, 5, {"51"}},
      {"no MFD template", [] { fs::remove("Template_MFD.mdb"); }, 5, {"52"}},
      {"no Ato template", [] { fs::remove("Template_Ato_COTEPE_17.mdb"); }, 5, {"53"}},
      // What the decoder answers is not looked at, and a text of an earlier
      // call is no mirror of this one.
      {"the decoder writes nothing",
       [this] {
         WriteBytes("Arquivos de Trabalho/mfd.txt", Bytes("FITA DETALHE of another printer\r\n"));
         DbFaults("DecodificaMFD:silent");
       },
       5, {"54"}},
      {"the decoder fails and writes nothing", [this] { DbFaults("DecodificaMFD"); }, 5, {"54"}},
      {"no mirror folder", [] { fs::remove_all("Arquivos TXT Espelho"); }, 5, {"54"}},
      {"the seal cannot be appended",
       [this] { env.AddFault({.op = Op::kOpen, .pathPart = "EMFD", .anyMode = false, .mode = FileMode::kAppend}); }, 3,
       {"55", "92"}},
  };
  int second = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark();
    env.ClearFaults();
    ::unsetenv("KELVOR_DBDEC_FAULTS");
    // What a row removes has to be back before the next: the row without the Ato template expects
    // 53, which it could not reach if the MFD template were still absent.
    ResetDbDecoderForTests();
    LayDbDecoder();
    fs::create_directory("Arquivos TXT Espelho");
    fs::remove_all("Arquivos de Trabalho/qt510");
    // A new second for each row gives each its own mirror name, from 16:10:00 to 16:10:11, so no
    // row meets the mirror of another.
    env.SetNow({2026, 12, 21, 16, 10, second++});
    WriteMfdDump(kMfdDump);
    row.arrange();
    // Kind "1" is needed here, because no other kind stamps and the stamping fault would go
    // unnoticed.
    EXPECT_EQ(Mirror("1", "1", "999999"), row.result);
    EXPECT_EQ(Reported(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
    EXPECT_EQ(Acquisition().intervalKind, "1") << "the interval is kept whatever happens";
  }
}

// A decoder that writes no text is named for what it did, not for the
// "no such file" of the copy that looked for the text.
TEST_F(MfdMirrorTest, ADecoderThatWritesNothingIsSaidToHaveWrittenNothing) {
  WriteMfdDump(kMfdDump);
  DbFaults("DecodificaMFD:silent");
  EXPECT_EQ(Mirror(), 5);
  ::unsetenv("KELVOR_DBDEC_FAULTS");
  ASSERT_FALSE(env.Messages().empty());
  // After it, what the decoder left (nothing, or an error that a call inside
  // it left behind on Windows).
  const std::string text = env.Messages().back().text;
  EXPECT_EQ(text.rfind("Erro 54: o decodificador n\xE3o gravou nada", 0), 0u) << text;
  EXPECT_EQ(text.find(ErrorText(kErrorNotFound)), std::string::npos) << text;
}

TEST_F(MfdMirrorTest, ATemplateIsMissedOnlyAfterThePartsAreLaid) {
  WriteMfdDump(kMfdDump);
  fs::remove("Template_MFD.mdb");
  EXPECT_EQ(Mirror(), 5);
  EXPECT_EQ(Shown(), "52");
  EXPECT_TRUE(Exists(kTree + "mfd1.bin"));
  EXPECT_TRUE(Exists(kTree + "mfd2.bin"));
  // The decoder must not be started on a tree that has no database to fill.
  EXPECT_TRUE(LogLinesOf(dbLog, "DecodificaMFD").empty());
}

TEST_F(MfdMirrorTest, ComErrorsAreShownEveryTime) {
  WriteMfdDump(kMfdDump);
  SetLastError(0);
  ReportFailure(FailureCode::kMfDownloadModelUnknown);  // the one report of the process was shown already
  DbFaults("DecodificaMFD:com");
  EXPECT_EQ(Mirror(), 3);
  EXPECT_EQ(Mirror(), 3);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Erro 150", "Erro 23", "Erro 23"}));
  EXPECT_EQ(env.Messages()[1].caption, "Trumoc Kelvor");
  EXPECT_EQ(env.Messages()[1].kind, MessageKind::kError);
  EXPECT_FALSE(Exists(kMirror));
}

TEST_F(MfdMirrorTest, APathTheSessionCannotHoldIsRefused) {
  // The path is 262 characters long: 2 for the start, 254 for the folder and 6 for the file. It is
  // refused with the name-too-long error and the session's image path stays empty.
  std::string path = ".\\" + std::string(254, 'd') + "\\x.MFD";
  EXPECT_EQ(GenerateMfdMirror(path.c_str(), "0", "", ""), 3);
  EXPECT_EQ(env.Messages().at(0).text, "Erro 48: " + ErrorText(kErrorNameTooLong));
  EXPECT_EQ(Session().imagePath, "");
}

}  // namespace
}  // namespace kelvor
