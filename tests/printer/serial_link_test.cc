/*
 * Exercises SerialLink over a bare pseudo-terminal whose other end the test holds. Opening a link
 * starts a background reader that moves incoming bytes into a ring, from which Read takes them,
 * while Write goes straight to the line. Because the reader runs beside the test, its effects are
 * awaited by polling against a real-time limit. The cases follow a link through opening,
 * reopening, hang-up and closing. The PtyPair is declared before the link so that the link is
 * destroyed first.
 */
#include "printer/serial_link.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "printer/pty_pair.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::PtyPair;

class SerialLinkTest : public ::testing::Test {
 protected:
  // Library time runs twenty times faster, which shortens the reader's time-outs; the polling
  // limits use steady_clock and stay real.
  SerialLinkTest() { env_.SetClockSpeed(20); }

  // Waits up to two real seconds until the link's ring holds `count` bytes.
  static bool WaitForBytes(const SerialLink& link, uint32_t count) {
    // Returns as soon as enough bytes are there, so the full two seconds are spent only on
    // failure.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (link.BytesWaiting() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return link.BytesWaiting() >= count;
  }

  testing::TestEnv env_;
};

// A link without a port name is a valid, closed object: calls on it fail quietly and closing it
// twice is allowed.
TEST_F(SerialLinkTest, WithoutAPortNameNothingIsOpened) {
  SerialLink link(nullptr, nullptr, 0);
  EXPECT_FALSE(link.IsOpen());
  // Zero means that no open was tried, unlike the ENOENT of a port that is missing.
  EXPECT_EQ(link.lastOpenError(), 0);
  EXPECT_FALSE(link.Write("x", 1));
  EXPECT_EQ(link.BytesWaiting(), 0u);
  EXPECT_EQ(link.modeText(), "9600,n,8,1");
  EXPECT_FALSE(link.OpenPort(nullptr, nullptr, 0));
  link.ClosePort();
  link.ClosePort();
}

TEST_F(SerialLinkTest, AMissingPortFailsWithTheSystemError) {
  SerialLink link("COM0", nullptr, 0);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.lastOpenError(), ENOENT);
  EXPECT_EQ(link.BytesWaiting(), 0u);
}

// The refused link is not spoiled by its failure: once the holder closes, the same object opens
// the port.
TEST_F(SerialLinkTest, APortHeldByAnotherLinkIsRefused) {
  PtyPair pty;
  SerialLink holder(pty.port(), nullptr, 0);
  ASSERT_TRUE(holder.IsOpen());
  SerialLink second(pty.port(), nullptr, 0);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.lastOpenError(), EBUSY);
  holder.ClosePort();
  EXPECT_TRUE(second.OpenPort(pty.port(), nullptr, 0));
}

TEST_F(SerialLinkTest, BytesGoBothWaysAndTheRingDropsWhatDoesNotFit) {
  PtyPair pty;
  // The last argument sets the ring to 16 bytes, small enough to overflow on purpose.
  SerialLink link(pty.port(), nullptr, 16);
  ASSERT_TRUE(link.IsOpen()) << link.lastOpenError() << " " << pty.device();
  // The length is passed explicitly because these are raw bytes and not text.
  ASSERT_TRUE(link.Write("\x1C\x46\xEB\x30\x81", 5));
  EXPECT_EQ(pty.Receive(5), (std::vector<uint8_t>{0x1C, 0x46, 0xEB, 0x30, 0x81}));

  // Bytes 0 to 39 are all different, so the check below can tell which end was lost: 0 to 15 stay
  // and 16 to 39 are dropped.
  std::vector<uint8_t> sent(40);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i);
  pty.Send(sent);
  ASSERT_TRUE(WaitForBytes(link, 16));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the rest arrives and is dropped
  EXPECT_EQ(link.BytesWaiting(), 16u);
  uint8_t got[40] = {};
  // Read hands over what is there, 16 bytes, without waiting to fill the 40 asked for.
  EXPECT_EQ(link.Read(got, sizeof got), 16u);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 16), std::vector<uint8_t>(sent.begin(), sent.begin() + 16));
  EXPECT_EQ(link.Read(got, sizeof got), 0u);
}

