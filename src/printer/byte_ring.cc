#include "printer/byte_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kelvor {

ByteRing::ByteRing(uint32_t capacity)
    : storage_(capacity ? new (std::nothrow) uint8_t[capacity] : nullptr), capacity_(storage_ ? capacity : 0) {}

uint32_t ByteRing::Put(const void* source, uint32_t length) {
  std::lock_guard lock(mutex_);
  // Nothing to store changes nothing: an empty ring must not come out of this
  // looking full, as it would if the count were derived from the positions.
  uint32_t n = std::min(length, capacity_ - count_);
  if (n == 0) return 0;
  auto* in = static_cast<const uint8_t*>(source);
  uint32_t first = std::min(n, capacity_ - write_);
  std::memcpy(storage_.get() + write_, in, first);
  std::memcpy(storage_.get(), in + first, n - first);
  write_ = (write_ + n) % capacity_;
  count_ += n;
  return n;
}

uint32_t ByteRing::Get(void* destination, uint32_t maximum) {
  std::lock_guard lock(mutex_);
  uint32_t n = std::min(maximum, count_);
  if (n == 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t first = std::min(n, capacity_ - read_);
  std::memcpy(out, storage_.get() + read_, first);
  std::memcpy(out + first, storage_.get(), n - first);
  count_ -= n;
  // An emptied ring stores its next bytes from the start, in one piece.
  read_ = count_ == 0 ? 0 : (read_ + n) % capacity_;
  if (count_ == 0) write_ = 0;
  return n;
}

uint32_t ByteRing::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

uint32_t ByteRing::WritePosition() const {
  std::lock_guard lock(mutex_);
  return write_;
}

uint32_t ByteRing::ReadPosition() const {
  std::lock_guard lock(mutex_);
  return read_;
}

}  // namespace kelvor
