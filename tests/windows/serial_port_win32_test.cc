// Checks the Win32 serial port against a real port: names that are no port,
// the exclusive open, the line set from a mode text, bytes written and read
// back, the empty read after the read time-out, the wake-up that ends a
// waiting read at once, and the close that cancels a pending read without
// waiting for its time-out. KELVOR_TEST_PORT names a port ("COM5") whose
// other end sends back every byte it receives (under Wine: a dosdevices link
// to a pseudo-terminal with an echo on its other side); the tests that need it
// are skipped without it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/serial_port.h"
#include "platform/windows_api.h"
#include "serial_slow_clock.h"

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
  // A loaded machine can only make the wait longer, never shorter.
  EXPECT_GE(MsSince(start), 400) << "the read did not wait for its time-out";
}

// A wake-up before a read, and one while a read waits that only its time-out
// (10 s on the slow clock) could end: both end the read with kWoken, long
// before that time-out. What arrives afterwards reaches the next read, on
// another thread (the system cancels the read of the thread that ended,
// which the port takes as an empty read).
TEST(Win32SerialPortTest, AWakeUpEndsAReadAtOnce) {
  REQUIRE_TEST_PORT();
  SlowClockEnv slow(kSlowClock);
  auto port = OpenWin32SerialPort(TestPort().c_str());
  ASSERT_NE(port, nullptr) << LastError();
  port->Configure("9600,n,8,1");
  char buffer[1200];
  uint32_t got = 99;
  port->Wake();
  EXPECT_EQ(port->Read(buffer, sizeof buffer, &got), SerialRead::kWoken) << "a wake-up before the read";
  EXPECT_EQ(got, 0u);

  std::atomic<bool> reading{false};
  SerialRead status = SerialRead::kFailed;
  long readMs = 0;
  std::thread reader([&] {
    auto start = Clock::now();
    reading = true;
    status = port->Read(buffer, sizeof buffer, &got);
    readMs = MsSince(start);
  });
  while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into its wait, most likely
  port->Wake();
  reader.join();
  EXPECT_EQ(status, SerialRead::kWoken);
  EXPECT_LT(readMs, kSlowReadTimeoutMs) << "the wake-up waited for the read's time-out";

  const std::string probe = "\x1B\xE9\x05";
  ASSERT_TRUE(port->Write(probe.data(), static_cast<uint32_t>(probe.size())));
  EXPECT_EQ(ReadFor(*port, probe.size(), 3 * kSlowReadTimeoutMs), probe) << "the read under way lost what came";
}

// A port closed with a read under way, on the thread that issued it (whose
// end would cancel it as well): the close cancels the read and ends long
// before the read's time-out (10 s on the slow clock from its start) would
// have, and keeps no buffer parked, as the cancelled read has ended.
TEST(Win32SerialPortTest, ClosingCancelsAPendingReadAtOnce) {
  REQUIRE_TEST_PORT();
  auto port = OpenWin32SerialPort(TestPort().c_str());
  ASSERT_NE(port, nullptr) << LastError();
  port->Configure("9600,n,8,1");
  ReadFor(*port, 100000, 600);  // whatever an earlier test left, on the real clock
  port.reset();
  SlowClockEnv slow(kSlowClock);
  port = OpenWin32SerialPort(TestPort().c_str());
  ASSERT_NE(port, nullptr) << LastError();
  port->Configure("9600,n,8,1");
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    port->Wake();
  });
  char buffer[1200];
  uint32_t got = 0;
  auto readStart = Clock::now();
  EXPECT_EQ(port->Read(buffer, sizeof buffer, &got), SerialRead::kWoken);
  waker.join();
  auto closeStart = Clock::now();
  port.reset();
  EXPECT_LT(MsSince(readStart), kSlowReadTimeoutMs)
      << "the close waited for the read's time-out (it took " << MsSince(closeStart) << " ms)";
  EXPECT_EQ(ParkedWin32SerialReads(), 0u) << "a cancelled read that has not ended";
  // The port opens again at once: nothing of the closed one holds it.
  EXPECT_NE(OpenWin32SerialPort(TestPort().c_str()), nullptr) << LastError();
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
