/*
 * Checks a month of fiscal printer history, its text records and its binary images against one
 * another and against layouts written out here. One constant history is shared by the tests;
 * record functions turn it into MF, MFD and RZ record sets, which are gathered once more so that
 * width, order, sort key and field rules are judged on the same lines. The encoders and decoders
 * then run against each other on whole, cut, damaged and random bytes, and what comes back is
 * compared with the history or a reduced copy of it. A test that needs a different history builds
 * or copies its own.
 */
#include "printer_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "support/temp_dir.h"

namespace kelvor::history {
namespace {

using testing::ReadBytes;

// The history is built on the first call and kept for the whole run, so references and pointers
// into it stay valid across tests. It is const: a test that wants to alter something must copy it
// first.
const History& Default() {
  static const History history = MakeHistory("KV0000000000BR123456", "QT510");
  return history;
}

// The reductions as the detail tape keeps them without their documents, and
// as a printed Z reduction carries them.
History WithoutDocuments(History history) {
  // Works on the by-value copy, so the caller's history keeps its documents. Counters, totalizers
  // and payment totals stay, because they belong to the reduction itself.
  for (ZReduction& z : history.reductions) {
    z.coupons.clear();
    z.nonFiscal.clear();
    z.reports.clear();
  }
  return history;
}

// The history as the fiscal memory keeps it: the reductions with their
// partial totalizers only.
History FiscalMemoryOf(History history) {
  history = WithoutDocuments(std::move(history));
  for (ZReduction& z : history.reductions) {
    // The MF image does not bring these values back: a decoded history has zeros and empty lists
    // here. Without clearing them the round trip comparison would fail on data the image never
    // promised.
    z.gnf = z.grg = z.cdc = 0;
    z.nonFiscalTotals.clear();
    z.paymentTotals.clear();
  }
  return history;
}

// The size must not exceed that of the bytes, since the end iterator is computed without a check.
// A size of 0 gives an empty vector, which the decoders are also tried on.
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t size) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)};
}

