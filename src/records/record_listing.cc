#include "records/record_listing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "records/ead_form.h"
#include "records/record_file.h"

namespace kelvor {
namespace {

constexpr uint32_t kBufferSize = 1u << 20;

// Sequential reads of a file through one buffer, with forward skips.
class BufferedReader {
 public:
  explicit BufferedReader(File& file) : file_(file), buffer_(kBufferSize) {}

  // Exactly `count` bytes into `out`; false when a read fails or the file
  // ends first (`*got` then tells how many came).
  bool Read(uint8_t* out, uint32_t count, uint32_t* got) {
    *got = 0;
    while (*got < count) {
      if (start_ == end_ && !Fill()) return false;
      if (start_ == end_) return true;  // end of file
      uint32_t take = std::min(count - *got, end_ - start_);
      std::memcpy(out + *got, buffer_.data() + start_, take);
      start_ += take;
      *got += take;
    }
    return true;
  }

  // Moves `count` bytes on; beyond what the buffer holds by seeking.
  bool Skip(uint64_t count) {
    uint32_t held = end_ - start_;
    if (count <= held) {
      start_ += static_cast<uint32_t>(count);
      return true;
    }
    position_ += count - held;
    start_ = end_ = 0;
    return file_.Seek(static_cast<int64_t>(position_), SeekFrom::kBegin, nullptr);
  }

 private:
  bool Fill() {
    start_ = end_ = 0;
    uint32_t got = 0;
    if (!file_.Read(buffer_.data(), kBufferSize, &got)) return false;
    end_ = got;
    position_ += got;
    return true;
  }

  File& file_;
  std::vector<uint8_t> buffer_;
  uint32_t start_ = 0, end_ = 0;
  uint64_t position_ = 0;  // of the file, just after what the buffer holds
};

}  // namespace

RecordWalk WalkRecords(File& file, uint64_t size, const std::function<void(const RecordEntry&)>& each) {
  RecordWalk walk;
  BufferedReader reader(file);
  if (!file.Seek(0, SeekFrom::kBegin, nullptr)) return walk.end = RecordWalkEnd::kReadFailed, walk;
  uint64_t offset = 0;
  for (uint32_t number = 1; offset < size; ++number) {
    walk.number = number;
    walk.offset = offset;
    uint8_t prefix[4];
    uint32_t got = 0;
    if (!reader.Read(prefix, 4, &got)) return walk.end = RecordWalkEnd::kReadFailed, walk;
    if (got < 4 || size - offset < 4) return walk.end = RecordWalkEnd::kCutInLength, walk;
    RecordEntry entry{number, offset, RecordLength(prefix), false};
    uint64_t left = size - offset - 4;
    if (entry.length > left) {
      walk.end = RecordWalkEnd::kCutInRecord;
      walk.length = entry.length;
      walk.present = left;
      return walk;
    }
    uint64_t skip = entry.length;
    if (entry.length == kEadLineSize) {
      uint8_t line[kEadLineSize];
      if (!reader.Read(line, kEadLineSize, &got)) return walk.end = RecordWalkEnd::kReadFailed, walk;
      // The file shrank under the walk: what is left of it is cut.
      if (got < kEadLineSize) {
        walk.end = RecordWalkEnd::kCutInRecord;
        walk.length = entry.length;
        walk.present = got;
        return walk;
      }
      entry.eadLine = IsEadLine(line, got);
      skip = 0;
    }
    if (!reader.Skip(skip)) return walk.end = RecordWalkEnd::kReadFailed, walk;
    each(entry);
    offset += 4 + static_cast<uint64_t>(entry.length);
  }
  walk = RecordWalk{};
  return walk;
}

}  // namespace kelvor
