// What the tests of the session commands share: the built kelvor run in a
// scratch folder laid out as a deployment, against a simulated printer on
// COM7, with the stand-ins' call logs in the folder; kelvor run with its
// standard error on a terminal; and its JSON lines judged by Python's own
// JSON parser.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/json_lines.h"
#include "support/sim_port.h"
#include "support/no_key.h"
#include "support/run_command.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"

namespace kelvor::testing {

// The stand-ins' logs: each gets a line per call into the stand-in.
inline const std::vector<std::string> kStandInLogs = {"dec.log", "dbdec.log", "mfdbin.log", "scan.log"};

inline std::vector<std::string> StandInLogSettings(const std::string& folder) {
  return {"KELVOR_DEC_LOG=" + folder + "/dec.log", "KELVOR_DBDEC_LOG=" + folder + "/dbdec.log",
          "KELVOR_MFDBIN_LOG=" + folder + "/mfdbin.log", "KELVOR_SCAN_LOG=" + folder + "/scan.log"};
}

// Runs kelvor with its standard output on a pipe and its standard error on a
// terminal (a pseudo-terminal whose output is passed as it is written, with
// no CR added), as a person at a terminal runs it.
inline CommandResult RunOnTerminal(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment = {}) {
  CommandResult result;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
  struct termios settings;
  ::tcgetattr(master, &settings);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(master, TCSANOW, &settings);
  std::string slave = ::ptsname(master);
  // Held open here while the program runs, so that the reads below end only
  // once it is gone and all it wrote has been read.
  int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::string terminal;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        terminal.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;  // EIO once no one holds the terminal
      }
    }
  });
  // The shell opens the terminal as the program's standard error.
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + slave};
  shell.insert(shell.end(), argv.begin(), argv.end());
  result = RunCommand(shell, environment);
  ::close(held);
  reader.join();
  ::close(master);
  result.err = terminal;
  return result;
}

// Whether the Python expression `check` is true of `objects`, the list of
// the JSON objects that kelvor printed, one per line of `out` (each line must
// parse, nothing else may stand there, and the member names keep the style
// of kMemberNameCheck). On failure, what Python said.
inline ::testing::AssertionResult JsonSays(const std::string& out, const std::string& check) {
  WriteBytes("kelvor-out.json", Bytes(out));
  static const std::string kScript =
      "import json, sys\n"
      "text = open('kelvor-out.json', encoding='utf-8').read()\n"
      "assert text.endswith('\\n'), 'the output does not end with a line break'\n"
      "objects = [json.loads(line) for line in text[:-1].split('\\n')]\n"
      "assert all(isinstance(o, dict) for o in objects), 'a line is no object'\n" +
      std::string(kMemberNameCheck) +
      "o = objects\n"
      "if not eval(sys.argv[1]): sys.exit('not true: ' + sys.argv[1])\n";
  CommandResult python = RunCommand({"python3", "-c", kScript, check});
  if (python.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << python.err << "\nthe output:\n" << out;
}

// `text` with its wrapped lines joined again: each line break and the blanks
// after it become one blank.
inline std::string Unwrapped(const std::string& text) {
  std::string joined;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') {
      joined += text[at];
      continue;
    }
    while (at + 1 < text.size() && text[at + 1] == ' ') ++at;
    joined += ' ';
  }
  return joined;
}

// A shell line's arguments, for messages.
inline std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& arg : args) shown += (shown.empty() ? "" : " ") + arg;
  return shown;
}

class SessionCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { UseNoSigningKey(); }
  CommandResult Kelvor(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    args.insert(args.begin(), KELVOR_CLI);
    std::vector<std::string> settings = StandInLogSettings(dir.path());
    settings.insert(settings.end(), environment.begin(), environment.end());
    return RunCommand(args, settings);
  }
  // Whether any stand-in was called.
  bool StandInCalled() const {
    for (const std::string& log : kStandInLogs)
      if (Exists(log)) return true;
    return false;
  }
  ScratchDir dir;
};

}  // namespace kelvor::testing