// The generator is seeded with the given number, so the same seed and size give the same bytes on
// every run and a failure can be repeated. Each byte is the low byte of one draw.
std::vector<uint8_t> Filler(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The reductions of `got` are the first ones of `whole`, each whole.
void ExpectWholePrefix(const History& got, const History& whole) {
  // A fatal assertion leaves only this helper, not the test that called it. It stands before the
  // loop because the loop indexes `whole` with the positions of `got`.
  ASSERT_LE(got.reductions.size(), whole.reductions.size());
  for (size_t i = 0; i < got.reductions.size(); ++i) EXPECT_EQ(got.reductions[i], whole.reductions[i]) << i;
}

// Positions count from 1, as in the layout's tables, while string indexes count from 0.
// Field(line, 47, 6) therefore takes indexes 46 to 51. A line that ends early gives a shorter
// text, and one that ends before the position makes substr throw.
std::string Field(const std::string& line, size_t position, size_t width) { return line.substr(position - 1, width); }

// ---- the layout ----------------------------------------------------------------

// The fields of each type after its first four (type, serial number,
// additional MF, model: 44 columns), as the layout's tables give them: a
// format letter and a width each.
const std::map<int, std::string> kFieldsAfterModel = {
    {12, "N2 N6 N6 N6 D8 D8 H6 N14 X1"},
    {13, "N2 N6 X7 N13"},
    {14, "N2 N6 N6 D8 N14 N13 X1 N13 X1 N14 X1 N13 X1 X40 N14"},
    {15, "N2 N6 N6 N3 X14 X100 N7 X3 N8 N8 N8 N14 X7 X1 N7 N13 N13 X1 N1 N1"},
    {16, "N2 N6 N6 N6 N4 N6 X2 D8 H6"},
    {17, "N2 N6 X15 N13"},
    {18, "N2 N6 X15 N13"},
    {19, "N2 N6 N6 D8 N14 N13 X1 N13 X1 N14 X1 N13 X1 X40 N14"},
    {20, "N2 N6 N6 N3 X15 N13 N13 N13 N13 X1 N13"},
    {21, "N2 N6 N6 N6 X15 N13 X1 N13"},
};

// One field of a record: its format letter and its width in characters. The letter matters for
// empty records, where N fields hold zeros and the other letters hold blanks.
struct FieldFormat {
  char kind;
  size_t width;
};

// Splits the table's text at blanks, so "N13" becomes kind N with width 13. A type that has no
// table gives an empty list, which is how types 3 to 11 come out as records of the first four
// fields alone.
std::vector<FieldFormat> FormatsAfterModel(int type) {
  std::vector<FieldFormat> formats;
  auto table = kFieldsAfterModel.find(type);
  if (table == kFieldsAfterModel.end()) return formats;
  std::istringstream in(table->second);
  for (std::string field; in >> field;) formats.push_back({field[0], std::stoul(field.substr(1))});
  return formats;
}

// The characters of a record of the type before its CR LF.
size_t WidthOf(int type) {
  // Types 1 and 2 do not share the 44 column beginning followed by a table, so their widths are
  // given outright.
  if (type == 1) return 166;
  if (type == 2) return 272;
  // Type 13 as an example: 44 for the first four fields plus 2 + 6 + 7 + 13 gives 72. The CR LF is
  // not counted.
  size_t width = 44;
  for (const FieldFormat& f : FormatsAfterModel(type)) width += f.width;
  return width;
}

// How records E02 to E21 of the history begin.
std::string HeadOf(const History& h, int type) {
  // The widths are 3 + 20 + 1 + 20 = 44, the count WidthOf starts from. Built separately from
  // EmptyRecord, so the two can be compared.
  return "E" + FieldN(type, 2) + FieldX(h.serial, 20) + FieldX(h.additionalMf, 1) + FieldX(h.model, 20);
}

// Both ends are included, so Types(14, 21) has eight entries. A first above the last gives an
// empty list.
std::vector<int> Types(int first, int last) {
  std::vector<int> types;
  for (int type = first; type <= last; ++type) types.push_back(type);
  return types;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The types of each kind of file in the order in which they must appear in it. The lists are
// compared as sequences with the runs of types found in a file, so their order matters as much as
// their content.
const std::vector<int> kMfTypes = Types(1, 13);
const std::vector<int> kMfdTypes = Joined({1, 2}, Types(14, 21));
const std::vector<int> kRzTypes = {1, 2, 14, 15, 16};

// Leading zeros are fine, but a field of blanks makes stoll throw. Use it on fields that hold
// digits in every record it is given.
int64_t Number(const std::string& line, size_t position, size_t width) {
  return std::stoll(Field(line, position, width));
}

// The record files of the history that the tests below judge, with the
// types each holds.
struct RecordSet {
  // The name goes into the failure trace, the records are what gets judged, and the types are the
  // sequence expected in the finished file.
  std::string name;
  Records records;
  std::vector<int> types;
};

// Two coupons of one day with no other document between them.
std::pair<int, int> AdjacentCoupons() {
  // Consecutive COOs mean that no cash-in, withdrawal or report took a number in between. An
  // interval of just these two therefore has coupons and payments but no non-fiscal document,
  // report or reduction.
  for (const ZReduction& z : Default().reductions)
    for (size_t i = 1; i < z.coupons.size(); ++i)
      if (z.coupons[i].coo == z.coupons[i - 1].coo + 1) return {z.coupons[i - 1].coo, z.coupons[i].coo};
  // The function returns a value, so a fatal assertion cannot be used here. The failure is
  // recorded and the caller goes on with a placeholder pair.
  ADD_FAILURE() << "no day has two coupons one after the other";
  return {0, 0};
}

// Builds the sets anew for each test that asks for them. They cover the whole history, a part of
// it, a pair of coupons and selections that match nothing, so a rule that holds for full files is
// also tried on files made of empty records.
std::vector<RecordSet> RecordSets() {
  const History& h = Default();
  auto [firstCoupon, secondCoupon] = AdjacentCoupons();
  // Index i holds CRZ 101 + i. For CRZ 108 to 112 the interval thus starts one COO after reduction
  // 107, at index 6, and ends with the COO of reduction 112 itself, at index 11. The 2025 dates
  // and the COOs from 999990 lie outside the history, while 0 and 0 as COOs stand for all
  // documents.
  return {
      {"MF, every reduction", MfRecords(h, {}), kMfTypes},
      {"MF, CRZ 105 to 107", MfRecords(h, {'C', 105, 107}), kMfTypes},
      {"MF, no reduction", MfRecords(h, {'D', 20250101, 20250131}), kMfTypes},
      {"MFD, every document", MfdRecords(h, 0, 0), kMfdTypes},
      {"MFD, CRZ 108 to 112", MfdRecords(h, h.reductions[6].coo + 1, h.reductions[11].coo), kMfdTypes},
      {"MFD, two coupons of a day", MfdRecords(h, firstCoupon, secondCoupon), kMfdTypes},
      {"MFD, no document", MfdRecords(h, 999990, 999999), kMfdTypes},
      {"RZ of CRZ 101", RzRecords(h, h.reductions[0]), kRzTypes},
      {"RZ of CRZ 130", RzRecords(h, h.reductions[29]), kRzTypes},
  };
}

// ---- records ----------------------------------------------------------------

TEST(HistoryRecords, WorkedExampleOfE01AndE02) {
  // Built by hand instead of with MakeHistory, so that the expected records can be written as
  // literal text. Members not set here keep their defaults.
  History h;
  h.serial = "KV0000000000BR123456";
  h.model = "QT510";
  h.sbVersion = "01.00.00";
  h.sbDate = "20070815";
  h.sbTime = "143000";
  h.ecfNumber = 1;
  h.user = {"11222333000181", "123456789012", "LOJA EXEMPLO LTDA",
            "RUA DAS ACACIAS, 100 - CENTRO - CIDADE EXEMPLO - UF", "20070820", "090000", 1, 12345678, 1};
  EXPECT_EQ(E01Record(h, "TDM", 1, 30, "20240101", "20240131"),
            "E01KV0000000000BR123456 ECF-IF KELVOR              QT510               01.00.00  20070815143000001"
            "11222333000181TDM000001000030202401012024013101.00.00AC1704 01.00.00");
  std::string address = "RUA DAS ACACIAS, 100 - CENTRO - CIDADE EXEMPLO - UF";
  // The name takes 17 of its 40 columns, so 23 blanks bring the address to its place at column
  // 113.
  std::string e02 = "E02KV0000000000BR123456 QT510               11222333000181123456789012  LOJA EXEMPLO LTDA" +
                    std::string(23, ' ') + address;
  // The address field ends at column 232. The 40 characters after it are the date, the time, then
  // 1 in six digits, 12345678 in eighteen and 1 in two: 232 + 40 = 272.
  e02 += std::string(232 - e02.size(), ' ') + "2007082009000000000100000000001234567801";
  EXPECT_EQ(E02Record(h), e02);
  EXPECT_EQ(e02.size(), 272u);
  // A file without a period: no CRZ (zeros) and no dates (blanks).
  EXPECT_EQ(Field(E01Record(h, "MF", 0, 0, "", ""), 116, 28), std::string(12, '0') + std::string(16, ' '));
}

// Texts are filled with blanks and cut on the right, and their control characters become blanks so
// that a CR LF cannot split a record. Numbers are filled with zeros and cut on the left: 123456 in
// four columns keeps 3456. A negative number becomes zeros.
TEST(HistoryRecords, FieldsFillAndCut) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {FieldX("AB", 4), "AB  "},         {FieldX("ABCDEF", 4), "ABCD"},   {FieldX("A\r\nB", 4), "A  B"},
      {FieldN(42, 5), "00042"},          {FieldN(-7, 3), "000"},          {FieldN(123456, 4), "3456"},
      {FieldN(0, 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(HistoryRecords, EveryLineHasTheWidthOfItsType) {
  // The tables above against the lengths the layout states for each type.
  const std::map<int, size_t> stated = {{12, 101}, {13, 72}, {14, 191}, {15, 267}, {16, 90},
                                        {17, 80},  {18, 80}, {19, 191}, {20, 142}, {21, 106}};
  // The sum of the field widths and the stated length are written down separately, so a slip in
  // one table entry shows here before the table is used to judge records.
  for (const auto& [type, length] : stated) EXPECT_EQ(WidthOf(type), length) << type;
  for (const RecordSet& set : RecordSets()) {
    SCOPED_TRACE(set.name);
    for (const auto& [type, lines] : set.records) {
      for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), WidthOf(type)) << line;
        EXPECT_EQ(line.substr(0, 3), "E" + FieldN(type, 2));
        // Only characters from blank to tilde may appear. Bytes of 0x80 and above fail whether
        // char is signed or not: as negative values they are below 0x20, as positive ones they are
        // not below 0x7F.
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << line;
      }
    }
  }
}

TEST(HistoryRecords, EachFileHoldsExactlyTheTypesOfItsKindInOrder) {
  const History& h = Default();
  for (const RecordSet& set : RecordSets()) {
    SCOPED_TRACE(set.name);
    // The types as the lines of the file follow each other, each run once.
    std::vector<int> runs;
    // Collapsing neighbours of equal type proves two things at once. A type that came back after
    // another one would be listed twice, as 14, 15, 14, so equality with the expected list shows
    // that each type stands in one block and that the blocks are in order.
    for (const std::string& line : InFileOrder(set.records)) {
      int type = std::stoi(line.substr(1, 2));
      if (runs.empty() || runs.back() != type) runs.push_back(type);
    }
    EXPECT_EQ(runs, set.types);
    EXPECT_EQ(set.records.at(1).size(), 1u);
    EXPECT_EQ(set.records.at(2), std::vector<std::string>{E02Record(h)});
  }
}

TEST(HistoryRecords, ATypeWithNothingToTellHasOneEmptyRecord) {
  const History& h = Default();
  // Its form: the first four fields, then no information in every other one.
  for (int type = 3; type <= 21; ++type) {
    SCOPED_TRACE(type);
    // The expected record is put together from the table field by field, and its size is asserted
    // first so that the substr calls below stay inside it.
    std::string empty = EmptyRecord(h, type);
    ASSERT_EQ(empty.size(), WidthOf(type));
    EXPECT_EQ(empty.substr(0, 44), HeadOf(h, type));
    size_t at = 44;
    for (const FieldFormat& f : FormatsAfterModel(type)) {
      // Dates and times are blank when empty, not zeros, because only the N format fills with
      // zeros. The message adds 1 to give the column as the layout counts it.
      EXPECT_EQ(empty.substr(at, f.width), std::string(f.width, f.kind == 'N' ? '0' : ' ')) << "column " << at + 1;
      at += f.width;
    }
  }
  // A second identity shows that the beginning comes from the history passed in. The short serial
  // is filled up to column 23, which puts the additional MF letter in column 24 and the model
  // right after it.
  History other = MakeHistory("XY", "QT9");
  other.additionalMf = "B";
  EXPECT_EQ(EmptyRecord(other, 16).substr(0, 44), "E16XY                  BQT9                 ");

  // The interval of two coupons fills types 14, 15 and 21 only, since no other document lies
  // between them. The RZ file holds a single reduction, so its coupon types 14 and 15 have nothing
  // to tell.
  struct Case {
    std::string name;
    Records records;
    std::vector<int> empty;  // the types that hold their empty record alone
  } cases[] = {
      {"MF, every reduction", MfRecords(h, {}), Types(3, 11)},
      {"MF, no reduction", MfRecords(h, {'D', 20250101, 20250131}), Types(3, 13)},
      {"MFD, every document", MfdRecords(h, 0, 0), {}},
      {"MFD, no document", MfdRecords(h, 999990, 999999), Types(14, 21)},
      {"MFD, two coupons of a day", MfdRecords(h, AdjacentCoupons().first, AdjacentCoupons().second),
       {16, 17, 18, 19, 20}},
      {"RZ", RzRecords(h, h.reductions[9]), {14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [type, lines] : c.records) {
      bool empty = std::find(c.empty.begin(), c.empty.end(), type) != c.empty.end();
      if (empty) {
        EXPECT_EQ(lines, std::vector<std::string>{EmptyRecord(h, type)}) << type;
      } else {
        // An empty record stands in for missing ones, so it must not turn up next to real records
        // of its type.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), EmptyRecord(h, type)), 0) << type;
      }
    }
  }
}

TEST(HistoryRecords, FieldsStandWhereTheLayoutPutsThem) {
  const History& h = Default();
  const ZReduction& z = h.reductions[5];  // CRZ 106
  Records mf = MfRecords(h, {'C', 105, 107});
  Records mfd = MfdRecords(h, 0, 0);
  Records rz = RzRecords(h, z);
  // Returns the first line that has the key at the given column. When there is none it records a
  // failure and returns 300 blanks, longer than the longest record of 272, so that the later
  // column reads fail as comparisons and do not throw.
  auto withKey = [](const std::vector<std::string>& lines, size_t position, const std::string& key) {
    for (const std::string& line : lines)
      if (line.compare(position - 1, key.size(), key) == 0) return line;
    ADD_FAILURE() << "no record with " << key << " at " << position;
    return std::string(300, ' ');
  };
  // A day with a withdrawal, a report and an X reading, and a coupon paid in two ways.
  const ZReduction* day = nullptr;
  // The first matching day is taken. Searching for it, instead of naming a CRZ, keeps the test
  // independent of which day happens to have such documents.
  for (const ZReduction& d : h.reductions)
    if (!day && d.nonFiscal.size() > 1 && !d.reports.empty()) day = &d;
  ASSERT_NE(day, nullptr);
  // The non-fiscal documents stand in the order in which they were made, and the day opens with
  // its cash-in, so the withdrawal is looked for after it.
  const NonFiscalDocument& cashIn = day->nonFiscal[0];
  const NonFiscalDocument& withdrawal = day->nonFiscal[1];
  const Report& report = day->reports[0];
  const Coupon* split = nullptr;
  for (const ZReduction& d : h.reductions)
    for (const Coupon& c : d.coupons)
      if (!split && c.payments.size() == 2) split = &c;
  ASSERT_NE(split, nullptr);
  // An E16 is found by its COO, whether it belongs to a report or to a reduction. The next line
  // uses the same column for the Z reduction of CRZ 106.
  std::string e16 = withKey(mfd.at(16), 47, FieldN(report.coo, 6));
  std::string e16z = withKey(mfd.at(16), 47, FieldN(z.coo, 6));
  // The records of daily totals have no COO. They are found by CRZ directly followed by the name
  // of the totalizer or method, which begins at column 53.
  std::string e17 = withKey(mfd.at(17), 47, FieldN(day->crz, 6) + "SANGRIA");
  std::string e18 = withKey(mfd.at(18), 47, FieldN(z.crz, 6) + "Troco");
  std::string e19 = withKey(mfd.at(19), 47, FieldN(withdrawal.coo, 6));
  std::string e20 = withKey(mfd.at(20), 47, FieldN(cashIn.coo, 6));
  std::string e21c = withKey(mfd.at(21), 47, FieldN(split->coo, 6));
  std::string e21n = withKey(mfd.at(21), 47, FieldN(withdrawal.coo, 6));
  int64_t change = 0;
  // A cancelled coupon's change does not count towards the day's total.
  for (const Coupon& c : z.coupons) change += c.cancelled ? 0 : c.change;

  // Expected values come from the history's own members where possible, and from literals where
  // the selection fixes them: CRZ 105 to 107 is 5 to 7 November 2026. Index 1 of the MF file's E12
  // records is CRZ 106, the second one selected. nonFiscalTotals[0] is SANGRIA, the name by which
  // the E17 was looked up.
  struct Case {
    std::string what, line;
    size_t position, width;
    std::string want;
  } cases[] = {
      {"E01 command", mf.at(1)[0], 113, 3, "MF "},
      {"E01 CRZ range", mf.at(1)[0], 116, 12, "000105000107"},
      {"E01 dates", mf.at(1)[0], 128, 16, "2026110520261107"},
      {"E01 library version", mf.at(1)[0], 144, 8, "01.00.00"},
      {"E01 act and layout", mf.at(1)[0], 152, 15, "AC1704 01.00.00"},
      {"E12 CRZ", mf.at(12)[1], 47, 6, "000106"},
      {"E12 COO", mf.at(12)[1], 53, 6, FieldN(z.coo, 6)},
      {"E12 movement date", mf.at(12)[1], 65, 8, "20261106"},
      {"E12 gross sales", mf.at(12)[1], 87, 14, FieldN(z.gross, 14)},
      {"E16 COO of a report", e16, 47, 6, FieldN(report.coo, 6)},
      {"E16 GNF", e16, 53, 6, FieldN(report.gnf, 6)},
      {"E16 GRG", e16, 59, 6, FieldN(report.grg, 6)},
      {"E16 CDC", e16, 65, 4, "0000"},
      {"E16 CRZ: the reductions before it", e16, 69, 6, FieldN(day->crz - 1, 6)},
      {"E16 denomination", e16, 75, 2, report.kind},
      {"E16 date and time", e16, 77, 14, report.date + report.time},
      {"E16 of a reduction", e16z, 53, 38,
       FieldN(z.gnf, 6) + FieldN(z.grg, 6) + "0000" + FieldN(z.crz, 6) + "RZ" + z.issueDate + z.issueTime},
      {"RZ file's E16", rz.at(16)[0], 1, 90, e16z},
      {"E17 value", e17, 68, 13, FieldN(day->nonFiscalTotals[0].cents, 13)},
      {"E18 change", e18, 68, 13, FieldN(change, 13)},
      {"E19 GNF", e19, 53, 6, FieldN(withdrawal.gnf, 6)},
      {"E19 date", e19, 59, 8, withdrawal.date},
      {"E19 subtotal", e19, 67, 14, FieldN(withdrawal.subtotal, 14)},
      {"E19 net total", e19, 109, 14, FieldN(withdrawal.total, 14)},
      {"E19 not cancelled", e19, 123, 1, "N"},
      {"E20 GNF and item", e20, 53, 9, FieldN(cashIn.gnf, 6) + "001"},
      {"E20 denomination", e20, 62, 15, FieldX("SUPRIMENTO", 15)},
      {"E20 value", e20, 77, 13, FieldN(cashIn.total, 13)},
      {"E20 net total", e20, 116, 13, FieldN(cashIn.total, 13)},
      {"E20 not cancelled", e20, 129, 1, "N"},
      {"E21 of a coupon: its CCF, no GNF", e21c, 53, 12, FieldN(split->ccf, 6) + "000000"},
      {"E21 of a non-fiscal document: no CCF, its GNF", e21n, 53, 12, "000000" + FieldN(withdrawal.gnf, 6)},
      {"E21 method and value", e21n, 65, 28, FieldX("Dinheiro", 15) + FieldN(withdrawal.total, 13)},
      {"E21 not reversed", e21n, 93, 14, "N" + FieldN(0, 13)},
  };
  for (const Case& c : cases) EXPECT_EQ(Field(c.line, c.position, c.width), c.want) << c.what;
}

// The act's sort keys within each type; the serial number, model and user
// number before them are the same in every record, and equal to E01's.
TEST(HistoryRecords, RecordsFollowTheSortKeysOfTheirTypes) {
  struct Key {
    size_t position, width;
  };
  // Positions count from 1 and are listed from the most to the least significant key. Types
  // without an entry have a single record or just their empty one, so there is no order to check.
  const std::map<int, std::vector<Key>> keys = {
      {12, {{47, 6}, {59, 6}}},  // CRZ, CRO
      {13, {{47, 6}, {53, 7}}},  // CRZ, totalizer
      {14, {{47, 6}}},           // CCF
      {15, {{53, 6}, {59, 3}}},  // CCF, item
      {16, {{47, 6}}},           // COO
      {17, {{47, 6}, {53, 15}}}, // CRZ, totalizer
      {18, {{47, 6}, {53, 15}}}, // CRZ, method
      {19, {{47, 6}}},           // COO
      {20, {{47, 6}, {59, 3}}},  // COO, item
      {21, {{47, 6}, {65, 15}}}, // COO, method
  };
  for (const RecordSet& set : RecordSets()) {
    SCOPED_TRACE(set.name);
    const std::string& e01 = set.records.at(1)[0];
    // E01 has two more fields between the additional MF and the model, so its model is at column
    // 52, against column 25 in the other types. The pieces are put together into the same 41
    // characters before comparing.
    std::string identity = Field(e01, 4, 20) + Field(e01, 24, 1) + Field(e01, 52, 20);
    for (const auto& [type, lines] : set.records) {
      SCOPED_TRACE(type);
      for (const std::string& line : lines) {
        if (type > 1) {
          EXPECT_EQ(Field(line, 4, 21) + Field(line, 25, 20), identity);
        }
      }
      auto of = keys.find(type);
      if (of == keys.end()) continue;
      // An empty text sorts before every key, so the first record needs no special case. The
      // comparison is strict, which also rejects two records with the same key.
      std::string previous;
      for (const std::string& line : lines) {
        // Begins with the user number in columns 45 and 46. Numbers are filled with zeros to a
        // fixed width, so comparing them as text gives the same order as comparing their values.
        std::string key = Field(line, 45, 2);
        for (const Key& k : of->second) key += Field(line, k.position, k.width);
        // Blanks fill the X keys: ASCII order of the padded texts is that of the texts.
        EXPECT_LT(previous, key) << line;
        previous = key;
      }
    }
  }
}

// The mod-11 check digits of a CNPJ (14 digits) or a CPF (11, right-aligned
// in 14): true for 14 zeros, "not informed".
bool CheckDigitsHold(const std::string& digits) {
  if (digits == std::string(14, '0')) return true;
  // Three leading zeros are what an 11 digit CPF leaves in a field of 14, so they select the CPF
  // weights. The caller must pass exactly 14 digits.
  bool cpf = digits.compare(0, 3, "000") == 0;
  std::string number = cpf ? digits.substr(3) : digits;
  // Computes the check digit that should follow the first `count` digits. CPF weights fall from
  // count + 1 to 2; CNPJ weights also end at 2 but start again at 9 after reaching 2 on the way.
  // For 11222333000181 the first twelve digits sum to 102, the rest by 11 is 3 and the digit is 8;
  // with that 8 included the sum is 120, the rest 10 and the digit 1.
  auto digit = [&](size_t count) {
    int sum = 0;
    for (size_t i = 0; i < count; ++i) {
      int weight = cpf ? static_cast<int>(count + 1 - i) : static_cast<int>((count - 1 - i) % 8 + 2);
      sum += (number[i] - '0') * weight;
    }
    int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
  };
  // The last two digits are the check digits, so the base is 12 for a CNPJ and 9 for a CPF. The
  // second check digit is computed over the first one too.
  size_t base = number.size() - 2;
  return digit(base) == number[base] - '0' && digit(base + 1) == number[base + 1] - '0';
}

// The test for empty text is needed because all_of is true for an empty range.
bool Digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool DigitsNotZero(const std::string& text) { return Digits(text) && text.find_first_not_of('0') != text.npos; }

// A CNPJ or CPF field: digits whose check digits hold, or zeros.
bool IdentifierHolds(const std::string& field) { return Digits(field) && CheckDigitsHold(field); }

// A code of the act's totalizer table, blank-filled.
bool TotalizerCode(const std::string& field) {
  // Static, so the expression is compiled once and not for each record. It judges the shape of a
  // code only: "OPNF", "DT" or "Can-T" match with the blanks after them, but the digits are not
  // checked against any rate.
  static const std::regex code("(\\d\\d[TS]\\d{4}|[FIN]S?\\d|OPNF|[DA][TSO]|Can-[TSO]|IOF|[TS]\\d{4}) *");
  return std::regex_match(field, code);
}

TEST(HistoryRecords, TheStateValidatorsRulesHoldForEveryRecord) {
  // The checker itself is tried first, on a valid CNPJ and CPF and on each with its last digit
  // changed, so the rules below cannot pass through a checker that accepts everything.
  EXPECT_TRUE(CheckDigitsHold("11222333000181"));
  EXPECT_FALSE(CheckDigitsHold("11222333000182"));
  EXPECT_TRUE(CheckDigitsHold("00011144477735"));
  EXPECT_FALSE(CheckDigitsHold("00011144477736"));
  using Line = const std::string&;
  // Each rule gets the E01 of the same file besides its line, for the rules that compare the two.
  // Mind the two ways of counting: Field and Number count columns from 1, while l[93] is an index
  // and means column 94.
  struct Rule {
    int type;
    const char* name;
    std::function<bool(Line line, Line e01)> holds;
  } rules[] = {
      {1, "fabrication number not blank", [](Line l, Line) { return Field(l, 4, 20) != std::string(20, ' '); }},
      {1, "CNPJ check digits", [](Line l, Line) { return IdentifierHolds(Field(l, 99, 14)); }},
      {1, "a real period, its end not before its start",
       [](Line l, Line) {
         // Dates are written year first, so text order is date order. The month is checked in the
         // first date and the day in the last one, within 01 to 12 and 01 to 31.
         std::string first = Field(l, 128, 8), last = Field(l, 136, 8);
         return Digits(first) && Digits(last) && first <= last && first.substr(4, 2) >= "01" &&
                first.substr(4, 2) <= "12" && last.substr(6, 2) >= "01" && last.substr(6, 2) <= "31";
       }},
      {1, "sequential number not zeros", [](Line l, Line) { return DigitsNotZero(Field(l, 96, 3)); }},
      {1, "act version not blank", [](Line l, Line) { return Field(l, 152, 15) != std::string(15, ' '); }},
      {2, "CNPJ equal to E01's", [](Line l, Line e01) { return Field(l, 45, 14) == Field(e01, 99, 14); }},
      {2, "state registration digits", [](Line l, Line) { return Digits(Field(l, 59, 12)); }},
      {2, "name and address not blank",
       [](Line l, Line) { return Field(l, 73, 40)[0] != ' ' && Field(l, 113, 120)[0] != ' '; }},
      {13, "a totalizer of the act's table", [](Line l, Line) { return TotalizerCode(Field(l, 53, 7)); }},
      {14, "CCF, COO and net total not zeros",
       [](Line l, Line) {
         return DigitsNotZero(Field(l, 47, 6)) && DigitsNotZero(Field(l, 53, 6)) && DigitsNotZero(Field(l, 109, 14));
       }},
      {14, "date within E01's period",
       [](Line l, Line e01) { return Field(e01, 128, 8) <= Field(l, 59, 8) && Field(l, 59, 8) <= Field(e01, 136, 8); }},
      {14, "discount and surcharge types V, P or blank",
       [](Line l, Line) { return strchr("VP ", l[93]) && strchr("VP ", l[107]); }},
      {14, "a V discount not above the subtotal",
       [](Line l, Line) { return l[93] != 'V' || Number(l, 81, 13) <= Number(l, 67, 14); }},
      {14, "cancel flag S or N", [](Line l, Line) { return l[122] == 'S' || l[122] == 'N'; }},
      {14, "order flag D, A or blank", [](Line l, Line) { return strchr("DA ", l[136]) != nullptr; }},
      {14, "buyer's CPF/CNPJ", [](Line l, Line) { return IdentifierHolds(Field(l, 178, 14)); }},
      {15, "COO, CCF, item, quantity, unit price and net total not zeros",
       [](Line l, Line) {
         return DigitsNotZero(Field(l, 47, 6)) && DigitsNotZero(Field(l, 53, 6)) && DigitsNotZero(Field(l, 59, 3)) &&
                DigitsNotZero(Field(l, 176, 7)) && DigitsNotZero(Field(l, 186, 8)) && DigitsNotZero(Field(l, 210, 14));
       }},
      {15, "code and description not blank", [](Line l, Line) { return l[61] != ' ' && l[75] != ' '; }},
      {15, "a totalizer of the act's table", [](Line l, Line) { return TotalizerCode(Field(l, 224, 7)); }},
      {15, "cancel flag S, N or P", [](Line l, Line) { return strchr("SNP", l[230]) != nullptr; }},
      {15, "rounding flag T or A", [](Line l, Line) { return l[264] == 'T' || l[264] == 'A'; }},
      {15, "quantity decimals 3, unit price decimals 2", [](Line l, Line) { return Field(l, 266, 2) == "32"; }},
      {15, "net total = quantity x unit price - discount + surcharge, within 0,01",
       [](Line l, Line) {
         // Quantity is in thousandths and price in cents, so their product is in thousandths of a
         // cent, and discount and surcharge are multiplied by 1000 to match. A quantity of 1500 at
         // 333 gives 499500: a total of 499 or 500 is 500 away, within the 1000 that make one
         // cent.
         int64_t exact = Number(l, 176, 7) * Number(l, 186, 8) - 1000 * (Number(l, 194, 8) - Number(l, 202, 8));
         return std::llabs(Number(l, 210, 14) * 1000 - exact) <= 1000;
       }},
      {15, "cancelled quantity not above the quantity",
       [](Line l, Line) { return Number(l, 232, 7) <= Number(l, 176, 7); }},
      {15, "cancelled value not above cancelled quantity x unit price",
       [](Line l, Line) { return Number(l, 239, 13) * 1000 <= Number(l, 232, 7) * Number(l, 186, 8); }},
      {15, "a cancelled item has its quantity and value cancelled, a live one none",
       [](Line l, Line) {
         // A cancelled item is cancelled in full: its whole quantity and a value above zero. A
         // partly cancelled one would not pass.
         return l[230] == 'S' ? Number(l, 232, 7) == Number(l, 176, 7) && Number(l, 239, 13) > 0
                              : Number(l, 232, 7) == 0 && Number(l, 239, 13) == 0;
       }},
      {19, "COO and GNF not zeros",
       [](Line l, Line) { return DigitsNotZero(Field(l, 47, 6)) && DigitsNotZero(Field(l, 53, 6)); }},
      {19, "buyer's CPF/CNPJ", [](Line l, Line) { return IdentifierHolds(Field(l, 178, 14)); }},
      {21, "either a CCF or a GNF",
       [](Line l, Line) { return (Number(l, 53, 6) == 0) != (Number(l, 59, 6) == 0); }},
  };
  const History& h = Default();
  // Counts the lines judged per type. A rule that found no line would pass without saying
  // anything, so the test ends by demanding at least one for each type that has a rule.
  std::map<int, size_t> judged;
  for (const RecordSet& set : RecordSets()) {
    SCOPED_TRACE(set.name);
    const std::string& e01 = set.records.at(1)[0];
    // A file of no period: the validator judges none, and it holds no document.
    if (Field(e01, 116, 12) == std::string(12, '0')) continue;
    for (const Rule& rule : rules) {
      // MF files have no document records and MFD and RZ files have no E13, so a rule applies only
      // where its type is present.
      auto lines = set.records.find(rule.type);
      if (lines == set.records.end()) continue;
      for (const std::string& line : lines->second) {
        // Empty records hold zeros where the rules ask for real numbers and are left out. E01 and
        // E02 are always judged.
        if (rule.type > 2 && line == EmptyRecord(h, rule.type)) continue;
        ++judged[rule.type];
        EXPECT_TRUE(rule.holds(line, e01)) << rule.name << "\n" << line;
      }
    }
  }
  for (int type : {1, 2, 13, 14, 15, 19, 21}) EXPECT_GT(judged[type], 0u) << type;
}

// The item numbers of each document run 1, 2, ...
TEST(HistoryRecords, ItemsAreNumberedFromOneWithinTheirDocument) {
  Records mfd = MfdRecords(Default(), 0, 0);
  for (int type : {15, 20}) {
    // A COO seen for the first time starts at 0 in the map, so its first item must be 1. Each
    // later item must be one more than the last line of the same document.
    std::map<int64_t, int64_t> last;  // by COO
    for (const std::string& line : mfd.at(type)) {
      int64_t coo = Number(line, 47, 6), item = Number(line, 59, 3);
      EXPECT_EQ(item, last[coo] + 1) << line;
      last[coo] = item;
    }
  }
}

TEST(HistoryRecords, EveryRoundingFlagIsTrueToItsTotal) {
  int truncations = 0, roundings = 0, telling = 0;
  Records mfd = MfdRecords(Default(), 0, 0);
  for (const std::string& line : mfd.at(15)) {
    int64_t product = Number(line, 176, 7) * Number(line, 186, 8);  // in thousandths of a cent
    // The example of 1255 at 999: the product is 1253745, which truncates to 1253 and rounds to
    // 1254. Adding 500 before the division is what rounds halves up.
    int64_t total = Number(line, 210, 14), truncated = product / 1000, rounded = (product + 500) / 1000;
    char flag = line[264];
    ASSERT_TRUE(flag == 'T' || flag == 'A') << line;
    EXPECT_EQ(total, flag == 'T' ? truncated : rounded) << line;
    (flag == 'T' ? truncations : roundings)++;
    // Counts the items for which the two results differ. Where they agree, the flag could be
    // either and the comparison above would prove nothing about it.
    telling += truncated != rounded;
  }
  EXPECT_GT(truncations, 0);
  EXPECT_GT(roundings, 0);
  EXPECT_GT(telling, 0) << "some totals where truncating and rounding differ";
}

TEST(HistoryRecords, TheHistorysFilesCoverNovember2026) {
  const History& h = Default();
  // The 28 columns are the first and last CRZ and the first and last date. A default selection in
  // the MF file and COOs 0 and 0 in the MFD file must both be written out as the real ends of the
  // history.
  for (const Records& records : {MfRecords(h, {}), MfdRecords(h, 0, 0)})
    EXPECT_EQ(Field(records.at(1)[0], 116, 28), "0001010001302026110120261130");
}

// ---- the history ------------------------------------------------------------

TEST(HistoryStory, SumsAndCountersAgree) {
  const History& h = Default();
  ASSERT_EQ(h.reductions.size(), 30u);
  // The values before the first document. They are raised before each comparison, so the first COO
  // expected is 4001 and the first CCF 2101, and they run on from day to day without a reset.
  int coo = 4000, ccf = 2100, gnf = 900, grg = 60;
  // Starts from the user's grand total, so the reductions must continue it and not count from
  // zero.
  int64_t grandTotal = h.user.grandTotal;
  std::map<std::string, int> seen;
  for (size_t d = 0; d < h.reductions.size(); ++d) {
    const ZReduction& z = h.reductions[d];
    SCOPED_TRACE(z.crz);
    EXPECT_EQ(z.crz, 101 + static_cast<int>(d));
    EXPECT_EQ(z.movementDate, "202611" + FieldN(static_cast<int64_t>(d) + 1, 2));
    EXPECT_EQ(z.issueDate, z.movementDate);
    EXPECT_EQ(z.issueTime.substr(0, 2), "22");
    EXPECT_EQ(z.cro, 1);
    ASSERT_GE(z.coupons.size(), 3u);
    ASSERT_LE(z.coupons.size(), 6u);
    // Rebuilt for each day from the single documents, then compared with the totals the reduction
    // carries. A missing entry reads as 0.
    std::map<std::string, int64_t> sums, nonFiscalSums, paid;
    int64_t gross = 0;
    std::string time = "000000";
    // Puts the day's coupons, non-fiscal documents and reports into one sequence by COO. Each
    // entry has one of its three pointers set, which the branches below use to tell the kinds
    // apart.
    std::vector<DocumentRef> documents = DocumentsOf(z);
    ASSERT_EQ(documents.size(), z.coupons.size() + z.nonFiscal.size() + z.reports.size());
    ASSERT_NE(documents[0].nonFiscal, nullptr);
    EXPECT_EQ(documents[0].nonFiscal->items[0].denomination, "SUPRIMENTO") << "the day opens with a cash-in";
    EXPECT_LT(documents[0].nonFiscal->time, "080000");
    for (const DocumentRef& doc : documents) {
      // The counter is shared by all kinds of document, so a gap or a swap anywhere in the month
      // fails here.
      EXPECT_EQ(doc.coo, ++coo) << "every document takes the next COO";
      if (const Coupon* c = doc.coupon) {
        EXPECT_EQ(c->ccf, ++ccf);
        EXPECT_EQ(c->date, z.movementDate);
        EXPECT_GT(c->time, time);
        EXPECT_GE(c->time, "080000");
        EXPECT_LT(c->time, "210000");
        time = c->time;
        int64_t subtotal = 0, cancelledItems = 0;
        for (const Item& item : c->items) {
          int64_t product = item.quantity * item.unitPrice;
          EXPECT_EQ(item.total, item.truncated ? product / 1000 : (product + 500) / 1000);
          EXPECT_EQ(item.truncated, item.unit == "KG");
          (item.cancelled ? cancelledItems : subtotal) += item.total;
          // The items of a cancelled coupon are left out here, since the coupon's subtotal goes to
          // Can-T as a whole further down. A cancelled item of a live coupon goes to Can-T instead
          // of its own totalizer.
          if (!c->cancelled) sums[item.cancelled ? "Can-T" : item.totalizer] += item.total;
          seen["cancelled item"] += item.cancelled;
          // Counts the truncated items for which rounding would have given one cent more.
          seen["telling truncation"] += item.truncated && product % 1000 >= 500;
        }
        // An empty coupon fails on the first half of the condition, before its first item is
        // looked at.
        EXPECT_FALSE(c->items.empty() || c->items[0].cancelled);
        EXPECT_EQ(c->subtotal, subtotal);
        EXPECT_EQ(c->total, c->subtotal - c->discount);
        int64_t handed = 0;
        for (const Payment& p : c->payments) {
          handed += p.cents;
          EXPECT_EQ(p.reversed, c->cancelled) << "a cancelled coupon's payments are reversed";
          if (!p.reversed) paid[p.method] += p.cents;
        }
        // What is handed over covers the total and the change. A total of 1830 paid with 2000 in
        // cash leaves 170 of change, and the payment is recorded as 2000.
        EXPECT_EQ(handed, c->total + c->change);
        // The expected payment is not reversed, and reversal follows cancellation, so a coupon
        // with change cannot be a cancelled one. The change gets its own total and is not taken
        // off the cash.
        if (c->change) {
          EXPECT_EQ(c->payments, (std::vector<Payment>{{"Dinheiro", handed, false}})) << "change is given for cash";
          paid["Troco"] += c->change;
        }
        seen["cancelled coupon"] += c->cancelled;
        seen["discount"] += c->discount > 0;
        seen["split payment"] += c->payments.size() > 1;
        seen["change"] += c->change > 0;
        if (c->cancelled) sums["Can-T"] += c->subtotal;
        sums["DT"] += c->cancelled ? 0 : c->discount;
        // Gross sales are counted before discounts and cancellations, so cancelled items are added
        // back to the subtotal, which leaves them out.
        gross += c->subtotal + cancelledItems;
      } else if (const NonFiscalDocument* n = doc.nonFiscal) {
        EXPECT_EQ(n->gnf, ++gnf);
        EXPECT_GT(n->time, time);
        time = n->time;
        ASSERT_EQ(n->items.size(), 1u);
        const std::string& name = n->items[0].denomination;
        EXPECT_TRUE(name == "SUPRIMENTO" || name == "SANGRIA") << name;
        EXPECT_EQ(n->items[0].total, n->total);
        EXPECT_EQ(n->subtotal, n->total);
        EXPECT_EQ(n->payments, (std::vector<Payment>{{"Dinheiro", n->total, false}}));
        nonFiscalSums[name] += n->total;
        sums["OPNF"] += n->total;
        // A withdrawal adds to the cash total just as a cash-in does: this is the sum of amounts
        // registered, not the money in the drawer.
        paid["Dinheiro"] += n->total;
        seen[name]++;
      } else {
        const Report& r = *doc.report;
        EXPECT_EQ(r.gnf, ++gnf);
        // Only an RG report takes a new GRG. An LX reading repeats the current one, though it
        // takes a GNF like any other report.
        EXPECT_EQ(r.grg, r.kind == "RG" ? ++grg : grg);
        EXPECT_EQ(r.cdc, 0);
        EXPECT_EQ(r.crz, z.crz - 1) << "the reductions made before it";
        EXPECT_TRUE(r.kind == "RG" || r.kind == "LX") << r.kind;
        EXPECT_EQ(r.date, z.movementDate);
        EXPECT_GT(r.time, time);
        time = r.time;
        seen[r.kind]++;
      }
    }
    EXPECT_LT(time, z.issueTime);
    // The reduction uses up a COO of its own, so the next day's cash-in is expected one after it.
    // It takes no GNF, which is why z.gnf equals the last one given out.
    EXPECT_EQ(z.coo, ++coo) << "the Z reduction takes the COO after its documents";
    EXPECT_EQ(z.gnf, gnf);
    EXPECT_EQ(z.grg, grg);
    EXPECT_EQ(z.cdc, 0);
    EXPECT_EQ(z.gross, gross);
    // The grand total grows by the gross amount, so discounts and cancellations do not lower it.
    grandTotal += gross;
    EXPECT_EQ(z.grandTotal, grandTotal);
    // The gross sales are what the sales totalizers and the cancellations hold.
    int64_t sales = sums["Can-T"];
    // Each totalizer is compared with the sum made from the documents, and one with no sales must
    // be 0. Discounts are already inside the gross sales and OPNF is no sale, so both stay out of
    // the total; Can-T is left out of the loop because the sum starts with it.
    for (const Totalizer& t : z.totalizers) {
      EXPECT_EQ(t.cents, sums[t.code]) << t.code;
      if (t.code != "Can-T" && t.code != "DT" && t.code != "OPNF") sales += t.cents;
    }
    EXPECT_EQ(sales, z.gross);
    // Both names are listed every day in this order, a day without a withdrawal having SANGRIA
    // with 0.
    EXPECT_EQ(z.nonFiscalTotals, (std::vector<Totalizer>{{"SANGRIA", nonFiscalSums["SANGRIA"]},
                                                         {"SUPRIMENTO", nonFiscalSums["SUPRIMENTO"]}}));
    // The five methods stand in a fixed order and are present even when nothing was paid by them.
    std::vector<Totalizer> payments;
    for (const char* method : {"Cartao Credito", "Cartao Debito", "Cheque", "Dinheiro", "Troco"})
      payments.push_back({method, paid[method]});
    EXPECT_EQ(z.paymentTotals, payments);
  }
  // The sums above only mean something when the story has such documents.
  for (const char* what : {"cancelled coupon", "discount", "split payment", "change", "cancelled item",
                           "telling truncation", "SANGRIA", "RG", "LX"})
    EXPECT_GT(seen[what], 2) << what;
  // Exactly one cash-in for each of the 30 days, the one that opens it.
  EXPECT_EQ(seen["SUPRIMENTO"], 30);
}

TEST(HistoryStory, OnlyTheIdentityDependsOnTheSerialAndModel) {
  // The length is passed because the literal has a zero byte inside. The serial ends at that byte
  // and loses the blanks before it, and a serial of 30 characters is cut to the 20 columns the
  // records have for it.
  History other = MakeHistory(std::string_view("AB12  \0junk", 11), "QT9");
  EXPECT_EQ(other.serial, "AB12");
  EXPECT_EQ(other.model, "QT9");
  EXPECT_EQ(other.reductions, Default().reductions);
  EXPECT_EQ(other.user, Default().user);
  EXPECT_EQ(MakeHistory(std::string(30, 'S'), "M").serial, std::string(20, 'S'));
}

// ---- intervals --------------------------------------------------------------

std::vector<uint8_t> IntervalRecord(char kind, const char* first, const char* last) {
  // Lays out the 20 byte record: the kind at offset 0, the first limit at 2 to 9 and the last at
  // 11 to 18. Texts longer than 8 are cut, shorter ones are followed by zeros, and the bytes
  // between stay zero.
  std::vector<uint8_t> record(20, 0);
  record[0] = static_cast<uint8_t>(kind);
  std::memcpy(record.data() + 2, first, std::min<size_t>(8, std::strlen(first)));
  std::memcpy(record.data() + 11, last, std::min<size_t>(8, std::strlen(last)));
  return record;
}

TEST(HistoryIntervals, IntervalRecordSelectsReductions) {
  // The cases show that the kind may be in either case, that an empty limit leaves that side open
  // and that a limit past the end is clipped, so 129 to 200 gives 129 and 130. Dates are day
  // first, with a year of two or four digits and with or without separators. A kind other than C
  // or D selects everything.
  struct Case {
    char kind;
    const char* first;
    const char* last;
    int firstCrz, lastCrz;  // 0 0: none
  } cases[] = {
      {'C', "105", "107", 105, 107},       {'c', "00000129", "200", 129, 130}, {'C', "", "102", 101, 102},
      {'C', "128", "", 128, 130},          {'D', "05112026", "07112026", 105, 107},
      {'d', "051126", "051126", 105, 105}, {'D', "30/11/26", "", 130, 130},  {'D', "", "01.11.26", 101, 101},
      {'D', "01122026", "31122026", 0, 0}, {0, "105", "107", 101, 130},     {'X', "", "", 101, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.kind) + " " + c.first + " " + c.last);
    std::vector<uint8_t> record = IntervalRecord(c.kind, c.first, c.last);
    std::vector<const ZReduction*> selected = Selected(Default(), SelectionFromIntervalRecord(record.data()));
    if (c.firstCrz == 0) {
      EXPECT_TRUE(selected.empty());
      continue;
    }
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.front()->crz, c.firstCrz);
    EXPECT_EQ(selected.back()->crz, c.lastCrz);
    // Together with the first and last CRZ, the count shows that none in between was left out.
    EXPECT_EQ(selected.size(), static_cast<size_t>(c.lastCrz - c.firstCrz + 1));
  }
}

