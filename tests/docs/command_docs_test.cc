// The manual page kelvor(1) and the bash completion, held against the commands
// and options that the built kelvor offers in its help: a command or option
// added to the program and not to them fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace kelvor::testing {
namespace {

// One command of kelvor's help: its words after "kelvor" ({} for the program
// itself, {"key", "make"}), its long options other than --help, and its own
// commands.
struct HelpCommand {
  std::vector<std::string> path;
  std::vector<std::string> options;
  std::vector<std::string> subcommands;
};

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The entries of a help text: lines indented by two blanks under a section
// heading ("Options:", "Subcommands:" or a group's name), a command's name
// padded to its description's column. Positionals and the examples of a
// footer are no entries.
HelpCommand ParseHelp(const std::vector<std::string>& path, const std::string& help) {
  HelpCommand command{path, {}, {}};
  std::istringstream lines(help);
  std::string line, section;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != ' ' && line.back() == ':') {
      section = line;
      continue;
    }
    if (!line.starts_with("  ") || line.size() < 3 || line[2] == ' ') continue;
    if (section.empty() || section.starts_with("Positionals") || section.starts_with("Example")) continue;
    std::string first = line.substr(2, line.find(' ', 2) - 2);
    if (first.starts_with("-")) {
      std::istringstream names(first);
      std::string name;
      while (std::getline(names, name, ',')) {
        name = name.substr(0, name.find('='));
        if (name.starts_with("--") && name != "--help") command.options.push_back(name);
      }
    } else if (section == "Subcommands:" &&
               first.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos &&
               (line.size() == 2 + first.size() || line.compare(2 + first.size(), 2, "  ") == 0)) {
      command.subcommands.push_back(first);
    }
  }
  return command;
}

// Every command that kelvor's help names, the program's own first.
std::vector<HelpCommand> HelpCommands() {
  std::vector<HelpCommand> all;
  std::vector<std::vector<std::string>> pending{{}};
  while (!pending.empty()) {
    std::vector<std::string> path = pending.front();
    pending.erase(pending.begin());
    std::vector<std::string> argv{KELVOR_CLI};
    argv.insert(argv.end(), path.begin(), path.end());
    argv.push_back("--help");
    CommandResult help = RunCommand(argv);
    EXPECT_EQ(help.status, 0) << Joined(argv) << ": " << help.err;
    all.push_back(ParseHelp(path, help.out));
    for (const std::string& name : all.back().subcommands) {
      pending.push_back(path);
      pending.back().push_back(name);
    }
  }
  return all;
}

const std::vector<HelpCommand>& Commands() {
  static const std::vector<HelpCommand> commands = HelpCommands();
  return commands;
}

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A line of the page's source as it reads: font changes, quotes and the
// hyphen's escape taken off.
std::string Unescaped(const std::string& line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
      text += '-';
      ++i;
    } else if (line[i] == '\\' && i + 2 < line.size() && line[i + 1] == 'f') {
      i += 2;
    } else if (line[i] != '"') {
      text += line[i];
    }
  }
  return text;
}

// The page's sections and subsections, by heading, with their text.
std::vector<std::pair<std::string, std::string>> ManSections() {
  std::vector<std::pair<std::string, std::string>> sections;
  std::istringstream lines(ReadText(KELVOR_MAN_PAGE));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(".SH ") || line.starts_with(".SS ")) {
      sections.emplace_back(Unescaped(line.substr(4)), "");
    } else if (!sections.empty() && !line.starts_with(".\\\"")) {
      sections.back().second += Unescaped(line) + "\n";
    }
  }
  return sections;
}

// Whether `text` holds `option` as a whole word ("--mf" is not in "--mfd").
bool HoldsOption(const std::string& text, const std::string& option) {
  for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    char after = at + option.size() < text.size() ? text[at + option.size()] : ' ';
    char before = at > 0 ? text[at - 1] : ' ';
    if (before != '-' && !std::isalnum(static_cast<unsigned char>(after)) && after != '-') return true;
  }
  return false;
}

