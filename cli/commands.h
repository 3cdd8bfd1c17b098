// The commands of the kelvor host. Each command file registers its own
// commands with a static CommandRegistration; main() adds them all to the app.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace kelvor::cli {

using CommandSetup = std::function<void(CLI::App& app)>;

std::vector<CommandSetup>& CommandRegistry();

struct CommandRegistration {
  explicit CommandRegistration(CommandSetup setup) { CommandRegistry().push_back(std::move(setup)); }
};

// Ends the command with exit status `status`, after what it printed.
[[noreturn]] inline void Exit(int status) { throw CLI::RuntimeError(status); }

}  // namespace kelvor::cli
