// The Z reduction by barcode:
//   kelvor scan               the scanner library reads the barcodes (LeituraRZ)
//   kelvor z-payload FILE     a payload, as a scanner hands it (ScanPDF417_CallBackFunc)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "kelvor.h"
#include "session.h"

namespace kelvor::cli {
namespace {

// The files a scan keeps: RZ files in the dump folder and their type-E files.
// Each payload names its own, so the command shows what is new or changed in
// the two folders since it began.
class KeptFiles {
 public:
  KeptFiles() : before_(Snapshot()) {}
  void Print() const {
    for (const auto& [path, time] : Snapshot()) {
      auto earlier = before_.find(path);
      if (earlier == before_.end() || earlier->second != time) std::printf("file: %s\n", path.c_str());
    }
  }

 private:
  using Files = std::map<std::string, std::filesystem::file_time_type>;
  static Files Snapshot() {
    Files files;
    for (const char* folder : {"./Arquivos Binários", "./Arquivos TXT Formatados"}) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (entry.path().extension() == ".RZ" || entry.path().filename().string().starts_with("RZ"))
          files[entry.path().string()] = entry.last_write_time(ignored);
      }
    }
    return files;
  }
  Files before_;
};

CommandRegistration barcodeCommands([](CLI::App& app) {
  auto* scan = app.add_subcommand(
      "scan", "Scan Z reductions printed as PDF417 barcodes with ScanPDF417.so; each becomes a sealed RZ file in "
              "Arquivos Binários and its type-E file (LeituraRZ)");
  scan->callback([] {
    RunInSession([] {
      KeptFiles kept;
      int result = Report("LeituraRZ", LeituraRZ());
      kept.Print();
      // Any other answer is the scanner's own, passed on after a payload was kept.
      return result == 3 || result == 5 ? result : 0;
    });
  });

  auto path = std::make_shared<std::string>();
  auto* payload = app.add_subcommand(
      "z-payload", "Hand the bytes of a file to the library as a scanner hands a barcode's payload; it becomes a "
                   "sealed RZ file and its type-E file (ScanPDF417_CallBackFunc)");
  payload->add_option("FILE", *path, "the payload, as the barcode carries it")->required()->check(CLI::ExistingFile);
  payload->callback([path] {
    std::ifstream in(*path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "kelvor: cannot read %s\n", path->c_str());
      Exit(2);
    }
    RunInSession([bytes]() mutable {
      KeptFiles kept;
      int result = Report("ScanPDF417_CallBackFunc",
                          ScanPDF417_CallBackFunc(bytes.data(), static_cast<int>(bytes.size())));
      kept.Print();
      return result;
    });
  });
});

}  // namespace
}  // namespace kelvor::cli
