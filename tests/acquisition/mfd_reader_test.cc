#include "acquisition/mfd_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dynamic_library.h"
#include "printer_history.h"
#include "base/report_failure.h"
#include "support/library_state.h"
#include "support/no_key.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "records/record_reader.h"

namespace kelvor {
namespace {

using testing::Exists;
using testing::ReadBytes;

// Steers the stand-in reader through its environment variables for one test.
class ReaderSettings {
 public:
  // Environment variables belong to the whole process, so a value left set would steer the reader
  // in the tests that follow. Set() takes any name, but only the names in this list are cleared: a
  // new variable has to be added here too.
  ~ReaderSettings() {
    for (const char* name : {"KELVOR_MFDBIN_RESULT", "KELVOR_MFDBIN_NAME_RESULT", "KELVOR_MFDBIN_PART_SIZE",
                             "KELVOR_MFDBIN_SKIP_PART", "KELVOR_MFDBIN_LOG", "KELVOR_MFDBIN_SERIAL",
                             "KELVOR_MFDBIN_MODEL", "KELVOR_MFDBIN_ERRNO"})
      ::unsetenv(name);
  }
  // The last argument 1 overwrites an existing value, which lets a loop give the same variable a
  // new value for each row.
  void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
};

// A file that cannot be opened gives an empty string, so a missing log shows up as a mismatch with
// the expected text, not as an exception.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MfdReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibraryState();
    values.currentOutputPath = ".\\Arquivos Bin\xE1rios\\123456_20101112_153000.MFD";
    testing::WriteBytes("Arquivos Binários/123456_20101112_153000.MFD", {});
    log = dir.path() + "/reader.log";
    settings.Set("KELVOR_MFDBIN_LOG", log);
    settings.Set("KELVOR_MFDBIN_PART_SIZE", "300");
  }
  void TearDown() override { testing::ResetLibraryState(); }
  std::string Shown() {
    auto messages = env.Messages();
    return messages.empty() ? "" : messages[0].text;
  }
  std::vector<uint8_t> Dump() { return ReadBytes("Arquivos Binários/123456_20101112_153000.MFD"); }
  testing::ScratchDir dir;
  testing::TestEnv env;
  ReaderSettings settings;
  AcquisitionValues values;
  std::string log;
};

TEST_F(MfdReaderTest, AppendsTheThreePartsAndCleansUp) {
  ::setenv("KELVOR_SIGNING_KEY_BLOB", "no-such-blob", 1);  // no key: no EAD record
  values.intervalKind = "1";
  values.intervalFirst = "12";
  values.intervalLast = "0000345";
  ASSERT_TRUE(ReadMfdImage("COM1", values)) << Shown();
  testing::UseNoSigningKey();
  // Interval kind "1" selects 38, and the bounds reach the reader as the text they were given:
  // "0000345" keeps its leading zeros. The log also fixes the order, with the configuration before
  // the reading and the file name asked for after it.
  EXPECT_EQ(ReadText(log), "DLL_ConfigParameters 38\nDLL_ReadMFDBin COM1 12 0000345\nDLL_GetMFDFileName\n");
  auto dump = Dump();
  // Three records of 304 bytes make 912, so an EAD record or any other trailing data would fail
  // here.
  ASSERT_EQ(dump.size(), 3u * (4 + 300));
  // Records are counted from 1. Extracting by number proves that the length in front of each part
  // leads to the next one.
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(ExtractRecord("part.bin", values.currentOutputPath.c_str(), k));
    EXPECT_EQ(ReadBytes("part.bin").size(), 300u);
  }
  // Offset 4 skips the length of the first record, so these are the first three bytes of the first
  // part.
  EXPECT_EQ(std::string(dump.begin() + 4, dump.begin() + 7), "MFD");
  EXPECT_FALSE(Exists("mfd"));
  EXPECT_FALSE(Exists("bin"));
  EXPECT_TRUE(Exists("Arquivos de Trabalho/MFD000001.idx"));
  EXPECT_TRUE(Exists("Arquivos de Trabalho/MFD000001.dat"));
  EXPECT_TRUE(env.Messages().empty());
}

TEST_F(MfdReaderTest, IntervalDefaultsAndConfiguration) {
  // Only the exact kind "1" gives 38; "10" and the empty kind give 34. One empty bound is enough
  // to replace both: "15" with no last value becomes 000001 to 999999, not 15 to 999999. Bounds
  // that are not empty are passed on unchecked, even "x".
  struct Row {
    std::string kind, first, last, logLine;
  } rows[] = {
      {"0", "15", "", "DLL_ConfigParameters 34\nDLL_ReadMFDBin COM1 000001 999999\n"},
      {"10", "", "20", "DLL_ConfigParameters 34\nDLL_ReadMFDBin COM1 000001 999999\n"},
      {"", "1", "2", "DLL_ConfigParameters 34\nDLL_ReadMFDBin COM1 1 2\n"},
      {"1", "0123456789", "x", "DLL_ConfigParameters 38\nDLL_ReadMFDBin COM1 0123456789 x\n"},
  };
  for (const Row& row : rows) {
    // The log must hold the calls of this row alone for the comparison below. Removing a file that
    // does not exist yet is no error, so the first row needs no special case.
    std::filesystem::remove(log);
    settings.Set("KELVOR_MFDBIN_RESULT", "4");  // stop after the reading: only the call matters here
    values.intervalKind = row.kind;
    values.intervalFirst = row.first;
    values.intervalLast = row.last;
    EXPECT_FALSE(ReadMfdImage("COM1", values));
    EXPECT_EQ(ReadText(log), row.logLine) << row.kind << "/" << row.first << "/" << row.last;
    // The defaults are also written back into the caller's values, not just handed to the reader.
    if (row.first.empty() || row.last.empty()) {
      EXPECT_EQ(values.intervalFirst, "000001");
      EXPECT_EQ(values.intervalLast, "999999");
    }
  }
}

// The parts hold the documents of the printer history whose COO lies in the
// interval asked for: counters after 38, days otherwise.
TEST_F(MfdReaderTest, PartsHoldTheHistoryOfTheInterval) {
  ::unsetenv("KELVOR_MFDBIN_PART_SIZE");
  // With no fixed part size and with this serial and model, the reader's parts decode to documents
  // of the history that MakeHistory builds from the same two strings. That lets the test work out
  // the expected documents itself.
  settings.Set("KELVOR_MFDBIN_SERIAL", "BR0510ABCDEFG0123456");
  settings.Set("KELVOR_MFDBIN_MODEL", "QT510 USB");
  const history::History printer = history::MakeHistory("BR0510ABCDEFG0123456", "QT510 USB");
  const int64_t lastCoo = printer.reductions.back().coo;
  // Days are turned into the document counters that bound them: day2 is the first COO of the
  // earlier day, day3 the last COO of the day after it, and day30 the first COO of the later
  // single day. The bound that is not needed goes to unused.
  int64_t day2 = 0, day3 = 0, day30 = 0, unused = 0;
  history::CooIntervalOfDates(printer, 20261102, 20261102, &day2, &unused);
  history::CooIntervalOfDates(printer, 20261103, 20261103, &unused, &day3);
  history::CooIntervalOfDates(printer, 20261130, 20261130, &day30, &unused);
  // The last two columns are the bounds the decoded image must report. A last value of "x" or a
  // day far ahead ends at lastCoo, while the default 999999 for counters is reported as it is. The
  // same two days written with a four-digit and a two-digit year must give the same interval. An
  // interval without documents comes back as 1 to 0, so no COO can satisfy it.
  struct Row {
    std::string kind, first, last;
    int64_t firstCoo, lastCoo;
  } rows[] = {
      {"1", "4010", "4020", 4010, 4020},
      {"1", "", "", 1, 999999},  // the library asks for 000001..999999
      {"1", "4010", "x", 4010, lastCoo},
      {"0", "02112026", "03112026", day2, day3},
      {"0", "021126", "031126", day2, day3},
      {"0", "30112026", "", 1, lastCoo},  // no last date: the library asks for the whole tape
      {"0", "30112026", "99999999", day30, lastCoo},
      {"0", "01012030", "31122030", 1, 0},  // no such days: no document
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind + " " + row.first + " " + row.last);
    ResetFailureShownForTests();
    // The reading appends to the dump. Without emptying it, record 1 would still be the first part
    // of an earlier row.
    testing::WriteBytes("Arquivos Binários/123456_20101112_153000.MFD", {});
    values.intervalKind = row.kind;
    values.intervalFirst = row.first;
    values.intervalLast = row.last;
    ASSERT_TRUE(ReadMfdImage("COM1", values)) << Shown();
    ASSERT_TRUE(ExtractRecord("part1.bin", values.currentOutputPath.c_str(), 1));
    ASSERT_TRUE(ExtractRecord("part2.bin", values.currentOutputPath.c_str(), 2));
    auto part1 = ReadBytes("part1.bin"), part2 = ReadBytes("part2.bin");
    history::History read;
    // Starting at -1, which no row expects, makes a bound that the decoder did not fill in fail
    // the comparison.
    int64_t first = -1, last = -1;
    ASSERT_TRUE(history::DecodeMfdImage(part1.data(), part1.size(), part2.data(), part2.size(), &read, &first, &last));
    EXPECT_EQ(first, row.firstCoo);
    EXPECT_EQ(last, row.lastCoo);
    EXPECT_EQ(read.serial, "BR0510ABCDEFG0123456");
    EXPECT_EQ(read.model, "QT510 USB");
    // Both lists take the coupons of a reduction before the reduction itself, so comparing them
    // checks the order of the documents as well as which ones are there.
    std::vector<int> expected, got;
    for (const history::ZReduction& z : printer.reductions) {
      for (const history::Coupon& c : z.coupons)
        if (row.firstCoo <= c.coo && c.coo <= row.lastCoo) expected.push_back(c.coo);
      if (row.firstCoo <= z.coo && z.coo <= row.lastCoo) expected.push_back(z.coo);
    }
    for (const history::ZReduction& z : read.reductions) {
      for (const history::Coupon& c : z.coupons) got.push_back(c.coo);
      // A decoded reduction whose COO is 0 adds its coupons but no document of its own.
      if (z.coo != 0) got.push_back(z.coo);
    }
    EXPECT_EQ(got, expected);
  }
}

