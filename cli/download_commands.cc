// The memory downloads:
//   kelvor --port COM1 --model QT510 download MEMORY [KIND [FIRST [LAST]]]
//   kelvor --port COM1 --model QT510 basic-software
//   kelvor --port COM1 --model QT510 mf-image
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "acquisition/acquisition_values.h"
#include "acquisition/dump_naming.h"
#include "acquisition/memory_reading.h"
#include "commands.h"
#include "kelvor.h"
#include "platform/text.h"
#include "session.h"

namespace kelvor::cli {
namespace {

// Shows the decoder library's progress on a terminal, on one line.
class Progress {
 public:
  Progress() {
    if (!::isatty(STDERR_FILENO)) return;
    SetReadingObserver({[](int status) { std::fprintf(stderr, "\rreading the printer's memory: %3d%%", status); },
                        [] { std::fprintf(stderr, "\n"); }});
  }
  ~Progress() { SetReadingObserver({}); }
};

struct DownloadArguments {
  std::string memory, kind, first, last;
};

int Download(const DownloadArguments& args) {
  Progress progress;
  if ((args.memory.starts_with("1") || args.memory.starts_with("2")) && ::isatty(STDERR_FILENO))
    std::fprintf(stderr, "the detail-tape memory is read by the MFD reader; this can take a while\n");
  Acquisition().currentOutputPath.clear();
  int result = DownloadMemorias(args.memory.c_str(), args.kind.c_str(), args.first.c_str(), args.last.c_str());
  Report("DownloadMemorias", result);
  PrintFile(Acquisition().currentOutputPath);
  return result;
}

int BasicSoftware() {
  Progress progress;
  Acquisition().currentOutputPath.clear();
  int result = Report("LeSoftwareBasico", LeSoftwareBasico());
  if (result == 0) PrintFile(Acquisition().currentOutputPath);
  return result;
}

int MfImage() {
  Progress progress;
  Acquisition().currentOutputPath.clear();
  int result = Report("LeBinarioMF", LeBinarioMF());
  if (result == 0) PrintFile(MfCopyFileName(Acquisition().currentOutputPath));
  return result;
}

CommandRegistration downloadCommands([](CLI::App& app) {
  auto args = std::make_shared<DownloadArguments>();
  auto* download = app.add_subcommand("download", "Download printer memories into sealed dump files (DownloadMemorias)");
  download->add_option("MEMORY", args->memory, "0: the fiscal memory (MF), 1: the detail-tape memory (MFD), 2: both")
      ->required();
  download->add_option("KIND", args->kind, "the interval kind (for the MFD: 1 counters, else dates)");
  download->add_option("FIRST", args->first, "first value of the interval (empty: all)");
  download->add_option("LAST", args->last, "last value of the interval (empty: all)");
  download->callback([args] { RunInSession([args] { return Download(*args); }); });

  auto* sb = app.add_subcommand("basic-software", "Keep the printer's basic software in Arquivos SB (LeSoftwareBasico)");
  sb->callback([] { RunInSession(BasicSoftware); });

  auto* mf = app.add_subcommand("mf-image", "Keep a copy of a fresh MF dump in Arquivos MF (LeBinarioMF)");
  mf->callback([] { RunInSession(MfImage); });
});

}  // namespace
}  // namespace kelvor::cli
