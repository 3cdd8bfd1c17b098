#include "export_calls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "argument_checks.h"
#include "base/session_values.h"
#include "code_explanations.h"
#include "commands.h"
#include "decoder_loader.h"
#include "json.h"
#include "kelvor.h"
#include "key_files.h"
#include "message_watch.h"
#include "output_files.h"
#include "paths.h"
#include "platform/env.h"
#include "platform/serial_port.h"
#include "platform/system_errors.h"
#include "platform/system_files.h"
#include "platform/text.h"
#include "printer/model_table.h"
#include "printer/printer_session.h"
#include "progress.h"

namespace kelvor::cli {
namespace export_calls {

const CLI::App* rootApp = nullptr;

// What the session opens: the port name Open gets and the device it stands
// for, or the image file.
struct OpenTarget {
  std::string name;             // COMn
  std::string device;           // what the platform layer opens for it
  bool fromDevicePath = false;  // --port named the device; KELVOR_<name> was set to it here
  std::string imagePath;        // the library's path of --image
};

OpenTarget& Target() {
  static OpenTarget target;
  return target;
}

std::string CurrentFolder() {
  std::error_code error;
  std::string folder = FsText(std::filesystem::current_path(error));
  return error ? "the current directory" : folder;
}

// `lead` and `text` broken at blanks into lines of at most 100 columns, the
// lines after the first indented two blanks deeper than `lead`.
std::string Wrap(const std::string& lead, const std::string& text) {
  constexpr size_t kWidth = 100;
  auto columns = [](const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  size_t indent = lead.find_first_not_of(' ');
  std::string more((indent == std::string::npos ? lead.size() : indent) + 2, ' ');
  std::string out = lead;
  size_t used = columns(lead);
  bool lineStart = true;  // no word on the line yet
  size_t at = 0;
  while (at < text.size()) {
    size_t blank = text.find(' ', at);
    std::string word = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    at = blank == std::string::npos ? text.size() : blank + 1;
    if (word.empty()) continue;
    if (!lineStart && used + 1 + columns(word) > kWidth) {
      out += "\n" + more;
      used = more.size();
    } else if (!lineStart) {
      out += ' ';
      ++used;
    }
    out += word;
    used += columns(word);
    lineStart = false;
  }
  return out + "\n";
}

// What a failure means and what to do, a sentence a line: what the result
// means, what to do about it (both when the table knows the result), then what
// stood in the way. Wrapped for a person; as they stand in JSON.
struct Explanation {
  std::string lead;  // "kelvor: NAME gave RESULT"
  std::string meaning, todo;
  std::vector<std::string> context;

  std::vector<std::string> Sentences() const {
    std::vector<std::string> all = {meaning.empty() ? lead : lead + ": " + meaning};
    if (!todo.empty()) all.push_back("What to do: " + todo);
    all.insert(all.end(), context.begin(), context.end());
    return all;
  }
  void Print() const {
    std::string text = meaning.empty() ? lead + "\n" : Wrap(lead + ": ", meaning);
    if (!todo.empty()) text += Wrap("  What to do: ", todo);
    for (const std::string& line : context) text += Wrap("  ", line);
    std::fputs(text.c_str(), stderr);
  }
};

Explanation ExplainFailure(const char* exportName, int result) {
  Explanation explanation;
  explanation.lead = std::string("kelvor: ") + exportName + " gave " + std::to_string(result);
  if (const ResultMeaning* meaning = ExplainResult(exportName, result)) {
    explanation.meaning = meaning->meaning;
    explanation.todo = meaning->todo;
  }
  return explanation;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// --port as a port name: COMn as it stands, or a device path mapped to the
// highest COMn whose variable is unset (one that names the device already is
// taken as it is).
void ResolvePort(const std::string& given) {
  OpenTarget& port = Target();
#if defined(_WIN32)
  // Windows names its serial ports COMn and nothing else.
  RefuseIf(IsSerialPortName(given) ? "" : "--port " + Quoted(given) + " is no port name (COM1 to COM99)",
           "a memory-image file goes with --image FILE");
  port.name = given;
  for (char& c : port.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  RefuseIf(port.name == "COM" || port.name == "COM0" || port.name == "COM00"
               ? "--port " + given + " names no port: the ports are COM1 to COM99"
               : "");
  // The device the platform layer opens for the port.
  port.device = "\\\\.\\" + port.name;
#else
  if (given.find('/') == std::string::npos) {
    RefuseIf(IsSerialPortName(given) ? ""
                                     : "--port " + Quoted(given) +
                                           " is neither a port name (COM1 to COM99) nor a device path (/dev/ttyUSB0)",
             "a memory-image file goes with --image FILE");
    port.name = given;
    for (char& c : port.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    port.device = SerialDevicePath(port.name);
    RefuseIf(port.device.empty() ? "--port " + given + " names no port: the ports are COM1 to COM99" : "");
    return;
  }
  PathStatus status = StatusOfPath(given, true);
  if (status.kind == PathKind::kMissing) {
    int error = LastError();
    RefuseIf("--port " + given + ": " + ErrorWords(error),
             error == kErrorNotFound
                 ? "is the printer plugged in? Its device is often /dev/ttyUSB0, /dev/ttyACM0 or /dev/ttyS0"
                 : nullptr);
  }
  RefuseIf(status.kind == PathKind::kDevice ? "" : "--port " + given + " is no serial device (not a character device)",
           "a memory-image file goes with --image FILE");
  int unset = 0;
  for (int n = 99; n >= 1 && port.name.empty(); --n) {
    std::string variable = "KELVOR_COM" + std::to_string(n);
    std::string value = EnvironmentValue(variable.c_str());
    if (!value.empty() && given == value) port.name = "COM" + std::to_string(n);
    if (value.empty() && unset == 0) unset = n;
  }
  if (port.name.empty()) {
    RefuseIf(unset == 0 ? "--port " + given + ": every one of KELVOR_COM1 to KELVOR_COM99 is set already" : "");
    port.name = "COM" + std::to_string(unset);
    SetEnvironmentValue(("KELVOR_" + port.name).c_str(), given.c_str());
  }
  port.device = given;
  port.fromDevicePath = true;
#endif
}

void RefuseSessionOptions(const SessionNeeds& needs) {
  const SessionOptions& options = GlobalSessionOptions();
  if (needs.printer)
    RefuseIf(options.port.empty() ? CommandName() + " talks to the printer: give --port and --model" : "",
#if defined(_WIN32)
             "such as: kelvor --port COM1 --model QT510 x-reading");
#else
             "such as: kelvor --port COM1 --model QT510 x-reading (--port /dev/ttyUSB0 names the device itself)");
#endif
  if (!options.port.empty()) {
    RefuseIf(options.model.empty() ? "--port needs --model: the printer's model name (kelvor models lists them)" : "");
    RefuseIf(CheckModelName(options.model));
    ResolvePort(options.port);
  }
  if (!options.image.empty()) {
    RefuseIf(IsSerialPortName(options.image)
                 ? "--image " + options.image + " would be taken as a serial port: name the file ./" + options.image
                 : "");
    Target().imagePath = LibraryPath(options.image);
  }
}

void NeedDecoderLibrary() {
  std::string why;
  if (LoadDecoderLibrary(&why)) return;
  std::string message = std::string("the maker's decoder library ") + kDecoderLibrary + " cannot be loaded: " + why +
                        "; the deployment supplies it, see " + ReadmePath();
  if (JsonMode()) {
    JsonObject object;
    object.SetText("command", CommandName()).SetText("error", message).SetNumber("status", 1);
    PrintJson(object);
  }
  std::fprintf(stderr, "kelvor %s: %s\n", CommandName().c_str(), message.c_str());
  Exit(1);
}

// What stands in the way of the port, in words.
std::vector<std::string> PortContext() {
  const OpenTarget& port = Target();
  const SessionOptions& options = GlobalSessionOptions();
#if defined(_WIN32)
  const std::string is = port.name;
  const std::string setVariable =
      "give the port the printer is on (the Device Manager lists the ports under Ports (COM & LPT)).";
#else
  std::string variable = "KELVOR_" + port.name;
  const std::string& device = port.device;
  bool set = !EnvironmentValue(variable.c_str()).empty();
  std::string is = port.name + " is " + device +
                   (port.fromDevicePath ? " (--port " + device + ")"
                    : set               ? " (as " + variable + " says)"
                                        : " (" + variable + " is not set)");
  std::string setVariable = "set " + variable + " to the printer's device (" + variable +
                            "=/dev/ttyUSB0), or give the device itself: --port /dev/ttyUSB0.";
#endif
  // Opened as the library opens it, so that the reason is the one the library met.
  if (!Env::System().OpenSerialPort(port.name.c_str())) {
    int error = LastError();
    if (error == kErrorNotFound) return {is + ", which does not exist: " + setVariable};
    std::string line = is + ", which cannot be opened: " + ErrorWords(error);
#if defined(_WIN32)
    // Windows refuses a port that another program holds with "access denied".
    if (error == kErrorAccessDenied || error == kErrorInUse)
      return {line + ". Another program holds it: end that program first."};
#else
    if (error == ENOTTY) return {is + ", which is no serial device: " + setVariable};
    if (error == EACCES || error == EPERM)
      return {line +
              ". Ask for the right to use it (on Debian the group dialout: sudo adduser $USER dialout, then "
              "log in again)."};
    if (error == EBUSY) return {line + ". Another program holds it: end that program first."};
#endif
    return {line + "."};
  }
  const ModelRow* row = FindModel(options.model.c_str());
  if (row && row->family == CommandFamily::kNone)
    return {"The library has no printer commands for the model " + options.model +
            ": it can neither find the line rate of such a printer nor talk to it."};
  if (Session().baudRate != 0)
    return {"The printer answered at " + std::to_string(Session().baudRate) + " baud on " + port.name +
            ", but the maker's decoder library refused its set-up (Kelvor_Trumo_Setup)."};
  return {"No printer answered at any line rate; " + is +
          ". Check that the printer is on and its cable in, and that --model " + options.model + " names its model."};
}

// What the printer says it is when its answer to the model query of a model
// of the plain command family named none (result 4 of a printer session):
// asked as a printer of the framed family, it names its model itself.
std::vector<std::string> ModelContext() {
  const std::string& model = GlobalSessionOptions().model;
  const ModelRow* row = FindModel(model.c_str());
  PrinterSession* printer = CurrentPrinter().get();
  if (!row || row->family != CommandFamily::kPlain || !printer || !printer->connected()) return {};
  char named[32] = {};
  for (const ModelRow& framed : kModelTable) {
    if (framed.family != CommandFamily::kFramed) continue;
    if (printer->LookUpModel(framed.name)) printer->QueryModelName(named);
    printer->LookUpModel(row->name);
    break;
  }
  std::string name = named;
  name.erase(name.find_last_not_of(' ') + 1);
  bool readable = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  std::string lead = "The printer's answer to the model query of a " + model +
                     " (a model of the plain command family) named no model the library knows";
  if (!readable)
    return {lead + ", and asked as a printer of the framed family it named none either. Check that --model names "
                   "this printer's model (kelvor models lists them) and that the printer is on and idle."};
  if (!CheckModelName(name).empty())
    return {lead + "; asked as a printer of the framed family, it names itself " + Quoted(name) +
            ", which is no model name of the library: give --model with the name that kelvor models lists for this "
            "printer."};
  return {lead + "; asked as a printer of the framed family, it names itself " + name +
          ": run the command again with --model " + (name.find(' ') == std::string::npos ? name : Quoted(name)) +
          "."};
}

std::vector<std::string> FolderContext(const std::vector<const char*>& folders) {
  std::vector<std::string> lines;
  for (const char* folder : folders) {
    std::error_code error;
    if (std::filesystem::is_directory(FsPath(folder), error)) continue;
    lines.push_back("The folder " + Quoted(folder) + " is missing in " + CurrentFolder() + ": create it (mkdir " +
                    Quoted(folder) + "); the library never creates it.");
  }
  return lines;
}

std::vector<std::string> InputContext(const std::vector<NamedFile>& inputs) {
  std::vector<std::string> lines;
  for (const NamedFile& input : inputs) {
    if (input.path.empty()) continue;
    if (StatusOfPath(input.path, true).kind == PathKind::kMissing)
      lines.push_back(std::string(input.what) + " " + input.path + " does not exist (in " + CurrentFolder() + ").");
    else if (!PathReadable(input.path))
      lines.push_back(std::string(input.what) + " " + input.path + " cannot be read: " + ErrorWords(LastError()) +
                      ".");
  }
  return lines;
}

std::vector<std::string> DatabaseDecoderContext() {
  std::vector<std::string> missing;
  for (const std::string& file :
       {LibraryFileName("KelvorD.dll"), std::string("Template_MFD.mdb"), std::string("Template_Z.mdb"),
        std::string("Template_Ato_COTEPE_17.mdb")})
    if (StatusOfPath(file, true).kind == PathKind::kMissing) missing.push_back(file);
  if (missing.empty()) return {};
  std::string list;
  for (const std::string& file : missing) list += (list.empty() ? "" : ", ") + file;
  return {"The database decoder and its templates belong in the current directory (" + CurrentFolder() +
          "); missing: " + list + ". Copy them there from the deployment."};
}

// The warning for a produced file that came out without its EAD line.
std::string UnsealedWarning(const std::string& path) {
  PkContext key;
  std::string why;
  std::string warning = path + " is not sealed: it has no EAD line";
  if (!LoadSettingsPublicKey(key, &why))
    warning += ", because " + why;
  else
    warning += ", although the signing-key settings can seal (the signature itself failed)";
  bool record = path.starts_with("./Arquivos Binários/") || path.starts_with("./Arquivos MF/");
  return warning + ". kelvor key check tells whether the settings can seal; once they can, kelvor seal " +
         (record ? "--record " : "") + Quoted(path) + " seals the file.";
}

std::string BoxesJson(const std::vector<ShownBox>& boxes) {
  std::vector<JsonObject> objects;
  for (const ShownBox& box : boxes) {
    JsonObject object;
    object.SetText("kind", box.error ? "error" : "warning").SetText("text", box.text);
    objects.push_back(object);
  }
  return JsonArray(objects);
}

// The report of Open.
int OpenSession() {
  const SessionOptions& options = GlobalSessionOptions();
  const OpenTarget& port = Target();
  const std::string& target = options.port.empty() ? port.imagePath : port.name;
  // Open writes into its first argument (it upper-cases a port name).
  std::vector<char> text(target.begin(), target.end());
  text.push_back('\0');
  int result = 0;
  {
    ProgressLine progress(options.port.empty()
                              ? "opening " + options.image
                              : "opening " + port.name + " (" + port.device + "): looking for the printer's line rate",
                          700);
    result = Open(text.data(), options.model.c_str());
  }
  Explanation explanation = ExplainFailure("Open", result);
  if (result != 0)
    explanation.context =
        options.port.empty() ? InputContext({{"The memory-image file", options.image}}) : PortContext();
  std::vector<ShownBox> boxes = TakeShownBoxes();
  if (JsonMode()) {
    JsonObject object;
    object.SetText("command", CommandName()).SetText("export", "Open");
    if (options.port.empty()) {
      object.SetText("image", options.image);
    } else {
      object.SetText("port", port.name).SetText("device", port.device).SetText("model", options.model);
    }
    object.SetNumber("result", result);
    if (!options.port.empty() && result == 0) object.SetNumber("line_rate", Session().baudRate);
    object.SetJson("messages", BoxesJson(boxes)).SetTexts("warnings", {});
    if (result != 0) object.SetTexts("explanation", explanation.Sentences());
    PrintJson(object);
    return result;
  }
  if (options.port.empty()) {
    std::printf("Open %s: %d\n", options.image.c_str(), result);
  } else if (result == 0) {
    std::printf("Open %s (%s) %s: 0, line rate %d\n", port.name.c_str(), port.device.c_str(), options.model.c_str(),
                static_cast<int>(Session().baudRate));
  } else {
    std::printf("Open %s (%s) %s: %d\n", port.name.c_str(), port.device.c_str(), options.model.c_str(), result);
  }
  std::fflush(stdout);
  if (result != 0) explanation.Print();
  return result;
}

}  // namespace export_calls

SessionOptions& GlobalSessionOptions() {
  static SessionOptions options;
  return options;
}

void SetRootApp(const CLI::App* app) { export_calls::rootApp = app; }

std::string CommandName() {
  if (!export_calls::rootApp) return "";
  auto parsed = export_calls::rootApp->get_subcommands();
  return parsed.empty() ? "" : parsed.front()->get_name();
}

void RunInSession(const SessionNeeds& needs, const std::function<int()>& command) {
  const SessionOptions& options = GlobalSessionOptions();
  export_calls::RefuseSessionOptions(needs);
  if (needs.decoder || !options.port.empty()) export_calls::NeedDecoderLibrary();
  int status = 0;
  if (!options.port.empty() || !options.image.empty()) status = export_calls::OpenSession();
  if (status == 0) status = command();
  Close();
  if (status != 0) Exit(status);
}

int CallExport(const char* exportName, const ExportSetup& setup, const std::function<int(ExportCall&)>& body) {
  using namespace export_calls;
  OutputFolders folders;
  ExportCall call;
  TakeShownBoxes();
  SetRunningExport(exportName);
  int result = body(call);
  SetRunningExport("");
  std::vector<ShownBox> boxes = TakeShownBoxes();
  bool succeeded = setup.succeeded ? setup.succeeded(result) : result == 0;

  std::vector<std::string> files, left, warnings;
  for (const std::string& path : folders.Changed()) (succeeded ? files : left).push_back(path);
  if (succeeded && setup.sealsFiles)
    for (const std::string& path : files)
      if (!EndsWithEadLine(path)) warnings.push_back(UnsealedWarning(path));
  Explanation explanation = ExplainFailure(exportName, result);
  if (!succeeded) {
    std::vector<std::string>& context = explanation.context;
    if (result == 1 && !Target().name.empty()) context = PortContext();
    if (result == 4 && !Target().name.empty()) context = ModelContext();
    for (const auto& more : {FolderContext(setup.folders), InputContext(setup.inputs),
                             setup.databaseDecoder ? DatabaseDecoderContext() : std::vector<std::string>{}})
      context.insert(context.end(), more.begin(), more.end());
    if (std::string dump = setup.makesDump ? DumpNameState(left) : ""; !dump.empty()) context.push_back(dump);
  }

  if (JsonMode()) {
    JsonObject object;
    object.SetText("command", CommandName()).SetText("export", exportName).SetNumber("result", result);
    for (const auto& [key, value] : call.texts()) object.SetText(key, value);
    object.SetTexts("files", files).SetTexts("left", left).SetJson("messages", BoxesJson(boxes));
    object.SetTexts("warnings", warnings);
    if (!succeeded) object.SetTexts("explanation", explanation.Sentences());
    PrintJson(object);
    return result;
  }
  for (const auto& [key, value] : call.texts()) std::printf("%s: %s\n", key.c_str(), value.c_str());
  std::printf("%s: %d\n", exportName, result);
  for (const std::string& path : files) std::printf("file: %s\n", path.c_str());
  for (const std::string& path : left)
    std::printf("left behind: %s (%s)\n", path.c_str(), LeftBehindState(path, setup.makesDump).c_str());
  std::fflush(stdout);
  for (const std::string& warning : warnings) std::fputs(Wrap("kelvor: warning: ", warning).c_str(), stderr);
  if (!succeeded) explanation.Print();
  return result;
}

namespace {

CommandRegistration sessionOptions(CommandPlace::kSessionOptions, [](CLI::App& app) {
  SessionOptions& options = GlobalSessionOptions();
#if defined(_WIN32)
  auto* port = app.add_option("--port", options.port, "the printer's serial port: COM1 to COM99");
#else
  auto* port = app.add_option("--port", options.port,
                              "the printer's serial port: COM1 to COM99 (the device KELVOR_COMn names, else "
                              "/dev/ttyS(n-1)), or its device, such as /dev/ttyUSB0");
#endif
  auto* image = app.add_option("--image", options.image,
                               "open the session on a memory-image file instead of a printer, as a host's Open(FILE) "
                               "does: Open checks that the file can be read (result 5 when not). For type-e, the "
                               "mirrors and the barcode commands, which still take their files as arguments: kelvor "
                               "--image dump.MF mf-mirror dump.MF");
  app.add_option("--model", options.model,
                 "the printer's model name, exactly as kelvor models lists it (QT510, \"QT510 USB\" ...)")
      ->needs(port);
  port->excludes(image);
});

}  // namespace
}  // namespace kelvor::cli
