// kelvor seal FILE [--record]: appends the EAD line to a file.
#include <cstdio>
#include <string>

#include "commands.h"
#include "paths.h"
#include "signature/ead_line.h"

namespace kelvor::cli {
namespace {

int Seal(const std::string& file, bool record) {
  std::string path = LibraryPath(file), why;
  if (!AppendEadLine(path.c_str(), !record, &why)) {
    std::fprintf(stderr, "kelvor: %s: the EAD line could not be appended\n", file.c_str());
    return 1;
  }
  if (!why.empty()) {
    std::fprintf(stderr, "kelvor: %s: not sealed: %s\n", file.c_str(), why.c_str());
    return 1;
  }
  std::printf("%s: sealed (%s)\n", file.c_str(), record ? "EAD line as a record" : "bare EAD line");
  return 0;
}

CommandRegistration seal([](CLI::App& app) {
  auto* command = app.add_subcommand("seal", "Append the EAD line (the signature of the file) to a file");
  auto file = std::make_shared<std::string>();
  auto record = std::make_shared<bool>(false);
  command->add_option("FILE", *file, "the file to seal")->required();
  command->add_flag("--record", *record, "append the line as a record (memory dump and RZ files)");
  command->callback([file, record] {
    if (int status = Seal(*file, *record)) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli
