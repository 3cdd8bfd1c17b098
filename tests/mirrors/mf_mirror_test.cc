// The MF mirror: the dump's image through the decoder library's conversion of
// its model, sealed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "kelvor_outside.h"
#include "mirrors/mf_mirror.h"
#include "mirrors/mirror_names.h"
#include "records/ead_form.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The same file in two spellings: slashes for the test's own reads, and below it the backslash
// form that the library hands to the conversion and keeps as the current output path. The tag
// follows EMF with no separator.
const std::string kMirror = "Arquivos TXT Espelho/EMF" + kTag + kStamp;
const std::string kMirrorName = ".\\Arquivos TXT Espelho\\EMF" + kTag + kStamp;

int Mirror(const std::string& dump) { return GenerateMfMirror(LibraryPathOf(dump).c_str()); }

TEST(MirrorNameTest, TagOfTheDumpsFileName) {
  const LocalTime time{2010, 11, 12, 16, 5, 9};
  struct Row {
    const char* dump;
    int kind;
    const char* name;
  } rows[] = {
      {".\\Arquivos Bin\xE1rios\\012345_20101112_153000.MF", 0, ".\\Arquivos TXT Espelho\\EMF012345_20101112_160509.TXT"},
      {".\\Arquivos Bin\xE1rios\\012345_20101112_153000.MFD", 1, ".\\Arquivos TXT Espelho\\EMFD012345_20101112_160509.TXT"},
      {".\\dumps\\printer.MF", 0, ".\\Arquivos TXT Espelho\\EMF_20101112_160509.TXT"},
      {".\\dumps\\abc1234", 0, ".\\Arquivos TXT Espelho\\EMF1234_20101112_160509.TXT"},
      {"7654321.MF", 0, ".\\Arquivos TXT Espelho\\EMF765432_20101112_160509.TXT"},
      {"a/b\\x9y.MF", 0, ".\\Arquivos TXT Espelho\\EMF9y_MF_20101112_160509.TXT"},
      {"99\\ab", 0, ".\\Arquivos TXT Espelho\\EMF_20101112_160509.TXT"},
      // The tag is made safe as a dump's is: control bytes, ESC, what a file
      // name on Windows cannot hold, the bytes Windows-1252 leaves undefined.
      {"1\x01\x1B[2J.MF", 1, ".\\Arquivos TXT Espelho\\EMFD1___2J_20101112_160509.TXT"},
      {"0:*?\"<>|", 0, ".\\Arquivos TXT Espelho\\EMF0______20101112_160509.TXT"},
      {"5\x81\x8D\x8F\x90\x9D", 0, ".\\Arquivos TXT Espelho\\EMF5______20101112_160509.TXT"},
      {"9\xE1\xE7 -_", 0, ".\\Arquivos TXT Espelho\\EMF9__ -__20101112_160509.TXT"},
  };
  for (const Row& row : rows) EXPECT_EQ(MirrorFileName(row.kind, row.dump, time), row.name) << row.dump;
}

class MfMirrorTest : public TypeETest {
 protected:
  // What the model's conversion writes by itself from the same image.
  std::vector<uint8_t> Converted(const std::function<int32_t(const char*, const char*)>& convert) {
    // Works on the mf.bin that a mirror call leaves in the work folder, so it has to run after
    // Mirror. A nonzero answer is the conversion's success.
    EXPECT_NE(convert(".\\expected.txt", ".\\Arquivos de Trabalho\\mf.bin"), 0);
    auto bytes = ReadBytes("expected.txt");
    fs::remove("expected.txt");
    return bytes;
  }
};

