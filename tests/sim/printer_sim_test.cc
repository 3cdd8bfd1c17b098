// The printer simulator seen from the port, as the library sees it: plain
// termios on the slave device, no code of the library.
#include "printer_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "printer_history.h"
#include "support/byte_strings.h"

namespace kelvor::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

using testing::B;
using testing::Text;
using testing::operator+;

// Framed commands go out with the XOR of their bytes behind them.
Bytes Framed(Bytes command) {
  // XOR needs no order or length, and a start of 0 leaves the first byte as it is. For 1C 46 EB 30
  // the check runs 1C, 5A, B1, 81, so 81 goes out last, as in kFramedX. An empty command would
  // become the single byte 0.
  uint8_t check = 0;
  for (uint8_t b : command) check ^= b;
  command.push_back(check);
  return command;
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  // Two digits, the space and the terminating null fill the four bytes exactly.
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", b);
    text += hex;
  }
  return text;
}

// termios takes its own B constants, not plain numbers, so each rate a test puts on the port needs
// a line here.
speed_t SpeedOf(uint32_t rate) {
  switch (rate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
  }
  // A fatal assertion cannot be used in a function that returns a value, so an unknown rate marks
  // the test failed and the port goes on at 9600.
  ADD_FAILURE() << "no speed for " << rate;
  return B9600;
}

// The host's end of the line.
class Port {
 public:
  // O_NOCTTY keeps the terminal from becoming the test's controlling one, whose hang-up would
  // signal the test program. With O_NONBLOCK a read never waits, so all waiting is done by poll in
  // Read.
  explicit Port(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    EXPECT_GE(fd_, 0) << path;
  }
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  // The defaults give 8 data bits, no parity and one stop bit. A failed assertion in here leaves
  // only this method; the calling test goes on.
  void Set(uint32_t rate, tcflag_t size = CS8, tcflag_t parity = 0, tcflag_t stop = 0) {
    termios tio{};
    ASSERT_EQ(tcgetattr(fd_, &tio), 0);
    cfmakeraw(&tio);
    // The size bits must be cleared before the new size is or-ed in: cfmakeraw has just set CS8,
    // and CS7 laid over it would still read as CS8.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem lines and CREAD turns the receiver on.
    tio.c_cflag |= size | parity | stop | CLOCAL | CREAD;
    cfsetispeed(&tio, SpeedOf(rate));
    cfsetospeed(&tio, SpeedOf(rate));
    // TCSANOW applies the rate at once instead of waiting for output to drain, which the tests
    // that change the rate between probes count on.
    ASSERT_EQ(tcsetattr(fd_, TCSANOW, &tio), 0);
  }

  // The descriptor does not block, so a full line would show as a short or failed write. Either
  // one fails the test.
  void Write(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Reads until `n` bytes came or `ms` passed.
  Bytes Read(size_t n, int ms) {
    Bytes got;
    // The deadline is set once, so an answer that trickles in piece by piece does not stretch the
    // wait beyond ms.
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // Both a time-out and an error of poll end the reading, and the bytes gathered so far are
      // still returned.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      uint8_t buffer[256];
      ssize_t r = ::read(fd_, buffer, sizeof buffer);
      // After a hang-up the read gives 0 or an error, so a cut answer comes back as far as it got.
      if (r <= 0) break;
      // The read takes up to 256 bytes whatever n is, so the result can be longer than n if more
      // had already arrived.
      got.insert(got.end(), buffer, buffer + r);
    }
    return got;
  }

  // Returns as soon as n bytes are there. An n larger than the real answer costs the whole ms,
  // which is why Ask exists for answers of unknown length.
  Bytes Exchange(const Bytes& command, size_t n, int ms = 2000) {
    Write(command);
    return Read(n, ms);
  }

 private:
  int fd_;
};

// Sends a command and takes the whole answer: the simulator says when it has
// sent it, so no time-out is waited out for the bytes that do not come.
Bytes Ask(PrinterSim& sim, Port& port, const Bytes& command) {
  // Counted before the write, so that the wait below is for this command and is not met by an
  // earlier one.
  size_t before = sim.Commands().size();
  port.Write(command);
  EXPECT_TRUE(sim.WaitForCommands(before + 1, 2000));
  Bytes answer;
  for (auto deadline = Clock::now() + std::chrono::seconds(3); Clock::now() < deadline;) {
    // SIZE_MAX is never reached, so each piece ends by its 20 ms running out or by the line
    // failing.
    Bytes piece = port.Read(SIZE_MAX, 20);
    answer.insert(answer.end(), piece.begin(), piece.end());
    // Both signs are needed: 20 ms of silence alone may be a pause or a late answer, and the
    // simulator's word alone says nothing of bytes still waiting to be read here.
    if (piece.empty() && sim.WaitUntilSent(0)) break;
  }
  return answer;
}

// A failed start is reported with the simulator's own message, but the object is returned all the
// same, so the caller never gets a null pointer.
std::unique_ptr<PrinterSim> StartSim(SimConfig config) {
  auto sim = std::make_unique<PrinterSim>(std::move(config));
  std::string error;
  EXPECT_TRUE(sim->Start(&error)) << error;
  return sim;
}

// timeScale is the share of the printer's own time that really passes: 1 is true to life, 0.1 a
// tenth of it. The default of 0 keeps tests that do not look at timing from waiting for the line.
SimConfig Config(std::string model, uint32_t baud = 9600, double timeScale = 0) {
  SimConfig config;
  config.model = std::move(model);
  config.baud = baud;
  config.timeScale = timeScale;
  return config;
}

