// Memory readings over the serial line: the library on a simulated printer,
// the stand-in decoder library reading the memory image from the printer
// itself once the library has given the port up.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/acquisition_values.h"
#include "acquisition/basic_software.h"
#include "acquisition/download.h"
#include "acquisition/memory_reading.h"
#include "kelvor_dec_standin.h"
#include "kelvor_outside.h"
#include "support/library_state.h"
#include "support/sim_port.h"
#include "session/open_close.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "printer/printer_session.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "records/record_reader.h"

namespace kelvor {
namespace {

using testing::Exists;
using testing::ReadBytes;
using Bytes = std::vector<uint8_t>;

// The rate the library finds first for a printer with an MFD.
constexpr uint32_t kRate = 38400;
// The library's waits while a reading runs (a poll every 200 ms, the 150-poll
// give-up) pass this much faster; the line and the stand-in's thread keep
// real time.
constexpr uint32_t kReadingSpeed = 50;
// Small images, so that each transfer takes a fraction of a second at kRate.
constexpr size_t kMfSize = 1536;
constexpr size_t kSbSize = 700;
constexpr size_t kBlock = 256;

Bytes TransferCommand(char memory) {
  Bytes command = {0x1C, 'R', 0xD0, static_cast<uint8_t>(memory)};
  command.push_back(command[0] ^ command[1] ^ command[2] ^ command[3]);
  return command;
}

// Whether someone could take the port now, as the library takes it.
bool PortIsFree(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Polls the stand-in in real time until `done` holds for its status.
int32_t AwaitStatus(const std::function<bool(int32_t)>& done, int ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int32_t status = Kelvor_MFD_LeituraMFStatus();
  while (!done(status) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    status = Kelvor_MFD_LeituraMFStatus();
  }
  return status;
}

class LineReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibraryState();
    SetReadingObserver({[this](int status) {
                          statuses.push_back(status);
                          env.SetClockSpeed(kReadingSpeed);
                        },
                        [this] { env.SetClockSpeed(1); }});
    env.SetNow({2026, 12, 20, 21, 30, 5});
  }
  void TearDown() override {
    CloseSession();
    testing::ResetLibraryState();
  }
  void OpenOn(sim::FaultSpec fault = {}) {
    port.reset();  // its end unsets the port's variable
    auto config = testing::SimAt("QT510", kRate);
    config.timeScale = 1;  // the transfer really takes its time on the line
    config.identification = "BR0510ABCDEFG0123456";
    config.mfImageSize = kMfSize;
    config.sbImageSize = kSbSize;
    config.transferBlockSize = kBlock;
    port = std::make_unique<testing::SimPort>(config, "COM1");
    char name[] = "COM1";
    ASSERT_EQ(OpenSession(name, "QT510"), 0);
    port->sim().ClearReceived();
    port->sim().SetFault(fault);
    statuses.clear();
  }
  sim::PrinterSim& printer() { return port->sim(); }
  // Each export starts on the real clock, so that the line exchanges before
  // the reading keep their real waits.
  int Download(const char* memory) {
    env.SetClockSpeed(1);
    return DownloadMemories(memory, "0", "", "");
  }
  int BasicSoftware() {
    env.SetClockSpeed(1);
    return ReadBasicSoftware();
  }
  std::string Shown() {
    auto messages = env.Messages();
    return messages.empty() ? "" : messages[0].text;
  }
  // The traffic entry of the transfer command for `memory` and the answer
  // after it; nullptr when the command did not cross.
  const sim::TrafficEntry* TransferIn(const std::vector<sim::TrafficEntry>& traffic, char memory) {
    for (const auto& entry : traffic)
      if (entry.direction == sim::TrafficEntry::Direction::kIn && entry.bytes == TransferCommand(memory)) return &entry;
    return nullptr;
  }

  testing::ScratchDir dir;
  testing::TestEnv env;
  std::unique_ptr<testing::SimPort> port;
  std::vector<int> statuses;  // as the library polled them
};

// The statuses of a reading that ran through: progress that never goes back,
// from the first block on, then the end value.
void ExpectProgressTo(const std::vector<int>& statuses, int end) {
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), end);
  bool midway = false;
  for (size_t i = 0; i + 1 < statuses.size(); ++i) {
    EXPECT_GE(statuses[i], 0);
    EXPECT_LE(statuses[i], 98);
    EXPECT_LE(statuses[i], statuses[i + 1]) << "poll " << i;
    midway |= statuses[i] >= 1;
  }
  EXPECT_TRUE(midway) << "no status between 1 and 98";
}

