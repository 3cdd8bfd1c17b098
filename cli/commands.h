// The commands of the kelvor host. Each command file registers its own
// commands with a static CommandRegistration that names their place; main()
// adds them to the app in the order of the places, whatever the order in
// which the files' registrations ran.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace kelvor::cli {

using CommandSetup = std::function<void(CLI::App& app)>;

// The places of the commands in kelvor --help, in the order of the work: the
// printer, its memory downloads, what is made of the dumps (type-E files,
// mirrors), the Z reduction by barcode, the file commands, the signing key,
// and the help commands.
enum class CommandPlace {
  kSessionOptions,  // kelvor's own options, before any command
  kPrinter,
  kDownloads,
  kTypeE,
  kMirrors,
  kBarcode,
  kRecords,
  kSeal,
  kVerify,
  kCheck,
  kShow,
  kKey,
  kExplain,
  kModels,
};

// Whether the commands of `place` run a library session (Open and Close
// around their exports), which --port or --image opens.
constexpr bool RunsASession(CommandPlace place) {
  return place >= CommandPlace::kPrinter && place <= CommandPlace::kBarcode;
}

struct CommandEntry {
  CommandPlace place;
  CommandSetup setup;
};

std::vector<CommandEntry>& CommandRegistry();

struct CommandRegistration {
  CommandRegistration(CommandPlace place, CommandSetup setup) {
    CommandRegistry().push_back({place, std::move(setup)});
  }
};

// Ends the command with exit status `status`, after what it printed.
[[noreturn]] inline void Exit(int status) { throw CLI::RuntimeError(status); }

}  // namespace kelvor::cli
