// The MF text mirrors of the decoder library stand-in (libKelvorDec.so, linked
// in): the fiscal-memory reading of an MF image of the printer history, the
// conversion each entry point makes and the images it refuses, what a failed
// call leaves behind, the faults and the call log.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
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
using Lines = std::vector<std::string>;

const std::string kSerial = "KV0510000000000510A1";
// Names the same file as WriteImage's default path, in the backslash form the entry points take.
// NothingIsLeftWhereNoMirrorCanBeMade also compares this pointer itself, so the good image must be
// passed there as this constant and not as an equal literal.
constexpr const char* kMfImage = ".\\Arquivos de Trabalho\\mf.bin";
constexpr const char* kOutput = ".\\Arquivos TXT Espelho\\EMF0510A1_20261221_160509.TXT";
const std::string kMirror = "Arquivos TXT Espelho/EMF0510A1_20261221_160509.TXT";

using Conversion = std::function<int32_t(const char* output, const char* mfImage)>;

// Binds the code, so that the three-argument generic conversion gets the two-argument shape of the
// model conversions and can stand in the same tables.
Conversion Generic(int32_t code) {
  return [code](const char* output, const char* mfImage) {
    return Kelvor_LeituraConversaoMemoriaFiscal(output, mfImage, code);
  };
}

// The lines of a mirror, each of which must end in CR LF and hold printable ASCII only.
Lines MirrorLines(const std::string& path) {
  auto bytes = ReadBytes(path);
  std::string text(bytes.begin(), bytes.end());
  Lines lines;
  // Each round takes the text up to the next CR LF and steps over those two bytes, so an empty
  // file gives no lines and the last CR LF adds no empty one. An unterminated tail is reported and
  // dropped, and the lines before it are still returned.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << path << ": a line without CR LF";
      break;
    }
    std::string line = text.substr(at, end - at);
    // A byte above 0x7F fails either way: where char is signed it is negative and below 0x20,
    // where unsigned it is above 0x7E.
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << int(c) << " in: " << line;
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

// Replaces the image at the path; by default that is the file kMfImage names, so a test can change
// what the next conversion reads without changing its arguments.
void WriteImage(const history::History& printer, const std::string& path = "Arquivos de Trabalho/mf.bin") {
  WriteBytes(path, history::EncodeMfImage(printer));
}

class MfMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibraryState();
    log = dir.path() + "/dec.log";
    ::setenv("KELVOR_DEC_LOG", log.c_str(), 1);
    WriteImage(history::MakeHistory(kSerial, "QT510"));
  }
  void TearDown() override {
    ::unsetenv("KELVOR_DEC_LOG");
    ::unsetenv("KELVOR_DEC_FAULTS");
    testing::ResetLibraryState();
  }

  testing::ScratchDir dir;
  std::string log;
};

