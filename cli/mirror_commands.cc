// The text mirrors of memory dumps:
//   kelvor mf-mirror DUMP
//   kelvor mfd-mirror DUMP [--interval KIND FIRST LAST]
#include <memory>
#include <string>
#include <vector>

#include "acquisition/acquisition_values.h"
#include "commands.h"
#include "kelvor.h"
#include "paths.h"
#include "session.h"

namespace kelvor::cli {
namespace {

struct MirrorArguments {
  std::string dump;
  std::vector<std::string> interval;  // KIND FIRST LAST, or empty
};

int Produced(const char* name, int result) {
  Report(name, result);
  if (result == 0) PrintFile(Acquisition().currentOutputPath);
  return result;
}

CommandRegistration mirrorCommands([](CLI::App& app) {
  auto mf = std::make_shared<MirrorArguments>();
  auto* mfCommand = app.add_subcommand(
      "mf-mirror", "Write the text mirror of an MF dump (the fiscal-memory reading) into Arquivos TXT Espelho "
                   "(GeraEspelhoLMF)");
  mfCommand->add_option("DUMP", mf->dump, "the MF dump file")->required();
  mfCommand->callback([mf] {
    std::string path = LibraryPath(mf->dump);
    RunInSession([path] { return Produced("GeraEspelhoLMF", GeraEspelhoLMF(path.c_str())); });
  });

  auto mfd = std::make_shared<MirrorArguments>();
  auto* mfdCommand = app.add_subcommand(
      "mfd-mirror", "Write the text mirror of an MFD dump (the detail tape) into Arquivos TXT Espelho (GeraEspelhos)");
  mfdCommand->add_option("DUMP", mfd->dump, "the MFD dump file")->required();
  mfdCommand->add_option("--interval", mfd->interval,
                         "KIND FIRST LAST: kind 1 mirrors the counters FIRST to LAST; without it, the whole tape")
      ->expected(3);
  mfdCommand->callback([mfd] {
    std::string path = LibraryPath(mfd->dump);
    std::vector<std::string> interval = mfd->interval.empty() ? std::vector<std::string>{"0", "", ""} : mfd->interval;
    RunInSession([path, interval] {
      return Produced("GeraEspelhos",
                      GeraEspelhos(path.c_str(), interval[0].c_str(), interval[1].c_str(), interval[2].c_str()));
    });
  });
});

}  // namespace
}  // namespace kelvor::cli