TEST_F(MfMirrorTest, EveryModelGoesToItsConversion) {
  SettingsFiles key(TestKey(1024));
  using Convert = std::function<int32_t(const char*, const char*)>;
  auto generic = [](int32_t code) {
    return Convert([code](const char* out, const char* in) { return Kelvor_LeituraConversaoMemoriaFiscal(out, in, code); });
  };
  struct Row {
    const char* model;
    const char* entry;
    const char* code;  // the generic conversion's third argument; "" for the others
    Convert convert;
  } rows[] = {
      {"QT510", "Kelvor_LeituraConversaoMemoriaFiscal", "1", generic(1)},
      {"QT510 USB", "Kelvor_LeituraConversaoMemoriaFiscal", "1", generic(1)},
      {"QT3300E", "Kelvor_LeituraConversaoMemoriaFiscal", "2", generic(2)},
      {"QT3000", "Kelvor_LeituraConversaoMemoriaFiscal_QT3000", "", Kelvor_LeituraConversaoMemoriaFiscal_QT3000},
      {"QT270", "Kelvor_LeituraConversaoMemoriaFiscal_QT270", "", Kelvor_LeituraConversaoMemoriaFiscal_QT270},
      {"QT240", "Kelvor_LeituraConversaoMemoriaFiscal_QT240R", "", Kelvor_LeituraConversaoMemoriaFiscal_QT240R},
      {"QT240E", "Kelvor_LeituraConversaoMemoriaFiscal_QT240R", "", Kelvor_LeituraConversaoMemoriaFiscal_QT240R},
      {"QT380", "Kelvor_LeituraConversaoMemoriaFiscal_QT380", "", Kelvor_LeituraConversaoMemoriaFiscal_QT380},
      {"QT910 A", "Kelvor_LeituraConversaoMemoriaFiscal", "10", generic(10)},
      {"QT910 B", "Kelvor_LeituraConversaoMemoriaFiscal", "11", generic(11)},
      {"QT910 C", "Kelvor_LeituraConversaoMemoriaFiscal", "12", generic(12)},
      {"ORLA 1", "Kelvor_LeituraConversaoMemoriaFiscal", "13", generic(13)},
      {"ORLA 2", "Kelvor_LeituraConversaoMemoriaFiscal", "14", generic(14)},
      {"ORLA 3", "Kelvor_LeituraConversaoMemoriaFiscal", "15", generic(15)},
      {"QT240E 01.00", "Kelvor_LeituraConversaoMemoriaFiscal_QT240R", "", Kelvor_LeituraConversaoMemoriaFiscal_QT240R},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    fs::remove(decLog);
    fs::remove(kMirror);
    Session().modelName = "before";
    WriteMfDump(kMfDump, row.model);
    ASSERT_EQ(Mirror(kMfDump), 0) << Shown();
    EXPECT_EQ(Acquisition().currentOutputPath, kMirrorName);
    EXPECT_EQ(Session().modelName, row.model);

    auto calls = LogLines(decLog);
    ASSERT_EQ(calls.size(), 1u);
    std::vector<std::string> expected = {row.entry, kMirrorName, ".\\Arquivos de Trabalho\\mf.bin"};
    if (*row.code) expected.push_back(row.code);
    EXPECT_EQ(calls[0], expected);

    auto mirror = ReadBytes(kMirror);
    ASSERT_GT(mirror.size(), kEadLineSize);
    std::vector<uint8_t> text(mirror.begin(), mirror.end() - kEadLineSize);
    EXPECT_EQ(text, Converted(row.convert)) << "the mirror is the conversion's text, then its EAD line";
    EXPECT_TRUE(OpensslVerifies(PublicKeyPem(TestKey(1024)), text, mirror.data() + text.size()));
  }
  EXPECT_EQ(Shown(), "");
}

