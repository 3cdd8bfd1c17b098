// What a printer session does for every model name it may be given: the model
// row it takes, the rates and probe of the rate detection, and every command
// with the reply it awaits and how long it waits, as the line and the clock
// see them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printer/model_table.h"
#include "printer/printer_session.h"
#include "printer/pty_pair.h"
#include "support/byte_strings.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::B;
using testing::Text;
using testing::operator+;
using Bytes = std::vector<uint8_t>;

// Records the mode texts and the writes of every serial port it opens, and
// the sleeps of the thread that made it, which it skips: the replies a test
// awaits are in the link's ring before the command goes out.
class LineRecorder : public testing::TestEnv {
 public:
  std::unique_ptr<SerialPort> OpenSerialPort(const char* name) override {
    std::unique_ptr<SerialPort> port = TestEnv::OpenSerialPort(name);
    if (!port) return port;
    return std::make_unique<RecordingPort>(std::move(port), *this);
  }
  void SleepMs(uint32_t ms) override {
    if (std::this_thread::get_id() != owner_) return TestEnv::SleepMs(ms);
    sleeps_.push_back(ms);
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    modes_.clear();
    written_.clear();
    sleeps_.clear();
  }
  std::vector<std::string> modes() {
    std::lock_guard lock(mutex_);
    return modes_;
  }
  Bytes written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  const std::vector<uint32_t>& sleeps() const { return sleeps_; }

 private:
  class RecordingPort : public SerialPort {
   public:
    RecordingPort(std::unique_ptr<SerialPort> port, LineRecorder& recorder)
        : port_(std::move(port)), recorder_(recorder) {}
    bool Configure(const char* modeText) override {
      std::lock_guard lock(recorder_.mutex_);
      recorder_.modes_.push_back(modeText);
      return port_->Configure(modeText);
    }
    SerialRead Read(void* destination, uint32_t maximum, uint32_t* got) override {
      return port_->Read(destination, maximum, got);
    }
    bool Write(const void* source, uint32_t count) override {
      {
        std::lock_guard lock(recorder_.mutex_);
        auto bytes = static_cast<const uint8_t*>(source);
        recorder_.written_.insert(recorder_.written_.end(), bytes, bytes + count);
      }
      return port_->Write(source, count);
    }
    void Wake() override { port_->Wake(); }

   private:
    std::unique_ptr<SerialPort> port_;
    LineRecorder& recorder_;
  };

  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<std::string> modes_;
  Bytes written_;
  std::vector<uint32_t> sleeps_;
};

// A command and the reply it waits for: `need` bytes, over `polls` polls of
// 30 ms (the report commands) or 99 pauses of 10 ms (the queries, polls 0).
struct Exchange {
  Bytes command;  // check byte included; empty: the model has no such command
  uint32_t need = 0;
  uint32_t polls = 0;
};

// What a model's session sends and makes of the replies.
struct Commands {
  Exchange x, fm2, fm3;
  bool longRangeSent;  // a fiscal-memory range of 9 and 8 characters
  Exchange query;
  bool named;  // what QueryModelName gives for a reply of 100 letters
  std::string queryOut;
  Exchange id;
  std::string idOfLetters, idOfBlanks;  // what ReadIdentification gives
  Bytes tape;                           // the detail tape's first command
};

Bytes Framed(Bytes command) {
  uint8_t check = 0;
  for (uint8_t b : command) check ^= b;
  command.push_back(check);
  return command;
}

const Bytes kRange = Text("000001000025");
const std::string kUntouched = "untouched";

