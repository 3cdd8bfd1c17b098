// The type-E file of memory dumps:
//   kelvor type-e MEMORY [--mf FILE] [--mfd FILE] [--rz FILE] [--interval KIND FIRST LAST]
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/acquisition_values.h"
#include "commands.h"
#include "kelvor.h"
#include "paths.h"
#include "platform/text.h"
#include "session.h"

namespace kelvor::cli {
namespace {

struct TypeEArguments {
  std::string memory, mf, mfd, rz;
  std::vector<std::string> interval;  // KIND FIRST LAST, or empty
};

// A NUL-terminated copy the export may write into.
std::vector<char> TypeEText(const std::string& text) {
  std::vector<char> out(text.begin(), text.end());
  out.push_back('\0');
  return out;
}

int GenerateTypeE(const TypeEArguments& args, const std::string& mfPath, const std::string& mfdPath) {
  std::vector<char> mf = TypeEText(mfPath), mfd = TypeEText(mfdPath), memory = TypeEText(args.memory);
  Acquisition().currentOutputPath.clear();
  int result = 0;
  if (args.interval.empty()) {
    result = Report("GeraRegistrosTipoE", GeraRegistrosTipoE(mf.data(), mfd.data(), memory.data()));
  } else {
    std::vector<char> kind = TypeEText(args.interval[0]), first = TypeEText(args.interval[1]),
                      last = TypeEText(args.interval[2]);
    result = Report("GeraRegistrosTipoE_linha", GeraRegistrosTipoE_linha(mf.data(), mfd.data(), memory.data(),
                                                                         kind.data(), first.data(), last.data()));
  }
  if (result == 0) PrintFile(Acquisition().currentOutputPath);
  return result;
}

CommandRegistration typeECommand([](CLI::App& app) {
  auto args = std::make_shared<TypeEArguments>();
  auto* command = app.add_subcommand(
      "type-e", "Write the type-E file of memory dumps into Arquivos TXT Formatados (GeraRegistrosTipoE)");
  command->add_option("MEMORY", args->memory, "0: the MF dump, 1: the MFD dump, 2: both (TDM), 3: the RZ file")
      ->required();
  command->add_option("--mf", args->mf, "the MF dump file");
  auto* mfd = command->add_option("--mfd", args->mfd, "the MFD dump file");
  command->add_option("--rz", args->rz, "the RZ file of a Z reduction (in the place of the MFD dump)")->excludes(mfd);
  command->add_option("--interval", args->interval,
                      "KIND FIRST LAST: an interval as download takes it (calls GeraRegistrosTipoE_linha)")
      ->expected(3);
  command->callback([args] {
    // An absent file is an empty text; a path the library cannot name ends the command here.
    std::string mfPath = args->mf.empty() ? "" : LibraryPath(args->mf);
    const std::string& second = args->rz.empty() ? args->mfd : args->rz;
    std::string mfdPath = second.empty() ? "" : LibraryPath(second);
    RunInSession([args, mfPath, mfdPath] { return GenerateTypeE(*args, mfPath, mfdPath); });
  });
});

}  // namespace
}  // namespace kelvor::cli
