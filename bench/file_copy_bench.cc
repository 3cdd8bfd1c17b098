// Times ExtractRecord of a 1 GiB record and AppendFileToFile of a 1 GiB file
// against cp of the same bytes, and reports the peak resident memory.
//
//   file_copy_bench [FOLDER] [MiB]     (defaults: /dev/shm, 1024)
//
// The files go to a new folder below FOLDER, removed again however the run
// ends. The default is in memory: on a disk, the time goes to the disk's own
// block allocation and discards, which vary far more than the copies.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/record_file.h"
#include "bench_util.h"
#include "platform/env.h"
#include "records/record_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Each timed copy writes a new file and starts with no dirty pages waiting
// to be written, so that neither side pays for the other's writeback, nor for
// the blocks a removed file gives back (which this file system discards).
void Settle() { ::sync(); }

// The seconds cp takes to copy `from` to `to`, or a negative number when it
// fails.
double TimeCp(const std::string& from, const std::string& to) {
  Settle();
  kelvor::bench::Run run = kelvor::bench::Measure({"cp", from, to});
  fs::remove(to);
  return run.status == 0 ? run.seconds : -1;
}

bool MakeFile(const std::string& path, uint64_t bytes, bool asRecord) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool written = true;
  if (asRecord) {
    uint32_t n = static_cast<uint32_t>(bytes);
    uint8_t prefix[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    written = std::fwrite(prefix, 1, 4, out) == 4;
  }
  std::vector<uint8_t> piece(1 << 20);
  for (uint64_t done = 0; written && done < bytes; done += piece.size()) {
    for (size_t i = 0; i < piece.size(); i += 512) piece[i] = static_cast<uint8_t>(done >> 20 ^ i);
    written = std::fwrite(piece.data(), 1, piece.size(), out) == piece.size();
  }
  return std::fclose(out) == 0 && written;
}

void Report(const char* what, double ours, double cp) {
  std::printf("%-34s %7.3f s   cp %7.3f s   ratio %.2f\n", what, ours, cp, ours / cp);
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = argc > 1                  ? argv[1]
                     : fs::exists("/dev/shm") ? "/dev/shm"
                                              : fs::temp_directory_path().string();
  uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  uint64_t bytes = mib << 20;
  kelvor::bench::ScratchFolder scratch(base, "kelvor-bench");
  if (!scratch.ok()) return std::perror("mkdtemp"), 1;
  const std::string& folder = scratch.path();
  std::string record = folder + "/record.bin", plain = folder + "/plain.bin";
  int outputs = 0;
  auto out = [&] { return folder + "/out" + std::to_string(++outputs) + ".bin"; };
  if (!MakeFile(record, bytes, true) || !MakeFile(plain, bytes, false))
    return std::perror("file_copy_bench: making the inputs"), 1;
  std::printf("%llu MiB, peak resident memory after making the inputs: %ld KiB\n",
              static_cast<unsigned long long>(mib), kelvor::bench::PeakKiB());

  // Warm the page cache the same way for both sides, then alternate.
  TimeCp(record, out());
  double cpRecord = TimeCp(record, out());
  if (cpRecord < 0) return std::fprintf(stderr, "file_copy_bench: cp failed\n"), 1;
  std::string extracted = out();
  Settle();
  auto start = Clock::now();
  if (!kelvor::ExtractRecord(extracted.c_str(), record.c_str(), 1)) return 1;
  Report("ExtractRecord", Seconds(start), cpRecord);
  fs::remove(extracted);

  TimeCp(plain, out());
  double cpPlain = TimeCp(plain, out());
  if (cpPlain < 0) return std::fprintf(stderr, "file_copy_bench: cp failed\n"), 1;
  std::string appended = out();
  Settle();
  start = Clock::now();
  if (!kelvor::AppendFileToFile(appended.c_str(), plain.c_str(), false)) return 1;
  Report("AppendFileToFile", Seconds(start), cpPlain);

  std::printf("peak resident memory: %ld KiB\n", kelvor::bench::PeakKiB());
  return 0;
}