TEST(HistoryIntervals, CooIntervalRunsFromAfterThePreviousReduction) {
  const History& h = Default();
  int64_t first = 0, last = 0;
  // CRZ 105 is at index 4, so its day starts one COO after the reduction at index 3. The last COO
  // is that of reduction 107 itself, which belongs to the interval.
  CooInterval(h, {'C', 105, 107}, &first, &last);
  EXPECT_EQ(first, h.reductions[3].coo + 1);
  EXPECT_EQ(last, h.reductions[6].coo);
  CooInterval(h, {}, &first, &last);
  // With everything selected there is no earlier reduction to start after, so the interval starts
  // at 1 and not at the first document's 4001.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, h.reductions.back().coo);
  CooIntervalOfDates(h, 20261105, 20261107, &first, &last);
  EXPECT_EQ(first, h.reductions[3].coo + 1);
  EXPECT_EQ(last, h.reductions[6].coo);
  CooIntervalOfDates(h, 20270101, 20270131, &first, &last);
  EXPECT_GT(first, last) << "nothing selected: an empty interval";
  // The reversed interval must be usable as it is and give a file of empty records. It must not
  // come out as 0 and 0, which would mean every document.
  EXPECT_EQ(MfdRecords(h, first, last).at(14), std::vector<std::string>{EmptyRecord(h, 14)});
}

