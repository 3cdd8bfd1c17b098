// The table kelvor check reads, held to the layout's own sums: the fields of
// each record follow one another from column 1, and add up to its length.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "type_e_layout.h"

namespace kelvor::cli::type_e_layout {
namespace {

TEST(TypeELayoutTest, FieldsFollowOneAnotherToTheRecordLength) {
  // The lengths the layout states beside its tables; the other types have none.
  const std::map<std::string, int> lengths = {{"E01", 166}, {"E02", 272}, {"E12", 101}, {"E13", 72},
                                              {"E14", 191}, {"E15", 267}, {"E21", 106}, {"EAD", 259}};
  for (const RecordLayout& record : Records()) {
    SCOPED_TRACE(record.type);
    auto stated = lengths.find(record.type);
    EXPECT_EQ(record.length, stated == lengths.end() ? 0 : stated->second);
    EXPECT_EQ(record.fields.empty(), record.length == 0);
    unsigned next = 1, number = 1;
    for (const FieldLayout& field : record.fields) {
      SCOPED_TRACE(field.name);
      EXPECT_EQ(field.number, number++);
      EXPECT_EQ(field.start, next);
      next = field.start + field.width;
      // No field table was confirmed: a fault against a field must never be
      // more than a warning unless asked.
      EXPECT_FALSE(Confirmed(field.mark));
    }
    if (!record.fields.empty()) {
      EXPECT_EQ(std::string(record.fields[0].name), "Tipo do registro");
      EXPECT_EQ(record.fields[0].width, 3);
      EXPECT_EQ(next - 1, record.length);
    }
    EXPECT_FALSE(Confirmed(record.lengthMark));
  }
}

TEST(TypeELayoutTest, RecordTypes) {
  for (int i = 0; i < kRecordTypes; ++i) EXPECT_EQ(RecordIndex(Records()[i].type), i) << Records()[i].type;
  EXPECT_EQ(std::string(Records()[kE01].type), "E01");
  EXPECT_EQ(std::string(Records()[kE11].type), "E11");
  EXPECT_EQ(std::string(Records()[kEad].type), "EAD");
  for (const char* other : {"E00", "E22", "E30", "EAE", "e01", "E1 ", "F01"})
    EXPECT_EQ(RecordIndex(other), -1) << other;
}

}  // namespace
}  // namespace kelvor::cli::type_e_layout
