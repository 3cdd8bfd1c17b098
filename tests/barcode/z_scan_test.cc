// The Z reduction by barcode: the callback that keeps a scanned payload as a
// sealed RZ file with its type-E file, and the scan that loads the scanner.
#include "barcode/z_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "kelvor.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/system_errors.h"
#include "records/ead_form.h"
#include "support/type_e_fixture.h"
#include "z_barcode.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kRzFile = "Arquivos Binários/" + kTag + "_20261221_160509.RZ";
const std::string kRzName = ".\\Arquivos Bin\xE1rios\\" + kTag + "_20261221_160509.RZ";
const std::string kTypeEFile = "Arquivos TXT Formatados/RZ" + kTag + kStamp;
const std::string kUnpacked = "Arquivos de Trabalho/qt510/ReducaoZ/mfd2.bin";

history::History HistoryOf(const std::string& serial) { return history::MakeHistory(serial, "QT510"); }

std::vector<uint8_t> PayloadOf(const std::string& serial = kSerial) {
  history::History h = HistoryOf(serial);
  return history::EncodeZPayload(h, h.reductions.back());
}

// An unpacked second part with `field` as field 64 after 63 fields of filler.
std::vector<uint8_t> PartWithField64(const std::string& field, size_t fillerSize = 1) {
  std::vector<uint8_t> part;
  for (int i = 1; i < 64; ++i) {
    part.insert(part.end(), fillerSize, 'f');
    part.push_back(0xFF);
  }
  part.insert(part.end(), field.begin(), field.end());
  part.push_back(0xFF);
  return part;
}

// The second part the payload of `kSerial` unpacks to, with field 64 (the
// serial number) replaced by `field`.
std::vector<uint8_t> RealPartWithField64(const std::string& field) {
  auto payload = PayloadOf();
  std::vector<uint8_t> mfd1, mfd2;
  EXPECT_TRUE(history::UnpackZPayload(payload.data(), payload.size(), &mfd1, &mfd2));
  size_t begin = 0;
  for (int separators = 0; separators < 63; ++begin)
    if (mfd2.at(begin) == 0xFF) ++separators;
  size_t end = begin;
  while (mfd2.at(end) != 0xFF) ++end;
  mfd2.erase(mfd2.begin() + begin, mfd2.begin() + end);
  mfd2.insert(mfd2.begin() + begin, field.begin(), field.end());
  return mfd2;
}

class ZScanTest : public TypeETest {
 protected:
  void TearDown() override {
    ::unsetenv("KELVOR_SCAN_IMAGES");
    ::unsetenv("KELVOR_SCAN_LOG");
    TypeETest::TearDown();
  }
  int Take(std::vector<uint8_t> payload) {
    return ScanPDF417_CallBackFunc(payload.data(), static_cast<int>(payload.size()));
  }
  void UnpackTo(const std::vector<uint8_t>& part) {
    KelvorDecStandIn_SetUnpackedPart2(part.data(), static_cast<int32_t>(part.size()));
  }
  // The files kept under the dump folder, by name.
  std::vector<std::string> RzFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("Arquivos Binários")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void Print(const std::vector<uint8_t>& payload, const std::string& png) {
    std::string error;
    ASSERT_TRUE(sim::PrintPdf417Png(payload, png, &error)) << error;
  }
};