const Commands kFramed = {
    {Framed(B({0x1C, 0x46, 0xEB, 0x30})), 17, 50},
    {Framed(B({0x1C, 0x46, 0xE9, '2'}) + kRange), 17, 50},
    {Framed(B({0x1C, 0x46, 0xE9, '3'}) + kRange), 17, 50},
    false,
    {Framed(B({0x1C, 'R', 0xC8, '0', '8', '1'})), 27},
    true,
    "FGHIJKLMNOPQRSTUVWXY",
    {Framed(B({0x1C, 'R', 0xC8, '0', '7', '8'})), 27},
    "FGHIJKLMNOPQRSTUVWXY",
    std::string(20, ' '),
    Framed(B({0x1C, 'R', 0xC8, '0', '6', '6'})),
};
const Commands kQt3000 = {
    {B({0x1B, 0xFA, 0x30}), 13, 1000}, {B({0x1B, 0xFB, 'X'}) + kRange, 13, 800},
    {B({0x1B, 0xFB, 'x'}) + kRange, 13, 800}, true, {B({0x1B, 0xC3}), 7}, false, "",
    {B({0x1B, 0xE9}), 57}, "QRSTUVWX", std::string(7, ' '), {},
};
const Commands kQt270 = {
    {B({0x1B, 0xCF, 0x30}), 9, 1000}, {B({0x1B, 0xD1, 'X'}) + kRange, 9, 800},
    {B({0x1B, 0xD1, 'x'}) + kRange, 9, 800}, true, {B({0x1B, 0xC3}), 7}, false, "",
    {B({0x1B, 0xEC}), 45}, "CDEFGHIJ", std::string(7, ' '), {},
};
const Commands kQt240 = {
    {B({0x1B, 0xD5, 0x30}), 17, 1000}, {B({0x1B, 0xD6, 'X'}) + kRange, 13, 800},
    {B({0x1B, 0xD6, 'X'}) + kRange, 13, 800}, true, {B({0x1B, 0xC3}), 7}, false, "",
    {B({0x1B, 0xEC}), 45}, "CDEFGHIJKLMN", std::string(12, ' '), {},
};
const Commands kQt240E = {
    {B({0x1B, 0xD5, 0x30}), 17, 1000}, {B({0x1B, 0xD6, 'X'}) + kRange, 13, 800},
    {B({0x1B, 0xD6, 'X'}) + kRange, 13, 800}, true, {B({0x1B, 0xC3}), 7}, false, "",
    {B({0x1B, 0xEC}), 45}, "CDEFGHIJ", std::string(7, ' '), {},
};
const Commands kQt380 = {
    {B({0x1B, 0xCF, 0x30}), 0, 1000}, {B({0x1B, 0xD1, 'X'}) + kRange, 0, 800},
    {B({0x1B, 0xD1, 'x'}) + kRange, 0, 800}, true, {B({0x1B, 0xC3}), 7}, false, "",
    {B({0x1B, 0xEC}), 45}, "CDEFGHIJ", std::string(7, ' '), {},
};
const Commands kNoCommands = {{}, {}, {}, false, {}, true, kUntouched, {}, kUntouched, kUntouched, {}};

const std::vector<int> kLongRates = {38400, 9600, 230400, 115200, 57600, 19200, 4800, 2400, 1200};
const std::vector<int> kShortRates = {9600, 4800, 2400, 1200};
const std::vector<int> kFirstRateOnly = {9600};  // the rate a model without a probe is left at
const Bytes kProbeFF = B({0x0D, 0x1D, 0xFF}), kProbe05 = B({0x0D, 0x1D, 0x05});

struct Model {
  const char* name;
  bool found;
  int32_t code;
  bool hasMfd;
  std::vector<int> rates;
  Bytes probe;  // empty: none
  Commands commands;
};

const Model kModels[] = {
    // Every row by its own name.
    {"Nenhum", true, 0, false, kFirstRateOnly, {}, kNoCommands},
    {"QT510", true, 1, true, kLongRates, kProbeFF, kFramed},
    {"QT510 USB", true, 1, true, kLongRates, kProbeFF, kFramed},
    {"QT3300E", true, 2, true, kLongRates, kProbeFF, kFramed},
    {"QT3000", true, 3, false, kShortRates, kProbe05, kQt3000},
    {"QT270", true, 4, false, kShortRates, kProbeFF, kQt270},
    {"QT240", true, 5, false, kShortRates, kProbeFF, kQt240},
    {"QT240E", true, 6, false, kShortRates, kProbeFF, kQt240E},
    {"QT380", true, 8, false, kShortRates, kProbe05, kQt380},
    {"QT260", true, 7, false, kFirstRateOnly, {}, kNoCommands},
    {"QT910 A", true, 10, true, kLongRates, kProbeFF, kFramed},
    {"QT910 B", true, 11, true, kLongRates, kProbeFF, kFramed},
    {"QT910 C", true, 12, true, kLongRates, kProbeFF, kFramed},
    {"ORLA 1", true, 13, true, kLongRates, kProbeFF, kFramed},
    {"ORLA 2", true, 14, true, kLongRates, kProbeFF, kFramed},
    {"ORLA 3", true, 15, true, kLongRates, kProbeFF, kFramed},
    // Beginnings of names: the first row in the table's order.
    {"", true, 0, false, kFirstRateOnly, {}, kNoCommands},
    {"QT5", true, 1, true, kLongRates, kProbeFF, kFramed},
    {"QT3", true, 2, true, kLongRates, kProbeFF, kFramed},
    {"QT2", true, 4, false, kShortRates, kProbeFF, kQt270},
    {"QT24", true, 5, false, kShortRates, kProbeFF, kQt240},
    {"QT9", true, 10, true, kLongRates, kProbeFF, kFramed},
    {"ORLA", true, 13, true, kLongRates, kProbeFF, kFramed},
    // No row: the session keeps what it had, which is no model.
    {"qt510", false, 0, false, kFirstRateOnly, {}, kNoCommands},
    {"QT510 USBX", false, 0, false, kFirstRateOnly, {}, kNoCommands},
    {"ORLA 4", false, 0, false, kFirstRateOnly, {}, kNoCommands},
    {"Nenhum ", false, 0, false, kFirstRateOnly, {}, kNoCommands},
    {nullptr, false, 0, false, kFirstRateOnly, {}, kNoCommands},
};