// The two probes differ in their last byte alone. Which one a model answers is its probeLastByte,
// checked in CatalogueFollowsTheModelTable.
const Bytes kProbeFF = {0x0D, 0x1D, 0xFF};
const Bytes kProbe05 = {0x0D, 0x1D, 0x05};
// The check byte is written out by hand, so this command does not depend on Framed being right.
const Bytes kFramedX = {0x1C, 'F', 0xEB, '0', 0x81};

// Every command of every family and the answer it gets: its length, and the
// text expected at a place in it.
struct WireCase {
  // The command is the complete one, check byte included. textAt counts from 0, where the colon
  // stands.
  std::string model;
  Bytes command;
  size_t answerLength;
  size_t textAt;
  std::string text;
};

// The rows of one model must stay together, because the test starts a new simulator whenever the
// model changes from one row to the next. Rows of the framed models are made from the model table,
// so a model added there is covered without a change here.
std::vector<WireCase> WireCases() {
  std::vector<WireCase> cases;
  for (const ModelInfo& model : Models()) {
    if (model.family != Family::kFramed) continue;
    std::string name(model.name);
    // The answer carries the name in a field of 20, filled with spaces: QT510 gets 15 of them. A
    // name longer than 20 would make the subtraction wrap round and the string constructor throw.
    std::string nameField = name + std::string(20 - name.size(), ' ');
    cases.push_back({name, kProbeFF, 14, 0, ":"});
    cases.push_back({name, kFramedX, 17, 0, ":00000"});
    cases.push_back({name, Framed(B({0x1C, 'F', 0xE9}) + Text("3000001000025")), 17, 0, ":00000"});
    cases.push_back({name, Framed(B({0x1C, 'F', 0xE9}) + Text("2010210280210")), 17, 0, ":00000"});
    // The text fills places 5 to 24 of 27, so two more bytes follow it, the last of them the CR
    // the test looks for.
    cases.push_back({name, {0x1C, 'R', 0xC8, '0', '8', '1', 0xBF}, 27, 5, nameField});
    cases.push_back({name, {0x1C, 'R', 0xC8, '0', '7', '8', 0xB9}, 27, 5, std::string(model.identification)});
    // The token that TapeDialogue::Session cuts out lies in this answer, at places 5 to 18.
    cases.push_back({name, Framed({0x1C, 'R', 0xC8, '0', '6', '6'}), 21, 0, ":0000"});
  }
  // Some rows give the answer in full, such as ":100047" with 7 characters for a length of 7.
  // Those may end without a CR, and the test then skips its check for one.
  std::vector<WireCase> plain = {
      {"QT3000", kProbe05, 14, 0, ":"},
      {"QT3000", {0x1B, 0xFA, '0'}, 13, 0, ":00000"},
      {"QT3000", B({0x1B, 0xFB}) + Text("x000001000025"), 13, 0, ":00000"},
      {"QT3000", B({0x1B, 0xFB}) + Text("X010210280210"), 13, 0, ":00000"},
      {"QT3000", {0x1B, 0xC3}, 7, 0, ":100047"},
      {"QT3000", {0x1B, 0xE9}, 57, 16, "30000001"},
      {"QT270", kProbeFF, 14, 0, ":"},
      {"QT270", {0x1B, 0xCF, '0'}, 9, 0, ":00000"},
      {"QT270", B({0x1B, 0xD1}) + Text("x000001000025"), 9, 0, ":00000"},
      {"QT270", {0x1B, 0xC3}, 7, 0, ":10043\r"},
      {"QT270", {0x1B, 0xEC}, 45, 2, "27000001"},
      {"QT240", kProbeFF, 14, 0, ":"},
      {"QT240", {0x1B, 0xD5, '0'}, 17, 0, ":00000"},
      {"QT240", B({0x1B, 0xD6}) + Text("X010210280210"), 13, 0, ":00000"},
      {"QT240", {0x1B, 0xC3}, 7, 0, ":10044\r"},
      {"QT240", {0x1B, 0xEC}, 45, 2, "240000000001"},
      {"QT240E", {0x1B, 0xD5, '0'}, 17, 0, ":00000"},
      {"QT240E", {0x1B, 0xC3}, 7, 0, ":12051\r"},
      {"QT240E", {0x1B, 0xEC}, 45, 2, "240E0001"},
      {"QT380", kProbe05, 14, 0, ":"},
      {"QT380", {0x1B, 0xCF, '0'}, 9, 0, ":00000"},
      {"QT380", B({0x1B, 0xD1}) + Text("X000001000025"), 9, 0, ":00000"},
      {"QT380", {0x1B, 0xC3}, 7, 0, ":13045\r"},
      {"QT380", {0x1B, 0xEC}, 45, 2, "38000001"},
  };
  cases.insert(cases.end(), plain.begin(), plain.end());
  return cases;
}

TEST(PrinterSimTest, AnswersEveryCommandOfEveryFamily) {
  std::string model;
  std::unique_ptr<PrinterSim> sim;
  // Declared after the simulator, so at the end of the test the port is closed before the terminal
  // behind it goes away.
  std::unique_ptr<Port> port;
  for (const WireCase& c : WireCases()) {
    SCOPED_TRACE(c.model + ": " + Hex(c.command));
    if (c.model != model) {
      // The old port is closed first, so that no descriptor is left on the terminal of the
      // simulator replaced on the next line.
      port.reset();
      sim = StartSim(Config(c.model));
      port = std::make_unique<Port>(sim->DevicePath());
      port->Set(9600);
      model = c.model;
    }
    // A longer answer than awaited shows in the next row, whose answer then
    // starts with the stray bytes.
    Bytes answer = port->Exchange(c.command, c.answerLength);
    // Fatal, because the lines below take the front, the back and a slice of the answer, which
    // must therefore have its full length.
    ASSERT_EQ(answer.size(), c.answerLength) << Hex(answer);
    EXPECT_EQ(answer.front(), ':');
    // Asked only where bytes follow the expected text. Where the text reaches the end, as in
    // ":10043\r", the comparison below covers the last byte already.
    if (c.textAt + c.text.size() < c.answerLength) {
      EXPECT_EQ(answer.back(), 0x0D);
    }
    EXPECT_EQ(std::string(answer.begin() + c.textAt, answer.begin() + c.textAt + c.text.size()), c.text);
    // The command must be recorded as sent, down to its check byte.
    EXPECT_EQ(sim->Commands().back(), c.command);
  }
}