TEST_F(MfMirrorTest, TheReadingOfASmallHistory) {
  history::History printer;
  printer.serial = kSerial;
  printer.additionalMf = "B";
  printer.model = "QT510";
  printer.sbVersion = "01.02.03";
  printer.sbDate = "20070815";
  printer.sbTime = "143000";
  printer.ecfNumber = 2;
  printer.user = {"11222333000181", "123456789012", "MERCADO S\xC3O JO\xC3O", "RUA UM, 1", "20070820", "090500", 3,
                  12345678, 1};
  printer.reductions = {
      {.crz = 101, .coo = 4005, .cro = 3, .movementDate = "20261101", .issueDate = "20261101", .issueTime = "220105",
       .gross = 15025, .grandTotal = 12360703, .totalizers = {{"01T1800", 15000}, {"Can-T", 25}}},
      {.crz = 102, .coo = 4011, .cro = 3, .movementDate = "20261102", .issueDate = "20261103", .issueTime = "000730",
       .gross = 7, .grandTotal = 12360710, .totalizers = {{"F1", 7}}},
  };
  WriteImage(printer);
  ASSERT_EQ(Kelvor_LeituraConversaoMemoriaFiscal(kOutput, kMfImage, 1), 1);
  EXPECT_EQ(MirrorLines(kMirror), (Lines{
                                       "LEITURA DA MEMORIA FISCAL",
                                       "CONVERSAO: GERAL, CODIGO 1",
                                       "KELVOR ECF-IF QT510",
                                       "FAB: KV0510000000000510A1  MF ADICIONAL: B",
                                       "SB: 01.02.03 15/08/2007 14:30:00  ECF: 002",
                                       std::string(48, '-'),
                                       "USUARIO: 01",
                                       "CNPJ: 11222333000181  IE: 123456789012",
                                       "MERCADO S?O JO?O",
                                       "RUA UM, 1",
                                       "CADASTRO: 20/08/2007 09:05:00  CRO: 003",
                                       "GRANDE TOTAL NO CADASTRO: 123456,78",
                                       std::string(48, '-'),
                                       "REDUCAO Z  CRZ: 0101  COO: 004005  CRO: 003",
                                       "MOVIMENTO: 01/11/2026  EMISSAO: 01/11/2026 22:01:05",
                                       "VENDA BRUTA DIARIA: 150,25",
                                       "GRANDE TOTAL: 123607,03",
                                       "  01T1800: 150,00",
                                       "  Can-T: 0,25",
                                       std::string(48, '-'),
                                       "REDUCAO Z  CRZ: 0102  COO: 004011  CRO: 003",
                                       "MOVIMENTO: 02/11/2026  EMISSAO: 03/11/2026 00:07:30",
                                       "VENDA BRUTA DIARIA: 0,07",
                                       "GRANDE TOTAL: 123607,10",
                                       "  F1: 0,07",
                                       std::string(48, '-'),
                                       "TOTAL DE REDUCOES Z: 2  PERIODO: 01/11/2026 A 02/11/2026",
                                   }));

  printer.additionalMf.clear();
  printer.reductions.clear();
  WriteImage(printer);
  ASSERT_EQ(Kelvor_LeituraConversaoMemoriaFiscal(kOutput, kMfImage, 1), 1);
  Lines lines = MirrorLines(kMirror);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[3], "FAB: KV0510000000000510A1  MF ADICIONAL: NENHUMA");
  EXPECT_EQ(lines.back(), "TOTAL DE REDUCOES Z: 0  PERIODO: -");
}

TEST_F(MfMirrorTest, EveryReductionOfTheImageAndOnlyTheWholeOnesOfACutShortOne) {
  const history::History printer = history::MakeHistory(kSerial, "QT510");
  auto countReductions = [](const Lines& lines) {
    size_t count = 0;
    // rfind with position 0 can match at the start of the line only, so this is a test for the
    // prefix; the comparison adds 1 or 0 to the count.
    for (const std::string& line : lines) count += line.rfind("REDUCAO Z  CRZ: ", 0) == 0;
    return count;
  };
  ASSERT_EQ(Kelvor_LeituraConversaoMemoriaFiscal(kOutput, kMfImage, 1), 1);
  Lines lines = MirrorLines(kMirror);
  EXPECT_EQ(countReductions(lines), 30u);
  EXPECT_EQ(lines.back(), "TOTAL DE REDUCOES Z: 30  PERIODO: 01/11/2026 A 30/11/2026");

  // Cut within the eleventh reduction.
  history::History ten = printer;
  // The length of an image of the first ten reductions tells where the eleventh begins in the full
  // one, so nine bytes more end inside it. This holds as long as the encoder writes the reductions
  // last and in order.
  ten.reductions.resize(10);
  auto image = history::EncodeMfImage(printer);
  image.resize(history::EncodeMfImage(ten).size() + 9);
  WriteBytes("Arquivos de Trabalho/mf.bin", image);
  // A cut image is still answered with 1. The partial reduction is left out, and the closing line
  // must count and date the ten whole ones, not the thirty that were encoded.
  ASSERT_EQ(Kelvor_LeituraConversaoMemoriaFiscal(kOutput, kMfImage, 1), 1);
  lines = MirrorLines(kMirror);
  EXPECT_EQ(countReductions(lines), 10u);
  EXPECT_EQ(lines.back(), "TOTAL DE REDUCOES Z: 10  PERIODO: 01/11/2026 A 10/11/2026");
}

