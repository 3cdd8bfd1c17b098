// The database decoder stand-in, loaded as the library loads it (./KelvorD.so
// from the current folder, the templates beside it): its set-up, the decoding
// of a detail tape and of a Z reduction into type-E records, its databases,
// faults and call log.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "kelvor_outside.h"
#include "printer_history.h"
#include "support/db_decoder_files.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::ReadBytes;
using testing::TestBstr;
using testing::WriteBytes;

// MakeHistory gets this serial for the simulated printer, so the images and the expected records
// both come from one history.
const std::string kSerial = "KV0510000000000510A1";
// 26 characters, so 52 bytes as the two-byte text of a BSTR. The length prefix of 50 used below
// leaves out exactly the last backslash.
constexpr const char* kSetupText = "023.\\Arquivos de Trabalho\\";
const std::string kMfdTree = "Arquivos de Trabalho/qt510/mfd/";
const std::string kZTree = "Arquivos de Trabalho/qt510/ReducaoZ/";

std::string TextOf(const std::string& path) {
  auto bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The lines of a text file split at LF, without the CR before it.
std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = TextOf(path);
  // A final LF adds no empty line, but a blank line in the middle is kept: "a\r\n\r\nb" gives "a",
  // "" and "b". Text after the last LF counts as a line too.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// copy_file throws when the target exists, so the old file goes first; removing one that is not
// there is no error. This lets a tree be laid again over a damaged or already filled one.
void Copy(const std::string& from, const std::string& to) {
  fs::remove(to);
  fs::copy_file(from, to);
}

// The set-up's arguments as the library passes them; a test changes one.
struct SetupArguments {
  // The pointers below aim at these members of the same object. A copy of the struct would still
  // point into the original, so use each instance where it was made.
  int32_t one = 1, zero = 0, spare = 0, hasWindow = 0, otherZero = 0, window = 0;
  // All four point at one variable, because the set-up checks the addresses as well as the values:
  // a zero held in another variable is refused.
  int32_t* zeros[4] = {&zero, &zero, &zero, &zero};
  int32_t* other = &otherZero;
  std::string text = kSetupText;
  // When set, replaces the byte length in front of the BSTR's text. Left empty, the prefix fits
  // the text.
  std::optional<uint32_t> prefix;

  // decltype only takes the type of the declared function, so the test needs no link to it; the
  // function called is the one found by dlsym. The TestBstr lives until the call has returned.
  int32_t Call(decltype(&SetupDecoder) setup) {
    TestBstr bstr(text, prefix);
    return setup(&one, zeros[0], zeros[1], zeros[2], zeros[3], &hasWindow, bstr.variable(), other, &window);
  }
};

class DbDecoderTest : public ::testing::Test {
 protected:
  // The files must be laid before Load, because the path "./KelvorD.so" is looked up in the
  // current folder at the moment of dlopen.
  void SetUp() override {
    log = dir.path() + "/dbdec.log";
    ::setenv("KELVOR_DBDEC_LOG", log.c_str(), 1);
    testing::LayDbDecoder();
    Load();
  }
  void TearDown() override {
    ::unsetenv("KELVOR_DBDEC_LOG");
    ::unsetenv("KELVOR_DBDEC_FAULTS");
    // Null when loading failed or when a test closed the library itself. TearDown runs even after
    // a fatal failure in SetUp, so the check is needed.
    if (module) ::dlclose(module);
  }

  void Load() {
    // RTLD_NOW makes an unresolved symbol fail here instead of at the first call, and RTLD_LOCAL
    // keeps the library's symbols from resolving those of other libraries.
    module = ::dlopen("./KelvorD.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    setup = reinterpret_cast<decltype(&SetupDecoder)>(::dlsym(module, "SetupDecoder"));
    decodeMfd = reinterpret_cast<decltype(&DecodificaMFD)>(::dlsym(module, "DecodificaMFD"));
    decodeRz = reinterpret_cast<decltype(&DecodificaRZ)>(::dlsym(module, "DecodificaRZ"));
    convert = reinterpret_cast<decltype(&ConverteArquivoBanco)>(::dlsym(module, "ConverteArquivoBanco"));
    // All four entries are required, so a build without ConverteArquivoBanco cannot be loaded
    // through this method.
    ASSERT_TRUE(setup && decodeMfd && decodeRz && convert);
  }

  int32_t SetUpDecoder() { return SetupArguments().Call(setup); }

  // The defaults are the one pair of texts that the tests see accepted. The results they fix are 0
  // for records with coupons, 1 for an interval without a coupon, 2 for refused arguments or no
  // set-up, 3 for a database and 4 for an image that is missing or wrong.
  int32_t DecodeMfd(const std::string& folder = ".\\Arquivos de Trabalho\\", const std::string& database = "file.mdb") {
    TestBstr folderText(folder), databaseText(database);
    return decodeMfd(folderText.variable(), databaseText.variable());
  }

  // The detail-tape tree as the library lays it: the two image files and
  // the copies of the templates.
  void LayMfdTree(const history::MfdParts& parts) {
    // Creates the parent folders too. Every file is written anew, so a call between two table rows
    // undoes the damage of the earlier row and empties the databases back to their templates.
    fs::create_directories(kMfdTree + "AtoCotep");
    WriteBytes(kMfdTree + "mfd1.bin", parts.part[0]);
    WriteBytes(kMfdTree + "mfd2.bin", parts.part[1]);
    Copy("Template_MFD.mdb", kMfdTree + "MFD.mdb");
    Copy("Template_Ato_COTEPE_17.mdb", kMfdTree + "AtoCotep/AtoCotep_MFD.mdb");
  }
  // The whole detail tape, its header saying first to last.
  history::MfdParts Tape(int64_t first, int64_t last) {
    // The image holds the whole history whatever interval is asked for; only the header differs.
    // The decoder therefore has to do the selecting itself.
    history::MfdParts parts = history::EncodeMfdImage(printer, 1, 999999);
    // Overwrites eight bytes in place, without the terminator: 42 becomes "00000042". A value of
    // more than eight digits would lose its last ones, since the width is only a minimum.
    auto put = [&](size_t at, int64_t value) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%08lld", static_cast<long long>(value));
      std::copy(digits, digits + 8, parts.part[0].begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(history::kMfdIntervalFirst, first);
    put(history::kMfdIntervalLast, last);
    return parts;
  }
  // The Z-reduction tree as the library lays it, the reduction unpacked by
  // the decoder library from an RZ file.
  void LayZTree(const history::ZReduction& z) {
    // The folder must exist before the unpacking, which puts mfd1.bin and mfd2.bin there. The
    // templates are copied afterwards to complete the tree.
    fs::create_directories(kZTree + "AtoCotep");
    auto payload = history::EncodeZPayload(printer, z);
    payload.insert(payload.end(), {'E', 'A', 'D', '\r', '\n'});
    WriteBytes("z.RZ", payload);
    // A failure here leaves only this helper, not the calling test, which goes on with a tree that
    // lacks its databases.
    ASSERT_EQ(Kelvor_MFD_DescompactarPFD(".\\z.RZ", ".\\Arquivos de Trabalho\\qt510\\ReducaoZ\\"), 1);
    Copy("Template_Z.mdb", kZTree + "Z.mdb");
    Copy("Template_Ato_COTEPE_17.mdb", kZTree + "AtoCotep/AtoCotep_MFD.mdb");
  }

  testing::ScratchDir dir;
  std::string log;
  history::History printer = history::MakeHistory(kSerial, "QT510");
  void* module = nullptr;
  // These point into the loaded module and are dead once it is closed; Load sets them again.
  decltype(&SetupDecoder) setup = nullptr;
  decltype(&DecodificaMFD) decodeMfd = nullptr;
  decltype(&DecodificaRZ) decodeRz = nullptr;
  decltype(&ConverteArquivoBanco) convert = nullptr;
};

TEST_F(DbDecoderTest, TheSetUpTakesOnlyTheLibrarysArguments) {
  // A complete tree, so that the refusal of the decoding further down can only come from the
  // missing set-up.
  LayMfdTree(Tape(0, 0));
  struct Row {
    const char* name;
    std::function<void(SetupArguments&)> change;
  } rows[] = {
      {"one is 2", [](SetupArguments& a) { a.one = 2; }},
      {"zero is 1", [](SetupArguments& a) { a.zero = 1; }},
      {"a zero of another variable", [](SetupArguments& a) { a.zeros[2] = &a.spare; }},
      {"hasWindow is 2", [](SetupArguments& a) { a.hasWindow = 2; }},
      {"the text without its backslash", [](SetupArguments& a) { a.text.pop_back(); }},
      {"the text with another folder", [](SetupArguments& a) { a.text = "023.\\Arquivos de Trabalhx\\"; }},
      {"the text's length prefix wrong", [](SetupArguments& a) { a.prefix = 50; }},
      {"the other zero is 1", [](SetupArguments& a) { a.otherZero = 1; }},
      {"the other zero is the zero", [](SetupArguments& a) { a.other = &a.zero; }},
  };
  // Each row starts from valid arguments and spoils one. A refused set-up must also leave no state
  // behind, which the result 2 of the decoding after the loop shows.
  for (const Row& row : rows) {
    SetupArguments arguments;
    row.change(arguments);
    EXPECT_EQ(arguments.Call(setup), 0) << row.name;
  }
  // A set-up that a fault answered did not set the decoder up either.
  ::setenv("KELVOR_DBDEC_FAULTS", "SetupDecoder:silent", 1);
  EXPECT_EQ(SetUpDecoder(), 1);
  ::unsetenv("KELVOR_DBDEC_FAULTS");
  EXPECT_EQ(DecodeMfd(), 2) << "never set up";
  EXPECT_EQ(decodeRz(), 0);
  EXPECT_FALSE(Exists("Arquivos de Trabalho/Ato.txt"));

  SetupArguments withWindow;
  // With hasWindow at 1 the window may hold a value other than 0.
  withWindow.hasWindow = 1;
  withWindow.window = 0x1234;
  EXPECT_EQ(withWindow.Call(setup), 1);
  EXPECT_EQ(DecodeMfd(), 0);
}

TEST_F(DbDecoderTest, TheMfdDecodingHonoursTheIntervalOfTheHeader) {
  ASSERT_EQ(SetUpDecoder(), 1);
  const history::ZReduction& day3 = printer.reductions[2];
  const history::ZReduction& day5 = printer.reductions[4];
  struct Row {
    const char* name;
    int64_t first, last;
    std::vector<int> coos;  // of the coupons the interval holds
    bool reduction;         // whether it holds day 3's Z reduction
  } rows[] = {
      {"the third day", printer.reductions[1].coo + 1, day3.coo, {}, true},
      {"two coupons of the fifth day", day5.coupons[1].coo, day5.coupons[2].coo,
       {day5.coupons[1].coo, day5.coupons[2].coo}, false},
      {"0 and 0: everything", 0, 0, {}, true},
  };
  for (const history::Coupon& c : day3.coupons) rows[0].coos.push_back(c.coo);
  for (const history::ZReduction& z : printer.reductions)
    for (const history::Coupon& c : z.coupons) rows[2].coos.push_back(c.coo);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int type = 1; type <= 21; ++type) fs::remove("Arquivos de Trabalho/E" + std::to_string(type) + ".txt");
    LayMfdTree(Tape(row.first, row.last));
    ASSERT_EQ(DecodeMfd(), 0);

    const history::Records records = history::MfdRecords(printer, row.first, row.last);
    ASSERT_EQ(records.at(14).size(), row.coos.size());
    for (size_t i = 0; i < row.coos.size(); ++i)
      EXPECT_EQ(std::stoi(records.at(14)[i].substr(52, 6)), row.coos[i]) << "the COO of E14 " << i;
    for (const auto& [type, lines] : records)
      EXPECT_EQ(TextOf("Arquivos de Trabalho/E" + std::to_string(type) + ".txt"), history::TextOf(lines)) << type;
    EXPECT_EQ(TextOf("Arquivos de Trabalho/Ato.txt"), history::TextOf(history::InFileOrder(records)));

    // The mirror: plain ASCII in CR LF lines, every coupon of the interval
    // and no other.
    std::string mirror = TextOf("Arquivos de Trabalho/mfd.txt");
    for (char c : mirror) ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7E)) << int(c);
    for (size_t at = 0; (at = mirror.find('\n', at)) != std::string::npos; ++at)
      ASSERT_TRUE(at > 0 && mirror[at - 1] == '\r') << "a line without CR at " << at;
    EXPECT_NE(mirror.find("CNPJ: 11222333000181"), std::string::npos);
    size_t coupons = 0;
    for (size_t at = 0; (at = mirror.find("CUPOM FISCAL  COO: ", at)) != std::string::npos; ++at) ++coupons;
    EXPECT_EQ(coupons, row.coos.size());
    for (int coo : row.coos) {
      char heading[32];
      std::snprintf(heading, sizeof heading, "COO: %06d  CCF: ", coo);
      EXPECT_NE(mirror.find(heading), std::string::npos) << coo;
    }
    char reduction[48];
    std::snprintf(reduction, sizeof reduction, "REDUCAO Z  CRZ: 0103  COO: %06d", day3.coo);
    EXPECT_EQ(mirror.find(reduction) != std::string::npos, row.reduction);
    // The other documents of the interval, each once.
    std::map<std::string, long> others;
    for (const history::ZReduction& z : printer.reductions) {
      for (const history::DocumentRef& d : history::DocumentsOf(z)) {
        bool inside = (row.first == 0 && row.last == 0) || (row.first <= d.coo && d.coo <= row.last);
        if (d.coupon || !inside) continue;
        const char* name = d.nonFiscal              ? "COMPROVANTE NAO FISCAL"
                           : d.report->kind == "LX" ? "LEITURA X"
                                                    : "RELATORIO GERENCIAL";
        char heading[64];
        std::snprintf(heading, sizeof heading, "%s  COO: %06d  GNF: ", name, d.coo);
        EXPECT_NE(mirror.find(heading), std::string::npos) << heading;
        ++others[d.nonFiscal ? "NONFISCAL|" : "REPORT|"];
      }
    }
    EXPECT_GT(others["NONFISCAL|"] + others["REPORT|"], 0) << "the interval holds other documents";

    // The databases: the template, then the rows.
    auto ato = LinesOf(kMfdTree + "AtoCotep/AtoCotep_MFD.mdb");
    ASSERT_GE(ato.size(), 2u);
    EXPECT_EQ(ato[0], "KELVOR STAND-IN DATABASE Template_Ato_COTEPE_17");
    EXPECT_EQ(std::vector<std::string>(ato.begin() + 2, ato.end()), history::InFileOrder(records));
    auto mfd = LinesOf(kMfdTree + "MFD.mdb");
    ASSERT_GE(mfd.size(), 2u);
    EXPECT_EQ(mfd[0], "KELVOR STAND-IN DATABASE Template_MFD");
    others["COUPON|"] = static_cast<long>(row.coos.size());
    for (const auto& [kind, count] : others)
      EXPECT_EQ(std::count_if(mfd.begin(), mfd.end(), [&](const std::string& r) { return r.rfind(kind, 0) == 0; }),
                count)
          << kind;
  }

  // An interval without a coupon is still a success, of E01, E02 and the
  // empty record of each other type.
  LayMfdTree(Tape(999990, 999999));
  EXPECT_EQ(DecodeMfd(), 1);
  auto lines = LinesOf("Arquivos de Trabalho/Ato.txt");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].substr(0, 3), "E01");
  EXPECT_EQ(lines[1].substr(0, 3), "E02");
  for (int type = 14; type <= 21; ++type) EXPECT_EQ(lines[type - 12], history::EmptyRecord(printer, type));
}

