#include "acquisition/dump_naming.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(DumpNamingTest, FileTagIsTheLastSixCharactersMadeSafe) {
  struct Row {
    std::string identification, tag;
  } rows[] = {
      {"QT0510BR0000123456", "123456"},
      {"ABCDEFG", "BCDEFG"},
      {"..\\..\\", "______"},
      {"9912/../", "12____"},
      {std::string("12\0" "3456", 7), "____12"},  // the text ends at its NUL
      {"AB\x01\x7F\xE1Z", "AB___Z"},
      {"", "______"},
      {"XYZ", "___XYZ"},
      {"ab c-_", "ab c-_"},
      {"\x1B[2J\aZ", "__2J_Z"},                      // ESC, BEL
      {"\x81\x8D\x8F\x90\x9D" "1", "_____1"},        // undefined in Windows-1252
      {"1:*?|>", "1_____"},
  };
  for (const Row& row : rows) EXPECT_EQ(FileTag(row.identification), row.tag) << row.identification;
}

TEST(DumpNamingTest, Names) {
  LocalTime t{2010, 11, 12, 15, 30, 0};
  EXPECT_EQ(TimeStamp(t), "_20101112_153000.");
  EXPECT_EQ(DumpFileName(0, "123456", t), ".\\Arquivos Bin\xE1rios\\123456_20101112_153000.MF");
  EXPECT_EQ(DumpFileName(1, "123456", t), ".\\Arquivos Bin\xE1rios\\123456_20101112_153000.MFD");
  EXPECT_EQ(BasicSoftwareFileName("123456", t), ".\\Arquivos SB\\SB123456_20101112_153000.BIN");
  EXPECT_EQ(MfCopyFileName(DumpFileName(0, "123456", t)), ".\\Arquivos MF\\MF123456_20101112_153000.BIN");
  // The folder part is dropped here too, but a name shorter than a full dump name keeps its
  // extension.
  EXPECT_EQ(MfCopyFileName("a/b\\short.MF"), ".\\Arquivos MF\\MFshort.MF.BIN");
}

TEST(DumpNamingTest, IntervalRecord) {
  auto record = BuildIntervalRecord("1", "12", "345");
  std::array<uint8_t, 20> want = {0x31, 0, 0x31, 0x32, 0, 0, 0, 0, 0, 0, 0, 0x33, 0x34, 0x35, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(record, want);

  record = BuildIntervalRecord("3", "", "");
  EXPECT_EQ(record[0], 0x33);
  for (size_t i = 1; i < 20; ++i) EXPECT_EQ(record[i], 0) << i;

  // Texts of ten characters are cut to eight, which keeps the zero bytes at 10 and 19.
  record = BuildIntervalRecord("", "0123456789", "ABCDEFGHIJ");
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(std::string(record.begin() + 2, record.begin() + 10), "01234567");
  EXPECT_EQ(record[10], 0);
  EXPECT_EQ(std::string(record.begin() + 11, record.begin() + 19), "ABCDEFGH");
  EXPECT_EQ(record[19], 0);
}

TEST(DumpNamingTest, PrinterBlock) {
  auto block = BuildPrinterBlock("QT510", "BR0000123456");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), "QT510");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 30)), "BR0000123456");
  for (size_t i = 5; i < 30; ++i) EXPECT_EQ(block[i], 0);
  for (size_t i = 42; i < 60; ++i) EXPECT_EQ(block[i], 0);
  // Forty characters overrun a 30-byte field, so at most 29 of them fit before its NUL.
  auto full = BuildPrinterBlock(std::string(40, 'm'), std::string(40, 'i'));
  EXPECT_EQ(full[29], 0) << "each field keeps its NUL";
  EXPECT_EQ(full[59], 0);
}

}  // namespace
}  // namespace kelvor