class ModelRowsTest : public ::testing::Test {
 protected:
  // What one action did on a fresh session of the model, with `preload` in
  // the link's ring before it ran.
  struct Outcome {
    bool result;
    Bytes written;
    std::vector<uint32_t> sleeps;
  };
  Outcome Run(const Model& model, const Bytes& preload, const std::function<bool(PrinterSession&)>& action) {
    testing::PtyPair pty;
    PrinterSession session(pty.port(), nullptr, kSessionRingCapacity);
    EXPECT_TRUE(session.connected());
    session.LookUpModel(model.name);
    if (!preload.empty()) pty.Send(preload);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (session.link()->BytesWaiting() < preload.size() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(session.link()->BytesWaiting(), preload.size());
    env_.Clear();
    bool result = action(session);
    return {result, env_.written(), env_.sleeps()};
  }

  // A report command: with one byte short of its reply it waits all its
  // polls and fails; with the whole reply one poll is enough.
  void CheckReport(const Model& model, const Exchange& expected,
                   const std::function<bool(PrinterSession&)>& action) {
    uint32_t shortOf = expected.need > 0 ? expected.need - 1 : 0;
    Outcome waited = Run(model, Bytes(shortOf, 'a'), action);
    EXPECT_EQ(waited.written, expected.command);
    if (expected.command.empty()) {
      EXPECT_FALSE(waited.result);
      EXPECT_TRUE(waited.sleeps.empty());
      return;
    }
    EXPECT_EQ(waited.result, expected.need == 0);
    EXPECT_EQ(waited.sleeps, std::vector<uint32_t>(expected.need == 0 ? 1 : expected.polls, 30));
    if (expected.need == 0) return;
    Outcome answered = Run(model, Bytes(expected.need, 'a'), action);
    EXPECT_TRUE(answered.result);
    EXPECT_EQ(answered.sleeps, std::vector<uint32_t>{30});
  }

  // A query waits up to 99 pauses of 10 ms for its reply's `need` bytes.
  void CheckQueryWait(const Model& model, const Exchange& expected, const std::function<bool(PrinterSession&)>& action) {
    if (expected.command.empty()) return;
    Outcome waited = Run(model, Bytes(expected.need - 1, 'a'), action);
    EXPECT_EQ(waited.sleeps, std::vector<uint32_t>(99, 10));
    Outcome answered = Run(model, Bytes(expected.need, 'a'), action);
    EXPECT_TRUE(answered.sleeps.empty());
  }

  LineRecorder env_;
};

Bytes Letters() {
  Bytes bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<uint8_t>('A' + i % 26));
  return bytes;
}

TEST_F(ModelRowsTest, EveryModelNameTakesItsRowAndFindsTheRateWithItsProbe) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.name ? "\"" + std::string(model.name) + "\"" : "no name");
    testing::PtyPair pty;
    PrinterSession session(pty.port(), nullptr, kSessionRingCapacity);
    EXPECT_EQ(session.LookUpModel(model.name), model.found);
    EXPECT_EQ(session.modelCode(), model.code);
    EXPECT_EQ(session.hasMfd(), model.hasMfd);

    env_.Clear();
    EXPECT_EQ(session.DetectBaudRate(pty.port()), 0);  // nobody answers
    std::vector<std::string> modes;
    for (int rate : model.rates) modes.push_back("baud=" + std::to_string(rate) + " parity=N data=8 stop=1");
    EXPECT_EQ(env_.modes(), modes);
    Bytes probes;
    if (!model.probe.empty())
      for (size_t i = 0; i < model.rates.size(); ++i) probes = probes + model.probe;
    EXPECT_EQ(env_.written(), probes);
    EXPECT_EQ(session.connected(), model.probe.empty()) << "a model without a probe stays at its first rate";
  }
}

