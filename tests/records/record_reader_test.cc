#include "records/record_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "base/report_failure.h"
#include "records/record_file.h"
#include "support/library_state.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::Bytes;
using testing::Exists;
using testing::Fault;
using testing::Op;
using testing::ReadBytes;
using testing::WriteBytes;

std::vector<uint8_t> Record(const std::vector<uint8_t>& payload, uint32_t length) {
  std::vector<uint8_t> out = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
std::vector<uint8_t> Record(const std::vector<uint8_t>& payload) {
  return Record(payload, static_cast<uint32_t>(payload.size()));
}
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class RecordReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibraryState();
    sixty.resize(60);
    for (int i = 0; i < 60; ++i) sixty[i] = static_cast<uint8_t>(i + 1);
    WriteBytes("two.rec", Join({Record(sixty), Record(Bytes("second"))}));
  }
  void TearDown() override { testing::ResetLibraryState(); }
  testing::ScratchDir dir;
  testing::TestEnv env;
  std::vector<uint8_t> sixty;
};

TEST_F(RecordReaderTest, ReadRecordCopiesUpToTheCapacity) {
  std::vector<uint8_t> buffer(80, 0xEE);
  ASSERT_TRUE(ReadRecord(buffer.data(), "two.rec", 1, 20));
  EXPECT_TRUE(std::equal(sixty.begin(), sixty.begin() + 20, buffer.begin()));
  EXPECT_EQ(buffer[20], 0xEE) << "bytes beyond the count are left as they were";

  ASSERT_TRUE(ReadRecord(buffer.data(), "two.rec", 2, 80));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), "second");
  EXPECT_EQ(buffer[6], sixty[6]) << "only the record's 6 bytes were written";

  ASSERT_TRUE(ReadRecord(buffer.data(), "two.rec", -4, 60)) << "a number below 1 reads record 1";
  EXPECT_TRUE(std::equal(sixty.begin(), sixty.end(), buffer.begin()));
  EXPECT_TRUE(env.Messages().empty());
}

TEST_F(RecordReaderTest, ExtractRecordWritesTheWholePayload) {
  ASSERT_TRUE(ExtractRecord("out.bin", "two.rec", 1));
  EXPECT_EQ(ReadBytes("out.bin"), sixty);
  WriteBytes("out.bin", Bytes("an older, longer file"));
  ASSERT_TRUE(ExtractRecord("out.bin", "two.rec", 2));
  EXPECT_EQ(ReadBytes("out.bin"), Bytes("second"));
}

TEST_F(RecordReaderTest, ExtractRecordOfSeveralPieces) {
  std::vector<uint8_t> big(5 * (1u << 20) / 2);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  WriteBytes("big.rec", Join({Record(Bytes("head")), Record(big), Record(Bytes("tail"))}));
  ASSERT_TRUE(ExtractRecord("out.bin", "big.rec", 2));
  EXPECT_EQ(ReadBytes("out.bin"), big);
}

TEST_F(RecordReaderTest, EmptyRecord) {
  WriteBytes("empty.rec", Join({Record({}), Record(Bytes("x"))}));
  std::vector<uint8_t> buffer(4, 0xEE);
  ASSERT_TRUE(ReadRecord(buffer.data(), "empty.rec", 1, 4));
  EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0xEE));
  ASSERT_TRUE(ExtractRecord("out.bin", "empty.rec", 1));
  EXPECT_TRUE(Exists("out.bin"));
  EXPECT_TRUE(ReadBytes("out.bin").empty());
}