TEST_F(LineReadingTest, MfAndSbComeOverTheLineAtTheFoundRate) {
  OpenOn();
  EXPECT_STREQ(KelvorDecStandIn_LastSetup().rate, "38400");

  ASSERT_EQ(Download("0"), 0) << Shown();
  ExpectProgressTo(statuses, 99);
  const std::string dump = Acquisition().currentOutputPath;
  ASSERT_TRUE(ExtractRecord("record3.bin", dump.c_str(), 3));
  EXPECT_EQ(ReadBytes("record3.bin"), printer().MfImage());

  auto traffic = printer().Traffic();
  const sim::TrafficEntry* in = TransferIn(traffic, 'M');
  ASSERT_NE(in, nullptr) << sim::FormatTraffic(traffic);
  ASSERT_NE(in, &traffic.back());
  const sim::TrafficEntry& out = in[1];
  EXPECT_EQ(in->lineRate, kRate);
  EXPECT_FALSE(in->noise);
  EXPECT_EQ(out.direction, sim::TrafficEntry::Direction::kOut);
  EXPECT_EQ(out.lineRate, kRate);
  EXPECT_FALSE(out.noise);
  EXPECT_EQ(out.bytes.size(), 15 + kMfSize + 5 * (kMfSize / kBlock) + 2) << "head, six blocks, end";

  // The basic software after it: the library can take the port again, so the
  // stand-in let it go.
  statuses.clear();
  ASSERT_EQ(BasicSoftware(), 0);
  ExpectProgressTo(statuses, 100);
  EXPECT_EQ(ReadBytes("Arquivos SB/SB123456_20261220_213005.BIN"), printer().SbImage());
  EXPECT_FALSE(Exists("Arquivos de Trabalho/SwSB.bin"));
  ASSERT_NE(TransferIn(printer().Traffic(), 'S'), nullptr);
  EXPECT_EQ(TransferIn(printer().Traffic(), 'S')->lineRate, kRate);
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 0) << "readings that end by themselves need no stop";
  EXPECT_TRUE(PortIsFree(printer().DevicePath()));
}

TEST_F(LineReadingTest, TheReaderCannotTakeAPortTheLibraryHolds) {
  OpenOn();
  ASSERT_NE(CurrentPrinter(), nullptr);
  testing::WriteBytes("Arquivos de Trabalho/mf.bin", {1, 2, 3});  // of an earlier reading
  Kelvor_MFD_Inicia_Leitura_MF();
  EXPECT_EQ(AwaitStatus([](int32_t s) { return s != 0; }), -1);
  Kelvor_MFD_FinalizaThread();
  EXPECT_EQ(TransferIn(printer().Traffic(), 'M'), nullptr);
  EXPECT_FALSE(Exists("Arquivos de Trabalho/mf.bin"));
}