// The auditor's check: the MF, MFD and RZ files of the same days tell the
// same reductions, counters and dates.
TEST(HistoryIntervals, MfMfdAndRzFilesAgree) {
  const History& h = Default();
  MfSelection selection{'C', 108, 112};
  int64_t first = 0, last = 0;
  CooInterval(h, selection, &first, &last);
  Records mf = MfRecords(h, selection);
  Records mfd = MfdRecords(h, first, last);
  EXPECT_EQ(Field(mf[1][0], 116, 28), Field(mfd[1][0], 116, 28)) << "CRZ and dates of E01";
  EXPECT_EQ(mf[2], mfd[2]);

  // The reduction of CRZ 110: its E12 in the MF file, its E16 in the MFD
  // file and in the RZ file of its barcode.
  const ZReduction& z110 = h.reductions[9];
  ASSERT_EQ(z110.crz, 110);
  // The selection starts at CRZ 108, so index 2 is CRZ 110.
  const std::string& e12 = mf[12][2];
  std::string rz = RzRecords(h, z110)[16][0];
  // The RZ file's record must be found in the MFD file character for character, and only once.
  EXPECT_EQ(std::count(mfd[16].begin(), mfd[16].end(), rz), 1);
  EXPECT_EQ(Field(rz, 47, 6), Field(e12, 53, 6)) << "COO";
  EXPECT_EQ(Field(rz, 69, 6), Field(e12, 47, 6)) << "CRZ";
  EXPECT_EQ(Field(rz, 77, 14), Field(e12, 73, 14)) << "issue date and time";

  // Every document of the detail tape lies in the day of the next reduction.
  Records all = MfRecords(h, {});
  // The E12 records are sorted by CRZ and the COO rises with it, so this list is in the ascending
  // order that the binary search below needs.
  std::vector<int64_t> zCoos;
  for (const std::string& line : all[12]) zCoos.push_back(std::stoll(Field(line, 53, 6)));
  Records mfdAll = MfdRecords(h, 0, 0);
  struct Place {
    int type;
    size_t coo, date;
  } places[] = {{14, 53, 59}, {16, 47, 77}, {19, 47, 59}};
  for (const Place& place : places) {
    for (const std::string& line : mfdAll[place.type]) {
      // A reduction's own COO is in the list, and the search for a greater one would lead to the
      // following day.
      if (place.type == 16 && Field(line, 75, 2) == "RZ") continue;
      int64_t coo = std::stoll(Field(line, place.coo, 6));
      // The first reduction with a greater COO is the one that closes the document's day. Its
      // index in the list is also its index among the E12 records, which gives the movement date
      // to compare with.
      auto after = std::upper_bound(zCoos.begin(), zCoos.end(), coo);
      ASSERT_NE(after, zCoos.end()) << coo;
      EXPECT_NE(*after, coo);
      if (after != zCoos.begin()) {
        EXPECT_LT(*(after - 1), coo);
      }
      std::string day = all[12][static_cast<size_t>(after - zCoos.begin())];
      EXPECT_EQ(Field(line, place.date, 8), Field(day, 65, 8)) << line;
    }
  }
}