TEST_F(MfMirrorTest, EachConversionNamesItselfAndTakesItsOwnModels) {
  struct Row {
    const char* model;   // of the image
    const char* entry;
    // Kept as text because the log holds it as text. An empty one also marks the row as a model's
    // own conversion, which the checks below go by.
    const char* code;    // the generic conversion's third argument; "" for the others
    const char* named;   // the mirror's conversion line
    Conversion convert;
  } rows[] = {
      {"QT510", "Kelvor_LeituraConversaoMemoriaFiscal", "1", "GERAL, CODIGO 1", Generic(1)},
      {"QT3300E", "Kelvor_LeituraConversaoMemoriaFiscal", "2", "GERAL, CODIGO 2", Generic(2)},
      {"QT510", "Kelvor_LeituraConversaoMemoriaFiscal", "9", "GERAL, CODIGO 9", Generic(9)},
      {"QT910 A", "Kelvor_LeituraConversaoMemoriaFiscal", "10", "GERAL, CODIGO 10", Generic(10)},
      {"ORLA 3", "Kelvor_LeituraConversaoMemoriaFiscal", "15", "GERAL, CODIGO 15", Generic(15)},
      {"QT3000", "Kelvor_LeituraConversaoMemoriaFiscal_QT3000", "", "QT3000",
       Kelvor_LeituraConversaoMemoriaFiscal_QT3000},
      {"QT270", "Kelvor_LeituraConversaoMemoriaFiscal_QT270", "", "QT270", Kelvor_LeituraConversaoMemoriaFiscal_QT270},
      {"QT240", "Kelvor_LeituraConversaoMemoriaFiscal_QT240R", "", "QT240R",
       Kelvor_LeituraConversaoMemoriaFiscal_QT240R},
      {"QT240E", "Kelvor_LeituraConversaoMemoriaFiscal_QT240R", "", "QT240R",
       Kelvor_LeituraConversaoMemoriaFiscal_QT240R},
      {"QT380", "Kelvor_LeituraConversaoMemoriaFiscal_QT380", "", "QT380", Kelvor_LeituraConversaoMemoriaFiscal_QT380},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.entry) + " " + row.model);
    // The old log and mirror go first: the log must then hold this one call and nothing else, and
    // a mirror left by the row before can't pass for this one's.
    fs::remove(log);
    fs::remove(kMirror);
    WriteImage(history::MakeHistory(kSerial, row.model));
    ASSERT_EQ(row.convert(kOutput, kMfImage), 1);
    Lines lines = MirrorLines(kMirror);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[1], std::string("CONVERSAO: ") + row.named);
    EXPECT_EQ(lines[2], std::string("KELVOR ECF-IF ") + row.model);
    Lines call = {row.entry, kOutput, kMfImage};
    // Just the generic conversion logs a fourth field, its code; the others log their name and the
    // two paths as they were given.
    if (*row.code) call.push_back(row.code);
    EXPECT_EQ(LogLines(log), std::vector<Lines>{call});
  }

  // A model's conversion refuses the images of the other models; the generic
  // one goes by its code alone.
  for (const Row& image : rows) {
    WriteImage(history::MakeHistory(kSerial, image.model));
    for (const Row& row : rows) {
      // Skips the generic rows, and pairs with the same entry point, since QT240 and QT240E are
      // both taken by the QT240R conversion. That leaves 43 refusals: 25 for the five images of
      // the generic rows, 4 each for QT3000, QT270 and QT380, and 3 each for QT240 and QT240E.
      if (*row.code || row.entry == std::string(image.entry)) continue;
      SCOPED_TRACE(std::string(row.entry) + " given a " + image.model);
      fs::remove(kMirror);
      EXPECT_EQ(row.convert(kOutput, kMfImage), 0);
      EXPECT_FALSE(Exists(kMirror));
    }
  }
}

