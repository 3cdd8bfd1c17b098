#include "session/open_close.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "kelvor_dec_standin.h"
#include "platform/env.h"
#include "printer/report_commands.h"
#include "printer/serial_link.h"
#ifndef _WIN32
#include "support/sim_port.h"
#endif
#include "base/session_values.h"
#include "printer/printer_session.h"
#include "support/library_state.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

#ifndef _WIN32
using testing::SimAt;
using testing::SimPort;
#endif

class OpenCloseTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSpeed = 1;  // rate detection on the real clock: a loaded machine still answers in time
  OpenCloseTest() {
    env_.SetClockSpeed(kSpeed);
    testing::ResetLibraryState();
    ::unsetenv("KELVOR_COM");
  }
  ~OpenCloseTest() override { testing::ResetLibraryState(); }

  // Whether nobody holds the port: a link of our own can open it.
  static bool PortIsFree(const char* port) { return SerialLink(port, nullptr, 0).IsOpen(); }

  testing::ScratchDir dir_;
  testing::TestEnv env_;
};

// The simulated printer and the devices that a port's setting names are
// POSIX's: on Windows the Wine road opens COM ports.
#ifndef _WIN32
TEST_F(OpenCloseTest, OpenOnAPrinterUpperCasesThePortAndKeepsTheSessionLive) {
  SimPort port(SimAt("QT510", 38400), "COM3");
  char name[] = "com3";
  EXPECT_EQ(OpenSession(name, "QT510"), 0);
  EXPECT_STREQ(name, "COM3");
  const SessionValues& s = Session();
  EXPECT_TRUE(s.sessionOpen);
  EXPECT_EQ(s.connectionMode, kSerialPrinter);
  EXPECT_EQ(s.portName, "COM3");
  EXPECT_EQ(s.modelName, "QT510");
  EXPECT_EQ(s.baudRate, 38400);
  ASSERT_NE(CurrentPrinter(), nullptr);
  EXPECT_TRUE(CurrentPrinter()->link()->IsOpen());
  EXPECT_FALSE(PortIsFree("COM3"));
  KelvorDecSetupCall setup = KelvorDecStandIn_LastSetup();
  EXPECT_EQ(setup.calls, 1);
  EXPECT_STREQ(setup.port, "COM3");
  EXPECT_STREQ(setup.rate, "38400");
  EXPECT_STREQ(setup.model, "QT510");
  EXPECT_EQ(ComInitCount(), 1);

  EXPECT_EQ(CloseSession(), 0);
  EXPECT_FALSE(s.sessionOpen);
  EXPECT_EQ(s.connectionMode, kNoConnection);
  EXPECT_EQ(CurrentPrinter(), nullptr);
  EXPECT_EQ(s.portName, "COM3");  // kept for the exports after Close
  EXPECT_EQ(ComInitCount(), 0);
  EXPECT_TRUE(PortIsFree("COM3"));
}

TEST_F(OpenCloseTest, FailedSerialOpens) {
  SimPort port(SimAt("QT510", 38400), "COM3");
  struct Row {
    const char* name;
    const char* model;
    int setupAnswer;
    int result;
  } rows[] = {
      {"COM", "QT510", 1, 1},     // a port name without a device
      {"COM3", "QT9999", 1, 4},   // no model row: the port is closed again
      {"COM3", "", 1, 1},         // "Nenhum" has no probe
      {"COM3", "QT260", 1, 1},    // nor has code 7
      {"COM3", "QT510", 0, 1},    // the decoder library refuses
      {"COM3", "QT3000", 1, 1},   // the printer does not answer this model's probe
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.model);
    Session().portName = "COM1";
    KelvorDecStandIn_SetSetupAnswer(row.setupAnswer);
    char name[8];
    std::snprintf(name, sizeof name, "%s", row.name);
    EXPECT_EQ(OpenSession(name, row.model), row.result);
    const SessionValues& s = Session();
    EXPECT_FALSE(s.sessionOpen);
    EXPECT_EQ(s.connectionMode, kSerialPrinter);
    EXPECT_EQ(s.modelName, row.model);
    EXPECT_EQ(s.portName, "COM1");
    EXPECT_EQ(CurrentPrinter(), nullptr);
    EXPECT_TRUE(PortIsFree("COM3"));
    CloseSession();
  }
}

// A setting that names something other than a terminal is no port: Open
// fails as for a missing one, and nothing is written into what it names.
TEST_F(OpenCloseTest, APortThatIsNoTerminalIsNeverWritten) {
  const std::vector<uint8_t> content = {'d', 'a', 't', 'a', 0, 0xFF};
  testing::WriteBytes("plain.bin", content);
  std::filesystem::create_directory("folder");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  for (std::string device : {dir_.path() + "/plain.bin", dir_.path() + "/folder", dir_.path() + "/pipe",
                             std::string("/dev/null")}) {
    SCOPED_TRACE(device);
    ::setenv("KELVOR_COM7", device.c_str(), 1);
    char name[] = "COM7";
    EXPECT_EQ(OpenSession(name, "QT510"), 1);
    EXPECT_FALSE(Session().sessionOpen);
    CloseSession();
  }
  ::unsetenv("KELVOR_COM7");
  EXPECT_EQ(testing::ReadBytes("plain.bin"), content);
}
#endif

