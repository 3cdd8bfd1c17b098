#include "barcode/delimited_field.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

TEST(DelimitedFieldTest, Fields) {
  struct Row {
    std::string data;
    int number;
    size_t outSize;
    std::string field;
  } rows[] = {
      {"A\xFF" "B\xFF\xFF" "C", 1, 31, "A"},
      {"A\xFF" "B\xFF\xFF" "C", 2, 31, "B"},
      {"A\xFF" "B\xFF\xFF" "C", 3, 31, ""},  // two separators in a row enclose an empty field
      {"A\xFF" "B\xFF\xFF" "C", 4, 31, "C"},
      {"A\xFF" "B\xFF\xFF" "C", 5, 31, ""},  // the data hold fewer fields
      {"\xFF\xFF\xFF" "XYZ\xFF" "Q", 4, 31, "XYZ"},
      {"\xFF\xFF\xFF", 1, 31, ""},
      {"\xFF\xFF\xFF", 4, 31, ""},
      {"A\xFF" "BCDEF", 2, 31, "BCDEF"},  // the data end inside the field
      {"", 1, 31, ""},
      {"ABCDEFGH\xFF", 1, 4, "ABC"},  // cut to the room, NUL included
      {"ABCDEFGH", 1, 1, ""},
      {std::string("A\0B", 3) + "\xFF", 1, 31, std::string("A\0B", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.data) + " field " + std::to_string(row.number));
    char out[40];
    std::fill(std::begin(out), std::end(out), '#');
    size_t n = GetDelimitedField(out, row.outSize, reinterpret_cast<const uint8_t*>(row.data.data()), row.data.size(),
                                 row.number);
    EXPECT_EQ(std::string(out, n), row.field);
    EXPECT_EQ(out[n], '\0');
    EXPECT_EQ(out[n + 1], '#') << "nothing is written past the NUL";
  }
  char untouched = '#';
  EXPECT_EQ(GetDelimitedField(&untouched, 0, reinterpret_cast<const uint8_t*>("AB"), 2, 1), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST(DelimitedFieldTest, FieldSixtyFourOfAWindow) {
  std::string data;
  for (int i = 1; i < 64; ++i) data += std::to_string(i) + "\xFF";
  data += "KV0510000000000510A1\xFF" "65";
  char out[31];
  ASSERT_EQ(GetDelimitedField(out, sizeof out, reinterpret_cast<const uint8_t*>(data.data()), data.size(), 64), 20u);
  EXPECT_STREQ(out, "KV0510000000000510A1");
  // A window that ends inside the field ends the field there.
  EXPECT_EQ(GetDelimitedField(out, sizeof out, reinterpret_cast<const uint8_t*>(data.data()), data.size() - 10, 64),
            13u);
  EXPECT_STREQ(out, "KV05100000000");
}

}  // namespace
}  // namespace kelvor
