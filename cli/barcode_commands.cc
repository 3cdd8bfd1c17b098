// The Z reduction by barcode:
//   kelvor scan               the scanner library reads the barcodes (LeituraRZ)
//   kelvor z-payload FILE     a payload, as a scanner hands it (ScanPDF417_CallBackFunc)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "export_calls.h"
#include "kelvor.h"
#include "paths.h"
#include "platform/dynamic_library.h"
#include "progress.h"

namespace kelvor::cli {
namespace barcode_commands {

// A scan keeps RZ files in the dump folder and their type-E files.
ExportSetup ScanSetup() {
  ExportSetup setup;
  setup.folders = {"Arquivos Binários", "Arquivos TXT Formatados", "Arquivos de Trabalho"};
  setup.databaseDecoder = true;
  return setup;
}

CommandRegistration barcodeCommands(CommandPlace::kBarcode, [](CLI::App& app) {
  auto* scan = app.add_subcommand(
      "scan",
      "Scan Z reductions printed as PDF417 barcodes with " + LibraryFileName("ScanPDF417.dll") +
          "; each becomes a sealed RZ file in Arquivos Binários and its type-E file (LeituraRZ)");
  scan->footer("Example:\n  kelvor scan");
  scan->callback([] {
    RunInSession({}, [] {
      ExportSetup setup = ScanSetup();
      // Any other answer is the scanner's own, passed on after a payload was kept.
      setup.succeeded = [](int result) { return result != 3 && result != 5; };
      int result = CallExport("LeituraRZ", setup, [](ExportCall&) {
        ProgressLine progress("scanning", 700);
        return LeituraRZ();
      });
      return result == 3 || result == 5 ? result : 0;
    });
  });

  auto path = std::make_shared<std::string>();
  auto* payload =
      app.add_subcommand("z-payload",
                         "Hand the bytes of a file to the library as a scanner hands a barcode's payload; it becomes a "
                         "sealed RZ file and its type-E file (ScanPDF417_CallBackFunc)");
  payload->add_option("FILE", *path, "the payload, as the barcode carries it")->required()->check(CLI::ExistingFile);
  payload->footer("Example:\n  kelvor z-payload z-reduction.bin");
  payload->callback([path] {
    std::ifstream in(FsPath(*path), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "kelvor: cannot read %s\n", path->c_str());
      Exit(2);
    }
    RunInSession({}, [bytes]() mutable {
      return CallExport("ScanPDF417_CallBackFunc", ScanSetup(), [&](ExportCall&) {
        return ScanPDF417_CallBackFunc(bytes.data(), static_cast<int>(bytes.size()));
      });
    });
  });
});

}  // namespace barcode_commands
}  // namespace kelvor::cli