TEST_F(LineReadingTest, FaultsOfTheLine) {
  struct Row {
    const char* name;
    sim::Fault fault;
    bool sb;
    int timeoutMs;  // the stand-in's line time-out
    int result;
    bool progress;    // some of the image arrived before the end
    int lastStatus;   // as the library polled it
  } rows[] = {
      {"hang-up, MF", sim::Fault::kHangUp, false, 5000, 3, true, -1},
      {"hang-up, SB", sim::Fault::kHangUp, true, 5000, 5, true, -1},
      {"short", sim::Fault::kShortAnswer, false, 150, 3, true, -1},
      {"garbage", sim::Fault::kGarbage, false, 5000, 3, false, -1},
      {"silent, timed out", sim::Fault::kSilent, false, 150, 3, false, -1},
      // A printer that keeps silent longer than the library polls: no
      // progress, 150 polls, then the library stops the reading thread.
      {"silent, MF", sim::Fault::kSilent, false, 60000, 3, false, 0},
      {"silent, SB", sim::Fault::kSilent, true, 60000, 2, false, 0},
  };
  int second = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    env.SetNow({2026, 12, 20, 21, 40, second++});  // a dump file of its own
    ResetFailureShownForTests();
    KelvorDecStandIn_Reset();
    KelvorDecStandIn_SetLineTimeout(row.timeoutMs);
    // Before the transfer the MF download asks the model and the
    // identification (twice: once more to name the dump file), the SB
    // reading the identification alone.
    OpenOn({.fault = row.fault, .sparedCommands = row.sb ? 1 : 3});
    size_t messages = env.Messages().size();
    EXPECT_EQ(row.sb ? BasicSoftware() : Download("0"), row.result);
    ASSERT_NE(TransferIn(printer().Traffic(), row.sb ? 'S' : 'M'), nullptr) << sim::FormatTraffic(printer().Traffic());
    if (row.sb) {
      EXPECT_EQ(env.Messages().size(), messages) << "the basic-software reading reports nothing";
    } else {
      ASSERT_EQ(env.Messages().size(), messages + 1);
      EXPECT_EQ(env.Messages().back().text, "Erro 2");
    }
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), row.lastStatus);
    EXPECT_EQ(std::any_of(statuses.begin(), statuses.end(), [](int s) { return s > 0; }), row.progress);
    auto calls = KelvorDecStandIn_ReadingCalls();
    EXPECT_EQ(calls.stop, 1);
    if (row.lastStatus == 0) {
      EXPECT_EQ(calls.status, 150);
    }
    EXPECT_FALSE(Exists("Arquivos de Trabalho/mf.bin")) << "no half image is left";
    EXPECT_FALSE(Exists("Arquivos de Trabalho/SwSB.bin"));
    if (!printer().HungUp()) {
      EXPECT_TRUE(PortIsFree(printer().DevicePath()));
    }
  }
}

TEST_F(LineReadingTest, StoppingAReadingMidwayFreesThePort) {
  OpenOn();
  CloseSession();  // the stand-in keeps the set-up, the port is free
  const std::string device = printer().DevicePath();
  // FinalizaThread, and a reset, wake the thread in the middle of the transfer.
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "stop");
    Kelvor_MFD_Inicia_Leitura_MF();
    int32_t status = AwaitStatus([](int32_t s) { return s != 0; });
    ASSERT_GE(status, 1);
    ASSERT_LE(status, 98);
    if (reset) {
      KelvorDecStandIn_Reset();
    } else {
      Kelvor_MFD_FinalizaThread();
      EXPECT_EQ(Kelvor_MFD_LeituraMFStatus(), -1);
    }
    EXPECT_TRUE(PortIsFree(device));
    EXPECT_FALSE(Exists("Arquivos de Trabalho/mf.bin"));
    ASSERT_TRUE(printer().WaitUntilSent(5000)) << "the printer goes on sending to the end";
  }

  // Without a set-up the reader has no port to open.
  Kelvor_MFD_Inicia_Leitura_SB();
  EXPECT_EQ(AwaitStatus([](int32_t s) { return s != 0; }), -1);
}

TEST_F(LineReadingTest, ANewReadingEndsTheRunningOne) {
  OpenOn();
  CloseSession();
  Kelvor_MFD_Inicia_Leitura_MF();
  int32_t status = AwaitStatus([](int32_t s) { return s != 0; });
  ASSERT_GE(status, 1);
  ASSERT_LE(status, 98);
  Kelvor_MFD_Inicia_Leitura_SB();
  EXPECT_FALSE(Exists("Arquivos de Trabalho/mf.bin")) << "the MF reading was stopped and cleaned up first";
  // The printer is still sending the rest of the MF image, which is no
  // answer to the new command.
  EXPECT_EQ(AwaitStatus([](int32_t s) { return s != 0; }), -1);
  ASSERT_TRUE(printer().WaitUntilSent(5000));
  Kelvor_MFD_Inicia_Leitura_SB();
  EXPECT_EQ(AwaitStatus([](int32_t s) { return s < 0 || s >= 99; }), 100);
  EXPECT_EQ(ReadBytes("Arquivos de Trabalho/SwSB.bin"), printer().SbImage());
  EXPECT_EQ(KelvorDecStandIn_ReadingCalls().stop, 0);
}

}  // namespace
}  // namespace kelvor