TEST_F(MfMirrorTest, FailureCodes) {
  SettingsFiles key(TestKey(1024));
  struct Row {
    const char* name;
    std::function<void()> arrange;
    int result;
    std::vector<std::string> reported;
    bool mfImageWritten;
  } rows[] = {
      {"no dump", [] { fs::remove(FsPath(kMfDump)); }, 5, {"62", "188"}, false},
      {"no image record",
       [] { WriteBytes(kMfDump, RecordFile({std::vector<uint8_t>(60, 'Q'), std::vector<uint8_t>(20, 0)})); }, 5,
       {"67", "173"}, false},
      {"QT260", [] { WriteMfDump(kMfDump, "QT260"); }, 3, {"177"}, true},
      {"Nenhum", [] { WriteMfDump(kMfDump, "Nenhum"); }, 3, {"177"}, true},
      {"an unknown model", [] { WriteMfDump(kMfDump, "XYZ 1"); }, 3, {"177"}, true},
      {"the beginning of a model's name", [] { WriteMfDump(kMfDump, "ORLA"); }, 3, {"177"}, true},
      {"a model's name in small letters", [] { WriteMfDump(kMfDump, "qt510"); }, 3, {"177"}, true},
      {"the conversion fails", [this] { DecFaults("Kelvor_LeituraConversaoMemoriaFiscal"); }, 3, {"8"}, true},
      // A conversion that claims a mirror it never wrote has written none.
      // and a mirror of the same name from an earlier call is none of its.
      {"the conversion writes nothing",
       [this] {
         WriteBytes(kMirror, Bytes("an earlier mirror of this second\r\n"));
         DecFaults("Kelvor_LeituraConversaoMemoriaFiscal:silent");
       },
       3, {"8"}, true},
      {"no mirror folder", [] { fs::remove_all("Arquivos TXT Espelho"); }, 3, {"8"}, true},
      {"the seal cannot be appended",
       [this] { env.AddFault({.op = Op::kOpen, .pathPart = "EMF", .anyMode = false, .mode = FileMode::kAppend}); }, 3,
       {"55", "91"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark();
    env.ClearFaults();
    ::unsetenv("KELVOR_DEC_FAULTS");
    fs::create_directory("Arquivos TXT Espelho");
    fs::remove(kMirror);
    fs::remove("Arquivos de Trabalho/mf.bin");
    Session().modelName = "before";
    WriteMfDump(kMfDump, "QT510");
    row.arrange();
    EXPECT_EQ(Mirror(kMfDump), row.result);
    EXPECT_EQ(Reported(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
    EXPECT_EQ(Acquisition().currentOutputPath, kMirrorName) << "the name is kept after a failure too";
    EXPECT_EQ(Exists("Arquivos de Trabalho/mf.bin"), row.mfImageWritten);
    if (row.result == 3 && row.reported[0] != "55") {
      EXPECT_FALSE(Exists(kMirror));
    }
  }
  EXPECT_EQ(Session().modelName, "QT510") << "the last row's dump was of a QT510";
}

TEST_F(MfMirrorTest, UnknownModelsLeaveTheSessionsModel) {
  // Both dumps below end in 3, so the session's model is the one thing that tells an unknown name
  // from a known model that has no conversion.
  Session().modelName = "QT3000";
  WriteMfDump(kMfDump, "Nenhum");
  EXPECT_EQ(Mirror(kMfDump), 3);
  EXPECT_EQ(Session().modelName, "QT3000");
  WriteMfDump(kMfDump, "QT260");
  EXPECT_EQ(Mirror(kMfDump), 3);
  EXPECT_EQ(Session().modelName, "QT260") << "a known model without a conversion is still the printer's model";
}

TEST_F(MfMirrorTest, SealedWhereItCanBeOnly) {
  // The fixture's settings name no key: the mirror stays unsealed and counts as made.
  WriteMfDump(kMfDump, "QT510");
  ASSERT_EQ(Mirror(kMfDump), 0) << Shown();
  auto mirror = ReadBytes(kMirror);
  // Guards the pointer arithmetic below: the last kEadLineSize bytes must exist before they can be
  // shown to be ordinary text. That text still ends with a complete line.
  ASSERT_GT(mirror.size(), kEadLineSize);
  EXPECT_FALSE(IsEadLine(mirror.data() + mirror.size() - kEadLineSize, kEadLineSize));
  EXPECT_EQ(std::string(mirror.end() - 2, mirror.end()), "\r\n");
}

}  // namespace
}  // namespace kelvor
