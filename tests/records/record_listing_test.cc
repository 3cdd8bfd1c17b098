#include "records/record_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "records/record_file.h"

namespace kelvor {
namespace {

// A file in memory that counts the calls made on it.
class MemoryFile final : public File {
 public:
  explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool Read(void* destination, uint32_t count, uint32_t* got) override {
    ++reads;
    *got = static_cast<uint32_t>(std::min<uint64_t>(count, position_ < bytes_.size() ? bytes_.size() - position_ : 0));
    std::memcpy(destination, bytes_.data() + position_, *got);
    position_ += *got;
    return !failReads;
  }
  bool Write(const void*, uint32_t) override { return false; }
  bool Seek(int64_t offset, SeekFrom, uint64_t* position) override {
    ++seeks;
    position_ = static_cast<uint64_t>(offset);
    if (position) *position = position_;
    return true;
  }
  bool Size(uint64_t* size) override { return *size = bytes_.size(), true; }
  bool Truncate(uint64_t) override { return false; }
  bool Sync() override { return true; }

  int reads = 0, seeks = 0;
  bool failReads = false;

 private:
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
};

void Put(std::vector<uint8_t>& file, const std::string& payload) {
  uint8_t prefix[4];
  PutLength(prefix, static_cast<uint32_t>(payload.size()));
  file.insert(file.end(), prefix, prefix + 4);
  file.insert(file.end(), payload.begin(), payload.end());
}

std::vector<RecordEntry> Walk(MemoryFile& file, uint64_t size, RecordWalk* walk) {
  std::vector<RecordEntry> entries;
  *walk = WalkRecords(file, size, [&](const RecordEntry& e) { entries.push_back(e); });
  return entries;
}

// Many small records cost a read per buffer, not calls per record.
TEST(RecordListingTest, EmptyRecordsAreWalkedThroughOneBuffer) {
  std::vector<uint8_t> bytes(3u << 20, 0);  // 786432 empty records
  MemoryFile file(bytes);
  RecordWalk walk;
  auto entries = Walk(file, bytes.size(), &walk);
  EXPECT_EQ(walk.end, RecordWalkEnd::kComplete);
  ASSERT_EQ(entries.size(), bytes.size() / 4);
  EXPECT_EQ(entries.back().number, bytes.size() / 4);
  EXPECT_EQ(entries.back().offset, bytes.size() - 4);
  EXPECT_LE(file.reads, 5);
  EXPECT_LE(file.seeks, 1);
}

// Payloads longer than the buffer, prefixes and EAD lines that straddle a
// buffer's end: every record is where its prefix says.
TEST(RecordListingTest, RecordsAcrossBufferEdges) {
  const std::string ead = "EAD" + std::string(256, 'F') + "\r\n";
  std::vector<uint8_t> bytes;
  Put(bytes, std::string((1u << 20) - 6, 'a'));  // the next prefix straddles the first buffer's end
  Put(bytes, ead);
  Put(bytes, std::string(5u << 20, 'b'));  // skipped by seeking
  Put(bytes, "");
  Put(bytes, ead);
  MemoryFile file(bytes);
  RecordWalk walk;
  auto entries = Walk(file, bytes.size(), &walk);
  EXPECT_EQ(walk.end, RecordWalkEnd::kComplete);
  ASSERT_EQ(entries.size(), 5u);
  uint64_t offset = 0;
  const uint32_t lengths[] = {(1u << 20) - 6, 261, 5u << 20, 0, 261};
  const bool eadLines[] = {false, true, false, false, true};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].number, i + 1);
    EXPECT_EQ(entries[i].offset, offset) << i;
    EXPECT_EQ(entries[i].length, lengths[i]) << i;
    EXPECT_EQ(entries[i].eadLine, eadLines[i]) << i;
    offset += 4 + lengths[i];
  }
}

TEST(RecordListingTest, CutFilesAndFailedReads) {
  std::vector<uint8_t> whole;
  Put(whole, "ab");
  Put(whole, std::string(300, 'c'));
  struct Row {
    size_t size;  // of the file, cut from `whole`
    RecordWalkEnd end;
    uint32_t number;
    uint64_t offset, present;
  } rows[] = {
      {whole.size(), RecordWalkEnd::kComplete, 0, 0, 0},
      {whole.size() - 1, RecordWalkEnd::kCutInRecord, 2, 6, 299},
      {8, RecordWalkEnd::kCutInLength, 2, 6, 0},
      {10, RecordWalkEnd::kCutInRecord, 2, 6, 0},
      {3, RecordWalkEnd::kCutInLength, 1, 0, 0},
  };
  for (const Row& row : rows) {
    MemoryFile file(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(row.size)));
    RecordWalk walk;
    Walk(file, row.size, &walk);
    EXPECT_EQ(walk.end, row.end) << row.size;
    EXPECT_EQ(walk.number, row.number) << row.size;
    EXPECT_EQ(walk.offset, row.offset) << row.size;
    EXPECT_EQ(walk.present, row.present) << row.size;
  }
  // A file that shrank since its size was taken is cut, not read past.
  MemoryFile shrunk(std::vector<uint8_t>(whole.begin(), whole.begin() + 6));
  RecordWalk walk;
  EXPECT_EQ(Walk(shrunk, whole.size(), &walk).size(), 1u);
  EXPECT_EQ(walk.end, RecordWalkEnd::kCutInLength);

  MemoryFile failing(whole);
  failing.failReads = true;
  EXPECT_TRUE(Walk(failing, whole.size(), &walk).empty());
  EXPECT_EQ(walk.end, RecordWalkEnd::kReadFailed);
}

}  // namespace
}  // namespace kelvor
