/*
 * Puts one process-wide object in front of the system's Env that forwards each call and does extra
 * work just for message boxes: it records them and, outside JSON mode, explains them on standard
 * error. The export name set through SetRunningExport picks the explanation, so it affects only
 * boxes shown after it. TakeShownBoxes then hands over what has been collected. One mutex covers
 * both the name and the list, because boxes may arrive on another thread.
 */
#include "message_watch.h"

#include <cstdio>
#include <mutex>

#include "code_explanations.h"
#include "json.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/serial_port.h"
#include "platform/text.h"
#include "progress.h"

namespace kelvor::cli {
namespace message_watch {

// Passes every call to the system's Env, and keeps the boxes.
class WatchingEnv : public Env {
 public:
  std::unique_ptr<File> Open(const char* path, FileMode mode) override { return base_.Open(path, mode); }
  bool CopyFile(const char* from, const char* to, bool overwrite) override {
    return base_.CopyFile(from, to, overwrite);
  }
  bool ReplaceFile(const char* from, const char* to) override { return base_.ReplaceFile(from, to); }
  bool DeleteFile(const char* path) override { return base_.DeleteFile(path); }
  bool CreateFolder(const char* path) override { return base_.CreateFolder(path); }
  bool RemoveFolder(const char* path) override { return base_.RemoveFolder(path); }
  bool ListFolder(const char* path, std::vector<FolderEntry>* entries) override {
    return base_.ListFolder(path, entries);
  }
  bool FileExists(const char* path) override { return base_.FileExists(path); }
  bool SameFile(const char* a, const char* b) override { return base_.SameFile(a, b); }
  LocalTime Now() override { return base_.Now(); }
  int64_t WallSeconds() override { return base_.WallSeconds(); }
  uint64_t MonotonicMs() override { return base_.MonotonicMs(); }
  void SleepMs(uint32_t ms) override { base_.SleepMs(ms); }
  uint32_t ScaleMs(uint32_t ms) override { return base_.ScaleMs(ms); }
  std::unique_ptr<SerialPort> OpenSerialPort(const char* name) override { return base_.OpenSerialPort(name); }
  std::unique_ptr<DynamicLibrary> LoadLibrary(const char* name) override { return base_.LoadLibrary(name); }
  void* ForegroundWindow() override { return base_.ForegroundWindow(); }

  // The lock is held until the explanation is printed, so a box from a second thread cannot come
  // between a box and its explanation. Code called from here must not call SetExport or TakeBoxes,
  // which take the same non-recursive mutex.
  void ShowMessage(const char* caption, const char* text, MessageKind kind) override {
    // The scanner may call back from a thread of its own.
    std::lock_guard<std::mutex> lock(mutex_);
    BreakProgressLine();
    base_.ShowMessage(caption, text, kind);
    std::string shown = Cp1252ToUtf8(text ? text : "");
    // The box is kept before the JSON test below, so JSON mode loses the explanation but not the
    // record.
    boxes_.push_back({shown, kind == MessageKind::kError});
    if (JsonMode()) return;
    std::string explanation = ExplainBox(shown, exportName_);
    if (explanation.empty()) return;
    std::string code = BoxCode(shown);
    // A code with a space is quoted so that the shell passes it as one argument: 58 is printed
    // bare, "Leitura abortada" in quotes.
    bool quoted = code.find(' ') != std::string::npos;
    std::fprintf(stderr, "%s  (every place that reports it: kelvor explain %s%s%s)\n", explanation.c_str(),
                 quoted ? "\"" : "", code.c_str(), quoted ? "\"" : "");
    std::fflush(stderr);
  }

  void SetExport(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    exportName_ = name;
  }
  std::vector<ShownBox> TakeBoxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ShownBox> boxes;
    // Swapping with an empty list under the lock hands out each box once and leaves boxes_ ready
    // for the next export.
    boxes.swap(boxes_);
    return boxes;
  }

 private:
  // Bound to the system's Env by name: once the watch is installed, forwarding to the installed
  // Env would make this object call itself without end.
  Env& base_ = Env::System();
  std::mutex mutex_;
  std::string exportName_;
  std::vector<ShownBox> boxes_;
};

// Env::Install receives the address of this object, so it is a static that outlives the commands
// rather than a local.
WatchingEnv& Watch() {
  static WatchingEnv env;
  return env;
}

}  // namespace message_watch

void InstallMessageWatch() { Env::Install(&message_watch::Watch()); }

void SetRunningExport(const std::string& exportName) { message_watch::Watch().SetExport(exportName); }

std::vector<ShownBox> TakeShownBoxes() { return message_watch::Watch().TakeBoxes(); }

// "Erro " is five characters long, so "Erro 58: No such file or directory" leaves "58: No such
// file or directory", and cutting at the colon, position 2, gives "58". Only a colon followed by a
// space ends the code; a bare colon stays in it.
std::string BoxCode(const std::string& text) {
  if (!text.starts_with("Erro ")) return text;
  std::string code = text.substr(5);
  size_t colon = code.find(": ");
  if (colon != std::string::npos) code.erase(colon);
  return code;
}

}  // namespace kelvor::cli
