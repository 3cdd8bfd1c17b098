// Sealing a large file against `openssl dgst -md5` of the same file, in the
// same run: wall time of each and the peak memory of the sealing process.
//
//   seal_bench [--size-mib N] [--folder DIR] [--rounds R]
//
// The file is made in a temporary folder below DIR (default: the system's
// temporary folder) and read once before the rounds, so that both sides find
// it in the page cache. Each round runs openssl and a fresh process of this
// program that seals the file (and the file is cut back to its size after).
#include <mbedtls/rsa.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_keys.h"
#include "bench_util.h"
#include "signature/ead_line.h"
#include "signature/key_blob.h"
#include "signature/random_source.h"

namespace {

using kelvor::bench::Measure;
using kelvor::bench::Run;


double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The sealing process of a round.
  if (argc == 3 && std::strcmp(argv[1], "--seal") == 0) {
    std::string why;
    bool appended = kelvor::AppendEadLine(argv[2], true, &why);
    if (!appended || !why.empty()) std::fprintf(stderr, "seal_bench: not sealed: %s\n", why.c_str());
    return appended && why.empty() ? 0 : 1;
  }

  uint64_t sizeMib = 1024;
  int rounds = 5;
  std::string base = std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--size-mib") sizeMib = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--folder") base = argv[i + 1];
    else if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }

  kelvor::bench::ScratchFolder scratch(base, "seal-bench");
  if (!scratch.ok()) return std::perror("mkdtemp"), 1;
  const std::string& folder = scratch.path();
  std::string file = folder + "/big.bin";
  {
    std::vector<uint8_t> piece(1 << 20);
    std::mt19937_64 random(1);
    for (size_t i = 0; i < piece.size(); i += 8) {
      uint64_t v = random();
      std::memcpy(&piece[i], &v, 8);
    }
    FILE* f = std::fopen(file.c_str(), "wb");
    bool written = f != nullptr;
    for (uint64_t i = 0; written && i < sizeMib; ++i) {
      piece[i % piece.size()] ^= 0x5A;  // no two mebibytes alike
      written = std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
    }
    if (f && std::fclose(f) != 0) written = false;
    if (!written) return std::perror("writing the file"), 1;
  }
  if (!kelvor::bench::MakeSettings(folder)) return std::fprintf(stderr, "seal_bench: no key\n"), 1;
  const off_t size = static_cast<off_t>(sizeMib << 20);

  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  Measure({"cat", file});  // into the page cache
  std::vector<double> sealTimes, opensslTimes;
  long sealPeak = 0, opensslPeak = 0;
  for (int round = 0; round < rounds; ++round) {
    Run openssl = Measure({"openssl", "dgst", "-md5", file});
    Run seal = Measure({self, "--seal", file});
    if (openssl.status != 0 || seal.status != 0 || ::truncate(file.c_str(), size) != 0) {
      std::fprintf(stderr, "seal_bench: round %d failed\n", round);
      return 1;
    }
    opensslTimes.push_back(openssl.seconds);
    sealTimes.push_back(seal.seconds);
    opensslPeak = std::max(opensslPeak, openssl.peakKib);
    sealPeak = std::max(sealPeak, seal.peakKib);
    std::printf("round %d: openssl dgst -md5 %.3f s, seal %.3f s\n", round + 1, openssl.seconds, seal.seconds);
  }
  double s = Median(sealTimes), o = Median(opensslTimes);
  std::printf("file: %llu MiB; medians of %d rounds\n", static_cast<unsigned long long>(sizeMib), rounds);
  std::printf("openssl dgst -md5: %.3f s (%.0f MiB/s), peak memory %.1f MiB\n", o, sizeMib / o, opensslPeak / 1024.0);
  std::printf("seal (AppendEadLine): %.3f s (%.0f MiB/s), peak memory %.1f MiB\n", s, sizeMib / s, sealPeak / 1024.0);
  std::printf("time ratio seal / openssl: %.3f (target at most 1.1); peak memory target under 16 MiB\n", s / o);
  return 0;
}
