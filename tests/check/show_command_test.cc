// kelvor show, run as the built program on type-E files of a scratch folder:
// a record of every type with a field table, each with values whose cut shows
// (implied decimals, E15's decimals from fields 23 and 24, dates, times,
// identifiers with leading zeros, no information), records that their table
// does not fit, the choice of records, and files that are no type-E files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "check/check_files.h"
#include "support/byte_strings.h"
#include "support/json_lines.h"
#include "type_e_layout.h"

namespace kelvor {
namespace {

using namespace testing;
namespace layout = cli::type_e_layout;

// The tests write small files of records, run the program on them in text and in JSON form, and
// compare both with hand-written expectations. Filled makes a record that fits its table, which a
// case then alters at chosen columns. Block and FieldLine cut one record and one field out of the
// text form, while JsonFields evaluates a Python expression on the JSON objects. Records are known
// by their line in the file, so the order in which a test adds them decides the numbers it
// expects.
class ShowCommandTest : public ::testing::Test {
 protected:
  // Built anew for each test with the fixture object, so the f.TXT of one test is not that of
  // another.
  ScratchDir dir;
};

// A record of `type` of its table's length in which every field holds
// something: X fields "A", N fields zeros, dates 2026-11-01, times 14:30:00,
// E15's decimals 2.
std::string Filled(const char* type) {
  // The type must be one with a field table: an unknown type has index -1, and a type without a
  // table has length 0.
  const layout::RecordLayout& record = layout::Records()[layout::RecordIndex(type)];
  std::string text(record.length, ' ');
  for (const layout::FieldLayout& field : record.fields) {
    std::string value = field.format == layout::Format::kText     ? FieldX("A", field.width)
                        : field.format == layout::Format::kDate   ? std::string("20261101")
                        : field.format == layout::Format::kTime   ? std::string("143000")
                                                                  : std::string(field.width, '0');
    // Put counts columns from 1, as the table does, so the field's start goes in unchanged.
    Put(text, field.start, value);
  }
  // The loop has put filler into columns 1 to 3 as well, so the type can only be written after it.
  Put(text, 1, type);
  if (std::string(type) == "E15") Put(text, 266, "22");
  return text;
}

// The lines of `out` that the text form prints for the record at `line`:
// its header line and its field lines.
std::string Block(const std::string& out, int line) {
  std::string head = "line " + std::to_string(line) + ": ";
  size_t at = out.starts_with(head) ? 0 : out.find("\n" + head);
  if (at == std::string::npos) return "";
  // Steps over the line break that was part of the search, so that the block starts with its
  // header in both cases.
  if (at != 0) ++at;
  // The block's own header is not found again, since the line break before it lies ahead of the
  // starting point.
  size_t end = out.find("\nline ", at);
  // The block keeps its final line break. The last record has no header after it, so its block
  // runs to the end of the output.
  return out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// The field line numbered `number` in a record's block.
std::string FieldLine(const std::string& block, int number) {
  char head[8];
  // The line break anchors the number to the start of a line. A two-digit number makes six
  // characters and the terminator, which fit the buffer.
  std::snprintf(head, sizeof head, "\n  %02d ", number);
  size_t at = block.find(head);
  if (at == std::string::npos) return "";
  // Returns the line without the line breaks on either side of it.
  return block.substr(at + 1, block.find('\n', at + 1) - at - 1);
}

// All cases go into one file, one record each, so the program runs once per output form and case n
// is found at line n.
TEST_F(ShowCommandTest, EveryFieldKindIsCutAndRead) {
  // A local type called Put would hide the function Put, which the loop below calls.
  struct Put_ {
    size_t column;
    std::string text;
  };
  struct Case {
    const char* type;
    // Written in order over a filled record. The E15 cases need two: the amount, and the digit
    // that says how many of its places are decimals.
    std::vector<Put_> puts;
    int field;
    std::string words;  // the text form's value
    std::string value;  // JSON's ("None": null)
    // The count as Python prints it. A field whose JSON has no decimals entry gives None.
    std::string decimals = "None";
  } cases[] = {
      {"E01", {{99, "00222333000181"}}, 11, "00222333000181", "00222333000181"},  // an identifier keeps its zeros
      {"E01", {{96, "007"}}, 10, "7", "7"},                                       // a counter loses them
      {"E01", {{82, "20261101"}}, 8, "2026-11-01", "2026-11-01"},
      {"E01", {{90, "143005"}}, 9, "14:30:05", "14:30:05"},
      {"E01", {{128, "00000000"}}, 15, "no information", "None"},
      {"E01", {{136, "        "}}, 16, "no information", "None"},
      {"E01", {{24, " "}}, 3, "no information", "None"},
      {"E01", {{32, "  KELVOR S.A.  "}}, 5, "  KELVOR S.A.", "  KELVOR S.A."},  // trailing blanks only
      {"E01", {{113, "MF "}}, 12, "MF", "MF"},
      {"E02", {{253, "000000000012345678"}}, 12, "123.456,78", "123456.78", "2"},
      {"E02", {{241, "      "}}, 10, "no information", "None"},
      {"E12", {{87, "00000000000005"}}, 12, "0,05", "0.05", "2"},
      {"E12", {{47, "000000"}}, 6, "0", "None"},
      {"E12", {{65, "20240229"}}, 9, "2024-02-29", "2024-02-29"},
      {"E13", {{60, "0000000099900"}}, 8, "999,00", "999.00", "2"},
      {"E14", {{178, "00012345678901"}}, 19, "00012345678901", "00012345678901"},
      {"E14", {{67, "00001234567890"}}, 9, "12.345.678,90", "12345678.90", "2"},
      {"E15", {{176, "0002000"}, {266, "0"}}, 11, "2.000", "2000", "0"},
      {"E15", {{176, "0002000"}, {266, "1"}}, 11, "200,0", "200.0", "1"},
      {"E15", {{176, "0002000"}, {266, "2"}}, 11, "20,00", "20.00", "2"},
      {"E15", {{176, "0002000"}, {266, "3"}}, 11, "2,000", "2.000", "3"},
      {"E15", {{232, "0000500"}, {266, "3"}}, 19, "0,500", "0.500", "3"},
      {"E15", {{186, "00012345"}, {267, "3"}}, 13, "12,345", "12.345", "3"},
      {"E15", {{186, "00012345"}, {267, "2"}}, 13, "123,45", "123.45", "2"},
      {"E15", {{76, FieldX("ARROZ 5KG", 100)}}, 10, "ARROZ 5KG", "ARROZ 5KG"},
      {"E16", {{85, "235959"}}, 13, "23:59:59", "23:59:59"},
      {"E17", {{68, "0000000012345"}}, 8, "123,45", "123.45", "2"},
      {"E18", {{53, FieldX("Dinheiro", 15)}}, 7, "Dinheiro", "Dinheiro"},
      {"E19", {{53, "000042"}}, 7, "42", "42"},
      {"E20", {{77, "0000000000100"}}, 10, "1,00", "1.00", "2"},
      {"E21", {{80, "0000000002500"}}, 10, "25,00", "25.00", "2"},
      {"EAD", {{4, std::string(256, 'F')}}, 2, std::string(256, 'F'), std::string(256, 'F')},
  };
  Items items;
  for (const Case& c : cases) {
    // Every other field has to be valid too, because a record with one bad field is shown raw and
    // would have no field lines to check.
    std::string record = Filled(c.type);
    for (const Put_& put : c.puts) Put(record, put.column, put.text);
    items.push_back(Line(record));
  }
  WriteFile("f.TXT", items, false);

  CommandResult text = Kelvor({"show", "f.TXT"});
  ASSERT_EQ(text.status, 0) << text.err;
  CommandResult json = Kelvor({"--json", "show", "f.TXT"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Gives one text line per field: line, record type, field number, value, decimals and the
  // no-information flag. A record that does not fit gives its reason instead, so a failing case
  // shows why.
  std::string read = JsonFields(
      json.out,
      "'\\n'.join('%d %s %d %s %s %s' % (o['line'], o['record'], f['number'], f['value'], f.get('decimals'), "
      "f['no_information']) for f in o['fields']) if o['fits'] else '%d unfit %s' % (o['line'], o['reason'])");
  int line = 0;
  for (const Case& c : cases) {
    ++line;
    SCOPED_TRACE(std::string(c.type) + " field " + std::to_string(c.field) + ": " + c.words);
    const auto& record = layout::Records()[layout::RecordIndex(c.type)];
    std::string block = Block(text.out, line);
    // rfind from position 0 can only match at the start, so this is a prefix test. The prefix
    // stops after the length because reconstructed tables add a remark there.
    EXPECT_EQ(block.rfind("line " + std::to_string(line) + ": " + c.type + " " + record.name + " (" +
                              std::to_string(record.length) + " characters",
                          0),
              0u)
        << block;
    // The value stands between its columns and its gloss.
    const layout::FieldLayout& field = record.fields[c.field - 1];
    std::string fieldLine = FieldLine(block, c.field);
    // The last column is inclusive: a field that starts at 60 and is 13 wide is printed as 60-72.
    std::string columns = std::to_string(field.start) + "-" + std::to_string(field.start + field.width - 1);
    EXPECT_NE(fieldLine.find(std::string(field.name) + " "), std::string::npos) << fieldLine;
    EXPECT_NE(fieldLine.find(" " + columns + " "), std::string::npos) << fieldLine;
    // The two blanks mark the end of the value, so an expected 12,3 does not pass for 12,345. The
    // JSON check below compares the value from both sides.
    size_t value = fieldLine.find(c.words + "  ");
    EXPECT_NE(value, std::string::npos) << fieldLine;
    EXPECT_GT(fieldLine.find("  " + std::string(field.gloss)), value) << fieldLine;
    // A count of 0 is printed as well, and in the plural; 1 alone takes the singular.
    if (c.decimals != "None") {
      EXPECT_NE(fieldLine.find("(" + c.decimals + (c.decimals == "1" ? " decimal" : " decimals")), std::string::npos)
          << fieldLine;
    }
    // Null reads as None and goes with a True flag. The E12 counter of zeros is the 13th case: the
    // text form says 0, but the line expected here is "13 E12 6 None None True".
    std::string expected = std::to_string(line) + " " + c.type + " " + std::to_string(c.field) + " " + c.value + " " +
                           c.decimals + " " + (c.value == "None" ? "True" : "False") + "\n";
    EXPECT_NE(read.find(expected), std::string::npos) << expected << read;
  }
  // The signature is not verified, which is said once.
  EXPECT_EQ(text.out.find("(the signature is shown, not verified"), text.out.rfind("(the signature is shown"))
      << text.out;
  // If the note were missing, both searches above would give npos and be equal, so its presence is
  // checked separately.
  EXPECT_NE(text.out.find("(the signature is shown, not verified"), std::string::npos) << text.out;
  EXPECT_NE(JsonFields(json.out, "o.get('verified')").find("False"), std::string::npos);
}

// The whole text form of one record: the columns line up, and the fields of a
// reconstructed table say so.
TEST_F(ShowCommandTest, TheTextFormOfARecord) {
  // The E18 record is put together by hand: 44 characters of head, user 01, CRZ 000007, 15
  // characters of payment method and 13 zeros, 80 in all. Its zero amount brings out the gloss for
  // all zeros.
  WriteFile("f.TXT", {Line(E13(2)), Line(Head("E18") + "01000007" + FieldX("Troco", 15) + "0000000000000")}, false);
  CommandResult shown = Kelvor({"show", "f.TXT"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The comparison covers every blank. Accented letters take two bytes in UTF-8, and the names are
  // padded by characters, so the columns after them still line up.
  EXPECT_EQ(shown.out,
            "line 1: E13 Detalhe da Redução Z - Totalizadores Parciais (72 characters)\n"
            "  01 Tipo do registro      1-3      E13                   record type, E13\n"
            "  02 Número de fabricação  4-23     KV0000000000BR123456  serial number of the ECF\n"
            "  03 MF adicional          24-24    no information        additional-MF letter (all blanks)\n"
            "  04 Modelo do ECF         25-44    QT510                 model of the ECF\n"
            "  05 Número do usuário     45-46    1                     order number of the user\n"
            "  06 CRZ                   47-52    2                     Z-reduction counter\n"
            "  07 Totalizador parcial   53-59    01T1800               partial totalizer code\n"
            "  08 Valor acumulado       60-72    999,00                accumulated value (2 decimals)\n"
            "line 2: E18 Detalhe da Redução Z - Meios de Pagamento e Troco (80 characters; field table "
            "reconstructed, with low confidence: not confirmed against the act's table)\n"
            "  01 Tipo                  1-3      E18                   record type, E18\n"
            "  02 Número de fabricação  4-23     KV0000000000BR123456  serial number of the ECF\n"
            "  03 MF adicional          24-24    no information        additional-MF letter (all blanks)\n"
            "  04 Modelo                25-44    QT510                 model of the ECF\n"
            "  05 Número do usuário     45-46    1                     order number of the user\n"
            "  06 CRZ                   47-52    7                     Z-reduction counter\n"
            "  07 Meio de pagamento     53-67    Troco                 payment method, or change\n"
            "  08 Valor acumulado       68-80    0,00                  accumulated value (all zeros: zero, or no information)\n");
}

// A record that breaks its table does not fail the command. It gets a header with the first reason
// found and its text in quotes, and the status stays 0.
TEST_F(ShowCommandTest, ARecordItsTableDoesNotFitIsShownRaw) {
  std::string badDate = E12(1), notNumeric = E12(1), badDecimals = E15(), long_(300000, 'x');
  // Eight digits in the form of a date, but February 2024 has only 29 days.
  Put(badDate, 65, "20240230");
  // Two bad fields in one record: the first is named in the header and the second only counted.
  // Leading blanks do not pass as digits.
  Put(notNumeric, 47, "0000A1");
  Put(notNumeric, 53, "     1");
  // One bad digit spoils each field that takes its decimals from column 266: field 11 is named and
  // two more are counted.
  Put(badDecimals, 266, "X");
  std::string nonAscii = kE02;
  // The first bad byte is reported with its column and the second is counted. In the raw text both
  // appear as hexadecimal escapes.
  Put(nonAscii, 80, "\xE7");
  Put(nonAscii, 90, "\x01");
  Put(long_, 1, "E16");
  struct Case {
    const char* name;
    std::string record;
    std::string header;  // after "line N: "
    std::string raw;     // the second line
  } cases[] = {
      {"a record one character short", E13(2).substr(0, 71),
       "E13 Detalhe da Redução Z - Totalizadores Parciais (71 characters), shown raw: length 71, the layout gives 72",
       "  \"" + E13(2).substr(0, 71) + "\""},
      {"a type the layout does not have", "E99abc\"\\",
       "a record of 8 characters, shown raw: no record type of the layout (E01 to E22, EAD)", "  \"E99abc\\\"\\\\\""},
      {"a type without a field table", Head("E05") + "123",
       "E05 Relação das codificações de GT (47 characters), shown raw: the layout has no field table for E05",
       "  \"" + Head("E05") + "123\""},
      {"bytes that are no printable ASCII", nonAscii,
       "E02 Identificação do atual contribuinte usuário do ECF (272 characters), shown raw: byte 0xE7 at column 80 "
       "is no printable ASCII character (and 1 more in the record)",
       "  \"" + kE02.substr(0, 79) + "\\xE7" + kE02.substr(80, 9) + "\\x01" + kE02.substr(90) + "\""},
      {"a date that is no date", badDate,
       "E12 Relação de Reduções Z (101 characters), shown raw: field 09 (Data do movimento) \"20240230\" is no date "
       "AAAAMMDD",
       "  \"" + badDate + "\""},
      {"fields that are not numeric", notNumeric,
       "E12 Relação de Reduções Z (101 characters), shown raw: field 06 (CRZ) \"0000A1\" is not numeric (digits "
       "only) (and 1 more field)",
       "  \"" + notNumeric + "\""},
      {"decimals that are no digit", badDecimals,
       "E15 Detalhe do Cupom Fiscal, Nota Fiscal de Venda a Consumidor ou Bilhete de Passagem (267 characters), "
       "shown raw: field 11 (Quantidade) \"0001000\" has its decimals in field 23, which is no digit (and 2 more "
       "fields)",
       "  \"" + badDecimals + "\""},
      {"a record longer than is kept", long_,
       "E16 Demais documentos emitidos pelo ECF (300000 characters), shown raw: length 300000, the layout gives 90",
       "  \"" + long_.substr(0, 512) + "\" and 299488 more characters"},
      {"an empty record", "", "a record of 0 characters, shown raw: an empty record", "  \"\""},
  };
  // Each bad record is followed by a good one, which is shown all the same.
  Items items;
  for (const Case& c : cases) items.insert(items.end(), {Line(c.record), Line(E21())});
  WriteFile("f.TXT", items, false);
  CommandResult text = Kelvor({"show", "f.TXT"});
  ASSERT_EQ(text.status, 0) << text.err;
  CommandResult json = Kelvor({"--json", "show", "f.TXT"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Entries that an object does not have print as None, which is how raw and not_shown read for a
  // good record.
  std::string read = JsonFields(json.out, "o['line'], o['record'], o['fits'], o.get('raw'), o.get('not_shown')");
  std::istringstream readLines(read);
  int line = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From here on, line is the good record's number and line - 1 the bad one's.
    line += 2;
    std::string block = Block(text.out, line - 1);
    // The whole block is compared, so a field line printed after the raw text would fail the case.
    EXPECT_EQ(block, "line " + std::to_string(line - 1) + ": " + c.header + "\n" + c.raw + "\n");
    EXPECT_EQ(Block(text.out, line).rfind("line " + std::to_string(line) + ": E21 ", 0), 0u) << text.out;
    std::string bad, good;
    std::getline(readLines, bad);
    std::getline(readLines, good);
    EXPECT_NE(bad.find(" False "), std::string::npos) << bad;
    // Cuts from the first quote to the last, which keeps quotes inside the record and drops the
    // count after a shortened one. The JSON value carries the same escapes as the text form, so
    // the piece is compared as it stands.
    size_t rawAt = c.raw.find('"');
    std::string rawJson = c.raw.substr(rawAt + 1, c.raw.rfind('"') - rawAt - 1);
    EXPECT_NE(bad.find(" " + rawJson + " "), std::string::npos) << bad;
    // Of a long record 512 characters are shown, and 300000 less 512 leaves 299488. Shorter
    // records leave 0.
    EXPECT_EQ(bad.ends_with(c.record.size() > 512 ? " 299488" : " 0"), true) << bad;
    EXPECT_EQ(good, std::to_string(line) + " E21 True None None");
  }
}

// A record split across the reads: its CR in one buffer, its LF in the next.
TEST_F(ShowCommandTest, ALineEndAcrossTheReads) {
  // 262143 characters put the CR at byte 262144, the last of the first 256 KiB, and the LF at the
  // start of the next.
  std::string first(256 * 1024 - 1, 'y');
  Put(first, 1, "E99");
  WriteFile("f.TXT", {Line(first), Line(E13(1))}, false);
  CommandResult shown = Kelvor({"--json", "show", "f.TXT"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // A CR taken as part of the record would make the length 262144, and a missed line end would run
  // the two records together.
  EXPECT_EQ(JsonFields(shown.out, "o['line'], o['length'], o['fits'], o.get('reason')"),
            "1 262143 False no record type of the layout (E01 to E22, EAD)\n2 72 True None\n");
}

// Repeated --type options and comma lists add up, in either case of letters, and the records come
// in file order whatever the order of the options. The E99 record is not in the layout but is
// counted, and can be chosen by its line.
TEST_F(ShowCommandTest, TypeAndLineChooseTheRecords) {
  WriteFile("f.TXT", {Line(kE01), Line(kE02), Line(E12(1)), Line(E12(2)), Line(E13(2)), Line("E99")}, false);
  struct Case {
    std::vector<std::string> args;
    std::vector<int> shown;
    // 0 also when no record matches, 1 when the file has no such line, 2 when an argument is not
    // usable.
    int status = 0;
    // Only the beginning of the error output is compared. The empty default fits whatever is
    // printed, so a case without a text checks the status alone.
    std::string err = "";
  } cases[] = {
      {{}, {1, 2, 3, 4, 5, 6}},
      {{"--type", "E12"}, {3, 4}},
      {{"--type", "e12,E01"}, {1, 3, 4}},
      {{"--type", "E12", "--type", "E13"}, {3, 4, 5}},
      {{"--type", "E15"}, {}},
      {{"--line", "2"}, {2}},
      {{"--line", "6"}, {6}},
      {{"--line", "4", "--type", "E12"}, {4}},
      {{"--line", "5", "--type", "E12"}, {}, 0, "kelvor show: line 5 of f.TXT is an E13 record, not of --type E12\n"},
      {{"--line", "7"}, {}, 1, "kelvor show: f.TXT: 6 records: there is no line 7\n"},
      {{"--type", "E23"}, {}, 2, "kelvor show: --type \"E23\" is no record type of the layout: E01 to E22, or EAD\n"},
      {{"--type", "E1"}, {}, 2, "kelvor show: --type \"E1\" is no record type"},
      {{"--line", "0"}, {}, 2, "kelvor show: --line 0: the lines are counted from 1\n"},
      {{"--line", "x"}, {}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"show", "f.TXT"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    SCOPED_TRACE(name);
    CommandResult result = Kelvor(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    std::vector<int> shown;
    std::istringstream lines(result.out);
    // Header lines alone start this way, as field lines are indented. stoi stops at the colon
    // after the number.
    for (std::string out; std::getline(lines, out);)
      if (out.starts_with("line ")) shown.push_back(std::stoi(out.substr(5)));
    EXPECT_EQ(shown, c.shown) << result.out;
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    // JSON: one object per record shown, or the error's.
    CommandResult json = Kelvor([&] {
      // The option goes before the command name. The copy leaves args as it was.
      std::vector<std::string> a = args;
      a.insert(a.begin(), "--json");
      return a;
    }());
    EXPECT_EQ(json.status, c.status);
    std::string expected;
    for (int n : c.shown) expected += std::to_string(n) + "\n";
    // A line past the end gives one error object on standard output. A type that does not match
    // the chosen line is no error there and gives no object at all.
    if (c.status == 1) expected += "error\n";
    // After a usage error only the status is compared, and the output is not read as JSON.
    if (c.status != 2) {
      EXPECT_EQ(JsonFields(json.out, "o['line'] if 'line' in o else 'error'"), expected) << json.out;
    }
  }
}

// Each of these files is refused with status 1, and the message names what the file was recognised
// as, or why it could not be opened.
TEST_F(ShowCommandTest, WhatIsNoTypeEFileIsSaidSo) {
  std::vector<uint8_t> image(5000, 0);
  // Three parts of 60 bytes, 20 bytes and an image are enough to be recognised as an MF dump,
  // though the contents are only filler.
  WriteBytes("d.MF", RecordFile({std::vector<uint8_t>(60, 'Q'), std::vector<uint8_t>(20, 0), image}));
  WriteBytes("z.RZ", WithEadRecord({0x01, 0xFF, 0xFF, 0x7F, 0x10, 0x20}));
  struct Case {
    const char* file;
    std::string says;
  } cases[] = {
      {"d.MF", "kelvor show: d.MF: no type-E file: it is an MF dump, the fiscal memory as a download writes it"},
      {"z.RZ", "kelvor show: z.RZ: no type-E file: it is content and an EAD line as a record"},
      {"missing.TXT", "kelvor show: missing.TXT: cannot be opened: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CommandResult shown = Kelvor({"show", c.file});
    EXPECT_EQ(shown.status, 1);
    // Nothing may reach standard output in the text form: the reason goes to the error output
    // alone.
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.err.rfind(c.says, 0), 0u) << shown.err;
    CommandResult json = Kelvor({"--json", "show", c.file});
    EXPECT_EQ(json.status, 1);
    // With --json the error is an object on standard output that names the command and the file,
    // so the first case reads "show d.MF True".
    EXPECT_EQ(JsonFields(json.out, "o['command'], o['file'], 'error' in o"),
              std::string("show ") + c.file + " True\n");
  }
  // An empty file has no record to show.
  WriteBytes("empty.TXT", {});
  // No bytes at all is a success with empty output, unlike the files above, which hold something
  // else.
  CommandResult empty = Kelvor({"show", "empty.TXT"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
}

}  // namespace
}  // namespace kelvor
