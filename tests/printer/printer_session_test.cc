/*
 * Drives PrinterSession through model lookup, rate detection, waiting for replies and the commands
 * of each model family. A session is opened on a port, takes a model row by name, and that row
 * decides the rates, the probe and the command bytes that follow, so LookUpModel comes before
 * DetectBaudRate and the commands. The printer's side is a simulator that records its traffic, or
 * a bare pty pair where a test needs to send bytes by hand or to see that none arrive.
 */
#include "printer/printer_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "printer/model_table.h"
#include "printer/pty_pair.h"
#include "support/sim_port.h"
#include "support/byte_strings.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::SimAt;
using testing::SimPort;
using testing::B;
using testing::Text;
using testing::operator+;
using Bytes = std::vector<uint8_t>;

// A name matches a row when it is the beginning of that row's name, and case counts. "QT5" takes
// QT510, the empty name takes the first row, and "QT510 USBX" is longer than the row it resembles,
// so it finds none and the code stays 0.
TEST(ModelTableTest, LookUpModelMatchesTheFirstRowTheNameBegins) {
  struct Row {
    const char* name;
    bool found;
    int32_t code;
    bool hasMfd;
  } rows[] = {
      {"QT510", true, 1, true},   {"QT510 USB", true, 1, true}, {"QT5", true, 1, true},    {"qt510", false, 0, false},
      {"", true, 0, false},       {"QT240", true, 5, false},    {"QT240E", true, 6, false}, {"QT380", true, 8, false},
      {"QT260", true, 7, false},  {"ORLA", true, 13, true},     {"QT9", true, 10, true},    {"QT3300E", true, 2, true},
      {"QT510 USBX", false, 0, false}, {"Nenhum", true, 0, false},
  };
  for (const Row& row : rows) {
    PrinterSession session(nullptr, nullptr, kSessionRingCapacity);
    EXPECT_EQ(session.LookUpModel(row.name), row.found) << row.name;
    EXPECT_EQ(session.modelCode(), row.code) << row.name;
    EXPECT_EQ(session.hasMfd(), row.hasMfd) << row.name;
  }
  // QT510 and QT510 USB share code 1, so only the position in the table shows that the longer name
  // got its own row.
  const ModelRow* usb = FindModel("QT510 USB");
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb - kModelTable, 2);
}

class PrinterSessionTest : public ::testing::Test {
 protected:
  // The rate probe's tries are short (55 ms); a faster clock would leave too
  // little real time for the answer on a busy machine.
  static constexpr uint32_t kSpeed = 1;
  // For the exchanges after the detection: a 30 ms poll then takes 1.5 real ms, so unanswered
  // commands give up quickly.
  static constexpr uint32_t kExchangeSpeed = 20;
  PrinterSessionTest() { env_.SetClockSpeed(kSpeed); }
  testing::TestEnv env_;
};

// The rates the library tried, in order, as the printer saw the line.
std::vector<uint32_t> RatesTried(const sim::PrinterSim& printer) {
  std::vector<uint32_t> rates;
  // Repeated entries at one rate collapse: input at 38400, 38400 and 9600 gives {38400, 9600}. A
  // rate at which nothing was written does not appear.
  for (const sim::TrafficEntry& entry : printer.Traffic())
    if (entry.direction == sim::TrafficEntry::Direction::kIn && (rates.empty() || rates.back() != entry.lineRate))
      rates.push_back(entry.lineRate);
  return rates;
}

