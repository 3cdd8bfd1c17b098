#include "printer/report_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/library_state.h"
#include "support/sim_port.h"
#include "base/session_values.h"
#include "printer/printer_session.h"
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

class ReportCommandsTest : public ::testing::Test {
 protected:
  // The rate probe's tries are short (55 ms): the rate is found on the real
  // clock, so that a loaded machine still answers in time, and the exchanges
  // run faster.
  static constexpr uint32_t kSpeed = 1;
  static constexpr uint32_t kExchangeSpeed = 20;
  ReportCommandsTest() {
    env_.SetClockSpeed(kSpeed);
    testing::ResetLibraryState();
  }
  ~ReportCommandsTest() override { testing::ResetLibraryState(); }

  // The session values as a successful Open on `port` leaves them, with the
  // printer session live.
  void UsePrinter(SimPort& port, const char* model) {
    // An earlier call in the same test leaves the clock at the exchange speed, so it is set back
    // before the probes.
    env_.SetClockSpeed(kSpeed);
    Session().portName = port.port();
    Session().modelName = model;
    // Acquiring is the step that sends the rate probes, so a fault set on the simulator beforehand
    // must still let them through. On failure the traffic shows which rates were tried.
    EXPECT_EQ(AcquirePrinterSession(), 0) << "on " << port.sim().DevicePath() << ": "
                                          << sim::FormatTraffic(port.sim().Traffic());
    env_.SetClockSpeed(kExchangeSpeed);
  }

  // The commands after the rate probes.
  static std::vector<Bytes> CommandsAfterProbes(const sim::PrinterSim& printer) {
    std::vector<Bytes> commands;
    // A rate probe is recognised by its three bytes beginning 0D 1D; everything else is kept in
    // the order it arrived.
    for (const Bytes& c : printer.Commands())
      if (!(c.size() == 3 && c[0] == 0x0D && c[1] == 0x1D)) commands.push_back(c);
    return commands;
  }

  testing::TestEnv env_;
};

TEST_F(ReportCommandsTest, XReadingAnsweredOrNotAndThePortIsClosedAfterwards) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "answering");
    SimPort port(SimAt("QT510", 38400));
    if (silent) port.sim().SetFault(sim::Fault::kSilent);  // the probes are still answered
    UsePrinter(port, "QT510");
    EXPECT_EQ(PrintXReport(), silent ? 3 : 0);
    EXPECT_EQ(CommandsAfterProbes(port.sim()), (std::vector<Bytes>{B({0x1C, 0x46, 0xEB, 0x30, 0x81})}));
    EXPECT_EQ(CurrentPrinter(), nullptr);
  }
}

TEST_F(ReportCommandsTest, AnXReadingOfCode8AwaitsNoAnswer) {
  SimPort port(SimAt("QT380", 9600));
  port.sim().SetFault(sim::Fault::kSilent);
  UsePrinter(port, "QT380");
  EXPECT_EQ(PrintXReport(), 0);
}

TEST_F(ReportCommandsTest, NoPrinterOrNoModel) {
  Session().portName = "COM0";
  Session().modelName = "QT510";
  EXPECT_EQ(PrintXReport(), 1);
  char first[] = "1", last[] = "2";
  EXPECT_EQ(PrintFiscalMemoryReport("C", first, last), 1);
  EXPECT_EQ(PrintDetailTapeReport("0", first, last), 1);
  ReleasePrinterSession();
  Session().modelName = "QT9999";
  EXPECT_EQ(PrintXReport(), 4);
  EXPECT_EQ(CurrentPrinter(), nullptr);
  EXPECT_EQ(PrintDetailTapeReport("0", first, last), 4);
  EXPECT_NE(CurrentPrinter(), nullptr);  // the detail tape keeps what it acquired
}