// ---- the MF image ------------------------------------------------------------

TEST(HistoryMfImage, RoundTripsWithFillerAfterIt) {
  std::vector<uint8_t> image = EncodeMfImage(Default());
  EXPECT_LT(image.size(), 8000u);
  // Fills the image up to 8192 bytes with noise. The decoder has to find the end by itself, for
  // the size it is given does not tell it.
  image = Join(image, Filler(8192 - image.size(), 1));
  History decoded;
  ASSERT_TRUE(DecodeMfImage(image.data(), image.size(), &decoded));
  EXPECT_EQ(decoded, FiscalMemoryOf(Default()));
}

TEST(HistoryMfImage, CutShortGivesTheWholeReductions) {
  std::vector<uint8_t> image = EncodeMfImage(Default());
  History decoded;
  // Only the first 3000 bytes are offered. A cut image still decodes, but a reduction that the cut
  // goes through is dropped.
  ASSERT_TRUE(DecodeMfImage(image.data(), 3000, &decoded));
  EXPECT_GT(decoded.reductions.size(), 5u);
  EXPECT_LT(decoded.reductions.size(), 30u);
  EXPECT_EQ(decoded.serial, Default().serial);
  ExpectWholePrefix(decoded, FiscalMemoryOf(Default()));
}

TEST(HistoryMfImage, DamageAndStrangersAreRefused) {
  std::vector<uint8_t> image = EncodeMfImage(Default());
  History decoded;
  // One bit is flipped at places from the first byte to well inside the data. Unlike a cut, such
  // damage makes the decoder refuse the image instead of giving the reductions before it.
  for (size_t at : {size_t(0), size_t(3), size_t(20), size_t(100), size_t(1000)}) {
    std::vector<uint8_t> damaged = image;
    damaged[at] ^= 0x20;
    EXPECT_FALSE(DecodeMfImage(damaged.data(), damaged.size(), &decoded)) << at;
  }
  std::vector<uint8_t> sb(8192, 0x55);
  EXPECT_FALSE(DecodeMfImage(sb.data(), sb.size(), &decoded));
  EXPECT_FALSE(DecodeMfImage(nullptr, 0, &decoded));
}