TEST_F(ZScanTest, APayloadBecomesASealedRzFileAndItsTypeEFile) {
  SettingsFiles key(TestKey(1024));
  Session().connectionMode = kSerialPrinter;
  const auto payload = PayloadOf();
  ASSERT_EQ(Take(payload), 0) << Shown();
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(ScanCompleted());

  auto rz = ReadBytes(kRzFile);
  ASSERT_EQ(rz.size(), payload.size() + 4 + kEadLineSize);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), rz.begin())) << "the payload byte for byte";
  EXPECT_EQ(std::vector<uint8_t>(rz.begin() + payload.size(), rz.begin() + payload.size() + 4),
            (std::vector<uint8_t>{0x05, 0x01, 0x00, 0x00}));
  const uint8_t* line = rz.data() + payload.size() + 4;
  EXPECT_TRUE(IsEadLine(line, kEadLineSize));
  EXPECT_TRUE(OpensslVerifies(PublicKeyPem(TestKey(1024)), payload, line));

  EXPECT_FALSE(Exists("Arquivos de Trabalho/rz.bin"));
  EXPECT_EQ(Session().connectionMode, kImageFile);
  auto lines = TextLines(kTypeEFile);
  ASSERT_FALSE(lines.empty());
  lines.pop_back();
  history::History h = HistoryOf(kSerial);
  EXPECT_EQ(lines, history::InFileOrder(history::RzRecords(h, h.reductions.back())));
  EXPECT_EQ(Acquisition().currentOutputPath, ".\\Arquivos TXT Formatados\\RZ" + kTag + kStamp);
  auto unpacks = LogLinesOf(decLog, "Kelvor_MFD_DescompactarPFD");
  ASSERT_EQ(unpacks.size(), 2u) << "once by the callback, once by the type-E run";
  EXPECT_EQ(unpacks[0], (std::vector<std::string>{"Kelvor_MFD_DescompactarPFD", ".\\Arquivos de Trabalho\\rz.bin",
                                                  ".\\Arquivos de Trabalho\\qt510\\ReducaoZ\\"}));
  EXPECT_EQ(unpacks[1][1], kRzName);

  // A second payload of the same printer in the same second replaces the file.
  ASSERT_EQ(Take(payload), 0) << Shown();
  EXPECT_EQ(ReadBytes(kRzFile).size(), rz.size());
  EXPECT_EQ(RzFiles(), std::vector<std::string>{fs::path(kRzFile).filename()});
}

TEST_F(ZScanTest, TheTagIsTheLastSixCharactersOfFieldSixtyFour) {
  struct Row {
    std::string field;
    std::string tag;  // "" when the payload is refused with "981"
  } rows[] = {
      {"KV0510000000000510A1", "0510A1"},
      {"123456", "123456"},
      {"12345", ""},
      {"", ""},
      {std::string(30, 'a') , "aaaaaa"},
      {std::string(31, 'a'), ""},  // more than the field may hold
      {"KV05/..\\.x", "_____x"},
      {"KV05..\\\\a:", "____a_"},
      {std::string("KV05\0\r\n\t*?", 10), "______"},
      {"KV05\xE1\xE9xyzw", "__xyzw"},
  };
  int second = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.field));
    Mark();
    env.SetNow({2026, 12, 21, 16, 20, second++});
    UnpackTo(RealPartWithField64(row.field));
    int result = Take(PayloadOf());
    if (row.tag.empty()) {
      EXPECT_EQ(result, 5);
      EXPECT_EQ(Reported(), std::vector<std::string>{"981"});
      EXPECT_EQ(env.Messages().back().text, "Erro 981");
      continue;
    }
    EXPECT_EQ(result, 0) << Shown();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_20261221_1620%02d.RZ", second - 1);
    EXPECT_TRUE(Exists("Arquivos Binários/" + row.tag + stamp)) << row.tag;
  }
}

TEST_F(ZScanTest, OnlyTheFirst1200BytesAreSearched) {
  // These parts hold nothing but field 64, which no decoder reads as a
  // reduction: what counts here is the name the RZ file gets.
  // With fillers of 17 bytes, field 64 begins at byte 1134 and lies whole
  // within the window.
  UnpackTo(PartWithField64(kSerial, 17));
  Take(PayloadOf());
  EXPECT_TRUE(Exists(kRzFile)) << Shown();
  // With 18, it begins at 1197: three bytes of it are in the window, too few.
  Mark();
  UnpackTo(PartWithField64(kSerial, 18));
  EXPECT_EQ(Take(PayloadOf()), 5);
  EXPECT_EQ(Shown(), "981");
  // Twelve bytes fewer in front: it begins at 1185 and ends where the window
  // does, after "KV0510000000000".
  Mark();
  auto part = PartWithField64(kSerial, 18);
  part.erase(part.begin(), part.begin() + 12);
  UnpackTo(part);
  Take(PayloadOf());
  EXPECT_TRUE(Exists("Arquivos Binários/000000_20261221_160509.RZ")) << Shown();
}

