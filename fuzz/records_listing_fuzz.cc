// `kelvor records FILE`, run as the command line runs it: the listing it
// prints (every line but those of its description, which begin with "# ")
// must be what a walk of the file's bytes in memory gives, line for line, the
// closing note of a file that falls short included, with the same exit
// status; a file that is no record file is not listed. With a read fault
// injected the command fails with a message, after a beginning of the same
// listing.
//
// Input: flags (bit 0: the file is given in repeated pieces, so that it can
// be megabytes long), a fault, then the file.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "records/record_file.h"
#include "command_host.h"
#include "fuzz_support.h"

namespace kelvor::fuzz {
namespace {

bool HasEadForm(const std::string& file, uint64_t at) {
  if (file.compare(at, 3, "EAD") != 0 || file.compare(at + 259, 2, "\r\n") != 0) return false;
  for (uint64_t i = at + 3; i < at + 259; ++i)
    if (!((file[i] >= '0' && file[i] <= '9') || (file[i] >= 'A' && file[i] <= 'F'))) return false;
  return true;
}

template <typename... Values>
std::string Format(const char* format, Values... values) {
  char line[160];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// The listing of `file`, and the status it ends with. A file whose first
// record runs past its end, or that holds a record longer than 2^31 - 1
// bytes, is no record file and has no listing; its status is 0 only when it
// ends with an EAD line as a record (as an RZ file does).
std::string Listing(const std::string& file, int* status) {
  std::string out = "record\toffset\tlength\n";
  const uint64_t size = file.size();
  *status = 0;
  auto noRecordFile = [&] {
    *status = size >= 265 && RecordLength(reinterpret_cast<const uint8_t*>(file.data()) + size - 265) == 261 &&
                      HasEadForm(file, size - 261)
                  ? 0
                  : 1;
    return std::string();
  };
  uint64_t offset = 0;
  for (uint32_t number = 1; offset < size; ++number) {
    if (size - offset < 4) {
      if (number == 1) return noRecordFile();
      *status = 1;
      return out + Format("file ends inside the length of record %u at offset %" PRIu64 "\n", number, offset);
    }
    uint32_t length = RecordLength(reinterpret_cast<const uint8_t*>(file.data()) + offset);
    uint64_t left = size - offset - 4;
    if (length > left) {
      if (number == 1 || length > 0x7FFFFFFFu) return noRecordFile();
      *status = 1;
      return out + Format("file ends inside record %u at offset %" PRIu64 ": length %u, %" PRIu64 " bytes present\n",
                          number, offset, length, left);
    }
    const char* note = length == 261 && HasEadForm(file, offset + 4) ? "\tEAD line" : "";
    out += Format("%u\t%" PRIu64 "\t%u%s\n", number, offset, length, note);
    offset += 4 + static_cast<uint64_t>(length);
  }
  return out;
}

void Run(const uint8_t* data, size_t size) {
  FuzzEnv& env = FuzzEnv::Get();
  Input in(data, size);
  bool expanded = in.Flag();
  std::optional<testing::Fault> fault = FileFault(in, "listed.bin");
  const std::string file = FileContent(in, expanded, 5u << 18);
  static const std::string kPath = env.Scratch("listed.bin");
  env.WriteFile(kPath, file);

  env.BeginRun();
  if (fault) env.AddFault(*fault);
  CommandRun run = RunCommand({"records", kPath});
  int status = 0;
  std::string listing = Listing(file, &status);
  std::string listed;
  for (size_t at = 0; at < run.out.size();) {
    size_t end = run.out.find('\n', at);
    end = end == std::string::npos ? run.out.size() : end + 1;
    if (run.out.compare(at, 2, "# ") != 0) listed += run.out.substr(at, end - at);
    at = end;
  }
  run.out = listed;
  if (run.status == status && run.out == listing) return;
  FUZZ_CHECK(fault && run.status == 1 && run.err.rfind("kelvor: cannot ", 0) == 0 && listing.rfind(run.out, 0) == 0,
             "status " + std::to_string(run.status) + ", expected " + std::to_string(status) + "; printed\n" +
                 run.out.substr(0, 2000) + "\nexpected\n" + listing.substr(0, 2000) + "\nstderr: " + run.err);
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