TEST_F(DbDecoderTest, TheMfdDecodingRefusesMissingOrWrongDatabasesAndImages) {
  ASSERT_EQ(SetUpDecoder(), 1);
  // Rows that leave out the last two fields get the accepted folder and database from the
  // defaults, so they vary only the files.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    int32_t result;
    std::string folder = ".\\Arquivos de Trabalho\\", database = "file.mdb";
  } rows[] = {
      {"another folder", [] {}, 2, ".\\Arquivos de Trabalho"},
      {"another database", [] {}, 2, ".\\Arquivos de Trabalho\\", "file.MDB"},
      {"no MFD database", [] { fs::remove(kMfdTree + "MFD.mdb"); }, 3},
      {"an MFD database of the Z template", [] { Copy("Template_Z.mdb", kMfdTree + "MFD.mdb"); }, 3},
      {"an MFD database that only begins like the template",
       [] { WriteBytes(kMfdTree + "MFD.mdb", testing::Bytes("KELVOR STAND-IN DATABASE Template_MFDX\n")); },
       3},
      {"no Ato database", [] { fs::remove(kMfdTree + "AtoCotep/AtoCotep_MFD.mdb"); }, 3},
      {"an Ato database of the MFD template",
       [] { Copy("Template_MFD.mdb", kMfdTree + "AtoCotep/AtoCotep_MFD.mdb"); }, 3},
      {"no mfd2.bin", [] { fs::remove(kMfdTree + "mfd2.bin"); }, 4},
      {"an mfd1.bin of no image", [] { WriteBytes(kMfdTree + "mfd1.bin", std::vector<uint8_t>(300, 'M')); },
       4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove("Arquivos de Trabalho/Ato.txt");
    // The tree is laid whole, then the row spoils one thing. The table therefore fixes the result
    // for each fault but not which check comes first when several apply.
    LayMfdTree(Tape(0, 0));
    row.arrange();
    EXPECT_EQ(DecodeMfd(row.folder, row.database), row.result);
    EXPECT_FALSE(Exists("Arquivos de Trabalho/Ato.txt"));
    EXPECT_FALSE(Exists("Arquivos de Trabalho/E1.txt"));
  }
}

