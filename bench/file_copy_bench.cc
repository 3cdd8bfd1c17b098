// Times ExtractRecord of a 1 GiB record and AppendFileToFile of a 1 GiB file
// against cp of the same bytes, and reports the peak resident memory.
//
//   file_copy_bench [FOLDER] [MiB]     (defaults: a new folder in /dev/shm, 1024)
//
// The default folder is in memory: on a disk, the time goes to the disk's
// own block allocation and discards, which vary far more than the copies.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/record_file.h"
#include "platform/env.h"
#include "typee/record_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long PeakKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Each timed copy writes a new file and starts with no dirty pages waiting
// to be written, so that neither side pays for the other's writeback, nor for
// the blocks a removed file gives back (which this file system discards).
void Settle() { ::sync(); }

double TimeCp(const std::string& from, const std::string& to) {
  Settle();
  auto start = Clock::now();
  std::string command = "cp '" + from + "' '" + to + "'";
  if (std::system(command.c_str()) != 0) std::exit(1);
  double seconds = Seconds(start);
  fs::remove(to);
  return seconds;
}

void MakeFile(const std::string& path, uint64_t bytes, bool asRecord) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (asRecord) {
    uint32_t n = static_cast<uint32_t>(bytes);
    uint8_t prefix[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    std::fwrite(prefix, 1, 4, out);
  }
  std::vector<uint8_t> piece(1 << 20);
  for (uint64_t done = 0; done < bytes; done += piece.size()) {
    for (size_t i = 0; i < piece.size(); i += 512) piece[i] = static_cast<uint8_t>(done >> 20 ^ i);
    std::fwrite(piece.data(), 1, piece.size(), out);
  }
  std::fclose(out);
}

void Report(const char* what, double ours, double cp) {
  std::printf("%-34s %7.3f s   cp %7.3f s   ratio %.2f\n", what, ours, cp, ours / cp);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string folder = argc > 1 ? argv[1] : (base / ("kelvor-bench-" + std::to_string(getpid()))).string();
  uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  uint64_t bytes = mib << 20;
  fs::create_directories(folder);
  std::string record = folder + "/record.bin", plain = folder + "/plain.bin";
  int outputs = 0;
  auto out = [&] { return folder + "/out" + std::to_string(++outputs) + ".bin"; };
  MakeFile(record, bytes, true);
  MakeFile(plain, bytes, false);
  std::printf("%llu MiB, peak resident memory after making the inputs: %ld KiB\n",
              static_cast<unsigned long long>(mib), PeakKiB());

  // Warm the page cache the same way for both sides, then alternate.
  TimeCp(record, out());
  double cpRecord = TimeCp(record, out());
  std::string extracted = out();
  Settle();
  auto start = Clock::now();
  if (!kelvor::ExtractRecord(extracted.c_str(), record.c_str(), 1)) return 1;
  Report("ExtractRecord", Seconds(start), cpRecord);
  fs::remove(extracted);

  TimeCp(plain, out());
  double cpPlain = TimeCp(plain, out());
  std::string appended = out();
  Settle();
  start = Clock::now();
  if (!kelvor::AppendFileToFile(appended.c_str(), plain.c_str(), false)) return 1;
  Report("AppendFileToFile", Seconds(start), cpPlain);

  std::printf("peak resident memory: %ld KiB\n", PeakKiB());
  fs::remove_all(folder);
  return 0;
}
