// kelvor check of a large type-E file: wall time and peak memory of the
// check, for a sound file and for one where every record has a fault.
//
//   check_bench [--records N] [--folder DIR] [--kelvor PATH]
//
// N records (default a million) laid out after the layout, sealed with a key
// made for the run, in a temporary folder below DIR (default: the system's
// temporary folder), read once before they are timed so that the check finds
// them in the page cache. Pin it to a core to time one core:
//   taskset -c 5 check_bench
#include <mbedtls/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

std::string X(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string N(uint64_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() > width) digits = digits.substr(digits.size() - width);
  return std::string(width - digits.size(), '0') + digits;
}

std::string Head(const char* type) { return type + X("KV0510000000000510A1", 20) + " " + X("QT510", 20); }

const std::string kE01 = "E01" + X("KV0510000000000510A1", 20) + " " + X("ECF-IF", 7) + X("KELVOR", 20) +
                         X("QT510", 20) + X("01.00.00", 10) + "20070815" + "143000" + "001" + "11222333000181" +
                         "TDM" + "000001" + "999999" + "20240101" + "20241231" + X("01.00.00", 8) + X("01.00.00", 15);
const std::string kE02 = Head("E02") + "11222333000181" + X("123456789012", 14) + X("LOJA EXEMPLO LTDA", 40) +
                         X("RUA DAS ACACIAS, 100 - CENTRO - CIDADE EXEMPLO - UF", 120) + "20070820" + "090000" +
                         "000001" + N(12345678, 18) + "01";

// Record `i` of type E12, E13, E14, E15 or E21; `broken` puts a letter in a
// numeric field of each.
std::string Record(int type, uint64_t i, bool broken) {
  std::string day = "202401" + N(1 + i % 28, 2);
  std::string record;
  switch (type) {
    case 12:
      record = Head("E12") + "01" + N(i, 6) + N(i * 7, 6) + "000001" + day + day + "220000" + N(i * 1013, 14) + "N";
      break;
    case 13: record = Head("E13") + "01" + N(i, 6) + X("01T1800", 7) + N(i * 37, 13); break;
    case 14:
      record = Head("E14") + "01" + N(i, 6) + N(i, 6) + day + N(i * 11, 14) + N(0, 13) + "V" + N(0, 13) + "V" +
               N(i * 11, 14) + "N" + N(0, 13) + "D" + X("", 40) + N(0, 14);
      break;
    case 15:
      record = Head("E15") + "01" + N(i, 6) + N(i, 6) + N(1, 3) + X("7891234", 14) + X("ARROZ 5KG", 100) +
               N(1000, 7) + X("UN", 3) + N(2500, 8) + N(0, 8) + N(0, 8) + N(2500, 14) + X("01T1800", 7) + "N" +
               N(0, 7) + N(0, 13) + N(0, 13) + "T32";
      break;
    default:
      record = Head("E21") + "01" + N(i, 6) + N(i, 6) + N(0, 6) + X("Dinheiro", 15) + N(i * 3, 13) + "N" + N(0, 13);
      break;
  }
  if (broken) record[46] = 'A';  // field 05 or 06, numeric in each
  return record + "\r\n";
}

bool WriteTypeEFile(const std::string& path, uint64_t records, bool broken) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fputs((kE01 + "\r\n" + kE02 + "\r\n").c_str(), f) >= 0;
  const int types[] = {12, 13, 14, 15, 21};
  uint64_t body = records > 3 ? records - 3 : 0;  // E01, E02 and the EAD line
  for (int t = 0; t < 5 && ok; ++t) {
    uint64_t count = body / 5 + (static_cast<uint64_t>(t) < body % 5 ? 1 : 0);
    for (uint64_t i = 1; i <= count && ok; ++i) ok = std::fputs(Record(types[t], i, broken).c_str(), f) >= 0;
  }
  return std::fclose(f) == 0 && ok;
}


}  // namespace

int main(int argc, char** argv) {
  uint64_t records = 1000000;
  std::string base = std::filesystem::temp_directory_path().string();
  std::string kelvor = KELVOR_CLI;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--records") records = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--folder") base = argv[i + 1];
    else if (option == "--kelvor") kelvor = argv[i + 1];
  }

  kelvor::bench::ScratchFolder scratch(base, "check-bench");
  if (!scratch.ok()) return std::perror("mkdtemp"), 1;
  if (!kelvor::bench::MakeSettings(scratch.path())) return std::fprintf(stderr, "check_bench: no key\n"), 1;
  struct Variant {
    const char* name;
    bool broken;
    int status;  // what check --strict must end with
  } variants[] = {{"sound", false, 0}, {"broken (a fault in every record but E01 and E02)", true, 1}};
  for (const Variant& v : variants) {
    std::string file = scratch.path() + "/" + (v.broken ? "broken" : "sound") + ".TXT";
    std::string why;
    if (!WriteTypeEFile(file, records, v.broken) || !kelvor::AppendEadLine(file.c_str(), true, &why) || !why.empty())
      return std::fprintf(stderr, "check_bench: the file could not be made: %s\n", why.c_str()), 1;
    double mib = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    Measure({"cat", file});  // into the page cache
    Run run = Measure({kelvor, "check", "--strict", file}, scratch.path() + "/out.txt");
    if (run.status != v.status) {
      std::fprintf(stderr, "check_bench: kelvor check --strict of the %s file ended with %d, not %d\n", v.name,
                   run.status, v.status);
      return 1;
    }
    std::printf("%s: %llu records, %.1f MiB: kelvor check --strict %.3f s (%.0f MiB/s, %.0f records/s), "
                "peak memory %.1f MiB\n",
                v.name, static_cast<unsigned long long>(records), mib, run.seconds, mib / run.seconds,
                static_cast<double>(records) / run.seconds, run.peakKib / 1024.0);
  }
  return 0;
}