TEST_F(ReportCommandsTest, FiscalMemoryReadingArguments) {
  const Bytes none;
  struct Row {
    const char* model;
    uint32_t baud;
    const char* kind;
    const char* first;
    const char* last;
    int result;
    Bytes wire;  // empty: nothing sent
    const char* firstAfter;
    const char* lastAfter;
  } rows[] = {
      {"QT510", 38400, "C", "1", "25", 0, B({0x1C, 0x46, 0xE9, '3'}) + Text("000001000025") + B({0x86}), "1", "25"},
      {"QT510", 38400, "c", "1", "25", 0, B({0x1C, 0x46, 0xE9, '2'}) + Text("000001000025") + B({0x87}), "1", "25"},
      {"QT240", 9600, "d", "01022010", "28022010", 0, B({0x1B, 0xD6, 'X'}) + Text("010210280210"), "010210",
       "280210"},
      {"QT3000", 9600, "C", "7", "999999", 0, B({0x1B, 0xFB, 'x'}) + Text("000007999999"), "7", "999999"},
      {"QT270", 9600, "D", "01022010", "28022010", 0, B({0x1B, 0xD1, 'x'}) + Text("010210280210"), "010210",
       "280210"},
      {"QT510", 38400, "x", "1", "25", 3, none, "1", "25"},
      {"QT510", 38400, "", "1", "25", 3, none, "1", "25"},
      // Counters have six digits: a larger one (or a negative one) is refused.
      {"QT510", 38400, "C", "1000000", "25", 3, none, "1000000", "25"},
      {"QT510", 38400, "c", "1", "-5", 3, none, "1", "-5"},
      {"QT510", 38400, "C", "2147483648999", "1", 3, none, "2147483648999", "1"},
      // A date without its year is refused, and neither text is touched.
      {"QT510", 38400, "D", "0102", "28022010", 3, none, "0102", "28022010"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.model) + " " + row.kind + " " + row.first + " " + row.last);
    SimPort port(SimAt(row.model, row.baud));
    UsePrinter(port, row.model);
    char first[32], last[32];
    std::snprintf(first, sizeof first, "%s", row.first);
    std::snprintf(last, sizeof last, "%s", row.last);
    EXPECT_EQ(PrintFiscalMemoryReport(row.kind, first, last), row.result);
    std::vector<Bytes> expected;
    if (!row.wire.empty()) expected.push_back(row.wire);
    EXPECT_EQ(CommandsAfterProbes(port.sim()), expected);
    EXPECT_STREQ(first, row.firstAfter);
    EXPECT_STREQ(last, row.lastAfter);
    EXPECT_EQ(CurrentPrinter(), nullptr);
  }
}

TEST_F(ReportCommandsTest, DetailTapeDialogue) {
  struct Row {
    const char* kind;
    const char* first;
    const char* last;
    const char* range;  // of the third command: range type, first, last; "" when nothing is sent
    const char* firstAfter;
    const char* lastAfter;
  } rows[] = {
      {"0", "x", "y", "2000001999999", "x", "y"},
      {"1", "1234567", "25", "2123456000025", "123456", "25"},
      {"2", "01022010", "28022010", "1010210280210", "010210", "280210"},
      {"5", "1", "2", "", "1", "2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("kind ") + row.kind);
    SimPort port(SimAt("QT510", 38400));
    UsePrinter(port, "QT510");
    char first[32], last[32];
    std::snprintf(first, sizeof first, "%s", row.first);
    std::snprintf(last, sizeof last, "%s", row.last);
    EXPECT_EQ(PrintDetailTapeReport(row.kind, first, last), 0);
    EXPECT_STREQ(first, row.firstAfter);
    EXPECT_STREQ(last, row.lastAfter);
    EXPECT_NE(CurrentPrinter(), nullptr);  // still live for the next export
    std::vector<Bytes> commands = CommandsAfterProbes(port.sim());
    if (!*row.range) {
      EXPECT_TRUE(commands.empty());
      continue;
    }
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], B({0x1C, 'R', 0xC8, '0', '6', '6', 0xB6}));
    // The printer's 14 bytes go back after 1C 'M' C8, then the check byte.
    EXPECT_EQ(Bytes(commands[1].begin(), commands[1].begin() + 3), B({0x1C, 'M', 0xC8}));
    EXPECT_EQ(commands[1].size(), 18u);
    Bytes print = B({0x1C, 'M', 0xD2}) + Text(row.range);
    uint8_t check = 0;
    for (uint8_t b : print) check ^= b;
    EXPECT_EQ(commands[2], print + B({check}));
    ReleasePrinterSession();
  }
}

