// kelvor: the command-line host of libkelvor.
#include <cstdio>

#include "commands.h"

namespace kelvor::cli {

std::vector<CommandSetup>& CommandRegistry() {
  static std::vector<CommandSetup> registry;
  return registry;
}

}  // namespace kelvor::cli

int main(int argc, char** argv) {
  CLI::App app{"kelvor: fiscal printers and their memory images"};
  app.require_subcommand(1);
  for (auto& setup : kelvor::cli::CommandRegistry()) setup(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return 0;
}