TEST_F(MfMirrorTest, TheGenericConversionRefusesTheOtherCodes) {
  // The image is the good one from SetUp, so the code alone can cause the refusal. The values
  // include the neighbours of the accepted 1, 2, 9, 10 and 15, such as 0, 3, 8 and 16, and a
  // negative one.
  for (int32_t code : {0, 3, 4, 5, 6, 7, 8, 16, -1, 255}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Kelvor_LeituraConversaoMemoriaFiscal(kOutput, kMfImage, code), 0);
    EXPECT_FALSE(Exists(kMirror));
  }
}

TEST_F(MfMirrorTest, NothingIsLeftWhereNoMirrorCanBeMade) {
  auto damaged = history::EncodeMfImage(history::MakeHistory(kSerial, "QT3000"));
  // Flipping all eight bits changes the byte whatever it held, so the damage doesn't depend on the
  // image's contents.
  damaged[12] ^= 0xFF;  // within the identity
  WriteBytes("Arquivos de Trabalho/damaged.bin", damaged);
  WriteBytes("Arquivos de Trabalho/garbage.bin", testing::Bytes("no fiscal memory here\r\n"));
  WriteImage(history::MakeHistory(kSerial, "QT3000"), "Arquivos de Trabalho/qt3000.bin");
  struct Row {
    const char* name;
    const char* output;
    const char* mfImage;
  } rows[] = {
      {"no output", nullptr, kMfImage},
      {"an empty output", "", kMfImage},
      {"no image", kOutput, nullptr},
      {"an empty image", kOutput, ""},
      {"a missing image", kOutput, ".\\Arquivos de Trabalho\\none.bin"},
      {"a garbage image", kOutput, ".\\Arquivos de Trabalho\\garbage.bin"},
      {"a damaged image", kOutput, ".\\Arquivos de Trabalho\\damaged.bin"},
      {"a missing output folder", ".\\Pasta Nenhuma\\EMF.TXT", kMfImage},
  };
  struct Entry {
    const char* name;
    const char* image;  // for the rows that name the good image
    Conversion convert;
  } entries[] = {
      {"generic", kMfImage, Generic(1)},
      {"QT3000", ".\\Arquivos de Trabalho\\qt3000.bin", Kelvor_LeituraConversaoMemoriaFiscal_QT3000},
  };
  for (const Entry& entry : entries) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(entry.name) + ": " + row.name);
      // Compares pointers, not texts. A row with the good image gets the one this entry accepts;
      // otherwise the QT3000 conversion would refuse the QT510 image for its model, and the output
      // rows would prove nothing about the output.
      const char* image = row.mfImage == kMfImage ? entry.image : row.mfImage;
      EXPECT_EQ(entry.convert(row.output, image), 0);
      EXPECT_FALSE(Exists(kMirror));
      // The conversion must not create the missing output folder in order to write there.
      EXPECT_FALSE(Exists("Pasta Nenhuma"));
    }
  }
}

TEST_F(MfMirrorTest, AMirrorThatCannotBeWrittenWholeIsRemoved) {
  // Files may not grow past 64 bytes for the call: the mirror's write fails halfway.
  ::unsetenv("KELVOR_DEC_LOG");
  // The limit holds for every file the process writes, the call log included, which is why logging
  // is off here.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
  // error the library can answer.
  auto* handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Lowers just the soft limit. The hard one stays, so the old value can be put back without
  // privileges. With code 1 and a QT510 image the first two lines take 55 bytes with their CR LFs,
  // so 64 falls within the third.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The answer is kept and checked after the limit and the handler are back, so that the test's
  // own output isn't cut by them.
  int32_t answer = Kelvor_LeituraConversaoMemoriaFiscal(kOutput, kMfImage, 1);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(Exists(kMirror));
}

