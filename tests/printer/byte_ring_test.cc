/*
 * Checks the ring in two ways: single-threaded cases compared step by step with a deque as the
 * model, and a run with one putting and one getting thread. In both, a byte's value follows from
 * its place in the stream, so a lost, doubled or misplaced byte shows.
 */
#include "printer/byte_ring.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace kelvor {
namespace {

// 'p': Put `n` new bytes, 'g': Get up to `n`; `result` is what the call must
// return. The bytes taken must be the oldest ones stored, in their order.
struct Step {
  char op;
  uint32_t n;
  uint32_t result;
};

struct RingCase {
  const char* name;
  uint32_t capacity;
  std::vector<Step> steps;
  // Expected after the last step. Equal positions mean either full or empty, so count is checked
  // too. In the wrapping case 6 in and 4 out leave the read position at 4; 5 more bytes fill
  // places 6, 7, 0, 1 and 2; 3 out move reading to 7; the last 4 empty the ring and both positions
  // return to 0.
  uint32_t count, writePosition, readPosition;
};

const RingCase kRingCases[] = {
    {"a new ring yields nothing", 8, {{'g', 10, 0}}, 0, 0, 0},
    {"a put beyond the free room stores what fits", 8, {{'p', 5, 5}, {'p', 5, 3}}, 8, 0, 0},
    {"a full ring takes nothing more and yields all in order", 8,
     {{'p', 8, 8}, {'p', 1, 0}, {'g', 100, 8}, {'g', 1, 0}}, 0, 0, 0},
    {"a partial get leaves the rest", 8, {{'p', 5, 5}, {'g', 2, 2}}, 3, 5, 2},
    {"taking the last byte starts the storage over", 8, {{'p', 5, 5}, {'g', 3, 3}, {'g', 2, 2}}, 0, 0, 0},
    {"after the start-over a whole ring is one piece", 8,
     {{'p', 5, 5}, {'g', 5, 5}, {'p', 8, 8}, {'g', 8, 8}}, 0, 0, 0},
    {"bytes wrapping across the end come out in order", 8,
     {{'p', 6, 6}, {'g', 4, 4}, {'p', 5, 5}, {'g', 3, 3}, {'g', 7, 4}}, 0, 0, 0},
    {"a wrapped ring fills up to the read position", 8, {{'p', 6, 6}, {'g', 4, 4}, {'p', 9, 6}}, 8, 4, 4},
    {"a get of 0 changes nothing", 8, {{'p', 3, 3}, {'g', 0, 0}}, 3, 3, 0},
    {"a put of 0 leaves an empty ring empty", 8, {{'p', 0, 0}, {'g', 8, 0}}, 0, 0, 0},
    {"capacity 0 stores and yields nothing", 0, {{'p', 5, 0}, {'g', 5, 0}}, 0, 0, 0},
    {"capacity 1", 1, {{'p', 2, 1}, {'g', 2, 1}, {'p', 1, 1}}, 1, 0, 0},
};

TEST(ByteRingTest, Cases) {
  for (const RingCase& c : kRingCases) {
    SCOPED_TRACE(c.name);
    ByteRing ring(c.capacity);
    std::deque<uint8_t> held;  // what the ring must hold, oldest first
    uint8_t next = 0;
    for (const Step& step : c.steps) {
      // One spare element keeps bytes[0] valid when n is 0.
      std::vector<uint8_t> bytes(step.n + 1);
      if (step.op == 'p') {
        for (uint8_t& b : bytes) b = next++;
        ASSERT_EQ(ring.Put(bytes.data(), step.n), step.result);
        held.insert(held.end(), bytes.begin(), bytes.begin() + step.result);
        // The fill loop ran past what was stored: a put of 5 bytes starting at value 5 that stores
        // 3 must go on from 8.
        next = static_cast<uint8_t>(bytes[0] + step.result);  // dropped bytes are not held
      } else {
        ASSERT_EQ(ring.Get(bytes.data(), step.n), step.result);
        for (uint32_t i = 0; i < step.result; ++i) {
          ASSERT_EQ(bytes[i], held.front()) << "byte " << i;
          held.pop_front();
        }
      }
      ASSERT_EQ(ring.Count(), held.size());
    }
    EXPECT_EQ(ring.Count(), c.count);
    EXPECT_EQ(ring.WritePosition(), c.writePosition);
    EXPECT_EQ(ring.ReadPosition(), c.readPosition);
  }
}

// One thread puts, another gets, as the reader thread and the export do.
TEST(ByteRingTest, OnePutterOneGetterKeepTheOrder) {
  constexpr uint32_t kTotal = 200000;
  ByteRing ring(97);
  std::thread putter([&] {
    std::mt19937 random(1);
    uint8_t chunk[64];
    uint32_t sent = 0;
    while (sent < kTotal) {
      uint32_t n = std::min<uint32_t>(1 + random() % 64, kTotal - sent);
      // sent grows only by what was accepted, so a byte offered again gets the same value.
      for (uint32_t i = 0; i < n; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 7);
      sent += ring.Put(chunk, n);  // what did not fit is sent again
    }
  });
  uint32_t received = 0;
  uint8_t chunk[50];
  // Gathered in a flag, since an ASSERT returning early would destroy the unjoined thread object
  // and end the process.
  bool inOrder = true;
  while (received < kTotal) {
    uint32_t waiting = ring.Count();
    EXPECT_LE(waiting, 97u);
    uint32_t n = ring.Get(chunk, sizeof chunk);
    for (uint32_t i = 0; i < n; ++i) inOrder &= chunk[i] == static_cast<uint8_t>((received + i) * 7);
    received += n;
  }
  putter.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ring.Count(), 0u);
}

}  // namespace
}  // namespace kelvor