TEST_F(DbDecoderTest, TheStateOfTheDecoderOutlivesItsFolder) {
  ASSERT_EQ(SetUpDecoder(), 1);
  LayMfdTree(Tape(0, 0));
  ASSERT_EQ(DecodeMfd(), 0);
  {
    // Everything is relative to the current folder of the call.
    testing::ScratchDir other;
    // Lays the templates that LayMfdTree copies. The library is not loaded again: the calls still
    // go to the module opened from the first folder.
    testing::LayDbDecoder();
    LayMfdTree(Tape(0, 0));
    EXPECT_EQ(DecodeMfd(), 0) << "set up still";
    EXPECT_TRUE(Exists("Arquivos de Trabalho/Ato.txt"));
  }
  // One set-up line but two decodings, both in the log of the first folder, shows that the second
  // folder's decoding ran on the old set-up.
  EXPECT_EQ(testing::LogLinesOf(log, "SetupDecoder").size(), 1u);
  EXPECT_EQ(testing::LogLinesOf(log, "DecodificaMFD").size(), 2u);
}

TEST_F(DbDecoderTest, TheRzDecodingWritesTheRecordsOfTheUnpackedReduction) {
  ASSERT_EQ(SetUpDecoder(), 1);
  const history::ZReduction& z = printer.reductions[16];
  LayZTree(z);
  ASSERT_EQ(decodeRz() & 0xFF, 1);
  const history::Records records = history::RzRecords(printer, z);
  EXPECT_EQ(TextOf(kZTree + "AtoCotep/AtoCotep_Z.txt"), history::TextOf(history::InFileOrder(records)));
  for (const auto& [type, lines] : records)
    EXPECT_EQ(TextOf(kZTree + "AtoCotep/E" + std::to_string(type) + ".txt"), history::TextOf(lines)) << type;
  std::vector<int> types;
  for (const auto& [type, lines] : records) types.push_back(type);
  EXPECT_EQ(types, (std::vector<int>{1, 2, 14, 15, 16}));
  ASSERT_EQ(records.at(16).size(), 1u);
  EXPECT_EQ(records.at(16)[0].substr(68, 8), "000117RZ") << "the reduction's CRZ and denomination";
  auto rows = LinesOf(kZTree + "Z.mdb");
  ASSERT_EQ(rows.size(), 2 + 1 + z.totalizers.size());
  EXPECT_EQ(rows[0], "KELVOR STAND-IN DATABASE Template_Z");
  EXPECT_EQ(rows[2].rfind("Z|117|" + std::to_string(z.coo) + "|", 0), 0u) << rows[2];

  struct Row {
    const char* name;
    std::function<void()> arrange;
  } refusals[] = {
      {"no Z database", [] { fs::remove(kZTree + "Z.mdb"); }},
      {"a Z database of the MFD template", [] { Copy("Template_MFD.mdb", kZTree + "Z.mdb"); }},
      {"no Ato database", [] { fs::remove(kZTree + "AtoCotep/AtoCotep_MFD.mdb"); }},
      {"no mfd1.bin", [] { fs::remove(kZTree + "mfd1.bin"); }},
      {"no mfd2.bin", [] { fs::remove(kZTree + "mfd2.bin"); }},
  };
  for (const Row& row : refusals) {
    SCOPED_TRACE(row.name);
    LayZTree(z);
    fs::remove(kZTree + "AtoCotep/AtoCotep_Z.txt");
    row.arrange();
    EXPECT_EQ(decodeRz() & 0xFF, 0);
    EXPECT_FALSE(Exists(kZTree + "AtoCotep/AtoCotep_Z.txt"));
  }
}