// ---- the MFD image ------------------------------------------------------------

struct MfdRead {
  // The limits start at -1 because 0 is a real answer, meaning every document, and a decoder that
  // left them alone would go unnoticed.
  bool ok = false;
  History history;
  int64_t first = -1, last = -1;
};
MfdRead ReadMfd(const std::vector<uint8_t>& part1, const std::vector<uint8_t>& part2) {
  MfdRead read;
  read.ok = DecodeMfdImage(part1.data(), part1.size(), part2.data(), part2.size(), &read.history, &read.first,
                           &read.last);
  return read;
}

TEST(HistoryMfdImage, RoundTripsEveryDocument) {
  MfdParts parts = EncodeMfdImage(Default(), 0, 0);
  for (const auto& part : parts.part) EXPECT_GT(part.size(), 0u);
  // Noise of different lengths follows each part, so both parts must carry their own end.
  MfdRead read = ReadMfd(Join(parts.part[0], Filler(3000, 2)), Join(parts.part[1], Filler(500, 3)));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.history, Default());
  EXPECT_EQ(read.first, 0);
  EXPECT_EQ(read.last, 0);
}

TEST(HistoryMfdImage, IntervalEndingInsideADay) {
  const History& h = Default();
  int first = h.reductions[2].coupons[1].coo;  // CRZ 103, second coupon
  int last = h.reductions[4].coupons[0].coo;   // CRZ 105, first coupon: its Z is outside
  MfdParts parts = EncodeMfdImage(h, first, last);
  MfdRead read = ReadMfd(parts.part[0], parts.part[1]);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.first, first);
  EXPECT_EQ(read.last, last);
  // The interval touches three days: 103 without its first coupon, 104 whole and 105 without its
  // reduction. The day left open still needs its CRZ and date, which its documents must supply.
  ASSERT_EQ(read.history.reductions.size(), 3u);
  EXPECT_EQ(read.history.reductions[0].coupons.size(), h.reductions[2].coupons.size() - 1);
  EXPECT_EQ(read.history.reductions[1], h.reductions[3]);
  const ZReduction& open = read.history.reductions[2];
  EXPECT_EQ(open.crz, 105);
  EXPECT_EQ(open.movementDate, "20261105");
  EXPECT_EQ(open.coupons, std::vector<Coupon>{h.reductions[4].coupons[0]});
  EXPECT_EQ(open.nonFiscal, std::vector<NonFiscalDocument>{h.reductions[4].nonFiscal[0]}) << "the day's cash-in";
  EXPECT_TRUE(open.nonFiscalTotals.empty() && open.paymentTotals.empty()) << "the reduction is outside";
  // The decoded history knows only part of the month, yet it must give the same records for this
  // interval as the full one, down to the CRZ range and dates in E01.
  EXPECT_EQ(MfdRecords(read.history, first, last), MfdRecords(h, first, last));
}

