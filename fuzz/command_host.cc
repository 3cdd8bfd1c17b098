#include "command_host.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "commands.h"
#include "export_calls.h"

namespace kelvor::fuzz {
namespace {

// A memory stream in the place of one of the standard streams while it lives.
class Captured {
 public:
  explicit Captured(FILE*& stream) : stream_(stream), saved_(stream) {
    stream_ = open_memstream(&text_, &size_);
    if (!stream_) std::abort();
  }
  ~Captured() { std::free(text_); }
  std::string Take() {
    std::fclose(stream_);
    stream_ = saved_;
    return std::string(text_, size_);
  }

 private:
  FILE*& stream_;
  FILE* saved_;
  char* text_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

CommandRun RunCommand(const std::vector<std::string>& arguments) {
  CommandRun run;
  Captured out(stdout), err(stderr);
  {
    CLI::App app{"kelvor"};
    app.require_subcommand(1);
    for (auto& entry : cli::CommandRegistry()) entry.setup(app);
    // The file commands name themselves in a refusal, as kelvor's do.
    cli::SetRootApp(&app);
    std::vector<const char*> argv{"kelvor"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    try {
      app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
      std::ostringstream ignored;
      run.status = app.exit(e, ignored, ignored);
    }
    cli::SetRootApp(nullptr);
  }
  run.out = out.Take();
  run.err = err.Take();
  return run;
}

}  // namespace kelvor::fuzz