TEST_F(SerialLinkTest, ReopeningAnOpenLinkAppliesTheNewModeWithAnEmptyRing) {
  PtyPair pty;
  // With 0 as the last argument the link still has a ring that takes bytes, as the waits below
  // show.
  SerialLink link(pty.port(), nullptr, 0);
  pty.Send({1, 2, 3});
  // The bytes must be in the ring before the reopen, or finding it empty afterwards would prove
  // nothing.
  ASSERT_TRUE(WaitForBytes(link, 3));
  ASSERT_TRUE(link.OpenPort(pty.port(), "baud=115200 parity=N data=8 stop=1", 5000));
  EXPECT_EQ(link.BytesWaiting(), 0u);
  EXPECT_EQ(link.modeText(), "baud=115200 parity=N data=8 stop=1");
  struct termios t;
  // Both ends of a pseudo-terminal share one set of line settings, so the master shows the rate
  // that the link set on the slave.
  ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
  // Without a mode text the link's own stays.
  ASSERT_TRUE(link.OpenPort(pty.port(), nullptr, 5000));
  EXPECT_EQ(link.modeText(), "baud=115200 parity=N data=8 stop=1");
  // A byte arriving after two reopens shows that a reader is running again.
  pty.Send({4});
  EXPECT_TRUE(WaitForBytes(link, 1));
}

TEST_F(SerialLinkTest, AnIdleReaderKeepsReadingUntilClosed) {
  PtyPair pty;
  SerialLink link(pty.port(), nullptr, 0);
  // Several empty reads of 500 ms (25 real ms here) pass; the reader is still
  // there to take the next bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_TRUE(link.ReaderListening());
  pty.Send({7});
  EXPECT_TRUE(WaitForBytes(link, 1));
  link.ClosePort();
  EXPECT_FALSE(link.IsOpen());
  // After a close, Write reports failure, whereas on a line that merely hung up it still returns
  // true.
  EXPECT_FALSE(link.Write("x", 1));
  EXPECT_EQ(link.BytesWaiting(), 0u);
  link.ClosePort();
}

TEST_F(SerialLinkTest, AHangUpEndsTheReaderAndTheLinkStillCloses) {
  PtyPair pty;
  SerialLink link(pty.port(), nullptr, 0);
  // Makes sure the reader was running first, so that its absence later is due to the hang-up.
  ASSERT_TRUE(link.ReaderListening());
  pty.HangUp();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (link.ReaderListening() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(link.ReaderListening());
  EXPECT_TRUE(link.IsOpen());        // open but deaf
  EXPECT_TRUE(link.Write("x", 1));   // the failed write shows only as a missing reply
  link.ClosePort();
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialLinkTest, AFailingReadEndsTheReader) {
  PtyPair pty;
  // The fault is set before the link exists because the reader starts with the constructor and
  // could otherwise get past its first read.
  env_.AddFault({testing::Op::kSerialRead, pty.port()});
  SerialLink link(pty.port(), nullptr, 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (link.ReaderListening() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A read error ends the reader just as a hang-up does, without a retry.
  EXPECT_FALSE(link.ReaderListening());
}

TEST_F(SerialLinkTest, AnOpenThatTheEnvRefusesLeavesTheLinkClosed) {
  PtyPair pty;
  // The third value is the error that the refused open reports, and it must reach lastOpenError
  // unchanged.
  env_.AddFault({testing::Op::kSerialOpen, pty.port(), EACCES});
  SerialLink link(pty.port(), nullptr, 0);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.lastOpenError(), EACCES);
}

}  // namespace
}  // namespace kelvor
