// Runs a program and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace kelvor::testing {

struct CommandResult {
  int status = -1;  // exit status, or -1 when it did not run or did not exit normally
  // What it printed; when it could not be started, err says why.
  std::string out, err;
};

// Runs `argv[0]` (looked for on PATH when it names no folder) with the
// arguments, in the current directory, with `environment` ("NAME=value")
// added to this process's environment. A shell line runs as
// {"/bin/sh", "-c", line}.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

}  // namespace kelvor::testing
