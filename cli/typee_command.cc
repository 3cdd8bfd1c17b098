// The type-E file of memory dumps:
//   kelvor type-e MEMORY [--mf FILE] [--mfd FILE] [--rz FILE] [--interval KIND FIRST LAST]
#include <memory>
#include <string>
#include <vector>

#include "argument_checks.h"
#include "commands.h"
#include "export_calls.h"
#include "file_kind.h"
#include "kelvor.h"
#include "paths.h"

namespace kelvor::cli {
namespace typee_command {

// Turns a memory choice and its dump files into one call of the library's type-E export. The
// command's callback fills this struct from the command line, has two checks refuse files that
// don't fit the choice or sit after the wrong option, and only then resolves the paths and runs
// GenerateTypeE in a session. An option that was not given stays an empty string, and every later
// step tells its absence by that. An empty `interval` likewise selects the export without interval
// arguments.
struct TypeEArguments {
  std::string memory, mf, mfd, rz;
  std::vector<std::string> interval;  // KIND FIRST LAST, or empty
};

// A NUL-terminated copy the export may write into.
std::vector<char> TypeEText(const std::string& text) {
  std::vector<char> out(text.begin(), text.end());
  // Keeps the buffer from ever being empty: a path that was not given reaches the export as a
  // pointer to "", where data() of an empty vector may be null.
  out.push_back('\0');
  return out;
}

// The files each memory takes: MF dump, MFD dump, RZ file.
void RefuseTypeE(const TypeEArguments& args) {
  RefuseIf(CheckChoice("MEMORY", args.memory, {"0", "1", "2", "3"},
                       "0 the MF dump, 1 the MFD dump, 2 both (TDM), 3 the RZ file"));
  static constexpr struct {
    const char* memory;
    bool mf, mfd, rz;
    const char* files;
  } kTakes[] = {{"0", true, false, false, "--mf FILE"},
                {"1", false, true, false, "--mfd FILE"},
                {"2", true, true, false, "--mf FILE and --mfd FILE"},
                {"3", false, false, true, "--rz FILE"}};
  for (const auto& takes : kTakes) {
    if (args.memory != takes.memory) continue;
    // Each option must be present exactly when the row takes it, so a missing file and a surplus
    // one both fail. MEMORY 2 with --mf alone fails on mfd (true against false); MEMORY 0 with
    // --mf and --rz fails on rz.
    bool fits = takes.mf == !args.mf.empty() && takes.mfd == !args.mfd.empty() && takes.rz == !args.rz.empty();
    RefuseIf(fits ? "" : "type-e " + args.memory + " takes " + takes.files + ", and no other file");
  }
}

// A dump of the other memory, or an RZ file, given where another kind goes
// fails deep inside the decoding: told here, with the option it goes with.
void RefuseTypeEFileKinds(const TypeEArguments& args) {
  static constexpr struct {
    FileForm form;
    const char* name;
    const char* option;
    const char* memory;
    const char* also;
  } kKinds[] = {{FileForm::kMfDump, "an MF dump", "--mf", "0", " (or 2, with an MFD dump after --mfd)"},
                {FileForm::kMfdDump, "an MFD dump", "--mfd", "1", " (or 2, with an MF dump after --mf)"},
                {FileForm::kRzFile, "an RZ file", "--rz", "3", ""}};
  for (const auto& given : kKinds) {
    const std::string& file = given.form == FileForm::kMfDump    ? args.mf
                              : given.form == FileForm::kMfdDump ? args.mfd
                                                                 : args.rz;
    if (file.empty()) continue;
    FileForm found = FileForm::kUnknown;
    std::string reason = CheckFileKind(std::string(given.option) + " \"" + file + "\"", file, given.form, &found);
    // `found` is the form the file turned out to have, and its row gives the hint. A reason whose
    // form has no row here is dropped, and the command goes on.
    for (const auto& meant : kKinds) {
      if (reason.empty() || meant.form != found) continue;
      // For an MFD dump d.MFD given after --mf: an MFD dump goes with --mfd: kelvor type-e 1 --mfd
      // "d.MFD" (or 2, with an MF dump after --mf).
      std::string hint = std::string(meant.name) + " goes with " + meant.option + ": kelvor type-e " + meant.memory +
                         " " + meant.option + " \"" + file + "\"" + meant.also;
      RefuseIf(reason, hint.c_str());
    }
  }
}

// `mfdPath` is the export's second path, which carries the RZ file for MEMORY 3; `mfPath` is then
// empty.
int GenerateTypeE(const TypeEArguments& args, const std::string& mfPath, const std::string& mfdPath) {
  ExportSetup setup;
  setup.folders = {"Arquivos TXT Formatados", "Arquivos de Trabalho"};
  setup.inputs = {{"The MF dump", args.mf}, {"The MFD dump", args.mfd}, {"The RZ file", args.rz}};
  setup.databaseDecoder = true;  // loaded by the frame, whatever the memory
  const char* name = args.interval.empty() ? "GeraRegistrosTipoE" : "GeraRegistrosTipoE_linha";
  return CallExport(name, setup, [&](ExportCall&) {
    std::vector<char> mf = TypeEText(mfPath), mfd = TypeEText(mfdPath), memory = TypeEText(args.memory);
    if (args.interval.empty()) return GeraRegistrosTipoE(mf.data(), mfd.data(), memory.data());
    std::vector<char> kind = TypeEText(args.interval[0]), first = TypeEText(args.interval[1]),
                      last = TypeEText(args.interval[2]);
    // The lambda states no return type, so both returns must have the same one; the cast makes
    // this an int like the first.
    return static_cast<int>(
        GeraRegistrosTipoE_linha(mf.data(), mfd.data(), memory.data(), kind.data(), first.data(), last.data()));
  });
}

CommandRegistration typeECommand(CommandPlace::kTypeE, [](CLI::App& app) {
  // Shared because the options write into it during parsing and the callback reads it later, both
  // after this function has returned.
  auto args = std::make_shared<TypeEArguments>();
  auto* command = app.add_subcommand(
      "type-e", "Write the type-E file of memory dumps into Arquivos TXT Formatados (GeraRegistrosTipoE)");
  command->add_option("MEMORY", args->memory, "0: the MF dump, 1: the MFD dump, 2: both (TDM), 3: the RZ file")
      ->required();
  command->add_option("--mf", args->mf, "the MF dump file (MEMORY 0 and 2)");
  auto* mfd = command->add_option("--mfd", args->mfd, "the MFD dump file (MEMORY 1 and 2)");
  command->add_option("--rz", args->rz, "the RZ file of a Z reduction (MEMORY 3)")->excludes(mfd);
  command
      ->add_option("--interval", args->interval,
                   "KIND FIRST LAST: an interval as download takes it, unused by the generation (calls "
                   "GeraRegistrosTipoE_linha)")
      ->expected(3);
  command->footer(
      "Examples:\n  kelvor type-e 0 --mf \"Arquivos Binários/0510A1_20261221_101500.MF\"\n"
      "  kelvor type-e 2 --mf \"Arquivos Binários/0510A1_20261221_101500.MF\" --mfd \"Arquivos "
      "Binários/0510A1_20261221_101530.MFD\"");
  command->callback([args] {
    RefuseTypeE(*args);
    RefuseTypeEFileKinds(*args);
    // A path the library cannot name ends the command here.
    std::string mfPath = args->mf.empty() ? "" : LibraryPath(args->mf);
    // At most one of the two is set, since --rz excludes --mfd, so neither can hide the other.
    const std::string& second = args->rz.empty() ? args->mfd : args->rz;
    std::string mfdPath = second.empty() ? "" : LibraryPath(second);
    RunInSession({}, [args, mfPath, mfdPath] { return GenerateTypeE(*args, mfPath, mfdPath); });
  });
});

}  // namespace typee_command
}  // namespace kelvor::cli
