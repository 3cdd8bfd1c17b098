// The fuzzer's input, taken from the front value by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvor::fuzz {

// Past the end of the input every value is zero and every text empty, so any
// input makes a whole run.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  bool Flag() { return Byte() & 1; }
  // Up to `count` bytes (fewer at the end of the input).
  std::string_view Take(size_t count) {
    size_t n = count < size_ - at_ ? count : size_ - at_;
    std::string_view taken(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return taken;
  }
  // A length byte, then that many bytes.
  std::string_view Text() { return Take(Byte()); }
  std::string_view Rest() { return Take(size_ - at_); }
  size_t left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace kelvor::fuzz