TEST_F(MfdReaderTest, FailedReadingShowsTheReadersMessage) {
  // The results 8 and -1 have no text of their own and fall back to the general reading error. The
  // texts are in the single-byte code page, like the message box text they are compared with.
  struct Row {
    int result;
    const char* message;
  } rows[] = {
      {1, "Erro de comunica\xE7\xE3o"},   {2, "MFD Danificada"},
      {3, "Erro ao criar arquivos"},      {4, "MFD n\xE3o cont\xE9m dados"},
      {5, "Intervalo inv\xE1lido"},       {6, "Impressora n\xE3o identificada"},
      {7, "Erro ao abrir Porta Serial"},  {50, "Leitura abortada"},
      {8, "Erro de Leitura"},             {-1, "Erro de Leitura"},
  };
  for (const Row& row : rows) {
    ResetFailureShownForTests();
    // Removed first so that finding the file afterwards proves this row copied it, not an earlier
    // one.
    std::filesystem::remove("Arquivos de Trabalho/MFD000001.idx");
    settings.Set("KELVOR_MFDBIN_RESULT", std::to_string(row.result));
    size_t before = env.Messages().size();
    EXPECT_FALSE(ReadMfdImage("COM1", values));
    auto messages = env.Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().text, std::string("Erro ") + row.message);
    EXPECT_TRUE(Exists("Arquivos de Trabalho/MFD000001.idx")) << "saved also after a failed reading";
    EXPECT_FALSE(Exists("mfd"));
    EXPECT_FALSE(Exists("bin"));
    EXPECT_TRUE(Dump().empty());
  }
}

// The box carries the system error the reader left, and only that: an error
// an earlier step left must not show with the reader's message.
TEST_F(MfdReaderTest, FailedReadingShowsTheErrorTheReaderLeft) {
  settings.Set("KELVOR_MFDBIN_RESULT", "1");
  struct Row {
    const char* readerError;
    std::string shown;
  } rows[] = {
      {"5", std::string("Erro Erro de comunica\xE7\xE3o: ") + ErrorText(EIO)},
      {"0", "Erro Erro de comunica\xE7\xE3o"},
  };
  for (const Row& row : rows) {
    ResetFailureShownForTests();
    settings.Set("KELVOR_MFDBIN_ERRNO", row.readerError);
    // Both places an old error could come from are filled, with two codes that differ from each
    // other and from EIO. If either leaked into the box, the text after the colon would give it
    // away; the row with "0" expects no colon at all.
    SetLastError(ENOENT);
    errno = ENOSPC;
    size_t before = env.Messages().size();
    EXPECT_FALSE(ReadMfdImage("COM1", values));
    auto messages = env.Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().text, row.shown) << row.readerError;
  }
}

