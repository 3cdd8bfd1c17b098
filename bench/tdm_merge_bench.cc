// Times the merge of a combined (TDM) type-E file from two parts against cat
// of the same bytes into one file, and reports the peak resident memory.
//
//   tdm_merge_bench [FOLDER] [MiB]     (defaults: /dev/shm, 1024 for each part)
//
// The parts are type-E files of the sizes asked for (an MF part of E12 and E13
// records, an MFD part of E14, E15 and E21 records, each with its E01, E02
// and EAD lines). They go to a new folder below FOLDER, removed again however
// the run ends.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "typee/tdm_merge.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Record(const char* type, size_t length, uint64_t n) {
  std::string line = type;
  std::string number = std::to_string(n);
  line += number;
  line.resize(length, ' ');
  return line + "\r\n";
}

bool MakePart(const std::string& path, uint64_t bytes, bool mfd) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::string text = Record("E01", 166, 0) + Record("E02", 272, 0);
  uint64_t written = 0;
  bool ok = true;
  for (uint64_t n = 1; ok && written < bytes; ++n) {
    if (mfd) {
      text += Record("E14", 191, n) + Record("E15", 267, n) + Record("E15", 267, n) + Record("E21", 106, n);
    } else {
      text += Record("E12", 101, n) + Record("E13", 72, n) + Record("E13", 72, n);
    }
    if (text.size() >= (1u << 20)) {
      ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
      written += text.size();
      text.clear();
    }
  }
  text += Record("EAD", 259, 0);
  ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = argc > 1                  ? argv[1]
                     : fs::exists("/dev/shm") ? "/dev/shm"
                                              : fs::temp_directory_path().string();
  uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  kelvor::bench::ScratchFolder scratch(base, "kelvor-bench");
  if (!scratch.ok()) return std::perror("mkdtemp"), 1;
  std::string mf = scratch.path() + "/MF.TXT", mfd = scratch.path() + "/MFD.TXT";
  std::string catted = scratch.path() + "/cat.TXT", merged = scratch.path() + "/TDM.TXT";
  if (!MakePart(mf, mib << 20, false) || !MakePart(mfd, mib << 20, true))
    return std::perror("tdm_merge_bench: making the parts"), 1;
  uint64_t total = fs::file_size(mf) + fs::file_size(mfd);
  long before = kelvor::bench::PeakKiB();
  std::printf("two parts of %llu MiB, %.0f MiB in all; peak resident memory after making them: %ld KiB\n",
              static_cast<unsigned long long>(mib), total / 1048576.0, before);

  // Warm the page cache the same way for both sides, then alternate.
  double cat = 0, ours = 0;
  for (int round = 0; round < 3; ++round) {
    ::sync();
    kelvor::bench::Run run = kelvor::bench::Measure({"cat", mf, mfd}, catted);
    if (run.status != 0) return std::fprintf(stderr, "tdm_merge_bench: cat failed\n"), 1;
    fs::remove(catted);
    ::sync();
    auto start = Clock::now();
    if (kelvor::MergeTdmParts(mf.c_str(), mfd.c_str(), merged.c_str()) != kelvor::TdmMerge::kDone)
      return std::fprintf(stderr, "tdm_merge_bench: the merge failed\n"), 1;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(merged);
    if (round > 0) cat += run.seconds, ours += seconds;
  }
  cat /= 2;
  ours /= 2;
  std::printf("merge %7.3f s (%.0f MiB/s)   cat %7.3f s (%.0f MiB/s)   merge speed / cat speed %.2f\n", ours,
              total / 1048576.0 / ours, cat, total / 1048576.0 / cat, cat / ours);
  std::printf("peak resident memory: %ld KiB (%+ld KiB during the merges)\n", kelvor::bench::PeakKiB(), kelvor::bench::PeakKiB() - before);
  return 0;
}
