// The receive ring between a serial link's reader thread and the thread that
// talks to the printer: a fixed-capacity circular byte queue that never grows.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace kelvor {

// Put, Get and Count are each one indivisible step with respect to the others,
// so one thread may put while another gets and watches Count.
class ByteRing {
 public:
  // Allocates `capacity` bytes; when that fails the ring has capacity 0 and
  // accepts and yields nothing.
  explicit ByteRing(uint32_t capacity);
  ByteRing(const ByteRing&) = delete;
  ByteRing& operator=(const ByteRing&) = delete;

  // Stores as many of the `length` bytes as there is room for and drops the
  // rest; returns how many were stored.
  uint32_t Put(const void* source, uint32_t length);
  // Takes up to `maximum` of the oldest bytes, in the order they were stored;
  // returns how many. Taking the last byte starts the storage over from its
  // first byte.
  uint32_t Get(void* destination, uint32_t maximum);
  uint32_t Count() const;
  uint32_t capacity() const { return capacity_; }

  // Where the next byte goes and where the oldest one is, for tests.
  uint32_t WritePosition() const;
  uint32_t ReadPosition() const;

 private:
  const std::unique_ptr<uint8_t[]> storage_;
  const uint32_t capacity_;
  mutable std::mutex mutex_;
  uint32_t write_ = 0;
  uint32_t read_ = 0;
  uint32_t count_ = 0;
};

}  // namespace kelvor
