// The kelvor command line inside a fuzz target: the commands whose sources
// the target links register themselves as in the kelvor program, and a run
// parses its arguments as main() does.
#pragma once

#include <string>
#include <vector>

namespace kelvor::fuzz {

struct CommandRun {
  int status = 0;
  std::string out, err;  // what the command printed on stdout and stderr
};

// Runs `kelvor` with `arguments` and gives its exit status and output.
CommandRun RunCommand(const std::vector<std::string>& arguments);

}  // namespace kelvor::fuzz
