// Checks the serial link of the core over the Win32 port: the reader thread
// moves what arrives into the ring, the quit request ends it without waiting
// for its read's time-out, a reopened link starts with a new ring,
// and a missing port leaves the system's error. KELVOR_TEST_PORT names a port
// whose other end sends back every byte, as for serial_port_win32_test.cc.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/windows_api.h"
#include "printer/serial_link.h"
#include "serial_slow_clock.h"

namespace kelvor {
namespace {

using Clock = std::chrono::steady_clock;

std::string TestPort() { return EnvironmentValue("KELVOR_TEST_PORT"); }

bool WaitForBytes(const SerialLink& link, uint32_t count) {
  auto end = Clock::now() + std::chrono::seconds(3);
  while (link.BytesWaiting() < count && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return link.BytesWaiting() >= count;
}

TEST(Win32SerialLinkTest, AMissingPortLeavesTheSystemsError) {
  SerialLink link("COM96", nullptr, 0);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.lastOpenError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32SerialLinkTest, RepliesReachTheRingAndTheReaderStops) {
  if (TestPort().empty()) GTEST_SKIP() << "KELVOR_TEST_PORT names no echoing port";
  SerialLink link(TestPort().c_str(), nullptr, 5000);
  ASSERT_TRUE(link.IsOpen()) << link.lastOpenError();
  for (const char* mode : {"9600,n,8,1", "baud=115200 parity=N data=8 stop=1"}) {
    ASSERT_TRUE(link.OpenPort(TestPort().c_str(), mode, 5000)) << link.lastOpenError();
    EXPECT_EQ(link.BytesWaiting(), 0u) << "a reopened link starts with an empty ring";
    const std::string probe = "\x1B\xE9\x05";
    ASSERT_TRUE(link.Write(probe.data(), static_cast<uint32_t>(probe.size())));
    ASSERT_TRUE(WaitForBytes(link, 3)) << mode;
    char reply[16] = {};
    EXPECT_EQ(link.Read(reply, sizeof reply), 3u);
    EXPECT_EQ(std::string(reply, 3), probe);
  }
  link.ClosePort();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(link.ReaderListening());
}

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The reader waits in a read that only its time-out (10 s on the slow clock)
// could end: closing the link, and reopening it as the rate probe does, ends
// the reader long before that read (begun after the link opened) would have
// ended, each time, and leaves no read of a closed port behind.
TEST(Win32SerialLinkTest, ClosingDoesNotWaitForTheReadersRead) {
  if (TestPort().empty()) GTEST_SKIP() << "KELVOR_TEST_PORT names no echoing port";
  SlowClockEnv slow(kSlowClock);
  auto opened = Clock::now();
  SerialLink link(TestPort().c_str(), "9600,n,8,1", 0);
  ASSERT_TRUE(link.IsOpen()) << link.lastOpenError();
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader into its read
    auto reopened = Clock::now();
    ASSERT_TRUE(link.OpenPort(TestPort().c_str(), nullptr, 0)) << link.lastOpenError();
    EXPECT_LT(MsSince(opened), kSlowReadTimeoutMs) << "round " << round << ": the reopen waited for the read";
    EXPECT_TRUE(link.ReaderListening());
    opened = reopened;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  link.ClosePort();
  EXPECT_LT(MsSince(opened), kSlowReadTimeoutMs) << "the close waited for the reader's read";
  EXPECT_FALSE(link.ReaderListening());
  EXPECT_EQ(ParkedWin32SerialReads(), 0u);
}

}  // namespace
}  // namespace kelvor
