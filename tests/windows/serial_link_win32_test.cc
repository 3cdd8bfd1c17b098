// Checks the serial link of the core over the Win32 port: the reader thread
// moves what arrives into the ring, the quit request by thread message ends
// it within the link's repeated waits, a reopened link starts with a new ring,
// and a missing port leaves the system's error. KELVOR_TEST_PORT names a port
// whose other end sends back every byte, as for serial_port_win32_test.cc.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/windows_api.h"
#include "printer/serial_link.h"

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
  auto start = Clock::now();
  link.ClosePort();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 2600)
      << "the reader did not answer the quit request within two of the link's waits";
}

}  // namespace
}  // namespace kelvor
