// The session's port: a device path given to --port, the options given after
// the command, and what kelvor says when Open finds no printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/session_fixture.h"
#include "platform/serial_port.h"

namespace kelvor {
namespace {

using namespace testing;

// Checks how the program settles which port to open and how it explains an Open that fails. The
// simulated printer stands on COM7, and device holds its path, which the tests pass to --port or
// look for in the output. Successful runs are judged by Open's line on standard output; failing
// ones also by the explanation on standard error, unwrapped first because it is broken into lines.
// The KELVOR_COM variables given to a single run change the mapping for that run alone.
class SessionPortTest : public SessionCommandTest {
 protected:
  SimPort port{SimAt("QT510", 38400)};  // COM7
  // Read from port, so it must be declared after it: members are initialised in the order of their
  // declaration.
  std::string device = port.sim().DevicePath();
};

TEST_F(SessionPortTest, ADevicePathIsOpenedThroughAPortOfItsOwn) {
  // KELVOR_COM7 names the device already: that port is taken.
  CommandResult named = Kelvor({"--port", device, "--model", "QT510", "x-reading"});
  EXPECT_EQ(named.status, 0) << named.out << named.err;
  EXPECT_EQ(named.out, "Open COM7 (" + device + ") QT510: 0, line rate 38400\nImprimeLeituraX: 0\n");

  // Otherwise the highest port whose variable is unset stands for it, for the
  // library and for the decoder library, which reads the memory over it.
  SettingsFiles key(TestKey(1024));
  // KELVOR_COM7 no longer names the device, and COM99 is occupied by /dev/null, so the search from
  // the top settles on COM98.
  CommandResult mapped =
      Kelvor({"--port", device, "--model", "QT510", "download", "0"}, {"KELVOR_COM7=", "KELVOR_COM99=/dev/null"});
  EXPECT_EQ(mapped.status, 0) << mapped.out << mapped.err;
  EXPECT_TRUE(mapped.out.starts_with("Open COM98 (" + device + ") QT510: 0, line rate 38400\nDownloadMemorias: 0\n"
                                     "file: ./Arquivos Binários/0510A1_"))
      << mapped.out << mapped.err;
}

TEST_F(SessionPortTest, OptionsMayFollowTheCommand) {
  const std::vector<std::string> before = {"--port", "COM7", "--model", "QT510", "x-reading"};
  CommandResult expected = Kelvor(before);
  ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
  // The last row scatters the options among the command's own arguments, which must still arrive
  // as C 1 25.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"x-reading", "--port", "COM7", "--model", "QT510"},
           {"--port", "COM7", "x-reading", "--model", "QT510"},
           {"fiscal-memory-reading", "--port", "COM7", "C", "--model", "QT510", "1", "25"},
       }) {
    SCOPED_TRACE(Shown(args));
    CommandResult result = Kelvor(args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with("Open COM7 (" + device + ") QT510: 0, line rate 38400\n")) << result.out;
  }
  CommandResult json = Kelvor({"x-reading", "--port", "COM7", "--json", "--model", "QT510"});
  EXPECT_TRUE(JsonSays(json.out, "[x['export'] for x in o] == ['Open', 'ImprimeLeituraX']"));
}

