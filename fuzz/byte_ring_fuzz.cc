// The receive ring as the reader thread fills it and the session drains it:
// a series of puts and gets of any sizes on a ring of any capacity. It must
// behave as a bounded queue: it stores what fits and drops the rest, gives
// the oldest bytes first, counts right, and starts over from its first byte
// whenever it is emptied.
//
// Input: the capacity, then operations: a byte (bit 0: put, else get; the
// rest a size) followed, for a put, by its bytes.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "printer/byte_ring.h"

namespace kelvor::fuzz {
namespace {

void Run(const uint8_t* data, size_t size) {
  Input in(data, size);
  uint32_t capacity = in.Word() % 2048;
  ByteRing ring(capacity);
  FUZZ_CHECK(ring.capacity() == capacity, "capacity " + std::to_string(ring.capacity()));
  std::deque<uint8_t> queue;
  std::vector<uint8_t> out;
  while (in.left() > 0) {
    uint8_t op = in.Byte();
    uint32_t count = static_cast<uint32_t>(op >> 1) * (op & 0x80 ? 16 : 1);
    if (op & 1) {
      std::string_view bytes = in.Take(count);
      uint32_t stored = ring.Put(bytes.data(), static_cast<uint32_t>(bytes.size()));
      uint32_t room = capacity - static_cast<uint32_t>(queue.size());
      FUZZ_CHECK(stored == std::min<uint32_t>(room, static_cast<uint32_t>(bytes.size())),
                 "stored " + std::to_string(stored));
      queue.insert(queue.end(), bytes.begin(), bytes.begin() + stored);
    } else {
      out.assign(count + 1, 0xEE);
      uint32_t taken = ring.Get(out.data(), count);
      FUZZ_CHECK(taken == std::min<uint32_t>(count, static_cast<uint32_t>(queue.size())),
                 "took " + std::to_string(taken));
      FUZZ_CHECK(std::equal(out.begin(), out.begin() + taken, queue.begin()), "took other bytes");
      FUZZ_CHECK(out[taken] == 0xEE, "wrote past what it took");
      queue.erase(queue.begin(), queue.begin() + taken);
    }
    FUZZ_CHECK(ring.Count() == queue.size(), "count " + std::to_string(ring.Count()));
    if (queue.empty())
      FUZZ_CHECK(ring.ReadPosition() == 0 && ring.WritePosition() == 0, "an empty ring does not start over");
    FUZZ_CHECK(capacity == 0 || (ring.ReadPosition() < capacity && ring.WritePosition() < capacity),
               "a position outside the ring");
  }
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
