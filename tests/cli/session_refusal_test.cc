// Values the library would take and do nothing with, and usage errors: kelvor
// refuses them with exit status 2 and a message before any export runs, so
// that neither the simulated printer nor any stand-in hears of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/session_fixture.h"

namespace kelvor {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class SessionRefusalTest : public SessionCommandTest {
 protected:
  SimPort port{SimAt("QT510", 38400)};  // COM7
};

TEST_F(SessionRefusalTest, RefusedBeforeAnyExportRuns) {
  // This file exists, so the ./plain.txt case gets past the lookup that stops /nonexistent/ttyUSB0
  // and is refused for what the file is.
  WriteBytes("plain.txt", Bytes("not a port"));
  // The model pair has to stay last: the loop below cuts two entries off the end for a case that
  // brings its own --model.
  const std::vector<std::string> printer = {"--port", "COM7", "--model", "QT510"};
  struct Case {
    std::vector<std::string> args;  // after --port COM7 --model QT510 when `onPrinter`
    // False leaves args as they stand, for cases whose port options are themselves missing or
    // wrong and for commands that take no printer.
    bool onPrinter;
    // Looked for anywhere in standard error, so a case may quote only the telling part. A newline
    // at the end pins the end of the line: "-x\n" also shows that no suggestion follows.
    std::string message;
  } cases[] = {
      {{"download", "5"}, true, "MEMORY \"5\" is not one the library takes"},
      {{"download", "01"}, true, "MEMORY \"01\""},
      {{"download", "0", "C", "1"}, true, "FIRST and LAST go together"},
      {{"download", "0", "C", "abc", "10"}, true, "FIRST \"abc\" is no counter"},
      {{"download", "0", "C", "1", "123456789"}, true, "LAST \"123456789\" is no counter: 1 to 8 decimal digits"},
      {{"download", "0", "1", "1", "10"}, true, "KIND \"1\" takes no interval from download 0"},
      {{"download", "1", "C", "1", "10"}, true, "KIND \"C\" takes no interval from download 1"},
      {{"download", "2", "C", "1", "10"}, true, "KIND \"C\" takes no interval from download 2"},
      {{"download", "1", "1", "20", "10"}, true, "FIRST 20 comes after LAST 10"},
      {{"download", "1", "2", "31022026", "01032026"}, true, "FIRST \"31022026\" is no date DDMMYYYY (day 31)"},
      {{"download", "0", "D", "01012026", "1122026"}, true, "LAST \"1122026\" is no date DDMMYYYY"},
      {{"download", "0", "D", "01132026", "01012027"}, true, "FIRST \"01132026\" is no date DDMMYYYY (month 13)"},
      {{"download", "0", "D", "31122026", "01012026"}, true, "FIRST 31122026 comes after LAST 01012026"},
      {{"detail-tape", "7"}, true, "KIND \"7\" is not one the library takes"},
      {{"detail-tape", "1"}, true, "KIND 1 needs FIRST and LAST"},
      {{"detail-tape", "0", "1", "5"}, true, "KIND 0 prints the whole tape"},
      {{"detail-tape", "1", "1", "1234567"}, true, "LAST \"1234567\" is no counter: 1 to 6 decimal digits"},
      {{"detail-tape", "2", "29022025", "01032025"}, true, "FIRST \"29022025\" is no date DDMMYYYY (day 29)"},
      {{"fiscal-memory-reading", "x", "1", "2"}, true, "KIND \"x\" is not one the library takes"},
      {{"fiscal-memory-reading", "Cc", "1", "2"}, true, "KIND \"Cc\""},
      {{"fiscal-memory-reading", "C", "-1", "5"}, true, "FIRST \"-1\" is no counter"},
      {{"fiscal-memory-reading", "d", "1", "2"}, true, "FIRST \"1\" is no date DDMMYYYY"},
      {{"--model", "QT", "x-reading"}, true, "the model \"QT\" is not a model name of the library (the library would "
                                             "take it as QT510)"},
      {{"--model", "QT510 ", "x-reading"}, true, "(the library would take it as QT510 USB)"},
      {{"--model", "qt510", "x-reading"}, true, "the model \"qt510\" is not a model name of the library;"},
      {{"--model", "", "x-reading"}, true, "--port needs --model"},
      {{"x-reading"}, false, "x-reading talks to the printer: give --port and --model"},
      {{"--model", "QT510", "x-reading"}, false, "--model requires --port"},
      {{"identification"}, false, "identification talks to the printer"},
      {{"--port", "printer", "--model", "QT510", "x-reading"}, false, "is neither a port name (COM1 to COM99) nor"},
      {{"--port", "COM0", "--model", "QT510", "x-reading"}, false, "--port COM0 names no port"},
      {{"--port", "COM100", "--model", "QT510", "x-reading"}, false, "--port \"COM100\" is neither a port name"},
      {{"--port", "/nonexistent/ttyUSB0", "--model", "QT510", "x-reading"}, false,
       "--port /nonexistent/ttyUSB0: No such file or directory"},
      {{"--port", "./plain.txt", "--model", "QT510", "x-reading"}, false,
       "--port ./plain.txt is no serial device (not a character device)"},
      {{"--image", "COM1", "mf-mirror", "x.MF"}, false, "--image COM1 would be taken as a serial port"},
      {{"type-e", "4"}, false, "MEMORY \"4\" is not one the library takes"},
      {{"type-e", "0"}, false, "type-e 0 takes --mf FILE, and no other file"},
      {{"type-e", "0", "--mf", "a.MF", "--mfd", "a.MFD"}, false, "type-e 0 takes --mf FILE, and no other file"},
      {{"type-e", "2", "--mf", "a.MF"}, false, "type-e 2 takes --mf FILE and --mfd FILE"},
      {{"type-e", "3", "--mfd", "z.RZ"}, false, "type-e 3 takes --rz FILE"},
      {{"mfd-mirror", "a.MFD", "--interval", "0", "1", "5"}, false, "only kind 1 (counters) takes an interval"},
      {{"mfd-mirror", "a.MFD", "--interval", "1", "1", "x5"}, false, "LAST \"x5\" is no counter"},
      {{"mf-mirror", "caf\xE6\x96\x87.MF"}, false, "the library cannot name this path"},
      // The command line's own usage errors.
      {{"download"}, true, "MEMORY is required"},
      {{"download", "0", "D", "01012026", "02012026", "extra"}, true, "extra"},
      {{"fiscal-memory-reading", "C", "1"}, true, "LAST is required"},
      {{"--bogus", "x-reading"}, true, "--bogus"},
      {{}, true, "A subcommand is required"},
      {{"no-such-command"}, false, "kelvor: no-such-command is no command of kelvor\n"},  // no name near
      // A slip of the hand is answered with the name meant.
      {{"downlaod", "0"}, true, "kelvor: downlaod is no command of kelvor; did you mean download?\n"},
      {{"x-raeding"}, true, "did you mean x-reading?"},
      {{"typee", "0"}, false, "did you mean type-e?"},
      {{"key", "mkae"}, false, "kelvor key: mkae is no command of kelvor key; did you mean make?\n"},
      {{"models", "--jsno"}, false, "not expected: --jsno; did you mean --json?\n"},
      {{"models", "-x"}, false, "not expected: -x\n"},  // every letter is one step from -h
      {{"download", "0", "--prot=COM7"}, true, "did you mean --port?"},
      {{"key", "make", "--publc-out", "x"}, false,
       "kelvor key make: The following arguments were not expected: x --publc-out; did you mean --public-out for "
       "--publc-out?\nRun kelvor key make --help"},
      // --image where it would be passed over: a command that runs no session.
      {{"--image", "x.MF", "records", "x.MF"}, false,
       "kelvor records: --image opens a library session on a memory image, and records runs none: leave --image "
       "out\n  the commands that open one on the image: type-e, mf-mirror, mfd-mirror, scan, z-payload\n"},
      {{"key", "check", "--image", "x.MF"}, false, "and key runs none"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // One case has no arguments at all, so emptiness is tested before args[0] is read.
    bool ownModel = !c.args.empty() && c.args[0] == "--model";  // in the place of QT510
    // {"download", "5"} gets all four printer arguments in front. {"--model", "QT", "x-reading"}
    // gets only --port COM7, which makes --port COM7 --model QT x-reading, so that --model is not
    // given twice.
    if (c.onPrinter) args.insert(args.begin(), printer.begin(), printer.end() - (ownModel ? 2 : 0));
    SCOPED_TRACE(Shown(args));
    CommandResult result = Kelvor(args);
    // An export's own result can also become the exit status, so the 2 alone does not prove a
    // refusal; the message and the empty output below complete the proof.
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A session command prints a line for each export it runs, such as "Open COM7 (...) QT510: 0",
    // so empty output means that none ran.
    EXPECT_EQ(result.out, "");
  }
  // Asked once after the loop, this covers every case, since the one port has recorded from the
  // start. The traffic is printed on failure because the check itself cannot tell which case sent
  // it.
  EXPECT_TRUE(port.sim().Received().empty()) << FormatTraffic(port.sim().Traffic());
  EXPECT_FALSE(StandInCalled());
  // Downloads write their files into this folder, so a refused one must leave it empty. is_empty
  // throws when the path does not exist, so the folder has to be there even though no download
  // ran.
  EXPECT_TRUE(fs::is_empty(FsPath("Arquivos Binários")));
}

// The values just inside the checks reach the printer.
TEST_F(SessionRefusalTest, GoodValuesReachThePrinter) {
  // Each case sits next to a refused one: 29022024 is a date while 29022025 is not, 999999 has six
  // digits, and "QT510 USB" is a whole model name while "QT510 " with its trailing blank is not.
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "COM7", "--model", "QT510", "fiscal-memory-reading", "C", "0", "999999"},
      {"--port", "COM7", "--model", "QT510", "fiscal-memory-reading", "d", "29022024", "01032024"},  // a leap day
      {"--port", "COM7", "--model", "QT510 USB", "x-reading"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(Shown(args));
    // The port serves all the cases and its list of commands keeps growing, so the count is taken
    // anew before each run.
    size_t heard = port.sim().Commands().size();
    CommandResult result = Kelvor(args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // At least two new commands are needed: a run that stopped after the probe would add one,
    // reach heard + 1 and fail here.
    EXPECT_GT(port.sim().Commands().size(), heard + 1);  // the rate probe and the report's command
  }
}

}  // namespace
}  // namespace kelvor
