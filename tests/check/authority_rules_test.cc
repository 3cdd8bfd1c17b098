// The rules a state's validator checks in the contents of type-E records,
// driven record by record: a sound file built from the layout table, broken
// one field at a time, each fault caught by its one rule at its line and
// field.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "authority_rules.h"
#include "type_e_layout.h"

namespace kelvor::cli::authority_rules {
namespace {

using type_e_layout::EmptyTypeRecord;
using type_e_layout::FieldLayout;
using type_e_layout::FieldNumbered;
using type_e_layout::Format;
using type_e_layout::kE01;
using type_e_layout::kE02;
using type_e_layout::kE13;
using type_e_layout::kE14;
using type_e_layout::kE15;
using type_e_layout::kE19;
using type_e_layout::RecordLayout;
using type_e_layout::Records;
using Faults = std::vector<std::string>;

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

using Values = std::vector<std::pair<int, std::string>>;

// Puts `value` into field `number` of `record`, padded as its format pads:
// an N field right-aligned after zeros, any other left-aligned before blanks.
void Put(std::string& record, int type, int number, const std::string& value) {
  const FieldLayout* field = FieldNumbered(Records()[type], number);
  ASSERT_NE(field, nullptr) << number;
  ASSERT_LE(value.size(), field->width) << Records()[type].type << " field " << number;
  std::string padding(field->width - value.size(), field->format == Format::kNumeric ? '0' : ' ');
  std::string laid = field->format == Format::kNumeric ? padding + value : value + padding;
  record.replace(field->start - 1, field->width, laid);
}

// A record of `type` from the table: its type and the printer's head, every
// other field empty (zeros in N, D and H fields, blanks in X), then `values`.
std::string Laid(int type, const Values& values) {
  const RecordLayout& layout = Records()[type];
  std::string record(layout.length, ' ');
  for (const FieldLayout& field : layout.fields)
    if (field.format != Format::kText) record.replace(field.start - 1, field.width, field.width, '0');
  Put(record, type, 1, layout.type);
  Put(record, type, 2, "KV0000000000BR123456");
  Put(record, type, type == kE01 ? 6 : 4, "QT510");
  for (const auto& [number, value] : values) Put(record, type, number, value);
  return record;
}

struct Line {
  int type;
  std::string bytes;
};
using File = std::vector<Line>;

std::string Item(const char* number) {
  return Laid(kE15, {{5, "1"}, {6, "10"}, {7, "1"}, {8, number}, {9, "7890000000001"}, {10, "ARROZ 1 KG"},
                     {11, "2000"}, {12, "UN"}, {13, "617"}, {16, "1234"}, {17, "01T1800"}, {18, "N"}, {22, "T"},
                     {23, "3"}, {24, "2"}});
}

// Lines 1 to 7: E01, E02, E13, E14, two E15 items, E19; the period is
// November 2026, a month before today.
File SoundFile() {
  return {
      {kE01, Laid(kE01, {{4, "ECF-IF"}, {5, "KELVOR"}, {7, "01.00.00"}, {8, "20070815"}, {9, "143000"}, {10, "1"},
                         {11, "11222333000181"}, {12, "TDM"}, {13, "1"}, {14, "30"}, {15, "20261101"},
                         {16, "20261130"}, {17, "01.00.00"}, {18, "AC1704 01.00.00"}})},
      {kE02, Laid(kE02, {{5, "11222333000181"}, {6, "123456789012"}, {7, "LOJA EXEMPLO LTDA"},
                         {8, "RUA DAS ACACIAS, 100 - CENTRO"}, {9, "20070820"}, {10, "090000"}, {11, "1"},
                         {12, "12345678"}, {13, "1"}})},
      {kE13, Laid(kE13, {{5, "1"}, {6, "1"}, {7, "01T1800"}, {8, "1234"}})},
      {kE14, Laid(kE14, {{5, "1"}, {6, "1"}, {7, "10"}, {8, "20261115"}, {9, "2468"}, {14, "2468"}, {15, "N"}})},
      {kE15, Item("1")},
      {kE15, Item("2")},
      {kE19, Laid(kE19, {{5, "1"}, {6, "11"}, {7, "1"}, {8, "20261115"}, {9, "500"}, {14, "500"}, {15, "N"},
                         {19, "00011144477735"}})},
  };
}

class Recorder final : public Sink {
 public:
  void Fault(uint64_t line, int type, int field, const Rule& rule, std::string text) override {
    // Every fault names a rule of the table.
    EXPECT_TRUE(Rules().data() <= &rule && &rule < Rules().data() + Rules().size()) << rule.id;
    found.push_back(std::to_string(line) + " " + (type >= 0 ? Records()[type].type : "-") + " field " +
                    std::to_string(field) + " " + rule.id + ": " + text);
  }
  std::vector<std::string> found;
};

std::vector<std::string> Judge(const File& file, bool submission = false) {
  Recorder sink;
  Checks checks({.today = 20270102, .submission = submission}, sink);
  uint64_t line = 0;
  for (const Line& record : file) checks.Record(++line, record.type, Bytes(record.bytes), record.bytes.size());
  checks.Finish();
  return sink.found;
}

File Edited(size_t line, const Values& values) {
  File file = SoundFile();
  for (const auto& [number, value] : values) Put(file[line - 1].bytes, file[line - 1].type, number, value);
  return file;
}

std::string Faulted(size_t line, int type, int field, const char* id, const std::string& text) {
  return std::to_string(line) + " " + Records()[type].type + " field " + std::to_string(field) + " " + id + ": " +
         text;
}

TEST(AuthorityRulesTest, SoundFilePasses) {
  EXPECT_EQ(Judge(SoundFile()), Faults{});
  EXPECT_EQ(Judge(SoundFile(), true), Faults{});
}

TEST(AuthorityRulesTest, RulesHaveDistinctIdsAndWords) {
  std::set<std::string> ids;
  for (const Rule& rule : Rules()) {
    EXPECT_TRUE(ids.insert(rule.id).second) << rule.id;
    EXPECT_NE(std::string(rule.text), "") << rule.id;
    // The submission rules, and only they, are named tdm-.
    bool submission = rule.ruleClass == Class::kSubmissionReject || rule.ruleClass == Class::kSubmissionAlert;
    EXPECT_EQ(std::string(rule.id).rfind("tdm-", 0) == 0, submission) << rule.id;
  }
}

TEST(AuthorityRulesTest, EachFaultIsCaughtByItsRuleAlone) {
  const std::string codes =
      " is no code of the act's table (xxTnnnn, xxSnnnn, Tnnnn, Snnnn, Fn, In, Nn, FSn, ISn, NSn, OPNF, DT, DS, DO, "
      "AT, AS, AO, Can-T, Can-S, Can-O, IOF)";
  struct Case {
    size_t line;
    Values edits;
    const char* id;
    int field;
    std::string text;
    bool submission = false;
  } cases[] = {
      {1, {{2, ""}}, "e01-fabrication", 2, "fabrication number is blank: it must be the ECF's"},
      {1, {{2, "0000000000"}}, "e01-fabrication", 2,
       "fabrication number \"0000000000          \" is zeros: it must be the ECF's"},
      {1, {{11, "11222333000182"}}, "e01-cnpj", 11, "CNPJ 11222333000182 has check digits 82, its number gives 81"},
      {1, {{11, ""}}, "e01-cnpj", 11, "CNPJ is zeros (not informed): it must be given"},
      {1, {{11, "              "}}, "e01-cnpj", 11, "CNPJ is blank: it must be given"},
      {1, {{11, "112223330001-8"}}, "e01-cnpj", 11, "CNPJ \"112223330001-8\" is not 14 digits"},
      {1, {{15, "20261131"}}, "e01-period", 15, "period start \"20261131\" is no real date AAAAMMDD"},
      {1, {{16, "00000000"}}, "e01-period", 16, "period end \"00000000\" is no real date AAAAMMDD"},
      {1, {{16, "20261031"}}, "e01-period", 16, "period end 20261031 is before its start 20261101"},
      {1, {{16, "20270203"}}, "e01-period", 16,
       "period end 20270203 is more than a month after today (20270102; 20270202 at most)"},
      {1, {{10, "000"}}, "e01-sequence", 10,
       "sequential number is zeros: the ECF's number in the establishment is wanted"},
      {1, {{10, "0A1"}}, "e01-sequence", 10, "sequential number \"0A1\" is not digits"},
      {1, {{18, ""}}, "e01-cotepe", 18, "Ato COTEPE version is blank: it must be given"},
      {2, {{2, ""}}, "e02-fabrication", 2, "fabrication number is blank: it must be given"},
      {2, {{5, "11444777000162"}}, "e02-cnpj", 5, "CNPJ 11444777000162 has check digits 62, its number gives 61"},
      {2, {{5, "11444777000161"}}, "e02-key", 5,
       "CNPJ 11444777000161 is not E01's 11222333000181: E02's key must be E01's"},
      {2, {{6, ""}}, "e02-state-registration", 6, "state registration is blank: it must be given"},
      {2, {{6, "123.456.789"}}, "e02-state-registration", 6,
       "state registration \"123.456.789   \" is not digits only"},
      {2, {{7, ""}}, "e02-name", 7, "trade name is blank: it must be given"},
      {2, {{8, ""}}, "e02-address", 8, "address is blank: it must be given"},
      {3, {{7, "01X1800"}}, "e13-totalizer", 7, "partial totalizer \"01X1800\"" + codes},
      {4, {{6, ""}}, "e14-numbers", 6, "CCF/CVC/CBP is zeros: it must be given"},
      {4, {{7, "0000A1"}}, "e14-numbers", 7, "COO \"0000A1\" is not digits"},
      {4, {{14, ""}}, "e14-numbers", 14, "net total is zeros: it must be given"},
      {4, {{8, "20260229"}}, "e14-date", 8, "date \"20260229\" is no real date AAAAMMDD"},
      {4, {{8, "        "}}, "e14-date", 8, "date \"        \" is no real date AAAAMMDD"},
      {4, {{8, "20261031"}}, "e14-date", 8,
       "date 20261031 is outside E01's period 20261101 to 20261130 (and the day after it)"},
      {4, {{8, "20261202"}}, "e14-date", 8,
       "date 20261202 is outside E01's period 20261101 to 20261130 (and the day after it)"},
      {4, {{9, "0000000000002A"}}, "e14-amounts", 9, "subtotal \"0000000000002A\" is not digits"},
      {4, {{16, "             "}}, "e14-amounts", 16, "cancelled surcharge \"             \" is not digits"},
      {4, {{11, "X"}}, "e14-kinds", 11, "discount type \"X\" is not V, P or blank"},
      {4, {{13, "v"}}, "e14-kinds", 13, "surcharge type \"v\" is not V, P or blank"},
      {4, {{10, "2469"}, {11, "V"}}, "e14-discount", 10, "discount 24,69 is above the subtotal 24,68"},
      {4, {{10, "10001"}, {11, "P"}}, "e14-discount", 10, "discount 100,01 % is above 100,00 %"},
      {4, {{15, "C"}}, "e14-cancel-flag", 15, "cancel flag \"C\" is not S or N"},
      {4, {{19, "0001114447773X"}}, "e14-buyer-format", 19, "buyer CPF/CNPJ \"0001114447773X\" is not digits"},
      {4, {{14, "360000001"}}, "e14-net-limit", 14, "net total 3600000,01 is above R$ 3600000,00"},
      {4, {{17, "X"}}, "e14-application-order", 17, "order of discount and surcharge \"X\" is not D, A or blank"},
      {4, {{19, "00011144477736"}}, "e14-buyer-check", 19,
       "CPF/CNPJ 00011144477736 has the check digits of neither a CPF nor a CNPJ"},
      {5, {{6, ""}}, "e15-numbers", 6, "COO is zeros: it must be given"},
      {5, {{7, ""}}, "e15-numbers", 7, "CCF is zeros: it must be given"},
      {5, {{8, ""}}, "e15-numbers", 8, "item number is zeros: it must be given"},
      {5, {{11, ""}}, "e15-numbers", 11, "quantity is zeros: it must be given"},
      {5, {{13, "0000061A"}}, "e15-numbers", 13, "unit price \"0000061A\" is not digits"},
      {5, {{16, ""}}, "e15-numbers", 16, "net total is zeros: it must be given"},
      {5, {{9, ""}}, "e15-product", 9, "product code is blank: it must be given"},
      {5, {{10, ""}}, "e15-product", 10, "description is blank: it must be given"},
      {5, {{14, "       A"}}, "e15-amounts", 14, "discount \"       A\" is not digits"},
      {5, {{15, "0000000-"}}, "e15-amounts", 15, "surcharge \"0000000-\" is not digits"},
      {5, {{19, "00001.0"}}, "e15-amounts", 19, "cancelled quantity \"00001.0\" is not digits"},
      {5, {{20, "0000000000 00"}}, "e15-amounts", 20, "cancelled value \"0000000000 00\" is not digits"},
      {5, {{21, "A000000000000"}}, "e15-amounts", 21, "cancelled surcharge \"A000000000000\" is not digits"},
      {5, {{18, "X"}}, "e15-cancel-flag", 18, "cancel flag \"X\" is not S, N or P"},
      {5, {{23, "A"}}, "e15-decimals", 23, "quantity decimals \"A\" is not digits"},
      {5, {{24, "4"}}, "e15-decimals", 24, "unit price decimals 4 are not 2 or 3"},
      {5, {{17, "Can-X"}}, "e15-totalizer", 17, "partial totalizer \"Can-X  \"" + codes},
      {6, {{8, "3"}}, "e15-item", 8, "item 3 follows item 1 of COO 000010: it must be 1 or 2"},
      {6, {{6, "11"}}, "e15-item", 8, "item 2 is the first of COO 000011: it must be 1"},
      {5, {{16, "1236"}}, "e15-arithmetic", 16,
       "net total 12,36 is not quantity 2,000 x unit price 6,17 - discount 0,00 + surcharge 0,00 = 12,34 (within "
       "0,01)"},
      {5, {{19, "2001"}}, "e15-cancelled-quantity", 19, "cancelled quantity 2,001 is above the quantity 2,000"},
      {5, {{19, "1000"}, {20, "618"}}, "e15-cancelled-value", 20,
       "cancelled value 6,18 is above cancelled quantity 1,000 x unit price 6,17 = 6,17"},
      {5, {{22, "X"}}, "e15-rounding", 22, "rounding flag \"X\" is not T or A"},
      {5, {{23, "4"}}, "e15-quantity-decimals", 23, "quantity decimals 4 are not 0 to 3"},
      {7, {{19, "00011144477736"}}, "e19-buyer-check", 19,
       "CPF/CNPJ 00011144477736 has the check digits of neither a CPF nor a CNPJ"},
      {1, {{12, "MFD"}}, "tdm-command", 12, "command \"MFD\" is not TDM: a monthly submission is a TDM file", true},
      {1, {{16, "20261201"}}, "tdm-month", 16,
       "period 20261101 to 20261201 is not within one calendar month: a monthly submission covers one month", true},
      {1, {{15, "20261102"}}, "tdm-whole-month", 15,
       "period 20261102 to 20261130 is not the whole month (20261101 to 20261130)", true},
      {1, {{16, "20261129"}}, "tdm-whole-month", 16,
       "period 20261101 to 20261129 is not the whole month (20261101 to 20261130)", true},
  };
  std::set<std::string> caught;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + ": " + c.text);
    File file = Edited(c.line, c.edits);
    EXPECT_EQ(Judge(file, c.submission), Faults{Faulted(c.line, file[c.line - 1].type, c.field, c.id, c.text)});
    // The rules of a submission hold only when asked for.
    if (c.submission) {
      EXPECT_EQ(Judge(file), Faults{});
    }
    caught.insert(c.id);
  }
  // Every rule but the two of the file's order and contents, tested below.
  for (const Rule& rule : Rules()) {
    if (std::string(rule.id) != "e15-before-e14" && std::string(rule.id) != "tdm-coupons") {
      EXPECT_EQ(caught.count(rule.id), 1u) << rule.id << " has no case";
    }
  }
}