TEST_F(PrinterSessionTest, DetectBaudRateFindsThePrinterAtEveryRateOfBothLists) {
  const std::vector<uint32_t> longList = {38400, 9600, 230400, 115200, 57600, 19200, 4800, 2400, 1200};
  const std::vector<uint32_t> shortList = {9600, 4800, 2400, 1200};
  for (const auto& [model, list] : {std::pair{"QT510", longList}, std::pair{"QT3000", shortList}}) {
    for (size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(std::string(model) + " at " + std::to_string(list[i]));
      SimPort port(SimAt(model, list[i]));
      PrinterSession session(port.port(), nullptr, kSessionRingCapacity);
      ASSERT_TRUE(session.connected());
      ASSERT_TRUE(session.LookUpModel(model));
      // Drops anything received earlier, so that the traffic checked below is the detection's
      // alone.
      port.sim().ClearReceived();
      EXPECT_EQ(session.DetectBaudRate(port.port()), static_cast<int32_t>(list[i]));
      EXPECT_EQ(session.baudRate(), static_cast<int32_t>(list[i]));
      EXPECT_TRUE(session.connected());
      EXPECT_TRUE(session.link()->IsOpen());
      // The detection must stop at the first rate that answers. For a QT510 at 230400, i is 2 and
      // the rates tried are 38400, 9600 and 230400.
      EXPECT_EQ(RatesTried(port.sim()), std::vector<uint32_t>(list.begin(), list.begin() + i + 1));
    }
  }
}

TEST_F(PrinterSessionTest, DetectBaudRateGivesUpOnASilentPrinter) {
  SimPort port(SimAt("QT3000", 9600));
  port.sim().SetFault({sim::Fault::kSilent, 0, true});
  PrinterSession session(port.port(), nullptr, kSessionRingCapacity);
  session.LookUpModel("QT3000");
  EXPECT_EQ(session.DetectBaudRate(port.port()), 0);
  // After a failed detection the link object remains but is closed, unlike the models without a
  // probe in the next test.
  EXPECT_FALSE(session.connected());
  EXPECT_FALSE(session.link()->IsOpen());
  EXPECT_EQ(RatesTried(port.sim()), (std::vector<uint32_t>{9600, 4800, 2400, 1200}));
}

// A return of 0 does not mean a closed port here: with no probe to send, no rate can be confirmed,
// yet the session stays connected. Callers must not take connected() as proof that a rate was
// found.
TEST_F(PrinterSessionTest, CodesWithoutAProbeWriteNothing) {
  for (const char* model : {"QT260", ""}) {
    testing::PtyPair pty;
    PrinterSession session(pty.port(), nullptr, kSessionRingCapacity);
    ASSERT_TRUE(session.LookUpModel(model));
    EXPECT_EQ(session.DetectBaudRate(pty.port()), 0) << model;
    EXPECT_TRUE(session.connected()) << model;  // left open at the first rate
    EXPECT_TRUE(session.link()->IsOpen());
    EXPECT_TRUE(pty.Receive(1, 50).empty()) << model;
  }
}

TEST_F(PrinterSessionTest, MissingPortsAndSessionsWithoutALink) {
  PrinterSession missing("COM0", nullptr, kSessionRingCapacity);
  EXPECT_FALSE(missing.connected());
  missing.LookUpModel("QT510");
  EXPECT_EQ(missing.DetectBaudRate("COM0"), 0);
  EXPECT_FALSE(missing.connected());

  // An empty port name makes no link at all, so link() is null and the calls below must cope with
  // that.
  PrinterSession none("", nullptr, kSessionRingCapacity);
  EXPECT_EQ(none.link(), nullptr);
  EXPECT_FALSE(none.connected());
  none.LookUpModel("QT510");
  EXPECT_EQ(none.DetectBaudRate(""), 0);
  EXPECT_FALSE(none.AwaitReply(1, 2));
  none.Disconnect();
}