TEST_F(MfMirrorTest, FaultsAnswerInsteadOfWritingAndTheCallIsLogged) {
  struct Row {
    const char* entry;
    const char* model;
    Conversion convert;
  } rows[] = {
      {"Kelvor_LeituraConversaoMemoriaFiscal", "QT510", Generic(1)},
      {"Kelvor_LeituraConversaoMemoriaFiscal_QT3000", "QT3000", Kelvor_LeituraConversaoMemoriaFiscal_QT3000},
      {"Kelvor_LeituraConversaoMemoriaFiscal_QT270", "QT270", Kelvor_LeituraConversaoMemoriaFiscal_QT270},
      {"Kelvor_LeituraConversaoMemoriaFiscal_QT240R", "QT240", Kelvor_LeituraConversaoMemoriaFiscal_QT240R},
      {"Kelvor_LeituraConversaoMemoriaFiscal_QT380", "QT380", Kelvor_LeituraConversaoMemoriaFiscal_QT380},
  };
  for (const Row& row : rows) {
    WriteImage(history::MakeHistory(kSerial, row.model));
    // What may follow the entry's name in the fault list: nothing or :fail answers 0, :silent
    // answers 1 although no mirror is written, and a number is answered as it stands.
    struct Mode {
      const char* suffix;
      int32_t answer;
    } modes[] = {{"", 0}, {":fail", 0}, {":silent", 1}, {":7", 7}};
    for (const Mode& mode : modes) {
      SCOPED_TRACE(row.entry + std::string(mode.suffix));
      fs::remove(kMirror);
      ::setenv("KELVOR_DEC_FAULTS", ("Kelvor_Trumo_Setup:9," + std::string(row.entry) + mode.suffix).c_str(), 1);
      // The log grows through all modes and rows, so the count before the call is taken and one
      // more is expected. A faulted call is thus logged like any other. The list also starts with
      // a fault for another function, which has to be passed over.
      size_t logged = testing::LogLinesOf(log, row.entry).size();
      EXPECT_EQ(row.convert(kOutput, kMfImage), mode.answer);
      EXPECT_FALSE(Exists(kMirror));
      EXPECT_EQ(testing::LogLinesOf(log, row.entry).size(), logged + 1);
    }
    // The other conversions' names, some of which begin with this one's, fault only them.
    std::string others;
    // The generic name is the beginning of the four model names, so a match by prefix would fault
    // the wrong call. Here a fault is set for each entry but this one, and this one must still
    // write its mirror.
    for (const Row& other : rows)
      if (&other != &row) others += std::string(others.empty() ? "" : ",") + other.entry;
    ::setenv("KELVOR_DEC_FAULTS", others.c_str(), 1);
    EXPECT_EQ(row.convert(kOutput, kMfImage), 1) << row.entry;
    EXPECT_TRUE(Exists(kMirror)) << row.entry;
  }
}

TEST_F(MfMirrorTest, PathsAreLibraryTextsConvertedAtTheFileSystem) {
  // The folder is made under its UTF-8 name, while the call below names it with the single byte E1
  // for á. The image is found only if the library converts its path on the way to the file system;
  // the output's ED for í is tested the same way.
  WriteImage(history::MakeHistory(kSerial, "QT380"), "Arquivos Binários/mf.bin");
  ASSERT_EQ(Kelvor_LeituraConversaoMemoriaFiscal_QT380(".\\Arquivos TXT Espelho\\EMF L\xEDquido.TXT",
                                                       ".\\Arquivos Bin\xE1rios\\mf.bin"),
            1);
  Lines lines = MirrorLines("Arquivos TXT Espelho/EMF Líquido.TXT");
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[2], "KELVOR ECF-IF QT380");
  // Made for its log line alone: null paths are logged as empty fields, followed by the code.
  Kelvor_LeituraConversaoMemoriaFiscal(nullptr, nullptr, 12);
  // The log keeps the paths as the caller passed them, with backslashes and single-byte letters,
  // not in the converted form.
  EXPECT_EQ(LogLines(log), (std::vector<Lines>{
                               {"Kelvor_LeituraConversaoMemoriaFiscal_QT380",
                                ".\\Arquivos TXT Espelho\\EMF L\xEDquido.TXT", ".\\Arquivos Bin\xE1rios\\mf.bin"},
                               {"Kelvor_LeituraConversaoMemoriaFiscal", "", "", "12"},
                           }));
}

}  // namespace
}  // namespace kelvor
