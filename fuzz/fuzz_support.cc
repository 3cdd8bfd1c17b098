#include "fuzz_support.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/report_failure.h"
#include "platform/text.h"
#include "support/no_key.h"

namespace kelvor::fuzz {

void Fail(const char* file, int line, const char* check, const std::string& note) {
  // Straight to the descriptor: a command run may have stdio's streams.
  dprintf(2, "%s:%d: check failed: %s\n  %s\n", file, line, check, note.c_str());
  std::abort();
}

std::string FileContent(Input& in, bool expanded, size_t limit) {
  if (!expanded) {
    std::string_view rest = in.Rest();
    return std::string(rest.substr(0, limit));
  }
  std::string content;
  while (in.left() > 0 && content.size() < limit) {
    std::string_view piece = in.Text();
    // Mostly a few repetitions, up to a million for the highest counts: a
    // file of megabytes is there to be made, not in every run.
    uint32_t count = in.Byte(), times = count * count * count / 16;
    if (piece.empty()) continue;
    for (uint32_t i = 0; i <= times && content.size() < limit; ++i) content += piece;
  }
  if (content.size() > limit) content.resize(limit);
  return content;
}

std::optional<testing::Fault> FileFault(Input& in, const std::string& pathPart) {
  static constexpr testing::Op kOps[] = {testing::Op::kOpen, testing::Op::kRead, testing::Op::kWrite,
                                         testing::Op::kSeek, testing::Op::kSize, testing::Op::kTruncate,
                                         testing::Op::kSync};
  uint8_t which = in.Byte(), when = in.Byte();
  // Most values, 0 among them, set no fault: the parsers' own paths come first.
  if (which == 0 || which > std::size(kOps)) return std::nullopt;
  return testing::Fault{kOps[which - 1], pathPart, when & 0x80 ? ENOSPC : EIO, when & 0x0F, 1};
}

namespace {

// A run that crashed ends without its exit handlers: the folders of targets
// that are no longer running go when the next one starts.
void SweepDeadScratch(const std::string& base) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
    std::string name = entry.path().filename();
    if (name.rfind("kelvor-fuzz-", 0) != 0) continue;
    long pid = std::strtol(name.c_str() + 12, nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry, error);
  }
}

}  // namespace

FuzzEnv& FuzzEnv::Get() {
  // Never destroyed: threads of a run may still ask it while the process ends.
  static FuzzEnv* env = new FuzzEnv;
  return *env;
}

FuzzEnv::FuzzEnv() {
  // No key of the user's reaches a target; one that seals brings its own.
  testing::UseNoSigningKey();
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  SweepDeadScratch(base);
  std::string pattern = base + "/kelvor-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    dprintf(2, "fuzz: cannot make a scratch folder under %s\n", base.c_str());
    std::abort();
  }
  folder_ = pattern;
  static std::string removed;
  removed = folder_;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(removed, ignored);
  });
}

void FuzzEnv::BeginRun() {
  ClearFaults();
  shown_.clear();
  refusedPorts_ = 0;
  ResetFailureShownForTests();
  printer_.Reset({}, false);
  SetLastError(0);
}

std::string FuzzEnv::Scratch(std::string_view name) const { return folder_ + "/" + std::string(name); }

void FuzzEnv::WriteFile(const std::string& path, std::string_view content) {
  auto file = Env::System().Open(path.c_str(), FileMode::kCreateAlways);
  bool written = file && file->Write(content.data(), static_cast<uint32_t>(content.size()));
  FUZZ_CHECK(written, "cannot write the scratch file " + path);
}

bool FuzzEnv::ReadFile(const std::string& path, std::string* content) {
  content->clear();
  auto file = Env::System().Open(path.c_str(), FileMode::kRead);
  if (!file) return false;
  char piece[65536];
  for (uint32_t got = 0;;) {
    FUZZ_CHECK(file->Read(piece, sizeof piece, &got), "cannot read the scratch file " + path);
    if (got == 0) return true;
    content->append(piece, got);
  }
}

void FuzzEnv::RemoveFile(const std::string& path) {
  if (Env::System().FileExists(path.c_str())) Env::System().DeleteFile(path.c_str());
}

uint64_t FuzzEnv::MonotonicMs() { return printer_.now(); }

void FuzzEnv::SleepMs(uint32_t ms) { printer_.Advance(ms); }

std::unique_ptr<SerialPort> FuzzEnv::OpenSerialPort(const char* name) {
  if (ShouldFail(testing::Op::kSerialOpen, name ? name : "")) {
    ++refusedPorts_;
    return nullptr;
  }
  return printer_.Open(name);
}

void FuzzEnv::ShowMessage(const char*, const char* text, MessageKind) {
  std::lock_guard lock(shownMutex_);
  if (shown_.size() < 64) shown_.emplace_back(text ? text : "");
}

std::vector<std::string> ReportedCodes() { return ReportedCodesForTests(); }

}  // namespace kelvor::fuzz