// What the completion offers after kelvor (the built one, which it may ask for
// the model names) and `words`, the last one the word being typed.
std::vector<std::string> Completions(const std::vector<std::string>& words) {
  std::vector<std::string> argv{"bash", "-c",
                                "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _kelvor; "
                                "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                "bash", KELVOR_COMPLETION, KELVOR_CLI};
  argv.insert(argv.end(), words.begin(), words.end());
  CommandResult result = RunCommand(argv);
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> replies;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) replies.push_back(line);
  return replies;
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(CommandDocsTest, TheHelpIsRead) {
  // What the checks below rely on: were the help's layout to change so that
  // nothing is found, they would pass on nothing.
  std::map<std::string, const HelpCommand*> byPath;
  for (const HelpCommand& command : Commands()) byPath[Joined(command.path)] = &command;
  ASSERT_TRUE(byPath.count("")) << "kelvor --help was not read";
  EXPECT_TRUE(Contains(byPath[""]->options, "--port"));
  EXPECT_TRUE(byPath.count("records"));
  ASSERT_TRUE(byPath.count("key make"));
  EXPECT_TRUE(Contains(byPath["key make"]->options, "--public-out"));
  EXPECT_TRUE(byPath.count("verify") && Contains(byPath["verify"]->options, "--jobs"));
}

TEST(CommandDocsTest, TheManPageHasEveryCommandWithItsOptions) {
  const auto sections = ManSections();
  for (const HelpCommand& command : Commands()) {
    if (command.path.empty()) {
      const std::string* options = nullptr;
      for (const auto& [heading, text] : sections)
        if (heading == "OPTIONS") options = &text;
      ASSERT_NE(options, nullptr) << "the page has no OPTIONS section";
      for (const std::string& option : command.options)
        EXPECT_TRUE(HoldsOption(*options, option)) << "OPTIONS does not describe " << option;
      continue;
    }
    // The subsection of a command is headed by its words and arguments;
    // a command of commands (key) by those of its commands.
    const std::string name = Joined(command.path);
    std::string text;
    bool found = false;
    for (const auto& [heading, body] : sections) {
      if (heading == name || heading.starts_with(name + " ")) {
        found = true;
        text += heading + "\n" + body;
      }
    }
    EXPECT_TRUE(found) << "the page has no subsection \".SS " << name << " ...\"";
    for (const std::string& option : command.options)
      EXPECT_TRUE(HoldsOption(text, option)) << "the subsection of " << name << " does not describe " << option;
  }
}

TEST(CommandDocsTest, TheCompletionOffersEveryCommandAndOption) {
  for (const HelpCommand& command : Commands()) {
    const std::string name = command.path.empty() ? "kelvor" : "kelvor " + Joined(command.path);
    std::vector<std::string> words = command.path;
    words.push_back("");
    if (!command.subcommands.empty()) {
      std::vector<std::string> offered = Completions(words);
      for (const std::string& sub : command.subcommands)
        EXPECT_TRUE(Contains(offered, sub)) << "the completion of \"" << name << " \" does not offer " << sub;
    }
    words.back() = "--";
    std::vector<std::string> offered = Completions(words);
    for (const std::string& option : command.options)
      EXPECT_TRUE(Contains(offered, option)) << "the completion of \"" << name << " --\" does not offer " << option;
  }
}

TEST(CommandDocsTest, TheCompletionCompletesAStartedWord) {
  struct Row {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  } rows[] = {
      {{"mf"}, {"mf-image", "mf-mirror", "mfd-mirror"}},
      {{"--port", "COM1", "--model", "QT510", "x-"}, {"x-reading"}},
      {{"key", "p"}, {"public"}},
      {{"type-e", "0", "--mf", "a.MF", "--mf"}, {"--mf", "--mfd"}},
      {{"--image", "x.MF", "--p"}, {"--port"}},
      // --image only where it opens a session.
      {{"mf-mirror", "--i"}, {"--image"}},
      {{"records", "--i"}, {}},
      // kelvor's own options go after the command too.
      {{"download", "0", "--po"}, {"--port"}},
      {{"--port", "COM1", "--model", "QT510"}, {"QT510", "QT510\\ USB"}},
  };
  for (const Row& row : rows) EXPECT_EQ(Completions(row.words), row.offered) << Joined(row.words);
}

}  // namespace
}  // namespace kelvor::testing