TEST(AuthorityRulesTest, EdgesThatPass) {
  struct Case {
    const char* name;
    size_t line;
    Values edits;
  } cases[] = {
      {"a period starting on the coupon's day", 1, {{15, "20261115"}}},
      {"a period ending a month after today", 1, {{16, "20270202"}}},
      {"a coupon on the period's first day", 4, {{8, "20261101"}}},
      {"a coupon on the day after the period", 4, {{8, "20261201"}}},
      {"a discount of the whole subtotal", 4, {{10, "2468"}, {11, "V"}}},
      {"a discount of 100 %", 4, {{10, "10000"}, {11, "P"}}},
      {"a discount of no stated kind", 4, {{10, "99999"}}},
      {"a surcharge in percent, applied first", 4, {{12, "1000"}, {13, "P"}, {17, "A"}}},
      {"a net total at the limit", 4, {{14, "360000000"}}},
      {"a buyer's CNPJ", 4, {{19, "11444777000161"}}},
      {"a buyer's CPF", 4, {{19, "00052998224725"}}},
      {"a cancelled coupon: its live rules not judged",
       4,
       {{15, "S"}, {14, "360000001"}, {17, "X"}, {19, "00011144477736"}}},
      {"a net total 0,01 above the product", 5, {{16, "1235"}}},
      {"a net total 0,01 below the product", 5, {{16, "1233"}}},
      {"a cancelled item: its live rules not judged, the next item follows it", 5,
       {{18, "S"}, {16, "9999"}, {22, "X"}, {23, "7"}, {19, "9999999"}, {20, "99999"}}},
      {"a cancelled item out of order: not judged", 6, {{18, "S"}, {8, "5"}}},
      {"a part cancelled at the product", 5, {{18, "P"}, {19, "1000"}, {20, "617"}}},
      {"a cancelled value that rounds the product up", 5, {{18, "P"}, {19, "500"}, {20, "309"}}},
      {"rounding instead of truncation", 5, {{22, "A"}}},
      {"a cancelled non-fiscal document", 7, {{15, "S"}, {19, "00011144477736"}}},
      {"a non-fiscal document with no buyer", 7, {{19, ""}}},
      {"a command other than TDM outside a submission", 1, {{12, "MF "}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Judge(Edited(c.line, c.edits)), Faults{}) << c.name;
}

TEST(AuthorityRulesTest, TotalizerCodes) {
  for (const char* code : {"01T1800", "12S0500", "T1800", "S0500", "F1", "I2", "N3", "FS1", "IS2", "NS3", "OPNF",
                           "DT", "DS", "DO", "AT", "AS", "AO", "Can-T", "Can-S", "Can-O", "IOF"}) {
    EXPECT_EQ(Judge(Edited(3, {{7, code}})), Faults{}) << code;
    EXPECT_EQ(Judge(Edited(5, {{17, code}})), Faults{}) << code;
  }
  for (const char* code : {"", "1T1800", "01T180", "01t1800", "T180", "F", "F12", "FA", "can-T", "Can-", " DT",
                           "D T", "OPNF1", "ISS", "01T18 0"}) {
    std::vector<std::string> e13 = Judge(Edited(3, {{7, code}})), e15 = Judge(Edited(5, {{17, code}}));
    ASSERT_EQ(e13.size(), 1u) << code;
    ASSERT_EQ(e15.size(), 1u) << code;
    EXPECT_EQ(e13[0].rfind("3 E13 field 7 e13-totalizer: ", 0), 0u) << e13[0];
    EXPECT_EQ(e15[0].rfind("5 E15 field 17 e15-totalizer: ", 0), 0u) << e15[0];
  }
}

// quantity x unit price - discount + surcharge against the net total, at the
// decimals of 266 and 267: within 0,01 of the exact product, so that both a
// rounded and a truncated total pass.
TEST(AuthorityRulesTest, ItemArithmetic) {
  struct Case {
    const char* quantityDecimals;
    const char* quantity;
    const char* priceDecimals;
    const char* price;
    const char* discount;
    const char* surcharge;
    const char* net;
    const char* text;  // nullptr: passes
  } cases[] = {
      {"0", "2", "2", "617", "0", "0", "1234", nullptr},
      {"0", "2", "2", "617", "0", "0", "1235", nullptr},  // 0,01 off
      {"0", "2", "2", "617", "0", "0", "1233", nullptr},
      {"0", "2", "2", "617", "0", "0", "1236",
       "net total 12,36 is not quantity 2 x unit price 6,17 - discount 0,00 + surcharge 0,00 = 12,34 (within 0,01)"},
      {"0", "2", "2", "617", "0", "0", "1232",
       "net total 12,32 is not quantity 2 x unit price 6,17 - discount 0,00 + surcharge 0,00 = 12,34 (within 0,01)"},
      {"1", "25", "2", "333", "0", "0", "832", nullptr},  // 8,325 truncated
      {"1", "25", "2", "333", "0", "0", "833", nullptr},  // rounded
      {"1", "25", "2", "333", "0", "0", "834",
       "net total 8,34 is not quantity 2,5 x unit price 3,33 - discount 0,00 + surcharge 0,00 = 8,325 (within 0,01)"},
      {"1", "25", "2", "333", "0", "0", "831",
       "net total 8,31 is not quantity 2,5 x unit price 3,33 - discount 0,00 + surcharge 0,00 = 8,325 (within 0,01)"},
      {"2", "125", "2", "99", "0", "0", "123", nullptr},  // 1,2375
      {"2", "125", "2", "99", "0", "0", "124", nullptr},
      {"2", "125", "2", "99", "0", "0", "125",
       "net total 1,25 is not quantity 1,25 x unit price 0,99 - discount 0,00 + surcharge 0,00 = 1,2375 (within "
       "0,01)"},
      {"3", "333", "2", "300", "0", "0", "99", nullptr},  // 0,999
      {"3", "333", "2", "300", "0", "0", "100", nullptr},
      {"3", "333", "2", "300", "0", "0", "101",
       "net total 1,01 is not quantity 0,333 x unit price 3,00 - discount 0,00 + surcharge 0,00 = 0,999 (within "
       "0,01)"},
      {"0", "3", "3", "333", "0", "0", "100", nullptr},  // 0,999
      {"0", "3", "3", "333", "0", "0", "98",
       "net total 0,98 is not quantity 3 x unit price 0,333 - discount 0,00 + surcharge 0,00 = 0,999 (within 0,01)"},
      {"3", "1500", "3", "2999", "0", "0", "449", nullptr},  // 4,4985
      {"3", "1500", "3", "2999", "0", "0", "450", nullptr},
      {"3", "1500", "3", "2999", "0", "0", "448",
       "net total 4,48 is not quantity 1,500 x unit price 2,999 - discount 0,00 + surcharge 0,00 = 4,4985 (within "
       "0,01)"},
      {"3", "2000", "2", "617", "100", "50", "1184", nullptr},  // 12,34 - 1,00 + 0,50
      {"3", "2000", "2", "617", "100", "50", "1185", nullptr},
      {"3", "2000", "2", "617", "100", "50", "1186",
       "net total 11,86 is not quantity 2,000 x unit price 6,17 - discount 1,00 + surcharge 0,50 = 11,84 (within "
       "0,01)"},
      {"3", "1000", "2", "100", "500", "0", "1",
       "net total 0,01 is not quantity 1,000 x unit price 1,00 - discount 5,00 + surcharge 0,00 = -4,00 (within "
       "0,01)"},
      // The widest fields, at the most decimals: exact within int64_t.
      {"3", "9999999", "3", "99999999", "0", "0", "99999989000", nullptr},
      {"3", "9999999", "3", "99999999", "0", "0", "99999989002",
       "net total 999999890,02 is not quantity 9999,999 x unit price 99999,999 - discount 0,00 + surcharge 0,00 = "
       "999999890,000001 (within 0,01)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.quantity) + "/" + c.quantityDecimals + " x " + c.price + "/" + c.priceDecimals +
                 " = " + c.net);
    File file = Edited(5, {{23, c.quantityDecimals}, {11, c.quantity}, {24, c.priceDecimals}, {13, c.price},
                           {14, c.discount}, {15, c.surcharge}, {16, c.net}});
    Faults expected;
    if (c.text) expected.push_back(Faulted(5, kE15, 16, "e15-arithmetic", c.text));
    EXPECT_EQ(Judge(file), expected);
  }
}

TEST(AuthorityRulesTest, RecordsOfNoDocumentAreNotJudged) {
  File file = SoundFile();
  File empty = {file[0], file[1]};
  for (int type : {kE13, kE14, kE15, kE19}) {
    empty.push_back({type, Laid(type, {})});
    ASSERT_TRUE(EmptyTypeRecord(type, Bytes(empty.back().bytes), empty.back().bytes.size()));
  }
  EXPECT_EQ(Judge(empty), Faults{});
  // They are no coupon of the month either.
  EXPECT_EQ(Judge(empty, true), Faults{"0 - field 0 tdm-coupons: no E14 and no E15 record: no coupon in the month"});

  // A record of another length is kelvor check's fault: its contents are not
  // judged, but it is one of its type.
  File lengths = {file[0], file[1], file[3], file[4]};
  Put(lengths[2].bytes, kE14, 6, "");  // CCF zeros
  Put(lengths[3].bytes, kE15, 16, "9999");  // not the product
  lengths[2].bytes.pop_back();
  lengths[3].bytes += ' ';
  EXPECT_EQ(Judge(lengths, true), Faults{});
  // E01 of another length gives no period to judge a coupon's date by.
  lengths = {file[0], file[1], file[3]};
  Put(lengths[2].bytes, kE14, 8, "20250101");
  lengths[0].bytes.pop_back();
  EXPECT_EQ(Judge(lengths), Faults{});
}

TEST(AuthorityRulesTest, ItemsBeforeTheFirstCoupon) {
  const File file = SoundFile();
  const std::string orphan = " E15 field 0 e15-before-e14: an E15 item with no E14 document before it: the items of a "
                             "document follow its E14";
  // No E14: the first item is told, once; the items are coupons still.
  EXPECT_EQ(Judge({file[0], file[1], file[4], file[5]}, true), Faults{"3" + orphan});
  // An E14 with nothing to report is no document.
  EXPECT_EQ(Judge({file[0], file[1], {kE14, Laid(kE14, {})}, file[4], file[5]}), Faults{"4" + orphan});
  // An E14 after the items: kelvor check's fault of the type order, not told twice.
  EXPECT_EQ(Judge({file[0], file[1], file[4], file[5], file[3]}), Faults{});
  EXPECT_EQ(Judge({file[0], file[1], file[4], {kE14, Laid(kE14, {})}}), Faults{});
  // No coupon at all: for a submission only.
  EXPECT_EQ(Judge({file[0], file[1], file[2]}), Faults{});
  EXPECT_EQ(Judge({file[0], file[1], file[2]}, true),
              Faults{"0 - field 0 tdm-coupons: no E14 and no E15 record: no coupon in the month"});
}

// The mod-11 check digits. A CPF or CNPJ of equal digits is taken as the
// arithmetic gives it (every CPF of equal digits passes, no CNPJ but zeros
// does), as the state validator's check does: refusing them would refuse
// files that the state accepts. All zeros passes too; the rules tell it
// apart as "not informed".
TEST(AuthorityRulesTest, CheckDigits) {
  auto cnpj = [](const std::string& digits) { return CnpjDigitsValid(Bytes(digits)); };
  auto cpf = [](const std::string& digits) { return CpfDigitsValid(Bytes(digits)); };
  auto either = [](const std::string& digits) { return CpfOrCnpjDigitsValid(Bytes(digits)); };
  // Each digit one up: a different rest, except where the rests 0 and 1
  // both give the check digit 0.
  auto neighbours = [](const std::string& digits) {
    std::vector<std::string> all;
    for (size_t i = 0; i < digits.size(); ++i) {
      std::string next = digits;
      next[i] = static_cast<char>('0' + (next[i] - '0' + 1) % 10);
      all.push_back(next);
    }
    return all;
  };
  for (const std::string valid : {"11222333000181", "11444777000161", "00000000000191", "12345678000195"}) {
    EXPECT_TRUE(cnpj(valid)) << valid;
    EXPECT_TRUE(either(valid)) << valid;
    for (const std::string& next : neighbours(valid)) EXPECT_FALSE(cnpj(next)) << next;
  }
  for (const std::string valid : {"11144477735", "12345678909", "52998224725", "00000000191"}) {
    EXPECT_TRUE(cpf(valid)) << valid;
    EXPECT_TRUE(either("000" + valid)) << valid;
    for (const std::string& next : neighbours(valid)) EXPECT_EQ(cpf(next), next == "22345678909") << next;
  }
  EXPECT_FALSE(either("10011144477735"));  // a CPF only after three zeros
  EXPECT_FALSE(either("00011144477736"));
  for (const std::string other : {"1122233300018A", "1122233300018 ", "11.222.333/0001-81"})
    EXPECT_FALSE(cnpj(other)) << other;
  EXPECT_FALSE(cpf("1114447773A"));
  EXPECT_TRUE(cnpj("00000000000000"));
  EXPECT_TRUE(cpf("00000000000"));
  EXPECT_FALSE(cnpj("11111111111111"));
  for (char digit = '0'; digit <= '9'; ++digit) EXPECT_TRUE(cpf(std::string(11, digit))) << digit;
}

}  // namespace
}  // namespace kelvor::cli::authority_rules
