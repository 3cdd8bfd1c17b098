// kelvor: the command-line host of libkelvor.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "argument_checks.h"
#include "commands.h"
#include "export_calls.h"
#include "json.h"
#include "message_watch.h"
#include "paths.h"
#include "platform/env.h"
#include "platform/system_files.h"

namespace kelvor::cli {

namespace main_program {

using CommandPlaces = std::map<const CLI::App*, CommandPlace>;

// Adds every registration's commands to `app` in the order of their places.
// Returns the place of each command.
CommandPlaces AddCommands(CLI::App& app) {
  std::vector<CommandEntry> entries = CommandRegistry();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CommandEntry& a, const CommandEntry& b) { return a.place < b.place; });
  CommandPlaces places;
  for (const CommandEntry& entry : entries) {
    entry.setup(app);
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
      places.emplace(command, entry.place);
  }
  return places;
}

// --image opens the session on a memory image; a command that runs no
// session would pass it over without a word.
void RefuseImageWithoutSession(const CLI::App& app, const CommandPlaces& places) {
  std::vector<CLI::App*> parsed = app.get_subcommands();
  if (app.get_option("--image")->count() == 0 || parsed.empty()) return;
  auto place = places.find(parsed.front());
  if (place == places.end() || RunsASession(place->second)) return;
  // The printer's commands need --port, which --image excludes.
  std::string takers;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    CommandPlace where = places.at(command);
    if (where >= CommandPlace::kTypeE && RunsASession(where))
      takers += (takers.empty() ? "" : ", ") + command->get_name();
  }
  RefuseIf("--image opens a library session on a memory image, and " + parsed.front()->get_name() +
               " runs none: leave --image out",
           ("the commands that open one on the image: " + takers).c_str());
}

// The edit distance of `a` and `b`: insertions, deletions, changes and swaps
// of two neighbours, each one step.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The names nearest to `typed` ("download", "make or mark"), when they are
// near enough to be a slip: two steps at most, one for a word of four
// letters or fewer, none for one of two (any one letter is one step from
// -h). "" when none is.
std::string MeantNames(const std::string& typed, const std::vector<std::string>& names) {
  size_t allowed = typed.size() <= 2 ? 0 : typed.size() <= 4 ? 1 : 2;
  size_t best = allowed + 1;
  std::vector<std::string> nearest;
  for (const std::string& name : names) {
    // Lengths that far apart are further apart still (and a long word costs no table).
    if (typed.size() > name.size() + allowed || name.size() > typed.size() + allowed) continue;
    size_t distance = EditDistance(typed, name);
    if (distance == 0 || distance > allowed || distance > best) continue;
    if (distance < best) nearest.clear();
    best = distance;
    if (std::find(nearest.begin(), nearest.end(), name) == nearest.end()) nearest.push_back(name);
  }
  std::string meant;
  for (size_t i = 0; i < nearest.size(); ++i)
    meant += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
  return meant;
}

// The commands parsed on the command line, kelvor first ({kelvor, key, make}).
std::vector<const CLI::App*> ParsedChain(const CLI::App& app) {
  std::vector<const CLI::App*> chain{&app};
  for (;;) {
    std::vector<CLI::App*> parsed = chain.back()->get_subcommands();
    if (parsed.empty()) return chain;
    chain.push_back(parsed.front());
  }
}

// What the mistyped words of a usage error were meant to be: a word where a
// command belongs against the commands of the command it follows, an unknown
// option against the options of kelvor and of the commands given. "" when no
// name is near.
std::string Suggestion(const CLI::App& app, const std::vector<std::string>& left, bool commandMissing) {
  std::vector<const CLI::App*> chain = ParsedChain(app);
  if (commandMissing && !left.empty() && !left.front().starts_with("-")) {
    std::vector<std::string> names;
    for (const CLI::App* command : chain.back()->get_subcommands([](const CLI::App*) { return true; }))
      names.push_back(command->get_name());
    std::string meant = MeantNames(left.front(), names);
    return meant.empty() ? "" : "did you mean " + meant + "?";
  }
  std::vector<std::string> options;
  for (const CLI::App* command : chain) {
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
      for (const std::string& name : option->get_snames()) options.push_back("-" + name);
    }
  }
  std::vector<std::string> meant;
  for (const std::string& word : left) {
    if (!word.starts_with("-")) continue;
    std::string typed = word.substr(0, word.find('='));
    std::string names = MeantNames(typed, options);
    if (!names.empty()) meant.push_back(left.size() == 1 ? names : names + " for " + typed);
  }
  std::string text;
  for (const std::string& part : meant) text += (text.empty() ? "did you mean " : "; ") + part;
  return text.empty() ? "" : text + "?";
}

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
  if (!JsonMode() && app.get_option("--json")->count() > 0) SetJsonMode(true);
  std::vector<const CLI::App*> chain = ParsedChain(app);
  // The whole command as typed: "kelvor key make", not "kelvor key".
  std::string typed;
  for (const CLI::App* parsed : chain) typed += (typed.empty() ? "" : " ") + parsed->get_name();
  std::string message = error.what();
  // CLI11 says only that a command is missing when the first word is none.
  std::vector<std::string> left = app.remaining(true);
  bool commandMissing = chain.back()->get_require_subcommand_min() > 0;
  if (commandMissing && !left.empty() && !left.front().starts_with("-"))
    message = left.front() + " is no command of " + typed;
  std::string suggestion = Suggestion(app, left, commandMissing);
  if (!suggestion.empty()) message += "; " + suggestion;
  if (JsonMode()) {
    JsonObject object;
    object.SetText("command", CommandName()).SetText("error", message).SetNumber("status", 2);
    PrintJson(object);
  }
  std::fprintf(stderr, "%s: %s\nRun %s --help for the commands and options.\n", typed.c_str(), message.c_str(),
               typed.c_str());
  return 2;
}

}  // namespace main_program
}  // namespace kelvor::cli

int main(int argc, char** argv) {
  using namespace kelvor::cli;
  kelvor::PrepareStandardStreams();
#if defined(_WIN32)
  // The library's message boxes as the lines on standard error that the Linux
  // kelvor prints: a command-line program does not stop for a click. A value
  // set by the user stands.
  if (kelvor::EnvironmentValue("KELVOR_MESSAGE_BOXES").empty())
    kelvor::SetEnvironmentValue("KELVOR_MESSAGE_BOXES", "stderr");
#endif
  // Named, so that the usage lines show kelvor rather than the path it was run by.
  CLI::App app{"kelvor: fiscal printers and their memory images", "kelvor"};
  app.require_subcommand(1);
  // An option of kelvor itself may come after the command's own.
  app.fallthrough();
  app.set_version_flag("--version", "kelvor " KELVOR_VERSION);
  app.add_flag_callback(
      "--json", [] { SetJsonMode(true); },
      "machine-readable output in JSON lines: one JSON object per result on standard output, each on a line of its "
      "own (read it line by line, not as one JSON document)");
  main_program::CommandPlaces places = main_program::AddCommands(app);
  // Before any command's own callback runs.
  app.parse_complete_callback([&app, &places] { main_program::RefuseImageWithoutSession(app, places); });
  app.footer("Examples:\n" + main_program::GatheredExamples(app) + "\n" + main_program::kExitStatuses);
  SetRootApp(&app);
  InstallMessageWatch();
  try {
    app.parse(argc, Utf8Arguments(argc, argv));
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