TEST_F(DbDecoderTest, EveryFaultModeReachesTheCallerAndNothingIsWritten) {
  ASSERT_EQ(SetUpDecoder(), 1);
  struct Row {
    const char* entry;
    std::function<int32_t()> call;
    std::function<bool()> wrote;  // null: the call writes nothing
    int32_t success, failure;
    bool answers = true;  // false: the call has no result, only a COM error reaches the caller
  } rows[] = {
      {"SetupDecoder", [this] { return SetUpDecoder(); }, nullptr, 1, 0},
      {"DecodificaMFD", [this] { return DecodeMfd(); }, [] { return Exists("Arquivos de Trabalho/Ato.txt"); }, 0, 2},
      {"DecodificaRZ", [this] { return decodeRz(); }, [] { return Exists(kZTree + "AtoCotep/AtoCotep_Z.txt"); }, 1, 0},
      {"ConverteArquivoBanco", [this] { return convert(), 0; }, nullptr, 0, 0, false},
  };
  for (const Row& row : rows) {
    // A name without a mode acts like ":fail". ":silent" reports success without doing the work,
    // and a number becomes the result itself.
    for (std::string mode : {"", ":fail", ":silent", ":com", ":7"}) {
      SCOPED_TRACE(row.entry + mode);
      fs::remove("Arquivos de Trabalho/Ato.txt");
      // Both trees are complete in every round, so nothing but the fault can keep the output from
      // being written.
      LayMfdTree(Tape(0, 0));
      LayZTree(printer.reductions[5]);
      fs::remove(kZTree + "AtoCotep/AtoCotep_Z.txt");
      ::setenv("KELVOR_DBDEC_FAULTS", ("DecodificaMF,SetupDecoderX:com," + std::string(row.entry) + mode).c_str(), 1);
      // The list set above starts with a shortened and a lengthened entry name, which must not
      // match the real ones. The log grows over all rounds, so the lines are counted before and
      // after the call.
      size_t logged = testing::LogLinesOf(log, row.entry).size();
      if (mode == ":com") {
        try {
          row.call();
          ADD_FAILURE() << "no COM error";
        } catch (const ComError& error) {
          // 0x80004005 is E_FAIL. The literal is unsigned, and the cast gives the negative value
          // that a signed 32-bit code has.
          EXPECT_EQ(error.code(), static_cast<int32_t>(0x80004005));
        }
      } else {
        // For DecodificaMFD the modes "", ":fail", ":silent" and ":7" give 2, 2, 0 and 7.
        // ConverteArquivoBanco has no result, so its wrapper gives 0 throughout.
        int32_t expected = !row.answers ? 0 : mode == ":silent" ? row.success : mode == ":7" ? 7 : row.failure;
        EXPECT_EQ(row.call(), expected);
      }
      // Calling an empty std::function throws, so rows without an output are skipped.
      if (row.wrote) {
        EXPECT_FALSE(row.wrote());
      }
      EXPECT_EQ(testing::LogLinesOf(log, row.entry).size(), logged + 1) << "logged also when it fails";
    }
    SCOPED_TRACE(row.entry);
    ::unsetenv("KELVOR_DBDEC_FAULTS");
    LayMfdTree(Tape(0, 0));
    LayZTree(printer.reductions[5]);
    // The same call on the same kind of tree now succeeds and writes, which proves that the fault
    // alone held it back before.
    EXPECT_EQ(row.call(), row.success);
    if (row.wrote) {
      EXPECT_TRUE(row.wrote());
    }
  }
}

