// What the benchmarks share: a scratch folder that goes away on every way
// out, and timed runs of other programs.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kelvor::bench {

// A new folder below `base`, removed with all it holds when the object goes.
// The inputs run to gigabytes, in memory or in the temporary folder: a failed
// run must not leave them behind, so a benchmark returns from main (never
// std::exit) while one of these lives.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& base, const std::string& prefix) {
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// This process's peak resident memory, in KiB.
inline long PeakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Run {
  double seconds = 0;
  long peakKib = 0;  // the program's peak resident memory
  int status = -1;   // exit status, or -1 when it did not exit normally
};

// Runs `argv` (looked up on PATH, no shell between) and waits for it, with
// its standard output thrown away, or written into the file `output` (created
// or emptied) when one is named.
inline Run Measure(const std::vector<std::string>& argv, const std::string& output = "") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  Run run;
  pid_t child = ::fork();
  if (child < 0) return run;
  if (child == 0) {
    int out = output.empty() ? ::open("/dev/null", O_WRONLY) : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) ::_exit(126);
    ::dup2(out, 1);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  pid_t waited;
  do waited = ::wait4(child, &status, 0, &usage);
  while (waited < 0 && errno == EINTR);
  if (waited != child) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace kelvor::bench
