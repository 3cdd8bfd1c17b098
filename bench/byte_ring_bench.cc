// The receive ring: bytes per second through Put and Get, with a putting
// thread standing in for the link's reader, against a plain memcpy of the
// same bytes; and the CPU time of a real link's reader thread over 10 s of an
// idle line (target: under 1% of one core).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "printer/byte_ring.h"
#include "printer/serial_link.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kTotal = 512ull << 20;  // bytes through the ring
constexpr uint32_t kPutSize = 1200;        // what one read of the reader puts
constexpr uint32_t kGetSize = 100;         // what one reply read takes
constexpr uint32_t kCapacity = 5000;       // the printer session's ring

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double RingBytesPerSecond() {
  kelvor::ByteRing ring(kCapacity);
  std::vector<uint8_t> in(kPutSize, 0x5A);
  auto start = Clock::now();
  std::thread reader([&] {
    uint64_t put = 0;
    while (put < kTotal) {
      uint32_t n = ring.Put(in.data(), static_cast<uint32_t>(std::min<uint64_t>(kPutSize, kTotal - put)));
      put += n;
      if (n == 0) std::this_thread::yield();
    }
  });
  uint8_t out[kGetSize];
  uint64_t got = 0;
  uint64_t sum = 0;
  while (got < kTotal) {
    uint32_t n = ring.Get(out, kGetSize);
    if (n == 0) {
      std::this_thread::yield();
      continue;
    }
    sum += out[0];
    got += n;
  }
  reader.join();
  double seconds = Seconds(start);
  if (sum == 0) std::printf("(nothing came through)\n");
  return static_cast<double>(kTotal) / seconds;
}

double MemcpyBytesPerSecond() {
  // The same bytes, copied in and out in the same pieces, on one thread.
  std::vector<uint8_t> in(kPutSize, 0x5A), storage(kCapacity), out(kGetSize);
  auto start = Clock::now();
  uint64_t sum = 0;
  for (uint64_t done = 0; done < kTotal; done += kPutSize) {
    std::memcpy(storage.data(), in.data(), kPutSize);
    for (uint32_t at = 0; at < kPutSize; at += kGetSize) {
      std::memcpy(out.data(), storage.data() + at, kGetSize);
      sum += out[0];
    }
    asm volatile("" : : "r"(storage.data()), "r"(out.data()) : "memory");
  }
  double seconds = Seconds(start);
  if (sum == 0) std::printf("(nothing copied)\n");
  return static_cast<double>(kTotal) / seconds;
}

double CpuSeconds() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of one core that an open link's reader takes on a silent line.
bool IdleReaderShare(int seconds, double* share) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
  ::setenv("KELVOR_COM9", ::ptsname(master), 1);
  bool ok = false;
  {
    kelvor::SerialLink link("COM9", nullptr, kCapacity);
    if (link.IsOpen()) {
      double before = CpuSeconds();
      auto start = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      *share = (CpuSeconds() - before) / Seconds(start);
      ok = link.ReaderListening();
    }
  }
  ::close(master);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
  double ring = RingBytesPerSecond();
  double copy = MemcpyBytesPerSecond();
  std::printf("ByteRing Put/Get, reader thread beside: %8.1f MB/s\n", ring / 1e6);
  std::printf("memcpy of the same bytes:               %8.1f MB/s (ring at %.1f%%)\n", copy / 1e6, 100 * ring / copy);
  std::printf("the fastest line, 230400 baud:          %8.3f MB/s\n", 23040 / 1e6);
  double share = 0;
  if (!IdleReaderShare(idleSeconds, &share)) {
    std::printf("idle reader: the link could not be opened on a pseudo-terminal\n");
    return 1;
  }
  std::printf("idle reader over %d s: %.4f%% of one core (target under 1%%)\n", idleSeconds, 100 * share);
  return share < 0.01 ? 0 : 1;
}