TEST(PrinterSimTest, ProbeAnswerIsColonTwelveBytesCr) {
  auto sim = StartSim(Config("QT510 USB"));
  Port port(sim->DevicePath());
  port.Set(9600);
  Bytes answer = port.Exchange(kProbeFF, 14);
  ASSERT_EQ(answer.size(), 14u);
  EXPECT_EQ(answer[0], ':');
  EXPECT_EQ(answer[13], 0x0D);
  // No zero byte may stand among the twelve, so the bytes between colon and CR are real content
  // and not an unfilled buffer.
  for (size_t i = 1; i < 13; ++i) EXPECT_NE(answer[i], 0) << i;
}

TEST(PrinterSimTest, HearsOnlyAtItsOwnLineSetting) {
  // The order in which the library tries the rates of a hasMfd printer.
  const uint32_t rates[] = {38400, 9600, 230400, 115200};
  // The simulator sits at the last rate of the list, so three probes have to go unheard before one
  // is answered.
  auto sim = StartSim(Config("QT510", 115200));
  Port port(sim->DevicePath());
  Bytes heard;
  for (uint32_t rate : rates) {
    SCOPED_TRACE(rate);
    port.Set(rate);
    // The simulator reads the rate from the terminal itself, so it follows the port without being
    // told.
    EXPECT_EQ(sim->LineRate(), rate);
    bool answered = rate == 115200;
    // Silence can only be shown by waiting it out, so the wrong rates get a short 100 ms and the
    // right one a generous 1000.
    Bytes answer = port.Exchange(kProbeFF, 14, answered ? 1000 : 100);
    EXPECT_EQ(answer.size(), answered ? 14u : 0u);
    heard = heard + kProbeFF;
  }
  // Noise is recorded with the rest, but only the last probe was a command.
  EXPECT_EQ(sim->Received(), heard);
  ASSERT_EQ(sim->Commands().size(), 1u);
  auto traffic = sim->Traffic();
  ASSERT_FALSE(traffic.empty());
  EXPECT_TRUE(traffic.front().noise);
  // The first entry is the first probe, with the rate the port had then and not the one it has
  // now.
  EXPECT_EQ(traffic.front().lineRate, 38400u);
}

TEST(PrinterSimTest, ReportsTheLineSettingsOfThePort) {
  auto sim = StartSim(Config("QT510"));
  Port port(sim->DevicePath());
  // CSTOPB asks for two stop bits, which differs from the default and so proves that the value is
  // really read.
  port.Set(4800, CS8, 0, CSTOPB);
  LineSettings line = sim->Line();
  EXPECT_EQ(line.rate, 4800u);
  EXPECT_EQ(line.dataBits, 8);
  EXPECT_EQ(line.parity, 'n');
  EXPECT_EQ(line.stopBits, 2);
  EXPECT_TRUE(line.raw);
  EXPECT_FALSE(line.flowControl);

  termios tio{};
  // The settings are read back and only two flags added, so the changes seen below come from these
  // flags alone.
  ASSERT_EQ(tcgetattr(port.fd(), &tio), 0);
  tio.c_lflag |= ICANON;
  tio.c_cflag |= CRTSCTS;
  ASSERT_EQ(tcsetattr(port.fd(), TCSANOW, &tio), 0);
  line = sim->Line();
  EXPECT_FALSE(line.raw);
  EXPECT_TRUE(line.flowControl);
}

TEST(PrinterSimTest, PacesItsAnswersAtItsLineRate) {
  // 57 bytes of ten bit times at 1200 baud are 475 ms; a tenth of that here.
  auto sim = StartSim(Config("QT3000", 1200, 0.1));
  Port port(sim->DevicePath());
  port.Set(1200);
  auto start = Clock::now();
  Bytes answer = port.Exchange({0x1B, 0xE9}, 57, 5000);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(answer.size(), 57u);
  // Only a lower bound is checked, since a busy machine can make the answer slower but not faster.
  // 57 x 10 / 1200 x 0.1 gives 47.5 ms, and 45 leaves a little room for rounding.
  EXPECT_GE(elapsed, 45);
}

TEST(PrinterSimTest, AnswerSentAfterThePortChangedRateArrivesGarbled) {
  // A scale of 1 makes the 100 ms of lateness real, which leaves time to change the rate before
  // the answer goes out.
  auto sim = StartSim(Config("QT510", 9600, 1));
  sim->SetFault(FaultSpec{.fault = Fault::kLateAnswer, .onProbe = true, .lateMs = 100});
  Port port(sim->DevicePath());
  port.Set(9600);
  port.Write(kProbeFF);
  // The probe must have been heard at 9600 before the rate changes. Otherwise it could itself
  // count as noise, and there would be no answer to garble.
  ASSERT_TRUE(sim->WaitForCommands(1, 1000));
  port.Set(4800);  // the host gave up and tries the next rate
  Bytes heard = port.Read(14, 2000);
  ASSERT_EQ(heard.size(), 14u);
  // The number of bytes stays the same, but neither the colon nor the CR may survive, so the host
  // cannot take the answer for a good one.
  for (uint8_t b : heard) {
    EXPECT_NE(b, ':');
    EXPECT_NE(b, 0x0D);
  }
  EXPECT_TRUE(sim->Traffic().back().noise);
}