// A hand-driven printer that answers each 3-byte probe with `answer`.
class ProbeResponder {
 public:
  // The answer is copied into the thread, but the pty is held by reference and must outlive this
  // object.
  ProbeResponder(testing::PtyPair& pty, Bytes answer)
      : thread_([this, &pty, answer] {
          while (!stop_) {
            // The short wait lets the loop look at stop_ again when no probe comes.
            if (pty.Receive(3, 20).size() == 3) pty.Send(answer);
          }
        }) {}
  // The thread must be joined before its member is destroyed; destroying a joinable std::thread
  // ends the program.
  ~ProbeResponder() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_, because members are initialised in this order and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(PrinterSessionTest, TheProbeAnswerIsAColonTwelveBytesAndACarriageReturn) {
  // An accepted answer has 14 bytes from colon to carriage return. Every refused one is at least
  // that long as well, so it is the form that fails and not the count: "eleven between" is padded
  // with a "z" to reach 14.
  struct Row {
    const char* name;
    Bytes answer;
    bool accepted;
  } rows[] = {
      {"twelve between", Text(":123456789012\r"), true},
      {"noise before the colon", Text("xx:123456789012\r"), true},
      {"eleven between", Text(":12345678901\r") + Text("z"), false},
      {"thirteen between", Text(":1234567890123\r"), false},
      {"no colon", Text("12345678901234"), false},
      {"a zero byte ends the text", Text("x") + B({0}) + Text(":123456789012\r"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::PtyPair pty;
    PrinterSession session(pty.port(), nullptr, kSessionRingCapacity);
    session.LookUpModel("QT270");
    // Declared last so that it is destroyed first: its thread is joined while the pty still
    // exists.
    ProbeResponder responder(pty, row.answer);
    // The responder answers at whatever rate is set, so a good answer is taken at 9600, the first
    // rate of the list. A bad one is refused at every rate and gives 0.
    EXPECT_EQ(session.DetectBaudRate(pty.port()), row.accepted ? 9600 : 0);
    EXPECT_EQ(session.connected(), row.accepted);
  }
}

TEST_F(PrinterSessionTest, AwaitReplyPollsUntilEnoughBytesOrGivesUp) {
  testing::PtyPair pty;
  PrinterSession session(pty.port(), nullptr, kSessionRingCapacity);
  env_.SetClockSpeed(10);  // a 30 ms poll is then exactly 3 real ms
  uint64_t start = env_.MonotonicMs();
  EXPECT_FALSE(session.AwaitReply(17, 50));
  // 50 polls of 30 ms are 1500 ms on the test clock, about 150 real ms at speed 10.
  EXPECT_GE(env_.MonotonicMs() - start, 1500u);
  // Needing no bytes succeeds even though nothing has arrived.
  EXPECT_TRUE(session.AwaitReply(0, 50));
  pty.Send(Bytes(17, 'a'));
  EXPECT_TRUE(session.AwaitReply(17, 50));
  EXPECT_EQ(session.link()->BytesWaiting(), 17u);  // nothing was taken out
}

// The bytes every command of every model family puts on the line, check
// bytes included.
TEST_F(PrinterSessionTest, WireBytesOfEveryCommand) {
  using Action = std::function<void(PrinterSession&)>;
  char out[32];
  const Action x = [](PrinterSession& s) { s.PrintXReading(); };
  const Action fm3 = [](PrinterSession& s) { s.PrintFiscalMemoryReading('3', "000001", "000025"); };
  const Action fm2 = [](PrinterSession& s) { s.PrintFiscalMemoryReading('2', "000001", "000025"); };
  const Action model = [&out](PrinterSession& s) { s.QueryModelName(out); };
  const Action id = [&out](PrinterSession& s) { s.ReadIdentification(out); };
  const Action tape = [](PrinterSession& s) {
    // Arrays of their own, as string literals cannot be passed for writable text.
    char first[] = "1", last[] = "2";
    s.PrintDetailTape('2', first, last);
  };
  const Bytes range = Text("000001000025");
  struct Row {
    const char* model;
    uint32_t baud;
    const char* command;
    Action action;
    // Commands that begin with 0x1C end in a check byte, the XOR of all bytes before it: 1C ^ 46 ^
    // EB ^ 30 = 81. Those that begin with 0x1B carry none.
    Bytes wire;
  } rows[] = {
      {"QT510", 38400, "X reading", x, B({0x1C, 0x46, 0xEB, 0x30, 0x81})},
      {"ORLA 3", 38400, "X reading", x, B({0x1C, 0x46, 0xEB, 0x30, 0x81})},
      {"QT510", 38400, "fiscal memory 3", fm3, B({0x1C, 0x46, 0xE9, '3'}) + range + B({0x86})},
      {"QT3300E", 38400, "fiscal memory 2", fm2, B({0x1C, 0x46, 0xE9, '2'}) + range + B({0x87})},
      {"QT510", 38400, "detail tape", tape, B({0x1C, 'R', 0xC8, '0', '6', '6', 0xB6})},
      {"QT510", 38400, "model query", model, B({0x1C, 'R', 0xC8, '0', '8', '1', 0xBF})},
      {"QT910 B", 38400, "identification", id, B({0x1C, 'R', 0xC8, '0', '7', '8', 0xB9})},
      {"QT3000", 9600, "X reading", x, B({0x1B, 0xFA, 0x30})},
      {"QT3000", 9600, "fiscal memory 3", fm3, B({0x1B, 0xFB, 'x'}) + range},
      {"QT3000", 9600, "fiscal memory 2", fm2, B({0x1B, 0xFB, 'X'}) + range},
      {"QT3000", 9600, "model query", model, B({0x1B, 0xC3})},
      {"QT3000", 9600, "identification", id, B({0x1B, 0xE9})},
      {"QT270", 9600, "X reading", x, B({0x1B, 0xCF, 0x30})},
      {"QT270", 9600, "fiscal memory 2", fm2, B({0x1B, 0xD1, 'X'}) + range},
      {"QT270", 9600, "identification", id, B({0x1B, 0xEC})},
      {"QT240", 9600, "X reading", x, B({0x1B, 0xD5, 0x30})},
      {"QT240", 9600, "fiscal memory 3", fm3, B({0x1B, 0xD6, 'X'}) + range},
      {"QT240E", 9600, "X reading", x, B({0x1B, 0xD5, 0x30})},
      {"QT240E", 9600, "model query", model, B({0x1B, 0xC3})},
      {"QT380", 9600, "X reading", x, B({0x1B, 0xCF, 0x30})},
      {"QT380", 9600, "fiscal memory 3", fm3, B({0x1B, 0xD1, 'x'}) + range},
      {"QT380", 9600, "identification", id, B({0x1B, 0xEC})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.model) + ", " + row.command);
    env_.SetClockSpeed(kSpeed);
    SimPort port(SimAt(row.model, row.baud));
    PrinterSession session(port.port(), nullptr, kSessionRingCapacity);
    ASSERT_TRUE(session.LookUpModel(row.model));
    ASSERT_EQ(session.DetectBaudRate(port.port()), static_cast<int32_t>(row.baud));
    // The last command before clearing is the probe that found the rate. It ends in 05 for codes 3
    // and 8 (QT3000 and QT380) and in FF for the other models of the table.
    EXPECT_EQ(port.sim().Commands().back(), B({0x0D, 0x1D, session.modelCode() == 3 || session.modelCode() == 8 ? 0x05 : 0xFF}));
    port.sim().ClearReceived();
    env_.SetClockSpeed(kExchangeSpeed);
    row.action(session);
    // The simulator may take in the bytes later than the action returns. The assertion also keeps
    // front() from being called on an empty list.
    ASSERT_TRUE(port.sim().WaitForCommands(1, 2000));
    EXPECT_EQ(port.sim().Commands().front(), row.wire);
  }
}

// The reports fail, but QueryModelName gives true and ReadIdentification gives its text, both
// without writing to the buffer. A caller therefore sees whatever it held before, and should fill
// it first.
TEST_F(PrinterSessionTest, ModelsWithoutCommandsSendNothing) {
  testing::PtyPair pty;
  PrinterSession session(pty.port(), nullptr, kSessionRingCapacity);
  session.LookUpModel("QT260");
  char out[32] = "untouched";
  char first[] = "1", last[] = "2";
  EXPECT_FALSE(session.PrintXReading());
  EXPECT_FALSE(session.PrintFiscalMemoryReading('3', "000001", "000002"));
  EXPECT_FALSE(session.PrintDetailTape('2', first, last));
  EXPECT_TRUE(session.QueryModelName(out));
  EXPECT_STREQ(session.ReadIdentification(out), "untouched");
  EXPECT_TRUE(pty.Receive(1, 50).empty());
}

}  // namespace
}  // namespace kelvor