TEST_F(OpenCloseTest, OpenOnAnImageFile) {
  testing::WriteBytes("mf.bin", {1, 2, 3});
  std::filesystem::create_directories("imagens");
  testing::WriteBytes("imagens/mf.bin", {1});
  testing::WriteBytes("COM123", {1});
#ifndef _WIN32
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);  // nobody ever writes into it: an open that waits hangs here
#endif
  struct Row {
    const char* path;
    int result;
  } rows[] = {
      {"mf.bin", 0}, {".\\imagens\\mf.bin", 0}, {"COM123", 0}, {"COM1A", 5}, {"missing.bin", 5},
      {"imagens", 5}, {"pipe", 5}, {"", 5},  // (no FIFO on Windows: "pipe" is missing there)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    char path[64];
    std::snprintf(path, sizeof path, "%s", row.path);
    Session().imagePath.clear();
    EXPECT_EQ(OpenSession(path, "QT510"), row.result);
    EXPECT_EQ(Session().connectionMode, kImageFile);
    EXPECT_EQ(Session().sessionOpen, row.result == 0);
    EXPECT_EQ(Session().imagePath, row.result == 0 ? row.path : "");
    EXPECT_STREQ(path, row.path);
    CloseSession();
  }
}

TEST_F(OpenCloseTest, OverlongTextsAreCutOrRefusedNeverOverrun) {
  std::string model = "QT510" + std::string(60, 'x');
  std::string path(300, 'a');
  testing::WriteBytes(path.substr(0, 255), {1});
  EXPECT_EQ(OpenSession(path.data(), model.c_str()), 5);  // a cut path would name another file
  EXPECT_EQ(Session().modelName, model.substr(0, 35));
  std::string fits = path.substr(0, 255);
  EXPECT_EQ(OpenSession(fits.data(), "QT510"), 0);
  EXPECT_EQ(Session().imagePath, fits);
}

TEST_F(OpenCloseTest, CloseWithoutOpenBalancesComAndDeletesTheWorkFiles) {
  for (const char* name : {"Arquivos de Trabalho/E1.txt", "Arquivos de Trabalho/E21.txt",
                           "Arquivos de Trabalho/E22.txt"})
    testing::WriteBytes(name, {1});
  EXPECT_EQ(CloseSession(), 0);
  EXPECT_EQ(ComInitCount(), -1);
  EXPECT_FALSE(testing::Exists("Arquivos de Trabalho/E1.txt"));
  EXPECT_FALSE(testing::Exists("Arquivos de Trabalho/E21.txt"));
  EXPECT_TRUE(testing::Exists("Arquivos de Trabalho/E22.txt"));
}

#ifndef _WIN32
TEST_F(OpenCloseTest, OpenWhileOpenClosesTheEarlierSessionFirst) {
  SimPort port(SimAt("QT510", 38400), "COM3");
  testing::WriteBytes("mf.bin", {1});
  char name[] = "COM3";
  ASSERT_EQ(OpenSession(name, "QT510"), 0);
  testing::WriteBytes("Arquivos de Trabalho/E5.txt", {1});
  char path[] = "mf.bin";
  // The port is free again before the file is tried.
  env_.AddFault({testing::Op::kOpen, "mf.bin"});
  EXPECT_EQ(OpenSession(path, "QT510"), 5);
  env_.ClearFaults();
  EXPECT_EQ(CurrentPrinter(), nullptr);
  EXPECT_TRUE(PortIsFree("COM3"));
  EXPECT_FALSE(testing::Exists("Arquivos de Trabalho/E5.txt"));
  // Three Opens so far, one of them through the Close of an open session.
  ASSERT_EQ(OpenSession(path, "QT510"), 0);
  EXPECT_EQ(ComInitCount(), 2);
  ASSERT_EQ(OpenSession(name, "QT510"), 0);
  EXPECT_NE(CurrentPrinter(), nullptr);
  EXPECT_EQ(Session().connectionMode, kSerialPrinter);
  EXPECT_EQ(ComInitCount(), 2);
}

TEST_F(OpenCloseTest, AfterCloseTheExportsStillReachTheLastPrinter) {
  SimPort port(SimAt("QT510", 38400), "COM3");
  char name[] = "COM3";
  ASSERT_EQ(OpenSession(name, "QT510"), 0);
  CloseSession();
  size_t before = port.sim().Commands().size();
  EXPECT_EQ(PrintXReport(), 0);
  std::vector<std::vector<uint8_t>> commands = port.sim().Commands();
  ASSERT_EQ(commands.size(), before + 2);  // a new session probes again, then the X reading
  EXPECT_EQ(commands[before], (std::vector<uint8_t>{0x0D, 0x1D, 0xFF}));
}

TEST_F(OpenCloseTest, CloseReleasesASessionThatAnExportKept) {
  SimPort port(SimAt("QT510", 38400), "COM3");
  Session().portName = "COM3";
  Session().modelName = "QT510";
  char first[] = "1", last[] = "2";
  ASSERT_EQ(PrintDetailTapeReport("9", first, last), 0);
  ASSERT_NE(CurrentPrinter(), nullptr);
  CloseSession();
  EXPECT_EQ(CurrentPrinter(), nullptr);
  EXPECT_TRUE(PortIsFree("COM3"));
}
#endif

}  // namespace
}  // namespace kelvor