TEST(PrinterSimTest, Faults) {
  struct Case {
    const char* name;
    FaultSpec fault;
    size_t length;  // bytes of the X reading's answer that arrive
    bool hungUp;
  };
  // Of the 17 bytes a short answer loses just the last unless shortLength says otherwise, and a
  // hang-up comes after half, 17 / 2 = 8. The fault kNotInMit touches the detail-tape dialogue, so
  // the X reading arrives whole.
  const Case cases[] = {
      {"none", {}, 17, false},
      {"silent", {.fault = Fault::kSilent}, 0, false},
      {"short", {.fault = Fault::kShortAnswer}, 16, false},
      {"short to 5", {.fault = Fault::kShortAnswer, .shortLength = 5}, 5, false},
      {"garbage", {.fault = Fault::kGarbage}, 17, false},
      {"not in MIT elsewhere", {.fault = Fault::kNotInMit}, 17, false},
      {"hang-up", {.fault = Fault::kHangUp}, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new simulator for every case, because one that has hung up cannot be started again.
    auto sim = StartSim(Config("QT510"));
    sim->SetFault(c.fault);
    Port port(sim->DevicePath());
    port.Set(9600);
    // Faults spare the rate probe unless told otherwise.
    EXPECT_EQ(Ask(*sim, port, kProbeFF).size(), 14u);
    Bytes answer = Ask(*sim, port, kFramedX);
    ASSERT_EQ(answer.size(), c.length) << Hex(answer);
    // Garbage keeps the length but holds no colon, CR or zero, so it cannot be mistaken for a
    // framed answer.
    if (c.fault.fault == Fault::kGarbage) {
      for (uint8_t b : answer) EXPECT_TRUE(b != ':' && b != 0x0D && b != 0);
    } else if (!answer.empty()) {
      EXPECT_EQ(answer.front(), ':');
    }
    EXPECT_EQ(sim->HungUp(), c.hungUp);
    if (c.hungUp) {
      // A rate of 0 stands for a line that is gone.
      EXPECT_EQ(sim->LineRate(), 0u);
      uint8_t b = 0;
      EXPECT_LT(::write(port.fd(), &b, 1), 0);
    }
  }
}

TEST(PrinterSimTest, LateAnswerComesWhole) {
  auto sim = StartSim(Config("QT510", 9600, 0.01));
  // 30 s of the printer's time, 300 ms here: long enough that a busy machine
  // still sees the answer held back.
  sim->SetFault(FaultSpec{.fault = Fault::kLateAnswer, .lateMs = 30000});
  Port port(sim->DevicePath());
  port.Set(9600);
  EXPECT_EQ(port.Exchange(kFramedX, 17, 5).size(), 0u);
  ASSERT_TRUE(sim->WaitForCommands(1, 2000));
  // A wait of 0 only asks for the present state: the command has been heard, but its answer is
  // still held back.
  EXPECT_FALSE(sim->WaitUntilSent(0));
  // No second command is sent, so these 17 bytes are the late answer to the first one.
  EXPECT_EQ(port.Read(17, 2000).size(), 17u);
  EXPECT_TRUE(sim->WaitUntilSent(1000));
}

TEST(PrinterSimTest, FaultOnProbeAndAfterSparedCommands) {
  auto sim = StartSim(Config("QT510"));
  Port port(sim->DevicePath());
  port.Set(9600);
  sim->SetFault(FaultSpec{.fault = Fault::kSilent, .onProbe = true});
  EXPECT_EQ(Ask(*sim, port, kProbeFF).size(), 0u);

  // Spared commands are counted from this call: the probe heard before it does not use up the one
  // spared, so the next probe is answered well and the one after it is garbled.
  sim->SetFault(FaultSpec{.fault = Fault::kGarbage, .sparedCommands = 1, .onProbe = true});
  EXPECT_EQ(port.Exchange(kProbeFF, 14)[0], ':');
  EXPECT_NE(port.Exchange(kProbeFF, 14)[0], ':');
  sim->SetFault(Fault::kNone);
  EXPECT_EQ(port.Exchange(kFramedX, 17).size(), 17u);
}

// The three exchanges of the detail-tape print-out: the printer hands out a
// token, takes it back, then prints.
class TapeDialogue {
 public:
  // Only a reference is kept, so the port has to outlive the dialogue.
  explicit TapeDialogue(Port& port) : port_(port) {}
  std::string Session() {
    Bytes answer = port_.Exchange(Framed({0x1C, 'R', 0xC8, '0', '6', '6'}), 21);
    EXPECT_EQ(answer.size(), 21u);
    // The token is the 14 characters from place 5 on. An answer of another length gives an empty
    // token instead of a slice beyond its end.
    return answer.size() == 21 ? std::string(answer.begin() + 5, answer.begin() + 19) : "";
  }
  std::string Authorise(const std::string& token) {
    // The token goes back unchanged, and only the one from the latest session is accepted.
    Bytes answer = port_.Exchange(Framed(B({0x1C, 'M', 0xC8}) + Text(token)), 11);
    EXPECT_EQ(answer.size(), 11u);
    // The colon and five digits are the status: ":00000" is success, anything else a refusal. The
    // minimum keeps a short answer from being read past its end.
    return std::string(answer.begin(), answer.begin() + std::min<size_t>(6, answer.size()));
  }
  std::string Print(std::string_view range) {
    Bytes answer = port_.Exchange(Framed(B({0x1C, 'M', 0xD2}) + Text(range)), 11);
    EXPECT_EQ(answer.size(), 11u);
    return std::string(answer.begin(), answer.begin() + std::min<size_t>(6, answer.size()));
  }

 private:
  Port& port_;
};

TEST(PrinterSimTest, DetailTapeDialogue) {
  auto sim = StartSim(Config("ORLA 2"));
  Port port(sim->DevicePath());
  port.Set(9600);
  TapeDialogue tape(port);

  std::string token = tape.Session();
  ASSERT_EQ(token.size(), 14u);
  EXPECT_EQ(tape.Authorise(token), ":00000");
  EXPECT_EQ(tape.Print("2000001999999"), ":00000");
  // The last command heard (its answer may still be on its way into the log).
  auto traffic = sim->Traffic();
  // Searched from the back, since the newest entry may already be the answer and not the command.
  // The log was copied above, so entries added meanwhile do not disturb the iterators.
  auto heard = std::find_if(traffic.rbegin(), traffic.rend(),
                            [](const TrafficEntry& e) { return e.direction == TrafficEntry::Direction::kIn; });
  ASSERT_NE(heard, traffic.rend());
  // The note is derived from the range sent: after the leading 2, "2000001999999" splits into
  // 000001 and 999999.
  EXPECT_EQ(heard->note, "detail-tape print-out by counters, 000001 to 999999");

  // Out of order, or with a token of an earlier session: refused.
  EXPECT_NE(tape.Print("1010210280210"), ":00000");
  // A new session replaces the old token, so the earlier one is refused from here on, and the
  // refused authorisation must not open the way to printing either.
  std::string next = tape.Session();
  EXPECT_NE(next, token);
  EXPECT_NE(tape.Authorise(token), ":00000");
  EXPECT_NE(tape.Print("1010210280210"), ":00000");

  sim->SetFault(Fault::kNotInMit);
  // The fault spares the session, which still hands out a token, and strikes at the authorisation
  // with a status of its own.
  EXPECT_EQ(tape.Authorise(tape.Session()), ":01017");
  EXPECT_NE(tape.Print("2000001999999"), ":00000");
}

Bytes Transfer(char memory) { return Framed({0x1C, 'R', 0xD0, static_cast<uint8_t>(memory)}); }

// Takes a memory transfer apart: the image it carries, and the number of
// blocks. Any fault of the framing fails the test.
struct Transferred {
  Bytes image;
  size_t blocks = 0;
};
// The answer is a head of 15 bytes (":00000", the image size in eight digits, CR), then the
// blocks, then 0x03 and a check over the whole image. A block is 0x02, its number, a length of two
// bytes, the data and its own check.
Transferred Unframe(const Bytes& answer) {
  Transferred out;
  EXPECT_GE(answer.size(), 17u);
  // 17 is the head and the end without any block. Anything shorter would be read past its end
  // below.
  if (answer.size() < 17) return out;
  std::string head(answer.begin(), answer.begin() + 15);
  EXPECT_EQ(head.substr(0, 6), ":00000");
  EXPECT_EQ(head.back(), '\r');
  // Eight decimal digits: an image of 1000 bytes is announced as 00001000.
  size_t size = std::stoul(head.substr(6, 8));
  size_t at = 15;
  uint8_t whole = 0;
  while (out.image.size() < size && at + 5 <= answer.size()) {
    EXPECT_EQ(answer[at], 0x02) << "block " << out.blocks;
    // The number has one byte, so it starts again at 0 after block 255.
    EXPECT_EQ(answer[at + 1], static_cast<uint8_t>(out.blocks));
    // The high byte comes first: 01 2C is 300.
    size_t length = size_t{answer[at + 2]} << 8 | answer[at + 3];
    // A block cut off in the middle ends the loop before the slice is taken, and the size check
    // after the loop then reports what is missing.
    if (at + 5 + length > answer.size()) break;
    Bytes data(answer.begin() + at + 4, answer.begin() + at + 4 + length);
    // The block's check covers the number, the length and the data but not the leading 0x02, while
    // the closing check covers the data of all blocks and nothing else.
    uint8_t check = answer[at + 1] ^ answer[at + 2] ^ answer[at + 3];
    for (uint8_t b : data) check ^= b, whole ^= b;
    EXPECT_EQ(answer[at + 4 + length], check) << "block " << out.blocks;
    out.image.insert(out.image.end(), data.begin(), data.end());
    // The five bytes are the 0x02, the number, the two of the length and the check.
    at += 5 + length;
    ++out.blocks;
  }
  EXPECT_EQ(out.image.size(), size);
  // Comparing all that is left also catches stray bytes behind the end. The minimum keeps the
  // start within the answer when it was cut short.
  EXPECT_EQ(Bytes(answer.begin() + std::min(at, answer.size()), answer.end()), (Bytes{0x03, whole}));
  return out;
}

TEST(PrinterSimTest, MemoryTransferSendsTheImagesInBlocks) {
  struct Case {
    std::string model;
    size_t mfSize, sbSize, blockSize;
  };
  const Case cases[] = {
      {"QT510", 8192, 4096, 256},  // the defaults
      {"ORLA 3", 1000, 1, 300},    // a short last block, a one-byte image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    SimConfig config = Config(c.model, 115200);
    // The default case leaves the configuration alone, so it tests the built-in sizes and not
    // values set here.
    if (c.mfSize != 8192) {
      config.mfImageSize = c.mfSize;
      config.sbImageSize = c.sbSize;
      config.transferBlockSize = c.blockSize;
    }
    auto sim = StartSim(config);
    ASSERT_EQ(sim->MfImage().size(), c.mfSize);
    ASSERT_EQ(sim->SbImage().size(), c.sbSize);
    Port port(sim->DevicePath());
    port.Set(115200);
    for (char memory : {'M', 'S'}) {
      Transferred got = Unframe(Ask(*sim, port, Transfer(memory)));
      const Bytes& image = memory == 'M' ? sim->MfImage() : sim->SbImage();
      EXPECT_EQ(got.image, image) << memory;
      // The division rounds up, so a part of a block counts as one: 1000 bytes in blocks of 300
      // make 1299 / 300 = 4, and a single byte makes 1.
      EXPECT_EQ(got.blocks, (image.size() + c.blockSize - 1) / c.blockSize) << memory;
    }
    auto traffic = sim->Traffic();
    ASSERT_GE(traffic.size(), 2u);
    // The S transfer was asked for last, so the two newest entries are that command and its
    // answer.
    EXPECT_EQ(traffic[traffic.size() - 2].bytes, Transfer('S'));
    EXPECT_EQ(traffic.back().lineRate, 115200u);
    EXPECT_FALSE(traffic.back().noise);
  }
}

TEST(PrinterSimTest, MemoryImagesBelongToTheModel) {
  auto a = StartSim(Config("QT510"));
  SimConfig longer = Config("QT510");
  longer.mfImageSize = 10000;
  auto b = StartSim(longer);
  auto other = StartSim(Config("QT510 USB"));
  // The size only decides where an image ends: the longer one begins with the same 8192 bytes.
  EXPECT_EQ(a->MfImage(), Bytes(b->MfImage().begin(), b->MfImage().begin() + 8192));
  EXPECT_NE(a->MfImage(), other->MfImage());
  EXPECT_NE(Bytes(a->MfImage().begin(), a->MfImage().begin() + 4096), a->SbImage());
  // Frame bytes turn up in the bytes after the history, as they would in a real image.
  size_t told = history::EncodeMfImage(history::MakeHistory("KV0510000000000510A1", "QT510")).size();
  // Some image must remain after the history, or the search below would have nothing to look
  // through.
  ASSERT_LT(told, a->MfImage().size());
  for (uint8_t b : Bytes{0x02, 0x03, 0x0D, ':'})
    EXPECT_NE(std::find(a->MfImage().begin() + told, a->MfImage().end(), b), a->MfImage().end()) << int(b);
  // Models without the command hold no image.
  EXPECT_TRUE(StartSim(Config("QT3000"))->MfImage().empty());
  // The images are made by Start, so a simulator not yet started holds none.
  EXPECT_TRUE(PrinterSim(Config("QT510")).MfImage().empty()) << "before Start";
}

// The MF image and the Z reduction tell the history of the identification
// the printer answers, as the stand-in MFD reader tells it for the same one.
TEST(PrinterSimTest, MemoriesTellTheHistoryOfTheIdentification) {
  struct Case {
    std::string model, identification;
    std::string serial;  // what the history takes of it
    size_t mfSize = 8192;
  };
  // The history takes the identification as the printer answers it: cut to 20 characters and ended
  // at the first zero byte. The length 5 is given so that the string really holds the bytes behind
  // that zero.
  const Case cases[] = {
      {"QT510", "", "KV0510000000000510A1"},
      {"ORLA 2", "", "KV0002000000000002O2"},
      {"QT510", "SHORT", "SHORT"},
      {"QT510", "BR0510ABCDEFG0123456789", "BR0510ABCDEFG0123456"},  // cut to the answered 20
      {"QT3300E", std::string("AB\0CD", 5), "AB"},
      {"QT510 USB", "", "KV0511000000000511U1", 1000},  // cut inside the history
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.serial);
    SimConfig config = Config(c.model);
    config.identification = c.identification;
    config.mfImageSize = c.mfSize;
    auto sim = StartSim(config);
    history::History expected = history::MakeHistory(c.serial, c.model);
    Bytes mf = history::EncodeMfImage(expected);
    // An image may be shorter than the encoded history, and then only the part that fits can be
    // compared.
    mf.resize(std::min(mf.size(), c.mfSize));
    ASSERT_EQ(sim->MfImage().size(), c.mfSize);
    EXPECT_EQ(Bytes(sim->MfImage().begin(), sim->MfImage().begin() + mf.size()), mf);
    history::History decoded;
    // Decoding has to work on the image cut to 1000 bytes as well, not just on whole ones.
    ASSERT_TRUE(history::DecodeMfImage(sim->MfImage().data(), sim->MfImage().size(), &decoded));
    EXPECT_EQ(decoded.serial, c.serial);
    EXPECT_EQ(decoded.model, c.model);
    // The Z payload tells the last reduction of the history.
    EXPECT_EQ(sim->ZPayload(), history::EncodeZPayload(expected, expected.reductions.back()));
  }
  EXPECT_TRUE(StartSim(Config("QT3000"))->ZPayload().empty()) << "no detail-tape memory";
  EXPECT_TRUE(PrinterSim(Config("QT510")).ZPayload().empty()) << "before Start";
}

