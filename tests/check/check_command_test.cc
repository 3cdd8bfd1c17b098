// kelvor check, run as the built program on type-E files of a scratch folder:
// a file of each kind laid out after the layout and sealed with a scratch
// key, broken one way at a time.
#include <gtest/gtest.h>
#include <mbedtls/rsa.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "authority_rules.h"
#include "check/check_files.h"
#include "support/byte_strings.h"
#include "support/signing_key_fixture.h"

namespace kelvor {
namespace {

using namespace testing;
namespace layout = cli::type_e_layout;

// Members are built in the order declared and destroyed in reverse, so the scratch folder is there
// before the settings with the key and outlasts them.
class CheckCommandTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  SettingsFiles key{TestKey(1024)};
};

// Builds the exact verdict line, for example "f.TXT: passed (9 records, 0 errors, 1 warning;
// signature verified)". Only a count of 1 is singular, so 0 takes the "s".
std::string Summary(const std::string& file, bool passed, int records, int errors, int warnings,
                    const std::string& signature) {
  auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
  return file + ": " + (passed ? "passed" : "FAILED") + " (" + count(records, "record") + ", " +
         count(errors, "error") + ", " + count(warnings, "warning") + "; " + signature + ")\n";
}

// Counts occurrences that do not overlap. The part must not be empty: the search moves on by its
// length and would otherwise stay in place for ever.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The member `key` of a JSON line of kelvor check, as it stands ("null", a
// number) or a string's text; the members read here come before "text".
std::string Member(const std::string& line, const std::string& key) {
  size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return "";
  at += key.size() + 3;
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  return line.substr(at, line.find_first_of(",}", at) - at);
}

// The problems of kelvor --json check, each "RULE LINE SEVERITY CLASS"
// ("null" for the file as a whole), those of `classes` only.
std::vector<std::string> Problems(const std::string& out, const std::vector<std::string>& classes) {
  std::vector<std::string> problems;
  size_t at = 0;
  for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = out.substr(at, end - at);
    if (line.find("\"passed\":") != std::string::npos) continue;
    if (std::find(classes.begin(), classes.end(), Member(line, "class")) == classes.end()) continue;
    problems.push_back(Member(line, "rule") + " " + Member(line, "line") + " " + Member(line, "severity") + " " +
                       Member(line, "class"));
  }
  return problems;
}

// The bytes of a written file as text, and back.
std::string ReadText(const std::string& path) {
  auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A file of every kind as the act has it passes strictly, with no warning.
TEST_F(CheckCommandTest, AFileOfEveryKindPassesStrictly) {
  for (const layout::FileKindLayout& kind : layout::FileKinds()) {
    SCOPED_TRACE(kind.name);
    Items items = FileItems(kind.kind);
    WriteFile(FileOf(kind.kind), items);
    CommandResult checked = Kelvor({"check", "--strict", FileOf(kind.kind)});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, Summary(FileOf(kind.kind), true, static_cast<int>(items.size()) + 1, 0, 0,
                                   "signature verified"));
  }
}

