// The table kelvor check and kelvor show read, held to the layout's own
// sums (the fields of each record follow one another from column 1 and add
// up to its length) and to what the published texts say of each entry.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "type_e_layout.h"

namespace kelvor::cli::type_e_layout {
namespace {

// These tests hold the layout table and the lookups built on it to expectations written out by
// hand, so a change to the table has to be matched here. The first adds up the fields of each
// record and ties the head's column constants to them. The second ties the index constants to
// positions in Records(), which the later tests use both as indices and as bit numbers in the sets
// of record types. The rest call the lookups for file kinds, empty records and the layout version.
// They share no state and can run in any order.
TEST(TypeELayoutTest, FieldsFollowOneAnotherToTheRecordLength) {
  // The lengths the layout gives beside its tables, and their marks; the
  // other types have no table.
  const std::map<std::string, std::pair<int, Mark>> lengths = {
      {"E01", {166, Mark::kStatedByState}}, {"E02", {272, Mark::kStatedByState}}, {"E12", {101, Mark::kStatedByState}},
      {"E13", {72, Mark::kStatedByState}},  {"E14", {191, Mark::kStatedByState}}, {"E15", {267, Mark::kStatedByState}},
      {"E16", {90, Mark::kStatedByState}},  {"E17", {80, Mark::kDoubtful}},       {"E18", {80, Mark::kDoubtful}},
      {"E19", {191, Mark::kDoubtful}},      {"E20", {142, Mark::kDoubtful}},      {"E21", {106, Mark::kStatedByState}},
      {"EAD", {259, Mark::kStatedByState}}};
  for (const RecordLayout& record : Records()) {
    SCOPED_TRACE(record.type);
    auto stated = lengths.find(record.type);
    // A type absent from the map expects length 0, and the next two checks then want no fields and
    // the mark kNotFound. Giving such a type a field table fails here until its length and mark
    // are entered above.
    EXPECT_EQ(record.length, stated == lengths.end() ? 0 : stated->second.first);
    EXPECT_EQ(record.fields.empty(), record.length == 0);
    EXPECT_EQ(record.fieldsMark, stated == lengths.end() ? Mark::kNotFound : stated->second.second);
    unsigned next = 1, number = 1;
    for (const FieldLayout& field : record.fields) {
      SCOPED_TRACE(field.name);
      EXPECT_EQ(field.number, number++);
      EXPECT_EQ(field.start, next);
      // Taken from the field's own start instead of a running sum, so one misplaced field fails at
      // itself and its neighbour and not for the whole rest of the record.
      next = field.start + field.width;
      // A nonzero decimalsField is the number of another field, which holds the count of decimals
      // as a single digit. The assertion ends the test before a null pointer is used.
      if (field.decimalsField) {
        const FieldLayout* digit = FieldNumbered(record, field.decimalsField);
        ASSERT_NE(digit, nullptr);
        EXPECT_EQ(digit->width, 1);
        EXPECT_EQ(digit->format, Format::kNumeric);
      }
      if (field.format != Format::kNumeric) {
        EXPECT_EQ(field.decimals, 0);
      }
    }
    // next is one past the last column. The last field of E13 starts at 60 and is 13 wide, so next
    // ends at 73 and the length is 72.
    if (!record.fields.empty()) {
      EXPECT_EQ(record.fields[0].width, 3);
      EXPECT_EQ(next - 1, record.length);
    }
    // Every record but E01 and the EAD line begins with the printer's head:
    // type, fabrication number, MF adicional, model.
    if (record.fields.size() > 4 && std::string(record.type) != "E01") {
      EXPECT_EQ(record.fields[1].start, kFabricationStart);
      EXPECT_EQ(record.fields[1].width, kFabricationWidth);
      EXPECT_EQ(record.fields[2].start, kMfAdicionalStart);
      EXPECT_EQ(record.fields[3].start, kModelStart);
      EXPECT_EQ(record.fields[3].width, kModelWidth);
      // The four head fields fill columns 1 to 44, so a record's own first field starts at 45.
      EXPECT_EQ(record.fields[4].start, kHeadLength + 1);
    }
    // Sort keys are field numbers counted from 1, not indices. The cast prints a key as a number,
    // where a uint8_t would print as a character.
    for (uint8_t key : record.sortKeys) EXPECT_NE(FieldNumbered(record, key), nullptr) << int{key};
  }
  EXPECT_EQ(Records()[kE01].fields[5].start, kE01ModelStart);
}

TEST(TypeELayoutTest, RecordTypes) {
  // Position and type name must convert both ways, since the sets of types use the position as the
  // bit.
  for (int i = 0; i < kRecordTypes; ++i) EXPECT_EQ(RecordIndex(Records()[i].type), i) << Records()[i].type;
  EXPECT_EQ(std::string(Records()[kE01].type), "E01");
  EXPECT_EQ(std::string(Records()[kE11].type), "E11");
  EXPECT_EQ(std::string(Records()[kE22].type), "E22");
  EXPECT_EQ(std::string(Records()[kEad].type), "EAD");
  // The match is exact: numbers just outside the range, lower case and a trailing blank all give
  // -1.
  for (const char* other : {"E00", "E23", "E30", "EAE", "e01", "E1 ", "F01"})
    EXPECT_EQ(RecordIndex(other), -1) << other;
}

TEST(TypeELayoutTest, KindsHoldTheActsRecordTypes) {
  // Lists the types of a set in table order with a blank after each, hence the blank that ends
  // every expected string.
  auto types = [](FileKind kind) {
    std::string list;
    for (int i = 0; i < kRecordTypes; ++i)
      if (KindLayout(kind).types & TypeBit(i)) list += std::string(Records()[i].type) + " ";
    return list;
  };
  EXPECT_EQ(types(FileKind::kMf), "E01 E02 E03 E04 E05 E06 E07 E08 E09 E10 E11 E12 E13 ");
  EXPECT_EQ(types(FileKind::kMfd), "E01 E02 E14 E15 E16 E17 E18 E19 E20 E21 ");
  EXPECT_EQ(types(FileKind::kRz), "E01 E02 E14 E15 E16 ");
  EXPECT_EQ(KindLayout(FileKind::kTdm).types, TypeRange(kE01, kE21));
  // Masking out the first set leaves what version 2 adds to an MF file, which is E22 alone.
  EXPECT_EQ(KindLayout(FileKind::kMf).typesV2 & ~KindLayout(FileKind::kMf).types, TypeBit(kE22));
  EXPECT_EQ(KindLayout(FileKind::kMfd).typesV2, KindLayout(FileKind::kMfd).types);
  for (const FileKindLayout& kind : FileKinds())
    EXPECT_EQ(KindsOfCommand(reinterpret_cast<const uint8_t*>(kind.command)), KindBit(kind.kind)) << kind.name;
  EXPECT_EQ(KindsOfCommand(reinterpret_cast<const uint8_t*>("MF\0")), 0u);
}

TEST(TypeELayoutTest, KindsOfName) {
  // The result is a set of bits, because one name can fit two kinds.
  const uint32_t mf = KindBit(FileKind::kMf), mfd = KindBit(FileKind::kMfd), tdm = KindBit(FileKind::kTdm),
                 rz = KindBit(FileKind::kRz);
  const std::pair<const char*, uint32_t> cases[] = {
      {"MF012345_20101112_160509.TXT", mf},
      {"MF_20101112_160509.TXT", mf},  // no tag: a dump name without digits
      {"MFD012345_20101112_160509.TXT", mfd | mf},  // or an MF file of the tag D01234...
      {"TDM012345_20101112_160509.txt", tdm},
      {"RZ012345_20101112_160509.TXT", rz},
      {"MF012345_2010111_160509.TXT", 0},
      {"MF012345_20101112_160509.BIN", 0},
      {"XX012345_20101112_160509.TXT", 0},
      {"ato.txt", 0},
      {"", 0},
  };
  for (const auto& [name, kinds] : cases) EXPECT_EQ(KindsOfName(name), kinds) << name;
}

TEST(TypeELayoutTest, EmptyTypeRecordAndNoInformation) {
  std::string head = "E14" + std::string(20, 'A') + " " + std::string(20, 'M');
  const FieldLayout* date = FieldNumbered(Records()[kE14], 8);
  std::string empty = head + std::string(191 - 44, ' ');
  // Numeric fields after the head become zeros and the date stays blank. Columns count from 1 and
  // string positions from 0, hence the minus one.
  for (const FieldLayout& field : Records()[kE14].fields.subspan(kHeadFields))
    if (field.format == Format::kNumeric) empty.replace(field.start - 1, field.width, field.width, '0');
  auto bytes = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
  EXPECT_TRUE(EmptyTypeRecord(kE14, bytes(empty), empty.size()));
  std::string zeroDate = empty;
  zeroDate.replace(date->start - 1, 8, "00000000");
  EXPECT_TRUE(EmptyTypeRecord(kE14, bytes(zeroDate), zeroDate.size()));
  std::string dated = empty;
  dated.replace(date->start - 1, 8, "20261101");
  EXPECT_FALSE(EmptyTypeRecord(kE14, bytes(dated), dated.size()));
  // The length has to match exactly: one character less and the record no longer counts as empty.
  EXPECT_FALSE(EmptyTypeRecord(kE14, bytes(empty), empty.size() - 1));
  std::string e02 = "E02" + empty.substr(3);
  EXPECT_FALSE(EmptyTypeRecord(kE02, bytes(e02), e02.size()));
  EXPECT_FALSE(EmptyTypeRecord(2, bytes(head), head.size()));  // E03: no table
}

TEST(TypeELayoutTest, LayoutVersion) {
  // The function gets a pointer without a length, so every text here is filled up to the same 15
  // characters.
  auto version = [](const char* field) { return std::string(LayoutVersion(reinterpret_cast<const uint8_t*>(field))); };
  EXPECT_EQ(version("AC1704 01.00.00"), "01.00.00");
  EXPECT_EQ(version("PC5207 02.00.00"), "02.00.00");
  EXPECT_EQ(version("01.00.00       "), "01.00.00");
  EXPECT_EQ(version("               "), "");
  EXPECT_EQ(version("AC1704 1.0.0   "), "");
}

}  // namespace
}  // namespace kelvor::cli::type_e_layout