TEST(PrinterSimTest, MemoryTransferRefusals) {
  SimConfig noSb = Config("QT510");
  noSb.sbImageSize = 0;
  auto sim = StartSim(noSb);
  Port port(sim->DevicePath());
  port.Set(9600);
  // A refusal has the form of a transfer's head, with status 00016 and a size of 00000000, and
  // neither blocks nor an end follow.
  const Bytes refused = Text(":0001600000000\r");
  EXPECT_EQ(Ask(*sim, port, Transfer('S')), refused) << "no basic software held";
  EXPECT_EQ(Ask(*sim, port, Transfer('X')), refused);
  Bytes bad = Transfer('M');
  // One flipped bit is enough to make the check byte wrong.
  bad.back() ^= 1;
  EXPECT_TRUE(Ask(*sim, port, bad).empty());
  // The transfer with the wrong check byte got no answer but is counted with the two refused ones.
  EXPECT_EQ(sim->Commands().size(), 3u);

  // The plain family has no such command.
  auto plain = StartSim(Config("QT380"));
  Port plainPort(plain->DevicePath());
  plainPort.Set(9600);
  EXPECT_TRUE(plainPort.Exchange(Transfer('M'), 1, 100).empty());
  EXPECT_TRUE(plain->Commands().empty());

  // Sizes the transfer's framing cannot carry.
  struct Limit {
    size_t image, block;
  };
  // A block of 0 bytes would never get through the image, 65536 does not fit the two length bytes,
  // and 100000000 has nine digits where the head has room for eight.
  for (Limit limit : {Limit{8192, 0}, Limit{8192, 65536}, Limit{100000000, 256}}) {
    SimConfig config = Config("QT510");
    config.mfImageSize = limit.image;
    config.transferBlockSize = limit.block;
    std::string error;
    EXPECT_FALSE(PrinterSim(config).Start(&error)) << limit.image << " " << limit.block;
    EXPECT_FALSE(error.empty());
  }
}