// Each rule of the file catches its fault at its line, as an error or as a
// warning, and nothing else is said of the file but what the change brings.
// The state validator's rules are held to their own tests; their lines are
// left out here.
TEST_F(CheckCommandTest, EachRuleCatchesItsFaultAtItsLine) {
  const Items tdm = GoodItems();
  auto line = [&](const char* type, int nth = 0) { return static_cast<int>(IndexOf(tdm, type, nth)) + 1; };
  const int ead = static_cast<int>(tdm.size()) + 1;
  // 'E' an error, 'W' a warning, 'S' a warning that --strict makes an error.
  struct Expect {
    const char* rule;
    int line;  // 0: the file as a whole
    char severity;
    const char* ruleClass = "layout";
  };
  auto at = [](Items& f, const char* type, int nth = 0) -> std::string& { return f[IndexOf(f, type, nth)]; };
  auto insert = [](Items& f, const char* type, int nth, const std::string& record) {
    f.insert(f.begin() + static_cast<ptrdiff_t>(IndexOf(f, type, nth)), Line(record));
  };
  const std::string emptyE16 = Laid("E16", {{12, std::string(8, ' ')}, {13, std::string(6, ' ')}});
  struct Case {
    const char* name;
    std::function<void(Items&)> edit;         // before sealing
    std::function<void(std::string&)> after;  // on the sealed bytes
    std::vector<Expect> expected;
    FileKind kind = FileKind::kTdm;
    std::string file = "";  // the kind's name by default
    bool seal = true, sealAgain = false;
  } cases[] = {
      {"the file as laid out", nullptr, nullptr, {}},
      {"equal sort keys",
       [&](Items& f) { insert(f, "E16", 1, Laid("E16", {{5, "01"}, {6, FieldN(7, 6)}, {11, "RG"}})); }, nullptr, {}},
      {"a byte that is no ASCII", [](Items& f) { Put(f[1], 80, "\xE7"); }, nullptr, {{"ascii", 2, 'E'}}},
      {"a record ended by LF alone", [&](Items& f) { at(f, "E12").erase(101, 1); }, nullptr,
       {{"crlf", line("E12"), 'E'}}},
      {"a CR inside a record", [&](Items& f) { Put(at(f, "E21"), 70, "\r"); }, nullptr, {{"crlf", line("E21"), 'E'}}},
      {"no CR LF after the last record", nullptr, [](std::string& b) { b.resize(b.size() - 2); },
       {{"crlf", ead, 'E'}}},
      {"CR alone at the end of the file", nullptr, [](std::string& b) { b.resize(b.size() - 1); },
       {{"crlf", ead, 'E'}}},
      {"a type the layout does not have", [](Items& f) { f.push_back(Line(Head("E23") + "01")); }, nullptr,
       {{"record-type", ead, 'E'}}},
      {"an empty record", [](Items& f) { f.insert(f.begin() + 3, "\r\n"); }, nullptr, {{"record-type", 4, 'E'}}},
      {"a record of a stated length, one short", [&](Items& f) { at(f, "E16").erase(89, 1); },
       nullptr, {{"record-length", line("E16"), 'E'}}},
      {"a record of a reconstructed length, one short", [&](Items& f) { at(f, "E17").erase(79, 1); }, nullptr,
       {{"record-length", line("E17"), 'S'}}},
      {"two lengths for a type the layout gives no fields", [&](Items& f) { insert(f, "E04", 0, Head("E03") + "012"); },
       nullptr, {{"one-length", line("E03") + 1, 'S'}}},
      {"a stated field that is not numeric", [&](Items& f) { Put(at(f, "E12"), 53, "0000A1"); }, nullptr,
       {{"field-format", line("E12"), 'E'}}},
      // Told once: the validator's rule that wants digits in the COO says no more.
      {"a stated field that is not numeric, which the validator judges too",
       [&](Items& f) { Put(at(f, "E14"), 53, "0000A1"); }, nullptr, {{"field-format", line("E14"), 'E'}}},
      {"a reconstructed field that is not numeric", [&](Items& f) { Put(at(f, "E17"), 68, "000000000100A"); }, nullptr,
       {{"field-format", line("E17"), 'S'}}},
      {"a date that is no date", [&](Items& f) { Put(at(f, "E12", 1), 65, "20240230"); }, nullptr,
       {{"field-format", line("E12", 1), 'E'}}},
      {"a time that is no time", [](Items& f) { Put(f[1], 241, "246000"); }, nullptr, {{"field-format", 2, 'E'}}},
      {"E01 twice", [](Items& f) { f.insert(f.begin() + 2, Line(E01Of(FileKind::kTdm))); }, nullptr,
       {{"e01-first", 3, 'E'}}},
      {"E02 twice", [](Items& f) { f.insert(f.begin() + 2, Line(kE02)); }, nullptr, {{"e02-second", 3, 'E'}}},
      {"no E01", [](Items& f) { f.erase(f.begin()); }, nullptr, {{"e02-second", 1, 'E'}, {"e01-first", 0, 'E'}}},
      {"no E02", [](Items& f) { f.erase(f.begin() + 1); }, nullptr, {{"e02-second", 0, 'E'}}},
      {"E11 twice", [&](Items& f) { insert(f, "E11", 0, Head("E11") + "01"); }, nullptr,
       {{"e11-single", line("E11") + 1, 'E'}}},
      {"types out of order",
       [&](Items& f) {
         auto first = f.begin() + static_cast<ptrdiff_t>(IndexOf(f, "E12"));
         std::rotate(first, first + 2, first + 4);
       },
       nullptr, {{"type-order", line("E12") + 2, 'E'}}},
      {"a record after the EAD line, sealed again", nullptr, [](std::string& b) { b += Line(E21(7, 3)); },
       {{"ead-last", ead + 1, 'E'}}, FileKind::kTdm, "", true, true},
      {"records after the last EAD line", nullptr, [](std::string& b) { b += Line(E21(7, 3)) + Line(E21(8, 4)); },
       {{"ead-last", ead + 1, 'E'}, {"signature", 0, 'E'}}},
      {"an empty file", [](Items& f) { f.clear(); }, nullptr, {{"e01-first", 0, 'E'}}, FileKind::kTdm, "", false},
      {"no EAD line", nullptr, nullptr, {{"signature", 0, 'E'}}, FileKind::kTdm, "", false},
      {"a byte changed after sealing", nullptr, [](std::string& b) { b[kE01.size() + 2 + 79] = 'X'; },
       {{"signature", ead, 'E'}}},
      {"an EAD line that is not of its form", nullptr, [](std::string& b) { b[b.size() - 200] = 'a'; },
       {{"signature", ead, 'E'}}},
      {"a name that is none of the act's", nullptr, nullptr, {{"kind-name", 0, 'W'}}, FileKind::kTdm, "f.TXT"},
      {"a command that is no kind's", [](Items& f) { Put(f[0], 113, "XYZ"); }, nullptr, {{"kind-command", 1, 'S'}}},
      {"a command of another kind than the name's", [](Items& f) { Put(f[0], 113, "MF "); }, nullptr,
       {{"kind-command", 1, 'S'}}},
      {"a type the kind does not hold", [](Items& f) { f.insert(f.begin() + 2, {Line(E12(1)), Line(E12(2))}); },
       nullptr, {{"record-set", 3, 'E'}}, FileKind::kMfd},
      {"E22 in a file of layout 01.00.00", [](Items& f) { f.push_back(Line(Head("E22") + "01")); }, nullptr,
       {{"record-set", ead, 'E'}}},
      {"layout 02.00.00 without E22", [](Items& f) { Put(f[0], 152, "AC1704 02.00.00"); }, nullptr,
       {{"required-type", 0, 'E'}}},
      {"a type of the kind missing",
       [&](Items& f) { f.erase(f.begin() + line("E16") - 1, f.begin() + line("E17") - 1); }, nullptr,
       {{"required-type", 0, 'E'}}},
      {"a record of nothing to report beside others of its type", [&](Items& f) { insert(f, "E16", 0, emptyE16); },
       nullptr, {{"empty-type", line("E16") + 1, 'E'}, {"no-information", line("E16"), 'W', "open"}}},
      {"a record of nothing to report after others of its type", [&](Items& f) { insert(f, "E17", 0, emptyE16); },
       nullptr, {{"empty-type", line("E17"), 'E'}, {"no-information", line("E17"), 'W', "open"}}},
      {"fabrication numbers that are not E01's",
       [&](Items& f) {
         for (const char* type : {"E12", "E13", "E16"}) Put(at(f, type, 1), 4, "KV0000000000BR999999");
       },
       nullptr, {{"identity", line("E12", 1), 'E'}, {"identity", 0, 'E'}}},
      {"an MF adicional that is not E01's", [&](Items& f) { Put(at(f, "E16"), 24, "A"); }, nullptr,
       {{"identity", line("E16"), 'E'}}},
      {"a model that is not E01's", [&](Items& f) { Put(at(f, "E05"), 25, "QT999"); }, nullptr,
       {{"identity", line("E05"), 'E'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = c.file.empty() ? FileOf(c.kind) : c.file;
    Items items = FileItems(c.kind);
    if (c.edit) c.edit(items);
    WriteFile(file, items, c.seal);
    if (c.after) {
      std::string text = ReadText(file);
      c.after(text);
      WriteBytes(file, Bytes(text));
    }
    if (c.sealAgain) Seal(file);

    for (bool strict : {false, true}) {
      SCOPED_TRACE(strict ? "--strict" : "plain");
      std::vector<std::string> expected;
      bool fails = false;
      for (const Expect& e : c.expected) {
        bool error = e.severity == 'E' || (strict && e.severity == 'S');
        fails |= error;
        expected.push_back(std::string(e.rule) + " " + (e.line ? std::to_string(e.line) : "null") + " " +
                           (error ? "error" : "warning") + " " + e.ruleClass);
      }
      std::vector<std::string> args = {"--json", "check", file};
      if (strict) args.insert(args.begin() + 2, "--strict");
      CommandResult checked = Kelvor(args);
      EXPECT_EQ(Problems(checked.out, {"layout", "open", "reject", "alert"}), expected) << checked.out;
      EXPECT_EQ(checked.status, fails ? 1 : 0) << checked.err;
    }
  }
}

// The records of every type that has sort keys, a pair swapped: the first of
// them sorts before the one above it, by the key that tells them apart, with
// the mark of the type's keys.
TEST_F(CheckCommandTest, SortKeysOfEveryType) {
  const Items tdm = GoodItems();
  int types = 0;
  for (int type = 0; type < layout::kRecordTypes; ++type) {
    const layout::RecordLayout& record = layout::Records()[type];
    if (record.sortKeys.empty()) continue;
    SCOPED_TRACE(record.type);
    ++types;
    Items items = tdm;
    size_t first = IndexOf(items, record.type);
    std::swap(items[first], items[first + 1]);
    WriteFile(kTdmFile, items);
    CommandResult checked = Kelvor({"--json", "check", kTdmFile});
    bool confirmed = layout::Confirmed(record.sortMark);
    EXPECT_EQ(Problems(checked.out, {"layout", "open"}),
              std::vector<std::string>{"sort-order " + std::to_string(first + 2) + " " +
                                       (confirmed ? "error" : "warning") + " layout"})
        << checked.out;
    // The key that decides: the first that differs between the two.
    int decides = 0;
    for (uint8_t number : record.sortKeys) {
      const layout::FieldLayout* key = layout::FieldNumbered(record, number);
      if (items[first].compare(key->start - 1, key->width, items[first + 1], key->start - 1, key->width) != 0) {
        decides = number;
        break;
      }
    }
    EXPECT_NE(checked.out.find("\"field\":" + std::to_string(decides) + ","), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find(std::string("\"mark\":\"") + layout::MarkCode(record.sortMark) + "\""),
              std::string::npos)
        << checked.out;
  }
  EXPECT_EQ(types, 10);  // E12 to E21

  // The first key that differs decides, whatever the keys after it: E12's
  // CRZ before its CRO.
  struct Case {
    int crz, cro;  // of the second E12
    bool fault;
  } cases[] = {{3, 0, false}, {1, 2, false}, {1, 0, true}, {0, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.crz) + " " + std::to_string(c.cro));
    Items items = tdm;
    std::string& second = items[IndexOf(items, "E12", 1)];
    Put(second, 47, FieldN(c.crz, 6));
    Put(second, 59, FieldN(c.cro, 6));
    WriteFile(kTdmFile, items);
    CommandResult checked = Kelvor({"check", kTdmFile});
    EXPECT_EQ(Count(checked.out, "sorts before"), c.fault ? 1u : 0u) << checked.out;
  }
}

// What a fault counts as, and why, is said on its line: an error of what a
// text states, a warning of what is reconstructed (an error with --strict),
// a warning of a name that tells no kind and of an open rule, whatever
// --strict.
TEST_F(CheckCommandTest, EachLineSaysWhatItCountsAs) {
  Items items = GoodItems();
  Put(items[IndexOf(items, "E12")], 53, "0000A1");
  Put(items[IndexOf(items, "E17")], 68, "000000000100A");
  Put(items[IndexOf(items, "E19", 1)], 59, std::string(8, ' '));
  WriteFile("f.TXT", items);
  const int e12 = static_cast<int>(IndexOf(items, "E12")) + 1, e17 = static_cast<int>(IndexOf(items, "E17")) + 1,
            e19 = static_cast<int>(IndexOf(items, "E19", 1)) + 1, records = static_cast<int>(items.size()) + 1;
  auto at = [](int line) { return "f.TXT:" + std::to_string(line) + ": "; };
  const std::string kind =
      "f.TXT: the file's name follows none of the act's (MFxxxxxx_aaaammdd_hhmmss.TXT, MFD..., TDM..., RZ...): the "
      "kind of file is E01's alone, a TDM file [warning; the file is checked as its E01 says]\n";
  const std::string e12Line = at(e12) + "E12 field 07 (COO): \"0000A1\" is not numeric (digits only) [error]\n";
  const std::string e17Line =
      at(e17) + "E17 field 08 (Valor acumulado): \"000000000100A\" is not numeric (digits only) ";
  const std::string lowConfidence = "reconstructed, with low confidence: not confirmed against the act's table]\n";
  const std::string open =
      at(e19) + "E19 field 08 (Data de início da emissão): D and H fields with no information are blanks (the state "
                "regulation's reading; the act's own rule is open) [warning; the act's rule is open]\n";
  CommandResult plain = Kelvor({"check", "f.TXT"});
  EXPECT_EQ(plain.out, kind + e12Line + e17Line + "[warning; " + lowConfidence + open +
                           Summary("f.TXT", false, records, 1, 3, "signature verified"));
  EXPECT_EQ(plain.status, 1);
  CommandResult strict = Kelvor({"check", "--strict", "f.TXT"});
  EXPECT_EQ(strict.out, kind + e12Line + e17Line + "[error, --strict; " + lowConfidence + open +
                            Summary("f.TXT", false, records, 2, 2, "signature verified"));
}

// D and H fields with no information may be zeros or blanks: either passes,
// and the file is told once which reading it took, at the first such field.
// A time of zeros is midnight, no reading.
TEST_F(CheckCommandTest, DAndHFieldsWithNoInformation) {
  const Items tdm = GoodItems();
  const size_t e12 = IndexOf(tdm, "E12"), e16 = IndexOf(tdm, "E16");
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, std::pair<size_t, std::string>>> puts;  // item, column, text
    size_t line;                                                          // of the notice, 0 for none
    const char* reading;
  } cases[] = {
      {"a time of zeros", {{e12, {81, "000000"}}}, 0, ""},
      {"blanks", {{e16 + 1, {77, std::string(14, ' ')}}, {e12, {73, std::string(8, ' ')}}}, e12 + 1,
       "blanks (the state regulation's reading; the act's own rule is open)"},
      {"zeros", {{e12 + 1, {65, std::string(8, '0')}}}, e12 + 2,
       "zeros (the act's own rule is open; the state regulation's reading is blanks)"},
      {"both", {{e12, {65, std::string(8, '0')}}, {e16, {85, std::string(6, ' ')}}}, e12 + 1,
       "blanks in some fields and zeros in others (the state regulation's reading is blanks; the act's own rule is "
       "open)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Items items = tdm;
    for (const auto& [item, put] : c.puts) Put(items[item], put.first, put.second);
    WriteFile(kTdmFile, items);
    CommandResult checked = Kelvor({"check", "--strict", kTdmFile});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_EQ(Count(checked.out, "D and H fields with no information are "), c.line ? 1u : 0u) << checked.out;
    if (!c.line) continue;
    std::string notice = kTdmFile + ":" + std::to_string(c.line) + ": ";
    EXPECT_NE(checked.out.find(notice), std::string::npos) << checked.out;
    std::string reading = std::string("with no information are ") + c.reading + " [warning; the act's rule is open]";
    EXPECT_NE(checked.out.find(reading), std::string::npos) << checked.out;
  }
}

// --today is the date "not after today" is judged against, --submission
// brings the rules of a monthly submission; both reach the validator's rules.
TEST_F(CheckCommandTest, TodayAndSubmission) {
  Items items = GoodItems();
  Put(items[0], 136, "20240130");  // E01's period ends a day before the month does
  WriteFile(kTdmFile, items);
  auto problems = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {"--json", "check"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(kTdmFile);
    CommandResult checked = Kelvor(args);
    std::vector<std::string> lines = Problems(checked.out, {"layout", "open", "reject", "alert"});
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return std::make_pair(checked.status, lines);
  };
  using Outcome = std::pair<int, std::vector<std::string>>;
  // Each validator's rule that fails says so at E01 (line 1); several may.
  auto atE01 = [](const Outcome& outcome, const char* tail) {
    if (outcome.second.empty()) return false;
    for (const std::string& line : outcome.second)
      if (!line.ends_with(std::string(" 1 ") + tail)) return false;
    return true;
  };
  EXPECT_EQ(problems({}), Outcome(0, {}));
  EXPECT_EQ(problems({"--today", "20240301"}), Outcome(0, {}));
  Outcome early = problems({"--today", "20231101"});
  EXPECT_EQ(early.first, 1);
  EXPECT_TRUE(atE01(early, "error reject")) << ::testing::PrintToString(early.second);
  Outcome submission = problems({"--submission", "--strict"});
  EXPECT_EQ(submission.first, 0);
  EXPECT_TRUE(atE01(submission, "warning alert")) << ::testing::PrintToString(submission.second);

  CommandResult text = Kelvor({"check", "--today", "20231101", kTdmFile});
  EXPECT_NE(text.out.find(kTdmFile + ":1: E01 "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" [error; rejected by a state's validator]\n"), std::string::npos) << text.out;
  text = Kelvor({"check", "--submission", kTdmFile});
  EXPECT_NE(text.out.find(" [warning; alert of a state's validator]\n"), std::string::npos) << text.out;

  for (const char* bad : {"2024013", "20240230", "2024-01-30", "00000000"}) {
    SCOPED_TRACE(bad);
    CommandResult refused = Kelvor({"check", "--today", bad, kTdmFile});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--today takes a date AAAAMMDD"), std::string::npos) << refused.err;
  }
}

// --rules prints every rule a file is checked against, the file's and the
// validator's, with its class and mark; it needs no file and no key.
TEST_F(CheckCommandTest, RulesAreListed) {
  UseNoSigningKey();
  CommandResult text = Kelvor({"check", "--rules"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("ascii [layout, S]: every byte of a record is printable ASCII"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("sort-order [layout, the mark of the type's sort keys]: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("no-information [open, -, a warning whatever the mark]: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("kind-name [layout, S, a warning whatever the mark]: "), std::string::npos) << text.out;

  CommandResult json = Kelvor({"--json", "check", "--rules"});
  EXPECT_EQ(json.status, 0) << json.err;
  std::vector<std::string> ids;
  for (int i = 0; i < layout::kRuleCount; ++i) ids.push_back(layout::RuleOf(static_cast<layout::Rule>(i)).id);
  for (const auto& rule : cli::authority_rules::Rules()) ids.push_back(rule.id);
  std::vector<std::string> listed;
  size_t at = 0;
  for (size_t end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = json.out.substr(at, end - at);
    listed.push_back(Member(line, "rule"));
    std::string ruleClass = Member(line, "class");
    EXPECT_TRUE(ruleClass == "layout" || ruleClass == "open" || ruleClass == "reject" || ruleClass == "alert") << line;
    EXPECT_NE(line.find("\"text\":\""), std::string::npos) << line;
  }
  EXPECT_EQ(listed, ids);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a rule id twice";
}

TEST_F(CheckCommandTest, TheKeyOfTheEadLine) {
  WriteFile(kTdmFile, GoodItems());
  WriteBytes("public.pem", Bytes(PublicKeyPem(TestKey(1024))));
  RsaContext other;
  std::mt19937_64 random(7);
  ASSERT_EQ(mbedtls_rsa_gen_key(other.get(), SeededRandom, &random, 1024, 65537), 0);
  WriteBytes("other.pem", Bytes(PublicKeyPem(other.get())));
  WriteBytes("short.pem", Bytes(PublicKeyPem(TestKey(1032))));

  CommandResult right = Kelvor({"check", "--public-key", "public.pem", kTdmFile});
  EXPECT_EQ(right.status, 0) << right.out << right.err;
  CommandResult wrong = Kelvor({"check", "--public-key", "other.pem", kTdmFile});
  EXPECT_EQ(wrong.status, 1);
  std::string ead = kTdmFile + ":" + std::to_string(GoodItems().size() + 1) + ": EAD: ";
  EXPECT_NE(wrong.out.find(ead + "the signature does not match"), std::string::npos) << wrong.out;

  // A key named that cannot serve is a usage error; no file is checked.
  for (const char* pem : {"missing.pem", "short.pem"}) {
    SCOPED_TRACE(pem);
    CommandResult refused = Kelvor({"check", "--public-key", pem, kTdmFile});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--public-key"), std::string::npos) << refused.err;
  }

  // Without settings no file could pass: refused as a usage error once,
  // before any file is read, saying where a key can come from.
  UseNoSigningKey();
  CommandResult unverified = Kelvor({"check", kTdmFile, kTdmFile, "missing.TXT"});
  EXPECT_EQ(unverified.status, 2);
  EXPECT_EQ(unverified.out, "");
  EXPECT_EQ(Count(unverified.err, "kelvor check: the signing key cannot be loaded: "), 1u) << unverified.err;
  EXPECT_NE(unverified.err.find("kelvor check --public-key PEM FILE..."), std::string::npos) << unverified.err;
  EXPECT_EQ(Kelvor({"check", "--public-key", "public.pem", kTdmFile}).status, 0);
}

TEST_F(CheckCommandTest, SeveralFilesOneVerdictEach) {
  const std::string good = "TDM1_20240201_100000.TXT", unsealed = "TDM2_20240201_100000.TXT",
                    alsoGood = "TDM3_20240201_100000.TXT";
  const int records = static_cast<int>(GoodItems().size());
  WriteFile(good, GoodItems());
  WriteFile(unsealed, GoodItems(), false);
  WriteFile(alsoGood, GoodItems());

  CommandResult one = Kelvor({"check", good, unsealed, "missing.TXT", alsoGood});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, Summary(good, true, records + 1, 0, 0, "signature verified") + unsealed +
                         ": no EAD line: the file is not signed [error]\n" +
                         Summary(unsealed, false, records, 1, 0, "not signed") +
                         "missing.TXT: cannot be opened: No such file or directory [error]\n"
                         "missing.TXT: FAILED (0 records, 1 error, 0 warnings)\n" +
                         Summary(alsoGood, true, records + 1, 0, 0, "signature verified"));

  EXPECT_EQ(Kelvor({"check", good, alsoGood}).status, 0);
}
// A file of another kind is said to be one, in the words of kelvor records,
// instead of a fault for each of its lines; what is no file at all is refused
// at once, without waiting for a FIFO's writer or reading a device forever.
TEST_F(CheckCommandTest, WhatIsNoTypeEFileIsSaidOnce) {
  std::vector<uint8_t> image(5000, 0);
  WriteBytes("d.MF", RecordFile({std::vector<uint8_t>(60, 'Q'), std::vector<uint8_t>(20, 0), image}));
  WriteBytes("d.MFD", RecordFile({std::vector<uint8_t>(300, 0), image, image}));
  WriteBytes("z.RZ", WithEadRecord({0x01, 0xFF, 0xFF, 0x7F, 0x10, 0x20}));
  WriteBytes("r.bin", RecordFile({{1, 2}, {3}}));
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("folder");
  struct Case {
    const char* file;
    std::string says;  // the one problem printed
  } cases[] = {
      {"d.MF", "no type-E file: it is an MF dump, the fiscal memory as a download writes it (printer block, interval "
               "record, MF image, EAD line); kelvor records \"d.MF\" lists it, kelvor type-e 0 --mf \"d.MF\" makes "
               "its type-E file"},
      {"d.MFD", "no type-E file: it is an MFD dump, the detail-tape memory as a download writes it"},
      {"z.RZ", "no type-E file: it is content and an EAD line as a record, the form of an RZ file"},
      {"r.bin", "no type-E file: it is a record file: 2 records; not sealed"},
      {"fifo", "cannot be opened: it is no regular file (a FIFO, a device or a socket)"},
      {"/dev/zero", "cannot be opened: it is no regular file (a FIFO, a device or a socket)"},
      {"folder", "cannot be opened: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CommandResult checked = Kelvor({"check", c.file});
    EXPECT_EQ(checked.status, 1) << checked.err;
    EXPECT_EQ(Count(checked.out, "\n"), 2u) << checked.out;
    EXPECT_EQ(checked.out.rfind(std::string(c.file) + ": " + c.says, 0), 0u) << checked.out;
    EXPECT_TRUE(checked.out.ends_with(std::string(c.file) + ": FAILED (0 records, 1 error, 0 warnings)\n"))
        << checked.out;
  }
  // A text file is checked as one, whatever its first bytes are.
  WriteFile("f.TXT", {Line("\x01" + kE01.substr(1)), Line(kE02)});
  CommandResult text = Kelvor({"check", "f.TXT"});
  EXPECT_NE(text.out.find("f.TXT:1: byte 0x01 at column 1"), std::string::npos) << text.out;
}

TEST_F(CheckCommandTest, ProblemsPastTheLimitAreCountedNotPrinted) {
  Items items = GoodItems();
  Items broken;
  for (int crz = 3; crz <= 1502; ++crz) {
    std::string record = E12(crz);
    Put(record, 53, "0000A1");
    broken.push_back(Line(record));
  }
  items.insert(items.begin() + static_cast<ptrdiff_t>(IndexOf(items, "E13")), broken.begin(), broken.end());
  WriteFile(kTdmFile, items);
  struct Case {
    std::vector<std::string> args;
    size_t printed;
  } cases[] = {
      {{}, 1000},
      {{"--max-problems", "10"}, 10},
      {{"--max-problems", "0"}, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(kTdmFile);
    CommandResult result = Kelvor(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Count(result.out, "[error]"), c.printed);
    std::string more = kTdmFile + ": " + std::to_string(1500 - c.printed) + " more problems not shown";
    EXPECT_EQ(result.out.find(more) != std::string::npos, c.printed < 1500);
    EXPECT_TRUE(result.out.ends_with(
        Summary(kTdmFile, false, static_cast<int>(items.size()) + 1, 1500, 0, "signature verified")));
  }
}

TEST_F(CheckCommandTest, UsageErrors) {
  CommandResult none = Kelvor({"check"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("name the type-E files"), std::string::npos) << none.err;
  // No f.TXT is written in this test. A missing file would give status 1 and lines on standard
  // output, so status 2 with no output shows that the option is refused first.
  CommandResult unknown = Kelvor({"check", "--bogus", "f.TXT"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
}

// With --json every problem and every verdict is a JSON object on a line of
// its own, and nothing else is on standard output: a JSON parser reads it.
TEST_F(CheckCommandTest, JsonOutputParses) {
  Items items = GoodItems();
  Put(items[IndexOf(items, "E17")], 68, "000000000100A");  // E17 field 08, of low confidence
  Put(items[1], 80, "\xE7");                               // no ASCII
  WriteFile("bad.TXT", items, false);
  WriteFile(kTdmFile, GoodItems());
  CommandResult json = Kelvor({"--json", "check", kTdmFile, "bad.TXT"});
  EXPECT_EQ(json.status, 1) << json.err;
  WriteBytes("out.json", Bytes(json.out));
  const char* script =
      "import json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    assert o['command'] == 'check', o\n"
      "    if 'passed' in o:\n"
      "        print('verdict', o['passed'], o['records'], o['errors'], o['warnings'], o['not_shown'],\n"
      "              o['signature'])\n"
      "    else:\n"
      "        print('problem', o['line'], o['record'], o.get('field'), o.get('name'), o['rule'], o['class'],\n"
      "              o['severity'], o['mark'], o['reconstructed'])\n";
  CommandResult parsed = RunCommand({"python3", "-c", script, "out.json"});
  ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
  std::string records = std::to_string(items.size());
  EXPECT_EQ(parsed.out,
            "verdict True " + std::to_string(items.size() + 1) +
                " 0 0 0 signature verified\n"
                "problem None None None None kind-name layout warning S False\n"
                "problem 2 E02 7 Nome do contribuinte ascii layout error S False\n"
                "problem " +
                std::to_string(IndexOf(items, "E17") + 1) +
                " E17 8 Valor acumulado field-format layout warning R? True\n"
                "problem None None None None signature layout error S False\n"
                "verdict False " +
                records + " 2 2 0 not signed\n");
}

}  // namespace
}  // namespace kelvor
