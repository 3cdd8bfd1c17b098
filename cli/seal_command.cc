// kelvor seal FILE [--record]: appends the EAD line to a file.
#include <cstdio>
#include <string>
#include <vector>

#include "records/record_listing.h"
#include "commands.h"
#include "json.h"
#include "key_files.h"
#include "message_watch.h"
#include "paths.h"
#include "platform/env.h"
#include "records/ead_form.h"
#include "signature/ead.h"
#include "signature/ead_line.h"

namespace kelvor::cli::sealcmd {
namespace {

// How the file at `path` ends and what it is, for the warnings before a seal.
struct FileEnd {
  bool read = false;        // the file could be read (the seal itself says why not)
  EadEnding ending;         // how it ends
  bool recordFile = false;  // its records, walked from its start, end where it does
};

FileEnd LookAtEnd(const std::string& path) {
  FileEnd end;
  auto file = Env::Current().Open(path.c_str(), FileMode::kRead);
  uint64_t size = 0;
  if (!file || !file->Size(&size)) return end;
  // A tail that cannot be read tells no line; the walk says whether the file
  // can be read at all.
  ReadEadEnding(*file, size, &end.ending);
  uint32_t records = 0;
  RecordWalk walk = WalkRecords(*file, size, [&records](const RecordEntry&) { ++records; });
  end.read = walk.end != RecordWalkEnd::kReadFailed;
  end.recordFile = walk.end == RecordWalkEnd::kComplete && records > 0;
  return end;
}

std::vector<std::string> Warnings(const std::string& file, const FileEnd& end, bool record) {
  std::vector<std::string> warnings;
  if (!end.read) return warnings;
  if (end.ending.framed() && end.recordFile) {
    warnings.push_back(file +
                       " ends with an EAD line as a record already: this adds a second one, which signs the "
                       "file and its first line (as the second EAD line of an MFD dump does)");
  } else if (end.ending.line()) {
    warnings.push_back(file +
                       " ends with an EAD line already: this adds a second one after it, which signs the "
                       "file with its first line; a file meant to end with one EAD line no longer does");
  }
  if (!record && end.recordFile)
    warnings.push_back(file +
                       " is a record file, whose EAD line is a record (--record); sealed bare, it no longer "
                       "reads as a record file");
  if (record && !end.recordFile && !end.ending.framed())
    warnings.push_back(file +
                       " is no record file; apart from RZ files, such files are sealed bare (without "
                       "--record)");
  return warnings;
}

// The message boxes the library showed while it appended (a failed append
// reports its code in one), as the export commands give them.
std::string MessagesJson() {
  std::vector<JsonObject> messages;
  for (const ShownBox& box : TakeShownBoxes())
    messages.push_back(JsonObject().SetText("kind", box.error ? "error" : "warning").SetText("text", box.text));
  return JsonArray(messages);
}

int Seal(const std::string& file, bool record) {
  std::string path = LibraryPath(file), why;
  // LookAtEnd has to run before AppendEadLine; afterwards it would find the new line and warn
  // about that one.
  std::vector<std::string> warnings = Warnings(file, LookAtEnd(path), record);
  for (const std::string& warning : warnings) std::fprintf(stderr, "kelvor: warning: %s\n", warning.c_str());
  auto failed = [&](const std::string& text, const std::string& todo = {}) {
    std::fprintf(stderr, "kelvor: %s: %s\n", file.c_str(), text.c_str());
    if (!todo.empty()) std::fprintf(stderr, "  what to do: %s\n", todo.c_str());
    if (JsonMode()) {
      JsonObject object;
      object.SetText("command", "seal")
          .SetText("file", file)
          .SetBool("ok", false)
          .SetBool("sealed", false)
          .SetText("form", record ? "record" : "bare")
          .SetText("error", text);
      if (!todo.empty()) object.SetText("todo", todo);
      PrintJson(object.SetTexts("warnings", warnings).SetJson("messages", MessagesJson()));
    }
    return 1;
  };
  // There are two ways to fail: a false return, and a true return with a text in `why`. The file
  // counts as sealed when the call returns true and `why` stays empty. The second argument asks
  // for the bare form, hence the negation of `record`.
  if (!AppendEadLine(path.c_str(), !record, &why)) return failed("the EAD line could not be appended");
  if (!why.empty()) {
    // The library says why in its own terms; the check of the settings says
    // it as key check does, when the settings are what stops the seal.
    SigningKeyCheck check = CheckSigningKey();
    if (!check.canSeal) return failed("not sealed: " + check.problem, check.todo);
    if (why.find("mbed TLS") != std::string::npos) why = "the signing key does not sign";
    return failed("not sealed: " + why);
  }
  if (JsonMode()) {
    PrintJson(JsonObject()
                  .SetText("command", "seal")
                  .SetText("file", file)
                  .SetBool("ok", true)
                  .SetBool("sealed", true)
                  .SetText("form", record ? "record" : "bare")
                  .SetTexts("warnings", warnings)
                  .SetJson("messages", MessagesJson()));
  } else {
    std::printf("%s: sealed (%s)\n", file.c_str(), record ? "EAD line as a record" : "bare EAD line");
  }
  return 0;
}

CommandRegistration seal(CommandPlace::kSeal, [](CLI::App& app) {
  auto* command = app.add_subcommand("seal", "Append the EAD line (the signature of the file) to a file");
  auto file = std::make_shared<std::string>();
  auto record = std::make_shared<bool>(false);
  command->add_option("FILE", *file, "the file to seal")->required();
  command->add_flag("--record", *record, "append the line as a record (memory dump and RZ files)");
  command->footer(
      "A file that ends with an EAD line already is sealed again, with a warning: the new line signs the old one\n"
      "too. Exit status 1 when nothing was appended (the settings cannot seal: see kelvor key check).\n"
      "JSON: {\"command\":\"seal\",\"file\":F,\"ok\":BOOL,\"sealed\":BOOL,\"form\":\"bare\"|\"record\",\n"
      "  \"warnings\":[TEXT...],\"messages\":[{\"kind\",\"text\"}...]}, and \"error\" (and \"todo\") when it was not\n"
      "  sealed\n"
      "Example:\n  kelvor seal mirror.txt\n  kelvor seal dump.MF --record");
  command->callback([file, record] {
    if (int status = Seal(*file, *record)) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli::sealcmd
