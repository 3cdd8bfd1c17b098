// The decoding calls of the decoder library stand-in (libKelvorDec.so, linked
// in): MF images of the printer history into type-E files, the interval of the
// latest decoding, the unpacking of a packed Z reduction, their faults and
// their call log.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "kelvor_dec_standin.h"
#include "kelvor_outside.h"
#include "printer_history.h"
#include "support/db_decoder_files.h"
#include "support/library_state.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::LogLines;
using testing::ReadBytes;
using testing::WriteBytes;

using IntervalRecord = std::array<char, 20>;
using namespace std::string_literals;

const std::string kSerial = "KV0510000000000510A1";
// The calls take paths with backslashes, while the tests reach the same files with forward
// slashes: this one is written by SetUp as "Arquivos de Trabalho/mf.bin".
constexpr const char* kMfImage = ".\\Arquivos de Trabalho\\mf.bin";
constexpr const char* kWork = ".\\Arquivos de Trabalho\\";
constexpr const char* kAtoCotepe = ".\\Arquivos de Trabalho\\AtoCotepe.txt";
constexpr const char* kZTree = ".\\Arquivos de Trabalho\\qt510\\ReducaoZ\\";

std::string TextOf(const std::string& path) {
  auto bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The lines of an E-file, each of which must end in CR LF; none when it is missing.
std::vector<std::string> EFileLines(const std::string& path) {
  std::string text = TextOf(path);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    // ASSERT macros need a function returning void, so the failure is recorded and the lines read
    // so far are returned.
    if (end == std::string::npos) {
      ADD_FAILURE() << path << ": a line without CR LF";
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The record has 20 bytes: the kind at 0, the first limit from 2 and the last from 11, at most
// eight characters each. copy adds no terminator, but the zeroed array supplies it. An empty limit
// stays all zero.
IntervalRecord Interval(char kind, const std::string& first, const std::string& last) {
  IntervalRecord record = {};
  record[0] = kind;
  first.copy(record.data() + 2, 8);
  last.copy(record.data() + 11, 8);
  return record;
}

// Covers E1 to E21, so that a check after a decoding cannot be met by the file of an earlier one.
void RemoveEFiles() {
  for (int type = 1; type <= 21; ++type) fs::remove("Arquivos de Trabalho/E" + std::to_string(type) + ".txt");
}

// A packed Z reduction as an RZ file keeps it: the payload, then an EAD record.
std::vector<uint8_t> RzFile(const history::History& printer, const history::ZReduction& z) {
  std::vector<uint8_t> bytes = history::EncodeZPayload(printer, z);
  // The record is 261 bytes long: "EAD", 256 filler digits and CR LF. It follows the payload
  // directly, and the unpacking has to cope with it.
  std::string ead = "EAD" + std::string(256, '7') + "\r\n";
  bytes.insert(bytes.end(), ead.begin(), ead.end());
  return bytes;
}

class DecoderLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibraryState();
    log = dir.path() + "/dec.log";
    ::setenv("KELVOR_DEC_LOG", log.c_str(), 1);
    WriteBytes("Arquivos de Trabalho/mf.bin", history::EncodeMfImage(printer));
  }
  void TearDown() override {
    ::unsetenv("KELVOR_DEC_LOG");
    ::unsetenv("KELVOR_DEC_FAULTS");
    testing::ResetLibraryState();
  }

  int32_t Decode(const IntervalRecord& interval, const char* image = kMfImage) {
    // A new, cleared result area for each call, because the decoding refuses one that holds
    // anything else.
    char result[20] = {};
    return Kelvor_QT510_MontaAtoCotep(image, kWork, "MF", 0, interval.data(), result, 1);
  }
  // The COO interval of the reductions `firstCrz` to `lastCrz` of the history.
  std::pair<std::string, std::string> CooInterval(int firstCrz, int lastCrz) {
    // Index 0 is CRZ 101. An interval begins one document after the reduction before it: CRZ 110
    // starts at the COO of index 8, which is CRZ 109, plus 1. CRZ 101 has no predecessor, and its
    // index would be -1, so it starts at COO 1.
    int first = firstCrz == 101 ? 1 : printer.reductions[firstCrz - 102].coo + 1;
    return {std::to_string(first), std::to_string(printer.reductions[lastCrz - 101].coo)};
  }

  testing::ScratchDir dir;
  std::string log;
  history::History printer = history::MakeHistory(kSerial, "QT510");
};

TEST_F(DecoderLibraryTest, TheMfDecodingWritesEFilesThatAssembleIntoOneFile) {
  WriteBytes("Arquivos Binários/mf.bin", history::EncodeMfImage(printer));
  ASSERT_EQ(Decode({}, ".\\Arquivos Bin\xE1rios\\mf.bin"), 1);
  const history::Records records = history::MfRecords(printer, {});
  std::vector<int> types;
  for (const auto& [type, lines] : records) {
    types.push_back(type);
    EXPECT_EQ(EFileLines("Arquivos de Trabalho/E" + std::to_string(type) + ".txt"), lines) << type;
  }
  EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(EFileLines("Arquivos de Trabalho/E12.txt").size(), 30u);

  ASSERT_EQ(Kelvor_MFD_MontaArquivoGeral(".\\Arquivos de Trabalho", "MF Ger\xE1l.TXT"), 1);
  EXPECT_EQ(TextOf("Arquivos de Trabalho/MF Gerál.TXT"), history::TextOf(history::InFileOrder(records)));
  EXPECT_EQ(Kelvor_MFD_MontaArquivoGeral(".\\Arquivos MF", "MF.TXT"), 0) << "no E-file there";
  EXPECT_EQ(Kelvor_MFD_MontaArquivoGeral(".\\Arquivos de Trabalho", "no\\such\\MF.TXT"), 0);

  // The plain family: every reduction, and the records assembled into the
  // file the library names.
  using Plain = decltype(&MontaRegistros_QT3000);
  for (Plain plain : {MontaRegistros_QT3000, MontaRegistros_QT270, MontaRegistros_QT240R, MontaRegistros_QT380}) {
    RemoveEFiles();
    fs::remove("Arquivos de Trabalho/AtoCotepe.txt");
    ASSERT_EQ(plain(kMfImage, kAtoCotepe, kWork, 0, 0), 0);
    EXPECT_EQ(TextOf("Arquivos de Trabalho/AtoCotepe.txt"), history::TextOf(history::InFileOrder(records)));
    EXPECT_EQ(EFileLines("Arquivos de Trabalho/E13.txt"), records.at(13));
    EXPECT_EQ(plain(kMfImage, kAtoCotepe, kWork, 0, 1), 1);
    EXPECT_EQ(plain(".\\Arquivos de Trabalho\\none.bin", kAtoCotepe, kWork, 0, 0), 1);
  }
}

TEST_F(DecoderLibraryTest, TheIntervalRecordSelectsTheReductionsAndTheLimitsFollowIt) {
  struct Row {
    const char* name;
    IntervalRecord interval;
    int firstCrz, lastCrz;  // 0: none selected
  } rows[] = {
      {"CRZ 110 to 115", Interval('C', "110", "115"), 110, 115},
      {"dates DDMMYY to DDMMYYYY, lower-case kind", Interval('d', "051126", "07112026"), 105, 107},
      {"CRZ from the first", Interval('C', "", "102"), 101, 102},
      {"no kind: all", Interval('\0', "110", "115"), 101, 130},
      {"CRZ beyond the memory", Interval('C', "200", "300"), 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RemoveEFiles();
    ASSERT_EQ(Decode(row.interval), 1);
    std::vector<int> crzs, expected;
    std::vector<std::string> e12 = EFileLines("Arquivos de Trabalho/E12.txt");
    for (const std::string& line : e12) crzs.push_back(std::stoi(line.substr(46, 6)));
    for (int crz = row.firstCrz; row.firstCrz && crz <= row.lastCrz; ++crz) expected.push_back(crz);
    if (row.firstCrz) {
      EXPECT_EQ(crzs, expected);
    } else {
      EXPECT_EQ(e12, std::vector<std::string>{history::EmptyRecord(printer, 12)}) << "no reduction: the empty record";
    }

    char limits[20];
    std::memset(limits, 'x', sizeof limits);
    ASSERT_EQ(Kelvor_GetLimMfd(limits, 1), 1);
    // Nothing selected: 1 to 0, an interval that holds no document.
    auto [first, last] = row.firstCrz ? CooInterval(row.firstCrz, row.lastCrz) : std::pair{"1"s, "0"s};
    EXPECT_EQ(limits[0], '1');
    EXPECT_EQ(limits[1], '\0');
    EXPECT_EQ(std::string(limits + 2), first);
    EXPECT_EQ(std::string(limits + 11), last);
    EXPECT_EQ(std::string(limits + 2 + first.size(), limits + 11), std::string(9 - first.size(), '\0'));
    EXPECT_EQ(std::string(limits + 11 + last.size(), limits + 20), std::string(9 - last.size(), '\0'));
  }

  // A decoding that fails leaves the limits of the latest one that did not.
  ASSERT_EQ(Decode(Interval('C', "110", "115")), 1);
  EXPECT_EQ(Decode({}, ".\\Arquivos de Trabalho\\none.bin"), 0);
  char limits[20] = {};
  ASSERT_EQ(Kelvor_GetLimMfd(limits, 1), 1);
  EXPECT_EQ(std::string(limits + 2), CooInterval(110, 115).first);
}

TEST_F(DecoderLibraryTest, WithoutADecodingTheLimitsComeFromTheWorkFoldersImage) {
  char limits[20];
  std::memset(limits, 'x', sizeof limits);
  // SetUp has reset the library and nothing is decoded here, so the limits must span the whole
  // image: from COO 1 to the COO of the last reduction, CRZ 130.
  ASSERT_EQ(Kelvor_GetLimMfd(limits, 1), 1);
  EXPECT_EQ(limits[0], '1');
  EXPECT_EQ(std::string(limits + 2), "1");
  EXPECT_EQ(std::string(limits + 11), CooInterval(101, 130).second);

  fs::remove("Arquivos de Trabalho/mf.bin");
  std::memset(limits, 'x', sizeof limits);
  EXPECT_EQ(Kelvor_GetLimMfd(limits, 1), 0);
  // The length is given explicitly because the area holds zeros. All 20 bytes must be cleared on
  // this failure, with no "x" left.
  EXPECT_EQ(std::string(limits, sizeof limits), std::string(20, '\0'));
}

TEST_F(DecoderLibraryTest, TheMfDecodingRefusesWhatItWasNotMeantFor) {
  auto damaged = history::EncodeMfImage(printer);
  // Turning over every bit of the first byte is enough for the image to be refused.
  damaged[0] ^= 0xFF;
  WriteBytes("Arquivos de Trabalho/damaged.bin", damaged);
  const IntervalRecord all = {};
  char dirty[20] = {};
  // One byte that is not zero, in the middle of the area, already makes it unclean.
  dirty[7] = 1;
  char clean[20] = {};
  struct Row {
    const char* name;
    std::function<int32_t()> call;
  } rows[] = {
      {"another kind", [&] { return Kelvor_QT510_MontaAtoCotep(kMfImage, kWork, "MFD", 0, all.data(), clean, 1); }},
      {"zero is not 0", [&] { return Kelvor_QT510_MontaAtoCotep(kMfImage, kWork, "MF", 1, all.data(), clean, 1); }},
      {"a result area not cleared",
       [&] { return Kelvor_QT510_MontaAtoCotep(kMfImage, kWork, "MF", 0, all.data(), dirty, 1); }},
      {"no image",
       [&] { return Kelvor_QT510_MontaAtoCotep(".\\none.bin", kWork, "MF", 0, all.data(), clean, 1); }},
      {"a damaged image", [&] {
         const char* image = ".\\Arquivos de Trabalho\\damaged.bin";
         return Kelvor_QT510_MontaAtoCotep(image, kWork, "MF", 0, all.data(), clean, 1);
       }},
      {"a work folder that is not there",
       [&] { return Kelvor_QT510_MontaAtoCotep(kMfImage, ".\\none\\", "MF", 0, all.data(), clean, 1); }},
  };
  // Each call differs from a valid one in a single point. None of them may succeed, so an E1.txt
  // cannot be a leftover of an earlier row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), 0);
    EXPECT_FALSE(Exists("Arquivos de Trabalho/E1.txt"));
  }
  char limits[20];
  ASSERT_EQ(Kelvor_GetLimMfd(limits, 1), 1) << "from the work folder's image: no decoding counted";
  EXPECT_EQ(std::string(limits + 11), CooInterval(101, 130).second);
}

TEST_F(DecoderLibraryTest, TheUnpackingWritesTheTwoFilesOfTheReduction) {
  const history::ZReduction& z = printer.reductions[16];
  WriteBytes("Arquivos Binários/z.RZ", RzFile(printer, z));
  // The target folder is made beforehand for the two files to go into.
  fs::create_directories("Arquivos de Trabalho/qt510/ReducaoZ");
  ASSERT_EQ(Kelvor_MFD_DescompactarPFD(".\\Arquivos Bin\xE1rios\\z.RZ", kZTree), 1);
  std::vector<uint8_t> mfd1, mfd2;
  auto payload = history::EncodeZPayload(printer, z);
  // The expected contents come from the payload alone, without the EAD record that the file has.
  // Equal results show that the record does not reach the unpacked files.
  ASSERT_TRUE(history::UnpackZPayload(payload.data(), payload.size(), &mfd1, &mfd2));
  EXPECT_EQ(ReadBytes("Arquivos de Trabalho/qt510/ReducaoZ/mfd1.bin"), mfd1);
  EXPECT_EQ(ReadBytes("Arquivos de Trabalho/qt510/ReducaoZ/mfd2.bin"), mfd2);

  // An empty folder is needed for the last check, that a refused unpacking leaves no file at all.
  fs::remove_all("Arquivos de Trabalho/qt510/ReducaoZ");
  fs::create_directories("Arquivos de Trabalho/qt510/ReducaoZ");
  EXPECT_EQ(Kelvor_MFD_DescompactarPFD(kMfImage, kZTree), 0) << "an MF image is no packed reduction";
  EXPECT_EQ(Kelvor_MFD_DescompactarPFD(".\\none.RZ", kZTree), 0);
  EXPECT_TRUE(fs::is_empty("Arquivos de Trabalho/qt510/ReducaoZ"));
}

TEST_F(DecoderLibraryTest, EveryFaultModeReachesTheCallerAndNothingIsWritten) {
  WriteBytes("z.RZ", RzFile(printer, printer.reductions[3]));
  char limits[20];
  // success and failure are set for each row because MontaRegistros_* swap them: 0 is success
  // there and 1 failure. wrote looks for the effect of the call, a file or, for the limits, a
  // changed buffer.
  struct Row {
    const char* entry;
    std::function<void()> arrange;
    std::function<int32_t()> call;
    std::function<bool()> wrote;
    int32_t success, failure;
  } rows[] = {
      {"Kelvor_QT510_MontaAtoCotep", [] {}, [this] { return Decode({}); },
       [] { return Exists("Arquivos de Trabalho/E1.txt"); }, 1, 0},
      {"MontaRegistros_QT3000", [] {}, [] { return MontaRegistros_QT3000(kMfImage, kAtoCotepe, kWork, 0, 0); },
       [] { return Exists("Arquivos de Trabalho/AtoCotepe.txt"); }, 0, 1},
      {"MontaRegistros_QT270", [] {}, [] { return MontaRegistros_QT270(kMfImage, kAtoCotepe, kWork, 0, 0); },
       [] { return Exists("Arquivos de Trabalho/AtoCotepe.txt"); }, 0, 1},
      {"MontaRegistros_QT240R", [] {}, [] { return MontaRegistros_QT240R(kMfImage, kAtoCotepe, kWork, 0, 0); },
       [] { return Exists("Arquivos de Trabalho/AtoCotepe.txt"); }, 0, 1},
      {"MontaRegistros_QT380", [] {}, [] { return MontaRegistros_QT380(kMfImage, kAtoCotepe, kWork, 0, 0); },
       [] { return Exists("Arquivos de Trabalho/AtoCotepe.txt"); }, 0, 1},
      {"Kelvor_MFD_MontaArquivoGeral", [] { WriteBytes("Arquivos de Trabalho/E1.txt", testing::Bytes("E01\r\n")); },
       [] { return Kelvor_MFD_MontaArquivoGeral(".\\Arquivos de Trabalho", "All.txt"); },
       [] { return Exists("Arquivos de Trabalho/All.txt"); }, 1, 0},
      {"Kelvor_GetLimMfd", [&] { std::memset(limits, 'x', sizeof limits); },
       [&] { return Kelvor_GetLimMfd(limits, 1); }, [&] { return limits[0] != 'x'; }, 1, 0},
      {"Kelvor_MFD_DescompactarPFD", [] {}, [] { return Kelvor_MFD_DescompactarPFD(".\\z.RZ", kWork); },
       [] { return Exists("Arquivos de Trabalho/mfd1.bin"); }, 1, 0},
  };
  for (const Row& row : rows) {
    for (std::string mode : {"", ":fail", ":silent", ":7", ":-3"}) {
      SCOPED_TRACE(row.entry + mode);
      RemoveEFiles();
      for (const char* file : {"AtoCotepe.txt", "All.txt", "mfd1.bin"})
        fs::remove(std::string("Arquivos de Trabalho/") + file);
      // Comes after the removals, because the row of Kelvor_MFD_MontaArquivoGeral creates the
      // E1.txt it needs as input, which RemoveEFiles would delete.
      row.arrange();
      // Another entry point first: the list is read whole.
      ::setenv("KELVOR_DEC_FAULTS", ("Kelvor_Trumo_Setup:9," + std::string(row.entry) + mode).c_str(), 1);
      size_t logged = testing::LogLinesOf(log, row.entry).size();
      // For MontaRegistros_QT270 the modes "", ":fail", ":silent", ":7" and ":-3" give 1, 1, 0, 7
      // and -3. The last shows that the sign is kept.
      int32_t expected = mode == ":silent" ? row.success : mode == ":7" ? 7 : mode == ":-3" ? -3 : row.failure;
      EXPECT_EQ(row.call(), expected);
      // For the limits this means the buffer still begins with "x": a faulted call does not even
      // clear it, unlike the failure for want of an image.
      EXPECT_FALSE(row.wrote());
      EXPECT_EQ(testing::LogLinesOf(log, row.entry).size(), logged + 1) << "logged also when it fails";
    }
    SCOPED_TRACE(row.entry);
    ::setenv("KELVOR_DEC_FAULTS", "Kelvor_QT510_MontaAtoCotepX,MontaRegistros", 1);
    // The fault list now holds only a lengthened and a shortened name, and neither may match. The
    // output was removed before the last faulted call, so what is found below was written by this
    // one.
    row.arrange();
    EXPECT_EQ(row.call(), row.success) << "only the entry point named is faulted";
    EXPECT_TRUE(row.wrote());
  }
}

TEST_F(DecoderLibraryTest, EachCallLeavesOneLineOfItsArguments) {
  WriteBytes("Arquivos Binários/mf.bin", history::EncodeMfImage(printer));
  IntervalRecord interval = Interval('C', "110", "115");
  char result[20] = {};
  // A space in the last byte is enough to have the area logged as "dirty". The decoding is
  // refused, but its line is written all the same.
  result[19] = ' ';
  Kelvor_QT510_MontaAtoCotep(".\\Arquivos Bin\xE1rios\\mf.bin", kWork, "MF", 0, interval.data(), result, 9);
  // The unusual last arguments, 9, -1 and 15 in these calls, show that the log repeats the values
  // it was given.
  MontaRegistros_QT380(kMfImage, kAtoCotepe, kWork, 0, -1);
  Kelvor_MFD_MontaArquivoGeral(".\\Arquivos de Trabalho", "MF.TXT");
  char limits[20] = {};
  Kelvor_GetLimMfd(limits, 15);
  // There is no z.RZ in this test, so this is another failing call that must leave its line.
  Kelvor_MFD_DescompactarPFD(".\\z.RZ", kZTree);
  Kelvor_MFD_FinalizaThread();
  using Line = std::vector<std::string>;
  // Compares the whole log, so the order of the calls counts and an extra line fails. The interval
  // appears as the hex of its 20 bytes: 43 is "C", 313130 from byte 2 is "110" and 313135 from
  // byte 11 is "115".
  EXPECT_EQ(LogLines(log),
            (std::vector<Line>{
                {"Kelvor_QT510_MontaAtoCotep", ".\\Arquivos Bin\xE1rios\\mf.bin", kWork, "MF", "0",
                 "4300313130000000000000313135000000000000", "dirty", "9"},
                {"MontaRegistros_QT380", kMfImage, kAtoCotepe, kWork, "0", "-1"},
                {"Kelvor_MFD_MontaArquivoGeral", ".\\Arquivos de Trabalho", "MF.TXT"},
                {"Kelvor_GetLimMfd", "cleared", "15"},
                {"Kelvor_MFD_DescompactarPFD", ".\\z.RZ", kZTree},
                {"Kelvor_MFD_FinalizaThread"},
            }));
}

}  // namespace
}  // namespace kelvor