TEST_F(ModelRowsTest, EveryModelNameSendsItsReportCommands) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.name ? "\"" + std::string(model.name) + "\"" : "no name");
    const Commands& c = model.commands;
    {
      SCOPED_TRACE("X reading");
      CheckReport(model, c.x, [](PrinterSession& s) { return s.PrintXReading(); });
    }
    {
      SCOPED_TRACE("fiscal memory 3");
      CheckReport(model, c.fm3, [](PrinterSession& s) { return s.PrintFiscalMemoryReading('3', "000001", "000025"); });
    }
    Outcome fm2 = Run(model, {}, [](PrinterSession& s) { return s.PrintFiscalMemoryReading('2', "000001", "000025"); });
    EXPECT_EQ(fm2.written, c.fm2.command) << "fiscal memory 2";
    Outcome longRange =
        Run(model, {}, [](PrinterSession& s) { return s.PrintFiscalMemoryReading('3', "123456789", "12345678"); });
    EXPECT_EQ(!longRange.written.empty(), c.longRangeSent) << "a range of 17 characters";
    Outcome tape = Run(model, {}, [](PrinterSession& s) {
      char first[] = "1", last[] = "2";
      return s.PrintDetailTape('2', first, last);
    });
    EXPECT_FALSE(tape.result);
    EXPECT_EQ(tape.written, c.tape) << "detail tape";
  }
}

TEST_F(ModelRowsTest, EveryModelNameSendsItsQueriesAndReadsTheirReplies) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.name ? "\"" + std::string(model.name) + "\"" : "no name");
    const Commands& c = model.commands;
    char out[32];
    auto query = [&out](PrinterSession& s) {
      std::strcpy(out, kUntouched.c_str());
      return s.QueryModelName(out);
    };
    auto identify = [&out](PrinterSession& s) {
      std::strcpy(out, kUntouched.c_str());
      return s.ReadIdentification(out) == out;
    };

    Outcome named = Run(model, Letters(), query);
    EXPECT_EQ(named.result, c.named);
    EXPECT_EQ(std::string(out), c.queryOut);
    EXPECT_EQ(named.written, c.query.command) << "model query";
    EXPECT_TRUE(named.sleeps.empty());
    CheckQueryWait(model, c.query, query);

    Outcome identified = Run(model, Letters(), identify);
    EXPECT_TRUE(identified.result);
    EXPECT_EQ(std::string(out), c.idOfLetters);
    EXPECT_EQ(identified.written, c.id.command) << "identification";
    Run(model, Bytes(100, ' '), identify);
    EXPECT_EQ(std::string(out), c.idOfBlanks);
    CheckQueryWait(model, c.id, identify);
  }
}

TEST(ModelOfDumpNameTest, TheCodeOfEveryRowAndOfNamesOfNone) {
  struct Row {
    const char* text;
    int32_t code;
  } rows[] = {
      // Every row's name, alone and with more after it.
      {"Nenhum", 0}, {"QT510", 1}, {"QT510 USB", 1}, {"QT3300E", 2}, {"QT3000", 3}, {"QT270", 4}, {"QT240", 5},
      {"QT240E", 5}, {"QT380", 8}, {"QT260", 7}, {"QT910 A", 10}, {"QT910 B", 11}, {"QT910 C", 12}, {"ORLA 1", 13},
      {"ORLA 2", 14}, {"ORLA 3", 15}, {"QT510 USB 01.02", 1}, {"QT3000 v2", 3}, {"QT240E 01.00", 5}, {"ORLA 3X", 15},
      // Texts that begin with no row's name.
      {"qt270", 0}, {"", 0}, {"QT9", 0}, {"ORLA", 0}, {"QT51", 0}, {" QT510", 0}, {nullptr, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ModelOfDumpName(row.text).code, row.code) << (row.text ? row.text : "null");
}

}  // namespace
}  // namespace kelvor
