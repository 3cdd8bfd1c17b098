// The calls of a kelvor command into the library: the global --port/--model
// or --image options, running one command between Open and Close, and the
// report of each export the command calls: its result, the files it made or
// left behind, the boxes it showed, and under a failure what failed and what
// to do.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace kelvor::cli {

struct SessionOptions {
  std::string port;   // a serial port name such as COM1, or a device path such as /dev/ttyUSB0
  std::string model;  // a model name such as QT510
  std::string image;  // a memory-image file
};

SessionOptions& GlobalSessionOptions();

// The end of the help of a command that talks to the printer.
inline constexpr const char* kPrinterOptionsNote =
    "\nThe printer is the one kelvor's --port and --model name (kelvor --help); they may come after the command too.";

// The command line's application, whose parsed subcommand names the command.
void SetRootApp(const CLI::App* app);
// The name of the subcommand being run ("" before one was parsed).
std::string CommandName();

struct SessionNeeds {
  bool printer = false;  // the command talks to a printer: --port and --model must be given
  bool decoder = true;   // its exports call the maker's decoder library (Open on a port always does)
};

// Refuses what the session options cannot do (exit status 2: no port for a
// printer command, a model name that is not exactly a known one, a port that
// names no device), loads the decoder library when it is needed (exit status
// 1 when it cannot be), opens the session the options ask for (none when
// neither --port nor --image is given), runs `command`, closes, and ends the
// process with the status `command` returns (or Open's result) when it is not
// 0. `command` calls its export through CallExport.
void RunInSession(const SessionNeeds& needs, const std::function<int()>& command);

// A file named on the command line, for the explanation of a failure.
struct NamedFile {
  const char* what;  // "The MF dump"
  std::string path;  // as typed (the system's form)
};

// What the report of an export needs to know of it.
struct ExportSetup {
  // The folders below the current directory that the export needs; the
  // library never creates them.
  std::vector<const char*> folders;
  std::vector<NamedFile> inputs;
  // Its files end with an EAD line when the signing-key settings can seal
  // (LeSoftwareBasico's copy never does).
  bool sealsFiles = true;
  // It loads the database decoder ./KelvorD.so with its templates.
  bool databaseDecoder = false;
  // It makes a memory dump in Arquivos Binários: a failure says what stands
  // at the dump's name.
  bool makesDump = false;
  // Whether a result is the export's success; 0 only, when empty.
  std::function<bool(int)> succeeded;
};

// What the export's body adds to its report.
class ExportCall {
 public:
  // A value of the report: "key: value" before the result, or a member of the
  // JSON object.
  void AddText(const std::string& key, const std::string& value) { texts_.emplace_back(key, value); }
  const std::vector<std::pair<std::string, std::string>>& texts() const { return texts_; }

 private:
  std::vector<std::pair<std::string, std::string>> texts_;
};

// Runs `body`, which calls the export `exportName` and returns its result,
// and reports it: "NAME: RESULT" (or, with --json, one JSON object with the
// boxes shown meanwhile as its "messages"); on success every file new or
// changed in the output folders ("file: PATH"), with a warning for one that
// came out unsealed; on a failure what was left behind there and, on
// standard error, what the result means, what failed and with what, and what
// to do. Returns the result.
int CallExport(const char* exportName, const ExportSetup& setup, const std::function<int(ExportCall&)>& body);

}  // namespace kelvor::cli