TEST_F(ZScanTest, FailureCodes) {
  SettingsFiles key(TestKey(1024));
  struct Row {
    const char* name;
    std::function<void()> arrange;
    int result;
    std::vector<std::string> reported;
    bool rzFileKept;
    std::vector<uint8_t> payload = PayloadOf();
  } rows[] = {
      {"the work copy cannot be created",
       [this] { env.AddFault({.op = Op::kOpen, .pathPart = "rz.bin", .anyMode = false, .mode = FileMode::kCreateAlways}); },
       5, {"277"}, false},
      {"the payload cannot be written", [this] { env.AddFault({.op = Op::kWrite, .pathPart = "rz.bin"}); }, 5, {"278"},
       false},
      // An older unpacked part never names this payload's file.
      {"the unpacking leaves nothing",
       [this] {
         WriteBytes(kUnpacked, PartWithField64("OLDER1"));
         DecFaults("Kelvor_MFD_DescompactarPFD:silent");
       },
       5, {"79"}, false},
      {"no payload", [] {}, 5, {"79"}, false, {'n', 'o', 'n', 'e'}},
      {"the unpacked part cannot be read", [this] { env.AddFault({.op = Op::kRead, .pathPart = "ReducaoZ\\mfd2.bin"}); },
       5, {"80"}, false},
      {"no dump folder", [] { fs::remove_all("Arquivos Binários"); }, 5, {"82"}, false},
      {"the seal cannot be appended",
       [this] { env.AddFault({.op = Op::kOpen, .pathPart = ".RZ", .anyMode = false, .mode = FileMode::kAppend}); }, 3,
       {"55", "90"}, true},
      {"the type-E run fails", [this] { DbFaults("DecodificaRZ"); }, 3, {"954", "91"}, true},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark();
    env.ClearFaults();
    ::unsetenv("KELVOR_DEC_FAULTS");
    ::unsetenv("KELVOR_DBDEC_FAULTS");
    fs::create_directory("Arquivos Binários");
    env.SetNow({2026, 12, 21, 16, 5, 9});
    fs::remove(kRzFile);
    Session().connectionMode = kSerialPrinter;
    row.arrange();
    EXPECT_EQ(Take(row.payload), row.result);
    EXPECT_EQ(Reported(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
    EXPECT_EQ(Exists(kRzFile), row.rzFileKept);
    EXPECT_EQ(Session().connectionMode, row.reported[0] == "954" ? kImageFile : kSerialPrinter);
  }
  Mark();
  EXPECT_EQ(ScanPDF417_CallBackFunc(nullptr, -1), 5);
  EXPECT_EQ(Shown(), "278");
}

// An unpacking that leaves no part is named for what it is, not for the
// "no such file" of the look for the part.
TEST_F(ZScanTest, AnUnpackingThatWritesNothingIsSaidToHaveWrittenNothing) {
  SettingsFiles key(TestKey(1024));
  DecFaults("Kelvor_MFD_DescompactarPFD:silent");
  EXPECT_EQ(Take(PayloadOf()), 5);
  ASSERT_FALSE(env.Messages().empty());
  const std::string text = env.Messages().back().text;
  EXPECT_EQ(text.rfind("Erro 79: o decodificador n\xE3o gravou nada", 0), 0u) << text;
  EXPECT_EQ(text.find(ErrorText(kErrorNotFound)), std::string::npos) << text;
}

// The real loader, asked for another build of the scanner.
class ScannerEnv final : public TestEnv {
 public:
  explicit ScannerEnv(std::string variant) : variant_(std::move(variant)) {}
  std::unique_ptr<DynamicLibrary> LoadLibrary(const char* name) override {
    ++loads;
    return Env::System().LoadLibrary(std::string(name) == "ScanPDF417.dll" ? variant_.c_str() : name);
  }
  int loads = 0;

 private:
  std::string variant_;
};

TEST_F(ZScanTest, AScannerThatCannotScanIsNone) {
  env.AddFault({.op = Op::kLoadLibrary, .pathPart = "ScanPDF417"});
  EXPECT_EQ(LeituraRZ(), 5);
  EXPECT_TRUE(env.Messages().empty());
  env.ClearFaults();
  for (const char* variant : {"ScanPDF417NoScan.dll", "ScanPDF417NoCallback.dll", "ScanPDF417Missing.dll"}) {
    SCOPED_TRACE(variant);
    ScannerEnv scanner(variant);
    EXPECT_EQ(LeituraRZ(), 5);
    EXPECT_EQ(scanner.loads, 1);
    EXPECT_TRUE(scanner.Messages().empty());
  }
  EXPECT_TRUE(RzFiles().empty());
}

TEST_F(ZScanTest, AScanOfAPrintedBarcode) {
  SettingsFiles key(TestKey(1024));
  const auto payload = PayloadOf();
  Print(payload, "z.png");
  ::setenv("KELVOR_SCAN_IMAGES", (dir.path() + "/z.png").c_str(), 1);
  EXPECT_EQ(LeituraRZ(), 0) << Shown();
  auto rz = ReadBytes(kRzFile);
  ASSERT_EQ(rz.size(), payload.size() + 4 + kEadLineSize);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), rz.begin()));
  EXPECT_TRUE(OpensslVerifies(PublicKeyPem(TestKey(1024)), payload, rz.data() + payload.size() + 4));
  EXPECT_TRUE(Exists(kTypeEFile));
  EXPECT_EQ(Session().connectionMode, kImageFile);

  // The next scan starts afresh: a scan that takes nothing is 3.
  ::setenv("KELVOR_SCAN_IMAGES", (dir.path() + "/nothing-here").c_str(), 1);
  EXPECT_EQ(LeituraRZ(), 3);
}

