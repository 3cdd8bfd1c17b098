// The text mirrors of memory dumps:
//   kelvor mf-mirror DUMP
//   kelvor mfd-mirror DUMP [--interval KIND FIRST LAST]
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
namespace mirror_commands {

// Shared by both commands; mf-mirror has no --interval and leaves that field empty.
struct MirrorArguments {
  std::string dump;
  std::vector<std::string> interval;  // KIND FIRST LAST, or empty
};

// The input is recorded under its label with the name as the user typed it, while the export
// itself gets the path from LibraryPath.
ExportSetup MirrorSetup(const char* what, const std::string& dump) {
  ExportSetup setup;
  setup.folders = {"Arquivos TXT Espelho", "Arquivos de Trabalho"};
  setup.inputs = {{what, dump}};
  return setup;
}

// The other memory's dump, or an RZ file, fails deep inside the conversion:
// told here, with the command that takes it.
void RefuseMirrorFileKind(const std::string& dump, FileForm wanted) {
  FileForm found = FileForm::kUnknown;
  std::string reason = CheckFileKind("DUMP \"" + dump + "\"", dump, wanted, &found);
  if (reason.empty()) return;
  std::string hint = found == FileForm::kMfDump    ? "kelvor mf-mirror \"" + dump + "\" mirrors an MF dump"
                     : found == FileForm::kMfdDump ? "kelvor mfd-mirror \"" + dump + "\" mirrors an MFD dump"
                                                   : "an RZ file has no mirror; kelvor type-e 3 --rz \"" + dump +
                                                         "\" makes its type-E file";
  RefuseIf(reason, hint.c_str());
}

// Only kind 1 has an effect: any other mirrors the whole tape, as no
// --interval does.
void RefuseMfdMirror(const MirrorArguments& args) {
  // Past this line the list holds three entries, because the option is declared with expected(3);
  // that makes the indexes 0 to 2 below valid.
  if (args.interval.empty()) return;
  // The kind is compared as text, so "01" is refused just like "2". An empty string means there is
  // nothing to refuse.
  RefuseIf(args.interval[0] == "1" ? ""
                                   : "--interval KIND \"" + args.interval[0] +
                                         "\": only kind 1 (counters) takes an interval; leave --interval out for "
                                         "the whole tape");
  // The interval record keeps eight characters of each.
  RefuseIf(CheckRange(false, args.interval[1], args.interval[2], 8));
}

CommandRegistration mirrorCommands(CommandPlace::kMirrors, [](CLI::App& app) {
  auto mf = std::make_shared<MirrorArguments>();
  auto* mfCommand =
      app.add_subcommand("mf-mirror",
                         "Write the text mirror of an MF dump (the fiscal-memory reading) into Arquivos TXT Espelho "
                         "(GeraEspelhoLMF)");
  mfCommand->add_option("DUMP", mf->dump, "the MF dump file")->required();
  mfCommand->footer("Example:\n  kelvor mf-mirror \"Arquivos Binários/0510A1_20261221_101500.MF\"");
  mfCommand->callback([mf] {
    std::string path = LibraryPath(mf->dump);
    RefuseMirrorFileKind(mf->dump, FileForm::kMfDump);
    RunInSession({}, [mf, path] {
      return CallExport("GeraEspelhoLMF", MirrorSetup("The MF dump", mf->dump),
                        [&](ExportCall&) { return GeraEspelhoLMF(path.c_str()); });
    });
  });

  auto mfd = std::make_shared<MirrorArguments>();
  auto* mfdCommand = app.add_subcommand(
      "mfd-mirror", "Write the text mirror of an MFD dump (the detail tape) into Arquivos TXT Espelho (GeraEspelhos)");
  mfdCommand->add_option("DUMP", mfd->dump, "the MFD dump file")->required();
  mfdCommand
      ->add_option("--interval", mfd->interval,
                   "1 FIRST LAST: mirrors the counters FIRST to LAST; without it, the whole tape")
      ->expected(3);
  mfdCommand->footer(
      "Examples:\n  kelvor mfd-mirror \"Arquivos Binários/0510A1_20261221_101530.MFD\"\n"
      "  kelvor mfd-mirror \"Arquivos Binários/0510A1_20261221_101530.MFD\" --interval 1 10 20");
  mfdCommand->callback([mfd] {
    RefuseMfdMirror(*mfd);
    std::string path = LibraryPath(mfd->dump);
    RefuseMirrorFileKind(mfd->dump, FileForm::kMfdDump);
    std::vector<std::string> interval = mfd->interval.empty() ? std::vector<std::string>{"0", "", ""} : mfd->interval;
    // The database decoder does the work; the decoder library is not called.
    RunInSession({.decoder = false}, [mfd, path, interval] {
      ExportSetup setup = MirrorSetup("The MFD dump", mfd->dump);
      setup.databaseDecoder = true;
      return CallExport("GeraEspelhos", setup, [&](ExportCall&) {
        return GeraEspelhos(path.c_str(), interval[0].c_str(), interval[1].c_str(), interval[2].c_str());
      });
    });
  });
});

}  // namespace mirror_commands
}  // namespace kelvor::cli
