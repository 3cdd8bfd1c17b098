// kelvor: the command-line host of libkelvor.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "json.h"
#include "message_watch.h"
#include "session.h"

namespace kelvor::cli {

// The list is built on the first call, so it exists even for an initializer that runs before main,
// when the language leaves the order between source files open. A namespace-scope list could still
// be unconstructed at that point. main runs the entries in the order they were added.
std::vector<CommandSetup>& CommandRegistry() {
  static std::vector<CommandSetup> registry;
  return registry;
}

namespace main_program {

// Every subcommand's examples (the lines of its footer after "Example:"),
// for the help of kelvor itself.
std::string GatheredExamples(CLI::App& app) {
  std::string examples;
  // The filter that accepts everything is needed: without one, CLI11 returns just the subcommands
  // found on the command line, and none has been parsed when main builds the footer.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    std::string footer = command->get_footer();
    // Starting at the first newline skips the heading, so a footer without a newline adds nothing.
    // In "Example:\n  kelvor models" the newline is at 8 and the line is cut from 9; no further
    // newline follows, so the cut runs to the end and the loop stops.
    size_t at = footer.find('\n');
    while (at != std::string::npos && at + 1 < footer.size()) {
      size_t end = footer.find('\n', at + 1);
      std::string line = footer.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      // The two leading spaces are part of the test: an example indented otherwise is left out of
      // kelvor's own help.
      if (line.starts_with("  kelvor")) examples += line + "\n";
      at = end;
    }
  }
  return examples;
}

// These numbers restate what the code returns, such as the 2 of UsageError, so both have to change
// together.
constexpr const char* kExitStatuses =
    "Exit status: 0 success; 1 the work failed (a file fails a check, an export failed: then the export's result, "
    "where it is not 0); 2 a usage error (bad or missing arguments, refused values).\n"
    "Options go before or after the command: kelvor download 0 --port COM1 --model QT510 is kelvor --port COM1 "
    "--model QT510 download 0.";

int UsageError(CLI::App& app, const CLI::ParseError& error) {
  // A failed parse can end before the callback of --json has run, but the flag is already counted.
  // Looking at the count lets the error still come out as JSON.
  if (!JsonMode() && app.get_option("--json")->count() > 0) SetJsonMode(true);
  std::string command = CommandName();
  std::string message = error.what();
  // CLI11 says only that a command is missing when the first word is none.
  std::vector<std::string> left = app.remaining();
  // A leftover word that starts with "-" is an option, so CLI11's own message stays. For kelvor
  // foo the message becomes "foo is no command of kelvor".
  if (command.empty() && !left.empty() && !left.front().starts_with("-"))
    message = left.front() + " is no command of kelvor";
  if (JsonMode()) {
    JsonObject object;
    object.SetText("command", command).SetText("error", message).SetNumber("status", 2);
    PrintJson(object);
  }
  // The text goes to standard error in both modes; the JSON object comes in addition to it.
  std::fprintf(stderr, "kelvor%s%s: %s\nRun kelvor %s%s--help for the commands and options.\n",
               command.empty() ? "" : " ", command.c_str(), message.c_str(), command.c_str(),
               command.empty() ? "" : " ");
  return 2;
}

}  // namespace main_program
}  // namespace kelvor::cli

int main(int argc, char** argv) {
  using namespace kelvor::cli;
  CLI::App app{"kelvor: fiscal printers and their memory images"};
  app.require_subcommand(1);
  // An option of kelvor itself may come after the command's own.
  app.fallthrough();
  app.set_version_flag("--version", "kelvor " KELVOR_VERSION);
  app.add_flag_callback(
      "--json", [] { SetJsonMode(true); },
      "machine-readable output: one JSON object per result on standard output, one per line");
  // The commands must be added before the footer is set, because GatheredExamples reads their
  // footers from app.
  for (auto& setup : CommandRegistry()) setup(app);
  app.footer("Examples:\n" + main_program::GatheredExamples(app) + "\n" + main_program::kExitStatuses);
  SetRootApp(&app);
  // This has to come before parse, since the commands' callbacks run inside it and may already
  // show boxes.
  InstallMessageWatch();
  try {
    // CLI11's help, version and runtime errors all derive from ParseError, so that handler must
    // stay last or it would report them as usage errors. A RuntimeError carries a command's own
    // exit status out of its callback.
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return main_program::UsageError(app, e);
  }
  return 0;
}