TEST_F(DbDecoderTest, EachCallLeavesOneLineOfItsArguments) {
  SetupArguments arguments;
  arguments.hasWindow = 1;
  arguments.window = -5;
  // The prefix cuts the text to 25 characters, so the log shows it without its last backslash. The
  // set-up is refused for that, yet the call is logged.
  arguments.prefix = 50;
  arguments.Call(setup);
  SetUpDecoder();
  // One byte above 0x7F must come through the BSTR and into the log unchanged.
  DecodeMfd(".\\Arquivos de Trabalho\\", "x\xE9.mdb");
  decodeRz();
  convert();
  using Line = std::vector<std::string>;
  EXPECT_EQ(testing::LogLines(log),
            (std::vector<Line>{
                {"SetupDecoder", "one=1", "zero=0", "same=1", "hasWindow=1", "text=023.\\Arquivos de Trabalho",
                 "textBytes=50", "otherZero=0", "distinct=1", "window=-5"},
                {"SetupDecoder", "one=1", "zero=0", "same=1", "hasWindow=0", "text=023.\\Arquivos de Trabalho\\",
                 "textBytes=52", "otherZero=0", "distinct=1", "window=0"},
                {"DecodificaMFD", "folder=.\\Arquivos de Trabalho\\", "database=x\xE9.mdb"},
                {"DecodificaRZ"},
                {"ConverteArquivoBanco"},
            }));
}

TEST_F(DbDecoderTest, ThePartialBuildLacksOnlyConverteArquivoBanco) {
  // Unloaded at its last close, so that the next load of ./KelvorD.so takes
  // the file that is there now.
  ::dlclose(module);
  // If a later assertion ends the test, TearDown must not close the same handle again.
  module = nullptr;
  testing::LayDbDecoder("KelvorDPartial.so");
  // Opened directly because Load insists on all four entries.
  void* partial = ::dlopen("./KelvorD.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(partial, nullptr) << ::dlerror();
  for (const char* entry : {"SetupDecoder", "DecodificaMFD", "DecodificaRZ"})
    EXPECT_NE(::dlsym(partial, entry), nullptr) << entry;
  EXPECT_EQ(::dlsym(partial, "ConverteArquivoBanco"), nullptr);
  ::dlclose(partial);

  // Puts the full build back and loads it, which also gives TearDown a valid handle to close.
  testing::LayDbDecoder();
  Load();
}

}  // namespace
}  // namespace kelvor
