// Runs a program and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace kelvor::testing {

struct CommandResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Runs `argv[0]` with the arguments, in the current directory, with
// `environment` ("NAME=value") added to this process's environment.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

}  // namespace kelvor::testing