TEST_F(ZScanTest, AScanOfSeveralImagesWithABadOne) {
  fs::create_directory("paper");
  Print(PayloadOf("KV0510000000000111A1"), "paper/1.png");
  WriteBytes("paper/2.png", Bytes("a smudge, not an image"));
  Print(PayloadOf("KV0510000000000222B2"), "paper/3.png");
  ::setenv("KELVOR_SCAN_IMAGES", (dir.path() + "/paper").c_str(), 1);
  const std::string log = dir.path() + "/scan.log";
  ::setenv("KELVOR_SCAN_LOG", log.c_str(), 1);
  // The scanner answers 1 for a scan with an image it could not read; one
  // payload taken whole is enough for its answer to be passed on.
  EXPECT_EQ(LeituraRZ(), 1) << Shown();
  EXPECT_EQ(RzFiles(), (std::vector<std::string>{"0111A1_20261221_160509.RZ", "0222B2_20261221_160509.RZ"}));
  auto callbacks = LogLinesOf(log, "callback");
  ASSERT_EQ(callbacks.size(), 2u);
  for (const auto& call : callbacks) {
    EXPECT_EQ(call.at(2), "0");
    EXPECT_EQ(call.at(3), "other-thread");
  }
}

TEST_F(ZScanTest, AScanWhoseEveryPayloadFailsIsThree) {
  Print(PayloadOf("AB123"), "short.png");  // five characters name no printer
  ::setenv("KELVOR_SCAN_IMAGES", (dir.path() + "/short.png").c_str(), 1);
  EXPECT_EQ(LeituraRZ(), 3);
  EXPECT_EQ(Shown(), "981");
  EXPECT_TRUE(RzFiles().empty());
}

}  // namespace
}  // namespace kelvor
