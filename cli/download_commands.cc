// The memory downloads:
//   kelvor --port COM1 --model QT510 download MEMORY [KIND [FIRST LAST]]
//   kelvor --port COM1 --model QT510 basic-software
//   kelvor --port COM1 --model QT510 mf-image
#include <memory>
#include <string>

#include "acquisition/memory_reading.h"
#include "argument_checks.h"
#include "commands.h"
#include "export_calls.h"
#include "kelvor.h"
#include "progress.h"

namespace kelvor::cli {
namespace download {

struct DownloadArguments {
  std::string memory, kind, first, last;
};

// Shows the download's progress on a terminal: the decoder library's share
// of a memory reading, and how long the MFD reader has been at work.
class ReadingProgress {
 public:
  ReadingProgress(const std::string& start, std::string reading, std::string afterReading = "")
      : line_(start), reading_(std::move(reading)), afterReading_(std::move(afterReading)) {
    SetReadingObserver({[this](int status) {
                          if (status >= 0) line_.Set(reading_, status > 100 ? 100 : status);
                        },
                        [this] {
                          if (!afterReading_.empty()) line_.Set(afterReading_);
                        }});
  }
  ~ReadingProgress() { SetReadingObserver({}); }

 private:
  ProgressLine line_;
  std::string reading_, afterReading_;
};

constexpr const char* kMfdReading = "reading the detail-tape memory (MFD) with the MFD reader; this can take a while";

// The interval's kinds: what a download of each memory reads FIRST and LAST
// as. The MF interval goes to the decoder library, which takes C counters
// (reductions) and D dates; the MFD reader takes kind 1 as counters and
// any other as dates; both memories read only dates alike.
void RefuseDownload(const DownloadArguments& args) {
  RefuseIf(CheckChoice("MEMORY", args.memory, {"0", "1", "2"},
                       "0 the fiscal memory (MF), 1 the detail-tape memory (MFD), 2 both"));
  RefuseIf(args.first.empty() != args.last.empty() ? "FIRST and LAST go together: give both, or neither for the "
                                                     "whole memory"
                                                   : "");
  if (args.first.empty()) return;
  std::string counters, dates, kinds;
  if (args.memory == "0") {
    counters = "Cc", dates = "Dd", kinds = "C (counters of reductions) or D (dates DDMMYYYY)";
  } else if (args.memory == "1") {
    counters = "1", dates = "2Dd", kinds = "1 (counters) or 2 (dates DDMMYYYY)";
  } else {
    dates = "Dd", kinds = "D (dates DDMMYYYY): the two memories read no counters alike";
  }
  bool isCounter = args.kind.size() == 1 && counters.find(args.kind[0]) != std::string::npos;
  bool isDate = args.kind.size() == 1 && dates.find(args.kind[0]) != std::string::npos;
  RefuseIf(isCounter || isDate ? ""
                               : "KIND \"" + args.kind + "\" takes no interval from download " + args.memory +
                                     ": its kinds are " + kinds);
  // The interval record and the MFD image's header keep eight characters of each.
  RefuseIf(CheckRange(isDate, args.first, args.last, 8));
}

int Download(const DownloadArguments& args) {
  ExportSetup setup;
  setup.folders = {"Arquivos Binários", "Arquivos de Trabalho"};
  setup.makesDump = true;
  return CallExport("DownloadMemorias", setup, [&](ExportCall&) {
    bool mfd = args.memory == "1";
    ReadingProgress progress(mfd ? kMfdReading : "downloading the fiscal memory (MF)", "reading the fiscal memory (MF)",
                             args.memory == "2" ? kMfdReading : "");
    return DownloadMemorias(args.memory.c_str(), args.kind.c_str(), args.first.c_str(), args.last.c_str());
  });
}

int BasicSoftware() {
  ExportSetup setup;
  setup.folders = {"Arquivos SB", "Arquivos de Trabalho"};
  setup.sealsFiles = false;  // the basic software is kept as the printer holds it
  return CallExport("LeSoftwareBasico", setup, [](ExportCall&) {
    ReadingProgress progress("downloading the basic software (SB)", "reading the basic software (SB)");
    return LeSoftwareBasico();
  });
}

int MfImage() {
  ExportSetup setup;
  setup.folders = {"Arquivos Binários", "Arquivos MF", "Arquivos de Trabalho"};
  setup.makesDump = true;  // and deletes it, keeping only its copy
  return CallExport("LeBinarioMF", setup, [](ExportCall&) {
    ReadingProgress progress("downloading the fiscal memory (MF)", "reading the fiscal memory (MF)");
    return LeBinarioMF();
  });
}

CommandRegistration downloadCommands(CommandPlace::kDownloads, [](CLI::App& app) {
  auto args = std::make_shared<DownloadArguments>();
  auto* download = app.add_subcommand("download",
                                      "Download printer memories into sealed dump files in "
                                      "Arquivos Binários (DownloadMemorias)");
  download->add_option("MEMORY", args->memory, "0: the fiscal memory (MF), 1: the detail-tape memory (MFD), 2: both")
      ->required();
  download->add_option("KIND", args->kind,
                       "the interval's kind: for MEMORY 0 C (counters of reductions) or D (dates); for 1, 1 "
                       "(counters) or 2 (dates); for 2, D; without FIRST and LAST any kind reads the whole memory");
  download->add_option("FIRST", args->first, "the interval's first counter or date DDMMYYYY (with LAST)");
  download->add_option("LAST", args->last, "the interval's last counter or date DDMMYYYY (with FIRST)");
  download->footer(std::string("Examples:\n"
                               "  kelvor --port COM1 --model QT510 download 0\n"
#if defined(_WIN32)
                               "  kelvor --port COM3 --model QT510 download 1 2 01122026 31122026") +
#else
                               "  kelvor --port /dev/ttyUSB0 --model QT510 download 1 2 01122026 31122026") +
#endif
                   kPrinterOptionsNote);
  download->callback([args] {
    RefuseDownload(*args);
    RunInSession({.printer = true}, [args] { return Download(*args); });
  });

  auto* sb =
      app.add_subcommand("basic-software", "Keep the printer's basic software in Arquivos SB (LeSoftwareBasico)");
  sb->footer(std::string("Example:\n  kelvor --port COM1 --model QT510 basic-software") + kPrinterOptionsNote);
  sb->callback([] { RunInSession({.printer = true}, BasicSoftware); });

  auto* mf = app.add_subcommand("mf-image", "Keep a copy of a fresh MF dump in Arquivos MF (LeBinarioMF)");
  mf->footer(std::string("Example:\n  kelvor --port COM1 --model QT510 mf-image") + kPrinterOptionsNote);
  mf->callback([] { RunInSession({.printer = true}, MfImage); });
});

}  // namespace download
}  // namespace kelvor::cli