TEST(HistoryMfdImage, HeaderIntervalAtBothTagPositions) {
  MfdParts parts = EncodeMfdImage(Default(), 4010, 4050);
  std::vector<uint8_t>& part1 = parts.part[0];
  EXPECT_EQ(std::string(part1.begin(), part1.begin() + 3), "MFD");
  // The interval stands in the header as two COOs of eight digits each, 00004010 and 00004050.
  EXPECT_EQ(std::string(part1.begin() + kMfdIntervalFirst, part1.begin() + kMfdIntervalFirst + 16),
            "0000401000004050");
  // The tagged form: 16 16 16 and four more bytes before the same header.
  std::vector<uint8_t> tagged = {0x16, 0x16, 0x16, 0, 0, 0, 0};
  // The header gives up its last kMfdTagShift bytes to the tag before it, and the documents follow
  // from where the plain header ended.
  tagged.insert(tagged.end(), part1.begin(), part1.begin() + (kMfdHeaderSize - kMfdTagShift));
  tagged.insert(tagged.end(), part1.begin() + kMfdHeaderSize, part1.end());
  // Different limits are written at the shifted place, so reading 4020 and 4030 back proves that
  // the tag was noticed. The documents are still those of 4010 to 4050, since the header's limits
  // do not filter what is decoded.
  std::memcpy(tagged.data() + kMfdIntervalFirst + kMfdTagShift, "0000402000004030", 16);
  MfdRead read = ReadMfd(tagged, parts.part[1]);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.first, 4020);
  EXPECT_EQ(read.last, 4030);
  EXPECT_EQ(read.history, ReadMfd(part1, parts.part[1]).history);
}

TEST(HistoryMfdImage, SerialIsField64OfPart2) {
  History h = MakeHistory("KV0000000000BR123456", "QT510");
  // 0xFF ends a field in part 2, so left in the serial it would split the field and move every
  // later one. The encoder has to replace it, here with a question mark.
  h.serial[5] = static_cast<char>(0xFF);
  std::vector<uint8_t> part2 = EncodeMfdImage(h, 0, 0).part[1];
  EXPECT_LT(part2.size(), 1200u);
  std::vector<std::string> fields;
  std::string field;
  for (uint8_t b : part2) {
    // Each 0xFF closes one field, so 64 of them give 64 fields and index 63 is field 64. Anything
    // left in `field` after the loop would be text without its end mark.
    if (b == 0xFF) {
      fields.push_back(field);
      field.clear();
    } else {
      field += static_cast<char>(b);
    }
  }
  ASSERT_EQ(fields.size(), 64u);
  EXPECT_EQ(fields[63], "KV000?000000BR123456");
  EXPECT_TRUE(field.empty()) << "part 2 ends with its last field's 0xFF";
}

TEST(HistoryMfdImage, CutShortAndDamagedParts) {
  const History& h = Default();
  MfdParts parts = EncodeMfdImage(h, 0, 0);
  const std::vector<uint8_t>& part1 = parts.part[0];
  // Part 1 is cut at a third, at half and at four fifths, with part 2 kept whole. The last two
  // assertions before the comparison make sure that the cut loses days but not all of them.
  for (size_t size : {part1.size() / 3, part1.size() / 2, part1.size() * 4 / 5}) {
    SCOPED_TRACE(size);
    MfdRead cut = ReadMfd(Prefix(part1, size), parts.part[1]);
    ASSERT_TRUE(cut.ok);
    ASSERT_FALSE(cut.history.reductions.empty());
    ASSERT_LT(cut.history.reductions.size(), h.reductions.size());
    // Everything before the last day it reaches is whole; that day holds a
    // whole prefix of its documents.
    size_t lastDay = cut.history.reductions.size() - 1;
    for (size_t i = 0; i < lastDay; ++i) EXPECT_EQ(cut.history.reductions[i], h.reductions[i]);
    std::vector<DocumentRef> got = DocumentsOf(cut.history.reductions[lastDay]);
    std::vector<DocumentRef> whole = DocumentsOf(h.reductions[lastDay]);
    ASSERT_LE(got.size(), whole.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].coo, whole[i].coo);
      EXPECT_TRUE(got[i].coupon ? *got[i].coupon == *whole[i].coupon
                  : got[i].nonFiscal ? *got[i].nonFiscal == *whole[i].nonFiscal
                                     : *got[i].report == *whole[i].report)
          << got[i].coo;
    }
  }

  std::vector<uint8_t> damaged = part1;
  // The flipped bit is in the data after the header, so the damage must be found there and not by
  // the header's own form.
  damaged[kMfdHeaderSize + 40] ^= 1;
  EXPECT_FALSE(ReadMfd(damaged, parts.part[1]).ok);
  EXPECT_FALSE(ReadMfd(Prefix(part1, kMfdHeaderSize - 1), parts.part[1]).ok);
  // Leaves out only the last byte, the 0xFF that closes field 64.
  EXPECT_FALSE(ReadMfd(part1, Prefix(parts.part[1], parts.part[1].size() - 1)).ok) << "field 64 unfinished";
  std::vector<uint8_t> badNumber = parts.part[1];
  auto ecfNumber = badNumber.begin();  // field 9
  // Steps past eight end marks, which leaves the iterator on the first character of field 9. A
  // letter there must make the decoder refuse the number.
  for (int n = 0; n < 8; ++n) ecfNumber = std::find(ecfNumber, badNumber.end(), 0xFF) + 1;
  *ecfNumber = 'x';
  EXPECT_FALSE(ReadMfd(part1, badNumber).ok);
}

// ---- the Z payload --------------------------------------------------------------