TEST_F(RecordReaderTest, FailureCodesOfBothReaders) {
  WriteBytes("short-length.rec", Join({Record(sixty), {0x05, 0x00}}));
  WriteBytes("short-payload.rec", Record(std::vector<uint8_t>(10, 7), 1000));
  WriteBytes("huge-length.rec", Record(std::vector<uint8_t>(10, 7), 0xFFFFFFF0u));
  WriteBytes("huge-skip.rec", Join({Record(Bytes("abc"), 0x80000000u), Record(Bytes("x"))}));
  struct Row {
    const char* name;
    const char* path;
    int32_t number;
    Fault fault;
    const char* code;
  } rows[] = {
      {"missing file", "missing.rec", 1, {.op = Op::kOpen, .pathPart = "never"}, "62"},
      {"length before fails", "two.rec", 2, {.op = Op::kRead, .pathPart = "two.rec"}, "63"},
      {"file ends in a length before", "short-length.rec", 3, {.op = Op::kOpen, .pathPart = "never"}, "64"},
      {"record 3 of two", "two.rec", 3, {.op = Op::kOpen, .pathPart = "never"}, "67"},
      {"record 4 of two", "two.rec", 4, {.op = Op::kOpen, .pathPart = "never"}, "64"},
      {"move fails", "two.rec", 2, {.op = Op::kSeek, .pathPart = "two.rec"}, "65"},
      {"length of 2 GiB or more", "huge-skip.rec", 2, {.op = Op::kOpen, .pathPart = "never"}, "65"},
      {"wanted length fails", "two.rec", 1, {.op = Op::kRead, .pathPart = "two.rec"}, "66"},
      {"file ends in the wanted length", "short-length.rec", 2, {.op = Op::kOpen, .pathPart = "never"}, "67"},
      {"payload read fails", "two.rec", 1, {.op = Op::kRead, .pathPart = "two.rec", .skip = 1}, "68"},
      {"payload shorter than its length", "short-payload.rec", 1, {.op = Op::kOpen, .pathPart = "never"}, "69"},
      {"length beyond the file", "huge-length.rec", 1, {.op = Op::kOpen, .pathPart = "never"}, "69"},
  };
  for (const Row& row : rows) {
    for (bool extract : {false, true}) {
      ResetFailureShownForTests();
      env.ClearFaults();
      env.AddFault(row.fault);
      size_t before = env.Messages().size();
      std::vector<uint8_t> buffer(60);
      bool ok = extract ? ExtractRecord("target.bin", row.path, row.number)
                        : ReadRecord(buffer.data(), row.path, row.number, 60);
      EXPECT_FALSE(ok) << row.name;
      auto messages = env.Messages();
      ASSERT_EQ(messages.size(), before + 1) << row.name;
      std::string text = messages.back().text;
      EXPECT_EQ(text.substr(0, text.find(':')), std::string("Erro ") + row.code)
          << row.name << (extract ? " (extract)" : " (read)");
      EXPECT_FALSE(Exists("target.bin")) << row.name << ": no target for a record that cannot be read";
    }
  }
}

TEST_F(RecordReaderTest, ReadRecordWithCapacityBelowAShortPayloadSucceeds) {
  // The length says 1000 but 10 bytes follow: 10 bytes fit a capacity of 10, and
  // a capacity of 60 asks for more than the file holds.
  WriteBytes("short-payload.rec", Record(std::vector<uint8_t>(10, 7), 1000));
  std::vector<uint8_t> buffer(60, 0xEE);
  EXPECT_TRUE(ReadRecord(buffer.data(), "short-payload.rec", 1, 10));
  EXPECT_FALSE(ReadRecord(buffer.data(), "short-payload.rec", 1, 60));
  EXPECT_EQ(env.ShownCode(), "69");
  EXPECT_EQ(buffer[9], 7);
  EXPECT_EQ(buffer[10], 0) << "the capacity was cleared before the read";
}

TEST_F(RecordReaderTest, ExtractRecordTargetFailures) {
  env.AddFault({.op = Op::kOpen, .pathPart = "target"});
  EXPECT_FALSE(ExtractRecord("target.bin", "two.rec", 1));
  EXPECT_EQ(env.ShownCode(), "70");

  ResetFailureShownForTests();
  env.ClearFaults();
  env.AddFault({.op = Op::kWrite, .pathPart = "target", .error = ENOSPC});
  EXPECT_FALSE(ExtractRecord("target.bin", "two.rec", 1));
  EXPECT_EQ(env.Messages().back().text, "Erro 71: " + ErrorText(ENOSPC));
}

TEST_F(RecordReaderTest, ExtractRecordRemovesAHalfWrittenTarget) {
  std::vector<uint8_t> big(3 * (1u << 20), 0x42);
  WriteBytes("big.rec", Record(big));
  struct Row {
    Fault fault;
    const char* code;
    int error;
  } rows[] = {
      {{.op = Op::kRead, .pathPart = "big.rec", .skip = 2}, "68", EIO},
      {{.op = Op::kWrite, .pathPart = "target", .error = ENOSPC, .skip = 1}, "71", ENOSPC},
  };
  for (const Row& row : rows) {
    ResetFailureShownForTests();
    env.ClearFaults();
    env.AddFault(row.fault);
    size_t before = env.Messages().size();
    EXPECT_FALSE(ExtractRecord("target.bin", "big.rec", 1));
    ASSERT_EQ(env.Messages().size(), before + 1) << row.code;
    EXPECT_EQ(env.Messages().back().text, std::string("Erro ") + row.code + ": " + ErrorText(row.error));
    EXPECT_FALSE(Exists("target.bin")) << row.code;
  }
}

}  // namespace
}  // namespace kelvor