TEST_F(ReportCommandsTest, DetailTapeOnAModelWithoutTheMemory) {
  SimPort port(SimAt("QT240", 9600));
  UsePrinter(port, "QT240");
  char first[] = "1", last[] = "2";
  EXPECT_EQ(PrintDetailTapeReport("0", first, last), 8);
  EXPECT_TRUE(CommandsAfterProbes(port.sim()).empty());
}

TEST_F(ReportCommandsTest, APrinterOutOfItsTechnicalModeIsToldSo) {
  SimPort port(SimAt("QT510", 38400));
  port.sim().SetFault(sim::Fault::kNotInMit);
  UsePrinter(port, "QT510");
  char first[] = "1", last[] = "2";
  EXPECT_EQ(PrintDetailTapeReport("0", first, last), 0);
  EXPECT_EQ(CommandsAfterProbes(port.sim()).size(), 2u);  // the range is never sent
  std::vector<testing::CapturedMessage> messages = env_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Trumoc Kelvor");
  EXPECT_EQ(messages[0].text, "Coloque o ECF em MIT!");
  EXPECT_EQ(messages[0].kind, MessageKind::kError);
}

TEST_F(ReportCommandsTest, FaultyAnswersFailTheExchange) {
  for (sim::Fault fault : {sim::Fault::kGarbage, sim::Fault::kShortAnswer, sim::Fault::kSilent}) {
    SCOPED_TRACE(static_cast<int>(fault));
    SimPort port(SimAt("QT510", 38400));
    port.sim().SetFault(fault);
    UsePrinter(port, "QT510");
    char first[] = "1", last[] = "2";
    EXPECT_EQ(PrintDetailTapeReport("0", first, last), 3);
    ReleasePrinterSession();
  }
}

TEST_F(ReportCommandsTest, APrinterThatHangsUpMidExchangeEndsTheExportCleanly) {
  {
    SimPort port(SimAt("QT510", 38400));
    port.sim().SetFault(sim::Fault::kHangUp);
    UsePrinter(port, "QT510");
    EXPECT_EQ(PrintXReport(), 3);
    EXPECT_EQ(CurrentPrinter(), nullptr);
  }
  {
    SimPort port(SimAt("QT510", 38400));
    sim::FaultSpec spec;
    spec.fault = sim::Fault::kHangUp;
    spec.sparedCommands = 1;  // in the middle of the dialogue
    port.sim().SetFault(spec);
    UsePrinter(port, "QT510");
    char first[] = "1", last[] = "2";
    EXPECT_EQ(PrintDetailTapeReport("0", first, last), 3);
    ASSERT_NE(CurrentPrinter(), nullptr);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (CurrentPrinter()->link()->ReaderListening() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(CurrentPrinter()->link()->ReaderListening());
    ReleasePrinterSession();
    EXPECT_EQ(CurrentPrinter(), nullptr);
    // The next export finds no printer on the hung-up line.
    EXPECT_EQ(PrintXReport(), 1);
  }
}

TEST_F(ReportCommandsTest, ALiveSessionIsReusedWithoutDetectingTheRateAgain) {
  SimPort port(SimAt("QT510", 38400));
  UsePrinter(port, "QT510");
  char first[] = "1", last[] = "2";
  EXPECT_EQ(PrintDetailTapeReport("5", first, last), 0);
  ASSERT_NE(CurrentPrinter(), nullptr);
  size_t probes = port.sim().Commands().size();
  EXPECT_EQ(PrintXReport(), 0);
  std::vector<Bytes> commands = port.sim().Commands();
  ASSERT_EQ(commands.size(), probes + 1);
  EXPECT_EQ(commands.back(), B({0x1C, 0x46, 0xEB, 0x30, 0x81}));
}

}  // namespace
}  // namespace kelvor