// Open's failure, with what stood in the way.
TEST_F(SessionPortTest, AFailedOpenSaysWhatStoodInTheWay) {
  // An ordinary file that exists, for the case where the path is found but is no serial device.
  WriteBytes("plain.txt", Bytes("no port"));
  // An unset variable falls back to the serial device numbered one lower, so COM99 becomes
  // /dev/ttyS98. In the last case the printer does answer and the decoder library's refusal alone
  // makes Open fail.
  struct Case {
    std::vector<std::string> args, environment;
    std::string said;
  } cases[] = {
      {{"--port", "COM2"}, {"KELVOR_COM2=/nonexistent/ttyUSB0"},
       "COM2 is /nonexistent/ttyUSB0 (as KELVOR_COM2 says), which does not exist: set KELVOR_COM2 to the printer's "
       "device"},
      {{"--port", "COM99"}, {}, "COM99 is /dev/ttyS98 (KELVOR_COM99 is not set), which does not exist"},
      {{"--port", "COM2"}, {"KELVOR_COM2=" + dir.path() + "/plain.txt"}, "which is no serial device"},
      {{"--port", "COM7", "--model", "QT260"}, {}, "The library has no printer commands for the model QT260"},
      {{"--port", "COM7"}, {"KELVOR_DEC_SETUP_ANSWER=0"},
       "The printer answered at 38400 baud on COM7, but the maker's decoder library refused its set-up"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // Two arguments mean that the case gave only a port, so the usual model is added; the QT260
    // case brings its own.
    if (args.size() == 2) args.insert(args.end(), {"--model", "QT510"});
    args.push_back("x-reading");
    SCOPED_TRACE(Shown(args));
    CommandResult result = Kelvor(args, c.environment);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // Open's line with result 1 must both begin and end the output, and the command's export must
    // not appear, since nothing may run after a failed Open.
    EXPECT_TRUE(result.out.starts_with("Open COM")) << result.out;
    EXPECT_TRUE(result.out.ends_with(": 1\n")) << result.out;
    EXPECT_EQ(result.out.find("ImprimeLeituraX"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("kelvor: Open gave 1: "), std::string::npos) << result.err;
    EXPECT_NE(Unwrapped(result.err).find(c.said), std::string::npos) << result.err;
  }
}

TEST_F(SessionPortTest, APortHeldElsewhereOrSilent) {
  {
    // The test process itself holds the port while the program tries to open it. The inner block
    // ends that hold, so that the second run below meets a silent printer and not a busy port.
    std::unique_ptr<SerialPort> held = OpenPosixSerialPort("COM7");
    ASSERT_TRUE(held);
    CommandResult busy = Kelvor({"--port", "COM7", "--model", "QT510", "x-reading"});
    EXPECT_EQ(busy.status, 1) << busy.out << busy.err;
    std::string said = "COM7 is " + device +
                       " (as KELVOR_COM7 says), which cannot be opened: Device or resource busy. Another program holds";
    EXPECT_NE(Unwrapped(busy.err).find(said), std::string::npos) << busy.err;
  }
  // With onProbe the silence covers the probing as well, so Open itself fails after trying the
  // line rates, instead of a later command.
  port.sim().SetFault(sim::FaultSpec{.fault = sim::Fault::kSilent, .onProbe = true});
  CommandResult silent = Kelvor({"--port", "COM7", "--model", "QT510", "x-reading"});
  EXPECT_EQ(silent.status, 1) << silent.out << silent.err;
  std::string said = "No printer answered at any line rate; COM7 is " + device + " (as KELVOR_COM7 says).";
  EXPECT_NE(Unwrapped(silent.err).find(said), std::string::npos) << silent.err;
}

// A printer of the framed family opened as a model of the plain family
// answers the model query with nothing the library knows: kelvor asks it as a
// printer of its family, and says which model it is and what to pass.
TEST_F(SessionCommandTest, APrinterOfAnotherModelIsNamedWithWhatToPass) {
  SimPort qt510(SimAt("QT510", 9600));  // COM7, at a line rate the QT240 tries too
  SettingsFiles key(TestKey(1024));
  const std::string said =
      "The printer's answer to the model query of a QT240 (a model of the plain command family) named no model the "
      "library knows; asked as a printer of the framed family, it names itself QT510: run the command again with "
      "--model QT510.";
  struct Case {
    std::vector<std::string> command;
    std::string result;
  } cases[] = {
      {{"identification"}, "QueryModelName: 4\n"},
      {{"download", "0"}, "DownloadMemorias: 4\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--port", "COM7", "--model", "QT240"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    SCOPED_TRACE(Shown(args));
    CommandResult result = Kelvor(args);
    EXPECT_EQ(result.status, 4) << result.out << result.err;
    EXPECT_TRUE(result.out.ends_with(c.result)) << result.out;
    EXPECT_NE(Unwrapped(result.err).find(said), std::string::npos) << result.err;
  }
  CommandResult right = Kelvor({"--port", "COM7", "--model", "QT510", "identification"});
  EXPECT_EQ(right.status, 0) << right.out << right.err;
}

}  // namespace
}  // namespace kelvor