TEST(HistoryZPayload, UnpacksIntoAnMfdOfTheReduction) {
  const History& h = Default();
  const ZReduction& z = h.reductions[9];
  std::vector<uint8_t> payload = EncodeZPayload(h, z);
  EXPECT_LT(payload.size(), 1000u);
  std::vector<uint8_t> mfd1, mfd2;
  ASSERT_TRUE(UnpackZPayload(payload.data(), payload.size(), &mfd1, &mfd2));
  // The noise after the payload must not change either unpacked part, so the payload has to tell
  // its own length.
  std::vector<uint8_t> withEad = Join(payload, Filler(265, 4));
  std::vector<uint8_t> mfd1b, mfd2b;
  ASSERT_TRUE(UnpackZPayload(withEad.data(), withEad.size(), &mfd1b, &mfd2b));
  EXPECT_EQ(mfd1b, mfd1);
  EXPECT_EQ(mfd2b, mfd2);

  MfdRead read = ReadMfd(mfd1, mfd2);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.first, z.coo);
  // The interval is the COO of the reduction alone. That is why the unpacked image holds its
  // counters and totals but none of the day's documents, and still gives the same RZ file as the
  // full history.
  EXPECT_EQ(read.last, z.coo);
  ASSERT_EQ(read.history.reductions.size(), 1u);
  EXPECT_EQ(read.history.reductions[0], WithoutDocuments(h).reductions[9]);
  EXPECT_EQ(RzRecords(read.history, read.history.reductions[0]), RzRecords(h, z));

  // A payload short of one byte is refused as a whole, as is one with a single changed bit; there
  // is no partial result as with a cut MF image.
  EXPECT_FALSE(UnpackZPayload(payload.data(), payload.size() - 1, &mfd1, &mfd2));
  std::vector<uint8_t> damaged = payload;
  damaged[payload.size() / 2] ^= 4;
  EXPECT_FALSE(UnpackZPayload(damaged.data(), damaged.size(), &mfd1, &mfd2));
}

TEST(HistoryZPayload, EveryReductionFitsInOneBarcode) {
  // A changed copy with every identity text at its full width, the longest case. The payload has
  // to stay below 1000 bytes there too, for each of the 30 reductions.
  History full = Default();
  // Identity texts as long as their fields.
  full.serial = std::string(20, 'S');
  full.additionalMf = "B";
  full.brand = std::string(20, 'B');
  full.model = std::string(20, 'M');
  full.sbVersion = std::string(10, 'V');
  full.user.stateRegistration = std::string(14, '9');
  full.user.name = std::string(40, 'N');
  full.user.address = std::string(120, 'A');
  // The cast makes both pointers the same type, without which the braced list has no type to
  // deduce.
  for (const History* h : {&Default(), const_cast<const History*>(&full)}) {
    for (const ZReduction& z : h->reductions) {
      std::vector<uint8_t> payload = EncodeZPayload(*h, z);
      EXPECT_LT(payload.size(), 1000u) << z.crz;
      std::vector<uint8_t> mfd1, mfd2;
      ASSERT_TRUE(UnpackZPayload(payload.data(), payload.size(), &mfd1, &mfd2)) << z.crz;
      MfdRead read = ReadMfd(mfd1, mfd2);
      ASSERT_TRUE(read.ok);
      ASSERT_EQ(read.history.reductions.size(), 1u);
      EXPECT_EQ(RzRecords(read.history, read.history.reductions[0]), RzRecords(*h, z)) << z.crz;
    }
  }
}

// ---- robustness ------------------------------------------------------------------

// Every decoder on random bytes, on random bytes behind its own magic, and on
// every prefix of a small image: false or a whole prefix, never a crash (the
// suite runs under the address sanitizer too).
TEST(HistoryRobustness, DecodersTakeAnyBytes) {
  History small = Default();
  // Two reductions keep the images short, since every possible length of them is decoded below,
  // while still leaving a whole day before the last one.
  small.reductions.resize(2);
  const std::vector<uint8_t> mf = EncodeMfImage(small);
  const MfdParts mfd = EncodeMfdImage(small, 0, 0);
  const std::vector<uint8_t> z = EncodeZPayload(small, small.reductions[1]);
  History got;
  int64_t first = 0, last = 0;
  std::vector<uint8_t> mfd1, mfd2;

  for (size_t n = 0; n <= mf.size(); ++n) {
    std::vector<uint8_t> prefix = Prefix(mf, n);
    // `got` is used again for every length, so a decoder that added to what it already holds would
    // fail the comparison.
    if (DecodeMfImage(prefix.data(), n, &got)) ExpectWholePrefix(got, FiscalMemoryOf(small));
  }
  for (size_t n = 0; n <= mfd.part[0].size(); ++n) {
    std::vector<uint8_t> prefix = Prefix(mfd.part[0], n);
    if (!DecodeMfdImage(prefix.data(), n, mfd.part[1].data(), mfd.part[1].size(), &got, &first, &last)) continue;
    // The last day may be incomplete and is left out. Writing i + 1 on the left keeps the bound
    // from wrapping round when there are no reductions.
    for (size_t i = 0; i + 1 < got.reductions.size(); ++i) EXPECT_EQ(got.reductions[i], small.reductions[i]);
  }
  for (size_t n = 0; n <= mfd.part[1].size(); ++n) {
    std::vector<uint8_t> prefix = Prefix(mfd.part[1], n);
    // Part 2 is taken only when complete, unlike part 1.
    EXPECT_EQ(DecodeMfdImage(mfd.part[0].data(), mfd.part[0].size(), prefix.data(), n, &got, &first, &last),
              n == mfd.part[1].size());
  }
  // The full length is left out of the loop, so every payload tried here is a cut one and must be
  // refused.
  for (size_t n = 0; n < z.size(); ++n) {
    std::vector<uint8_t> prefix = Prefix(z, n);
    EXPECT_FALSE(UnpackZPayload(prefix.data(), n, &mfd1, &mfd2)) << n;
  }

  for (uint32_t seed = 0; seed < 200; ++seed) {
    // Lengths run from 0 to 1393 in steps of 7, so the first round tries empty input.
    std::vector<uint8_t> noise = Filler(seed * 7, seed);
    EXPECT_FALSE(DecodeMfImage(noise.data(), noise.size(), &got));
    EXPECT_FALSE(UnpackZPayload(noise.data(), noise.size(), &mfd1, &mfd2));
    std::vector<uint8_t> mfNoise = Join(Prefix(mf, 7), noise);
    std::vector<uint8_t> zNoise = Join(Prefix(z, 8), noise);
    std::vector<uint8_t> mfdNoise = Join(Prefix(mfd.part[0], kMfdHeaderSize), noise);
    // The results are ignored here and below: behind a real beginning, noise may be taken or
    // refused. What counts is that the decoders stay within their input.
    DecodeMfImage(mfNoise.data(), mfNoise.size(), &got);
    UnpackZPayload(zNoise.data(), zNoise.size(), &mfd1, &mfd2);
    DecodeMfdImage(mfdNoise.data(), mfdNoise.size(), noise.data(), noise.size(), &got, &first, &last);
    // The second try has a whole part 2, so that part 1's noise is also tried when there is
    // nothing in part 2 to refuse.
    DecodeMfdImage(mfdNoise.data(), mfdNoise.size(), mfd.part[1].data(), mfd.part[1].size(), &got, &first, &last);
  }
}

// ---- files -----------------------------------------------------------------------

TEST(HistoryFiles, NativePathConvertsTheCodePage) {
  // Library paths are in Windows code page 1252 with backslashes, native ones in UTF-8 with
  // slashes. 0x80 becomes the euro sign, and 0x81, which has no character, becomes the replacement
  // character EF BF BD.
  struct Case {
    std::string library, native;
  } cases[] = {
      {".\\Arquivos Bin\xE1rios\\MF.bin", "./Arquivos Binários/MF.bin"},
      {"a\x80\x9F\xFF", "a€Ÿÿ"},
      {"\x81", "\xEF\xBF\xBD"},
      {"plain/name", "plain/name"},
  };
  // On Windows the ANSI calls take the library path as it stands.
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(NativePath(c.library), c.library);
#else
    EXPECT_EQ(NativePath(c.library), c.native);
#endif
  }
}

TEST(HistoryFiles, EFilesAreWrittenAndAssembledInNumberOrder) {
  testing::ScratchDir dir;
  // The types are listed out of order on purpose, and most numbers are missing.
  Records records = {{2, {"E02 b"}}, {21, {"E21 x", "E21 y"}}, {12, {"E12 a"}}, {1, {"E01 z"}}};
  EXPECT_FALSE(AssembleEFiles(dir.path(), "all.txt")) << "no E-file yet";
  ASSERT_TRUE(WriteEFiles(dir.path(), records));
  // Every line ends with CR LF, the last one included.
  EXPECT_EQ(ReadBytes("E21.txt"), testing::Bytes("E21 x\r\nE21 y\r\n"));
  // Gaps between the numbers are skipped, so E03 to E11 need not exist. Having no E-file at all is
  // a failure, as tried before the files were written.
  ASSERT_TRUE(AssembleEFiles(dir.path(), "all.txt"));
  EXPECT_EQ(ReadBytes("all.txt"), testing::Bytes("E01 z\r\nE02 b\r\nE12 a\r\nE21 x\r\nE21 y\r\n"));
  EXPECT_FALSE(WriteEFiles(dir.path() + "/missing", records));
  // The E-files are there this time, so it is the output file that cannot be created.
  EXPECT_FALSE(AssembleEFiles(dir.path(), dir.path() + "/missing/all.txt"));
}

}  // namespace
}  // namespace kelvor::history