TEST(PrinterSimTest, FaultsStrikeTheTransferToo) {
  struct Case {
    const char* name;
    FaultSpec fault;
    size_t length;  // bytes of the transfer that arrive
  };
  // 1024 bytes in 4 blocks: a head of 15, 4 x (5 + 256), an end of 2.
  constexpr size_t kWhole = 15 + 4 * 261 + 2;
  // The whole is 15 + 1044 + 2 = 1061 bytes, so the short one ends at 1060 and the hang-up comes
  // after 530.
  const Case cases[] = {
      {"silent", {.fault = Fault::kSilent}, 0},
      {"short", {.fault = Fault::kShortAnswer}, kWhole - 1},
      {"garbage", {.fault = Fault::kGarbage}, kWhole},
      {"hang-up", {.fault = Fault::kHangUp}, kWhole / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config = Config("QT510", 115200);
    // Four blocks of the default 256 bytes, the number kWhole is reckoned with.
    config.mfImageSize = 1024;
    auto sim = StartSim(config);
    sim->SetFault(c.fault);
    Port port(sim->DevicePath());
    port.Set(115200);
    Bytes answer = Ask(*sim, port, Transfer('M'));
    EXPECT_EQ(answer.size(), c.length);
    EXPECT_EQ(sim->HungUp(), c.fault.fault == Fault::kHangUp);
    if (c.fault.fault == Fault::kGarbage) {
      EXPECT_EQ(std::count(answer.begin(), answer.end(), ':'), 0);
    }
  }
}

TEST(PrinterSimTest, LongAnswersAreCutShortInTheTrafficText) {
  TrafficEntry entry{TrafficEntry::Direction::kOut, 38400, false, Bytes(1000, 0xAB), "answer"};
  std::string text = FormatTraffic({entry});
  // Eight lines of 20 bytes show the first 160, and the ninth tells of the other 840.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
  EXPECT_NE(text.find("... 840 bytes more, 1000 in all\n"), std::string::npos) << text;
  EXPECT_NE(text.find("AB AB  answer\n"), std::string::npos) << text;
  // 160 bytes are exactly what the eight lines hold, so the line about the rest must not appear.
  entry.bytes.resize(160);
  text = FormatTraffic({entry});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << "eight lines are shown whole";
}

TEST(PrinterSimTest, BadCheckByteIsHeardButNotAnswered) {
  auto sim = StartSim(Config("QT510"));
  Port port(sim->DevicePath());
  port.Set(9600);
  // The right check byte would be 0x81, as in kFramedX.
  Bytes bad = {0x1C, 'F', 0xEB, '0', 0x80};
  EXPECT_EQ(Ask(*sim, port, bad).size(), 0u);
  ASSERT_EQ(sim->Commands().size(), 1u);
  EXPECT_EQ(sim->Commands()[0], bad);
  // Stray bytes in front of a command do not hide it.
  EXPECT_EQ(port.Exchange(B({0x00, 0x1C, 0x41, 0x1B}) + kFramedX, 17).size(), 17u);
  // The stray bytes include 1C and 1B, with which real commands begin. The simulator has to give
  // up such false starts and record the command without them.
  EXPECT_EQ(sim->Commands().back(), kFramedX);
}

TEST(PrinterSimTest, ConfiguredTexts) {
  struct Case {
    SimConfig config;
    Bytes command;
    size_t textAt;
    std::string text;
  };
  auto with = [](std::string model, std::string identification, std::string modelAnswer) {
    SimConfig config = Config(std::move(model));
    config.identification = std::move(identification);
    config.modelAnswer = std::move(modelAnswer);
    return config;
  };
  // A text is fitted to its field: 3000A12 gets one space to make 8, the 14 digits are cut to 12,
  // and SHORT is filled up to 20. The short model answer is closed with a CR and brought to 7
  // bytes with zeros.
  const Case cases[] = {
      {with("QT3000", "3000A12", ""), {0x1B, 0xE9}, 16, "3000A12 "},
      {with("QT240", "12345678901234", ""), {0x1B, 0xEC}, 2, "123456789012"},
      {with("QT270", "", ":E23"), {0x1B, 0xC3}, 0, ":E23\r00"},
      {with("QT510", "SHORT", "MODEL"), {0x1C, 'R', 0xC8, '0', '7', '8', 0xB9}, 5, "SHORT               "},
      {with("QT510", "SHORT", "MODEL"), {0x1C, 'R', 0xC8, '0', '8', '1', 0xBF}, 5, "MODEL               "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.model + " " + c.text);
    auto sim = StartSim(c.config);
    Port port(sim->DevicePath());
    port.Set(9600);
    Bytes answer = Ask(*sim, port, c.command);
    ASSERT_GE(answer.size(), c.textAt + c.text.size());
    EXPECT_EQ(std::string(answer.begin() + c.textAt, answer.begin() + c.textAt + c.text.size()), c.text);
  }
}

TEST(PrinterSimTest, SurvivesReopeningAndAnExclusiveLockedPort) {
  auto sim = StartSim(Config("QT510"));
  // The port is closed at the end of each round, so the simulator has to live through its last
  // user leaving and serve the next one.
  for (int round = 0; round < 3; ++round) {
    Port port(sim->DevicePath());
    // Exclusive mode refuses further opens of the terminal, so this shows that the simulator needs
    // none once the host has its port.
    ASSERT_EQ(::ioctl(port.fd(), TIOCEXCL), 0);
    ASSERT_EQ(::flock(port.fd(), LOCK_EX | LOCK_NB), 0) << "the simulator must hold no lock on the port";
    port.Set(9600);
    EXPECT_EQ(port.Exchange(kProbeFF, 14).size(), 14u) << round;
    ::ioctl(port.fd(), TIOCNXCL);  // the mode outlives this descriptor, as the simulator holds the terminal
  }
}

TEST(PrinterSimTest, HangUpEndsTheLine) {
  auto sim = StartSim(Config("QT510"));
  Port port(sim->DevicePath());
  port.Set(9600);
  sim->HangUp();
  EXPECT_TRUE(sim->HungUp());
  EXPECT_EQ(sim->LineRate(), 0u);
  pollfd p{port.fd(), POLLIN, 0};
  // The hang-up has to wake a host that is waiting in poll, not just fail its next call.
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  uint8_t b = 0;
  EXPECT_LT(::write(port.fd(), &b, 1), 0);
  sim->HangUp();  // twice is harmless
  std::string error;
  // A hang-up is final for this object; another line needs a new simulator.
  EXPECT_FALSE(sim->Start(&error));
}

TEST(PrinterSimTest, ModelWithoutCommandsListensOnly) {
  auto sim = StartSim(Config("QT260"));
  Port port(sim->DevicePath());
  port.Set(9600);
  EXPECT_EQ(port.Exchange(kProbeFF, 1, 100).size(), 0u);
  // The bytes are recorded even though this model makes no command of them.
  EXPECT_EQ(sim->Received(), kProbeFF);
  EXPECT_TRUE(sim->Commands().empty());
}

TEST(PrinterSimTest, StartRefusesWhatItCannotEmulate) {
  // Model names are matched by case, the rate must be a real line speed, and time cannot run
  // backwards.
  for (SimConfig config : {Config("qt510"), Config("QT510", 12345), Config("QT510", 9600, -1)}) {
    PrinterSim sim(config);
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(sim.DevicePath().empty());
  }
}

TEST(PrinterSimTest, CatalogueFollowsTheModelTable) {
  ASSERT_EQ(Models().size(), 16u);
  for (const ModelInfo& model : Models()) {
    SCOPED_TRACE(std::string(model.name));
    // The addresses are compared, so FindModel has to return the entry of the table itself and not
    // a copy.
    EXPECT_EQ(FindModel(model.name), &model);
    bool framed = model.code == 1 || model.code == 2 || model.code >= 10;
    EXPECT_EQ(model.hasMfd, framed);
    // Codes 0 and 7 take no commands, and what is neither these nor framed belongs to the plain
    // family.
    EXPECT_EQ(model.family, framed ? Family::kFramed : model.code == 0 || model.code == 7 ? Family::kNone : Family::kPlain);
    // Models without commands have no probe, so their last byte is left unchecked.
    if (model.family != Family::kNone) {
      EXPECT_EQ(model.probeLastByte, model.code == 3 || model.code == 8 ? 0x05 : 0xFF);
    }
  }
}

TEST(PrinterSimCommandTest, PrintsThePathAndLogsTheTraffic) {
  // The process number keeps test programs running side by side from sharing their files.
  std::string log = ::testing::TempDir() + "/printer-sim-" + std::to_string(::getpid()) + ".log";
  std::string payload = ::testing::TempDir() + "/printer-sim-" + std::to_string(::getpid()) + ".rz";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the writing end of the pipe, from which the device path is
  // read below.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = KELVOR_PRINTER_SIM;
  std::vector<std::string> args = {program, "--model", "QT510 USB", "--baud", "19200", "--log", log,
                                    "--z-payload", payload};
  // These pointers lead into the strings of args, so args must not change until the program has
  // been started. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  FILE* stdout_of_sim = ::fdopen(out[0], "r");
  char line[256] = {};
  // Waits until the program has printed its line. This process has closed its own writing end, so
  // a program that dies early gives an end of file here instead of an endless wait.
  bool gotLine = std::fgets(line, sizeof line, stdout_of_sim) != nullptr;
  std::string path(line);
  // Written before the device line, so it is whole once the line came.
  std::ifstream payloadFile(payload, std::ios::binary);
  // The extra parentheses keep the line from being read as the declaration of a function.
  Bytes printed((std::istreambuf_iterator<char>(payloadFile)), std::istreambuf_iterator<char>());
  if (gotLine && !path.empty() && path.back() == '\n') {
    path.pop_back();
    Port port(path);
    port.Set(19200);
    EXPECT_EQ(port.Exchange(kProbeFF, 14).size(), 14u);
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  // The log is read only after the program has ended, when everything it wrote is in the file.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::fclose(stdout_of_sim);
  // Checked only now, so that a missing line does not leave the program running behind a test that
  // stopped early.
  ASSERT_TRUE(gotLine);
  // The program has to catch SIGTERM and leave with 0. Death by the signal itself would fail
  // WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("in  19200        0D 1D FF  rate probe\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("out 19200        3A 30"), std::string::npos) << text.str();
  std::remove(log.c_str());
  std::remove(payload.c_str());
  // The payload depends on the model and its identification, not on the rate, so a simulator at
  // the default 9600 must give the same bytes.
  EXPECT_EQ(printed, StartSim(Config("QT510 USB"))->ZPayload());
}

}  // namespace
}  // namespace kelvor::sim
