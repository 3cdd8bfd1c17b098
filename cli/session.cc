#include "session.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "commands.h"
#include "paths.h"
#include "kelvor.h"
#include "platform/text.h"
#include "session/session_values.h"

namespace kelvor::cli {

// Made on first use, so a registration that runs during static initialization can already bind
// options to its fields. The object lasts as long as the process, which those bindings need.
SessionOptions& GlobalSessionOptions() {
  static SessionOptions options;
  return options;
}

int Report(const char* name, int result) {
  std::printf("%s: %d\n", name, result);
  std::fflush(stdout);
  return result;
}

void PrintFile(const std::string& path) {
  if (!path.empty() && ::access(NativePath(path).c_str(), F_OK) == 0)
    std::printf("file: %s\n", NativePath(path).c_str());
}

void RunInSession(const std::function<int()>& command) {
  const SessionOptions& options = GlobalSessionOptions();
  int status = 0;
  if (!options.port.empty() || !options.image.empty()) {
    // Open writes into its first argument (it upper-cases a port name).
    std::string target = options.port.empty() ? LibraryPath(options.image) : options.port;
    std::vector<char> text(target.begin(), target.end());
    text.push_back('\0');
    status = Open(text.data(), options.model.c_str());
    if (options.port.empty()) {
      std::printf("Open %s: %d\n", options.image.c_str(), status);
    } else {
      std::printf("Open %s %s: %d, line rate %d\n", text.data(), options.model.c_str(), status,
                  static_cast<int>(Session().baudRate));
    }
  }
  if (status == 0) status = command();
  Close();
  if (status != 0) Exit(status);
}

namespace {

CommandRegistration sessionOptions([](CLI::App& app) {
  SessionOptions& options = GlobalSessionOptions();
  auto* port = app.add_option("--port", options.port, "serial port of the printer session (COM1 ...)");
  auto* image = app.add_option("--image", options.image, "memory-image file of the session");
  app.add_option("--model", options.model, "model name of the printer (QT510, \"QT510 USB\" ...)")->needs(port);
  port->excludes(image);
});

}  // namespace
}  // namespace kelvor::cli
