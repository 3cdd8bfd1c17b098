// Checks the Win32 serial port against a real port: names that are no port,
// the exclusive open, the line set from a mode text, bytes written and read
// back, the empty read after the read time-out, and the quit request that
// reaches the reading thread as a thread message. KELVOR_TEST_PORT names a
// port ("COM5") whose other end sends back every byte it receives (under Wine:
// a dosdevices link to a pseudo-terminal with an echo on its other side); the
// tests that need it are skipped without it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/serial_port.h"
#include "platform/windows_api.h"

namespace kelvor {
namespace {

using Clock = std::chrono::steady_clock;

std::string TestPort() { return EnvironmentValue("KELVOR_TEST_PORT"); }

#define REQUIRE_TEST_PORT()                                                        \
  if (TestPort().empty()) GTEST_SKIP() << "KELVOR_TEST_PORT names no echoing port"

bool RunsOnWine() {
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Reads until `want` bytes came or `ms` passed.
std::string ReadFor(SerialPort& port, size_t want, long ms) {
  std::string got;
  auto start = Clock::now();
  char buffer[1200];
  while (got.size() < want && MsSince(start) < ms) {
    uint32_t n = 0;
    if (port.Read(buffer, sizeof buffer, &n) == SerialRead::kFailed) break;
    got.append(buffer, n);
  }
  return got;
}

TEST(Win32SerialPortTest, NamesThatAreNoPort) {
  for (const char* name : {"COM123", "COM1A", "C:\\imagens\\mf.bin", ""}) {
    SetLastError(0);
    EXPECT_EQ(OpenWin32SerialPort(name), nullptr) << name;
    EXPECT_EQ(LastError(), ERROR_FILE_NOT_FOUND) << name;
  }
  EXPECT_EQ(OpenWin32SerialPort("COM97"), nullptr) << "no such port";
  EXPECT_NE(LastError(), 0);
}

TEST(Win32SerialPortTest, OpensForOneUserAtATime) {
  REQUIRE_TEST_PORT();
  auto first = OpenWin32SerialPort(TestPort().c_str());
  ASSERT_NE(first, nullptr) << LastError();
  if (RunsOnWine()) GTEST_SKIP() << "Wine lets a second handle open a serial port that is open without sharing";
  EXPECT_EQ(OpenWin32SerialPort(TestPort().c_str()), nullptr);
  EXPECT_EQ(LastError(), ERROR_ACCESS_DENIED);
  first.reset();
  EXPECT_NE(OpenWin32SerialPort(TestPort().c_str()), nullptr) << LastError();
}

TEST(Win32SerialPortTest, BytesGoOutAndComeBack) {
  REQUIRE_TEST_PORT();
  auto port = OpenWin32SerialPort(TestPort().c_str());
  ASSERT_NE(port, nullptr) << LastError();
  for (const char* mode : {"9600,n,8,1", "baud=115200 parity=N data=8 stop=1"}) {
    port->Configure(mode);
    const std::string probe = "\x1B\xE9\x05";
    ASSERT_TRUE(port->Write(probe.data(), static_cast<uint32_t>(probe.size()))) << mode;
    EXPECT_EQ(ReadFor(*port, probe.size(), 3000), probe) << mode;
    std::string longer(1000, 'k');
    ASSERT_TRUE(port->Write(longer.data(), static_cast<uint32_t>(longer.size()))) << mode;
    EXPECT_EQ(ReadFor(*port, longer.size(), 5000), longer) << mode;
  }
}

TEST(Win32SerialPortTest, AReadWithNothingToReadEndsEmpty) {
  REQUIRE_TEST_PORT();
  auto port = OpenWin32SerialPort(TestPort().c_str());
  ASSERT_NE(port, nullptr) << LastError();
  port->Configure("9600,n,8,1");
  ReadFor(*port, 100000, 600);  // whatever an earlier test left
  auto start = Clock::now();
  char buffer[64];
  uint32_t got = 99;
  EXPECT_EQ(port->Read(buffer, sizeof buffer, &got), SerialRead::kData);
  EXPECT_EQ(got, 0u);
  long took = MsSince(start);
  EXPECT_GE(took, 400) << "the read did not wait for its time-out";
  EXPECT_LE(took, 900) << "the read outlasted its time-out";
}

TEST(Win32SerialPortTest, AWakeUpReachesTheReadingThread) {
  REQUIRE_TEST_PORT();
  auto port = OpenWin32SerialPort(TestPort().c_str());
  ASSERT_NE(port, nullptr) << LastError();
  port->Configure("9600,n,8,1");
  std::atomic<bool> woken{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    char buffer[1200];
    uint32_t got = 0;
    auto start = Clock::now();
    while (MsSince(start) < 5000) {
      ++reads;
      if (port->Read(buffer, sizeof buffer, &got) == SerialRead::kWoken) {
        woken = true;
        return;
      }
    }
  });
  // Repeated as the link repeats it: one that comes before the reader's
  // queue exists is lost.
  auto start = Clock::now();
  while (!woken && MsSince(start) < 6000) {
    port->Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  reader.join();
  EXPECT_TRUE(woken);
  EXPECT_LT(MsSince(start), 2500);
  EXPECT_GT(reads.load(), 0);
}

TEST(Win32SerialPortTest, ThreadPriorityStepsUp) {
  std::thread([] {
    int before = CurrentThreadPriority();
    EXPECT_EQ(before, THREAD_PRIORITY_NORMAL);
    RaiseCurrentThreadPriorityAbove(before);
    EXPECT_EQ(CurrentThreadPriority(), THREAD_PRIORITY_ABOVE_NORMAL);
    RaiseCurrentThreadPriorityAbove(THREAD_PRIORITY_HIGHEST);  // no step above: nothing changes
    EXPECT_EQ(CurrentThreadPriority(), THREAD_PRIORITY_ABOVE_NORMAL);
  }).join();
}

}  // namespace
}  // namespace kelvor