TEST_F(MfdReaderTest, IndexFilesAreCopiedUnderTheirOwnNamesOnly) {
  // Laid as the reader would, during the reading: the folder is cleared
  // before it, and listed after it for the files to save.
  env.Before({.op = testing::Op::kList, .pathPart = "bin", .skip = 1}, [] {
    std::filesystem::create_directories("bin");
    testing::WriteBytes("bin/caf\xC3\xA9.idx", testing::Bytes("accented"));
#ifndef _WIN32
    // As a library path this name would reach .\victim.idx from both folders,
    // and the copy would empty it onto itself. (Only on POSIX is a backslash a
    // character of a name.)
    testing::WriteBytes("bin/..\\victim.idx", testing::Bytes("stray"));
#endif
  });
  testing::WriteBytes("victim.idx", testing::Bytes("precious"));
  settings.Set("KELVOR_MFDBIN_RESULT", "4");
  EXPECT_FALSE(ReadMfdImage("COM1", values));
  EXPECT_EQ(ReadBytes("Arquivos de Trabalho/caf\xC3\xA9.idx"), testing::Bytes("accented"));
  EXPECT_TRUE(Exists("Arquivos de Trabalho/MFD000001.idx"));
  EXPECT_EQ(ReadBytes("victim.idx"), testing::Bytes("precious"));
#ifndef _WIN32
  EXPECT_FALSE(Exists("Arquivos de Trabalho/..\\victim.idx"));
  EXPECT_TRUE(Exists("bin/..\\victim.idx")) << "left out of the listing, so left in place";
#endif
  EXPECT_FALSE(Exists("mfd"));
}

TEST_F(MfdReaderTest, FailuresAfterTheReading) {
  // A failed file name call ends the reading with nothing appended and no message. A missing
  // second part is noticed only after the first was appended, and that record stays: 1 * 304 bytes
  // are left in the dump.
  struct Row {
    const char* name;
    const char* variable;
    const char* value;
    size_t recordsLeft;
    const char* shown;
  } rows[] = {
      {"no file name", "KELVOR_MFDBIN_NAME_RESULT", "3", 0, ""},
      {"second part missing", "KELVOR_MFDBIN_SKIP_PART", "2", 1, "Erro 58"},
  };
  for (const Row& row : rows) {
    ResetFailureShownForTests();
    testing::WriteBytes("Arquivos Binários/123456_20101112_153000.MFD", {});
    settings.Set(row.variable, row.value);
    size_t before = env.Messages().size();
    EXPECT_FALSE(ReadMfdImage("COM1", values)) << row.name;
    ::unsetenv(row.variable);
    EXPECT_EQ(Dump().size(), row.recordsLeft * 304) << row.name;
    EXPECT_FALSE(Exists("mfd")) << row.name;
    EXPECT_FALSE(Exists("bin")) << row.name;
    auto messages = env.Messages();
    if (*row.shown) {
      ASSERT_EQ(messages.size(), before + 1) << row.name;
      // Seven characters cover "Erro " and the two-digit code; whatever follows the code is not
      // compared.
      EXPECT_EQ(messages.back().text.substr(0, 7), row.shown) << row.name;
    } else {
      EXPECT_EQ(messages.size(), before) << row.name;
    }
  }
}

TEST_F(MfdReaderTest, ReaderThatCannotBeLoaded) {
  // The fault matches on part of the library's path, so the load fails before any reader function
  // can run. The missing log confirms that.
  env.AddFault({.op = testing::Op::kLoadLibrary, .pathPart = "DLL_LeituraMFDBin"});
  EXPECT_FALSE(ReadMfdImage("COM1", values));
  EXPECT_EQ(Shown().substr(0, 7), "Erro 72");
  EXPECT_FALSE(Exists(log)) << "no reader was called";
  EXPECT_FALSE(Exists("mfd"));
}

// The real loader, asked for a reader that is nowhere to be found.
class NoReaderEnv final : public testing::TestEnv {
 public:
  std::unique_ptr<DynamicLibrary> LoadLibrary(const char*) override {
    return Env::System().LoadLibrary("DLL_NoSuchReader.dll");
  }
};

TEST(MfdReaderLoadTest, MissingReaderShowsNoErrorOfAnEarlierCall) {
  testing::ScratchDir dir;
  NoReaderEnv env;
  ResetFailureShownForTests();
  AcquisitionValues values;
  values.currentOutputPath = ".\\Arquivos Bin\xE1rios\\123456_20101112_153000.MFD";
  // A leftover error that differs from the expected one: if the message took its text from before
  // the load, it would show EACCES.
  SetLastError(EACCES);
  EXPECT_FALSE(ReadMfdImage("COM1", values));
  auto messages = env.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The loader's own error for a library it finds nowhere.
#ifdef _WIN32
  const int notFound = 126;  // ERROR_MOD_NOT_FOUND
#else
  const int notFound = ENOENT;
#endif
  EXPECT_EQ(messages[0].text, "Erro 72: " + ErrorText(notFound));
}

}  // namespace
}  // namespace kelvor
