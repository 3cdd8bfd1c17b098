// The TDM merge of an MF part and an MFD part. Whatever the lines (any
// length, CR LF or LF or none at the end, a CR alone, a line longer than the
// merge's buffer), the merged file must be what the rule gives over the
// parts' lines held in memory: the MFD part's E01 lines (marked "TDM" at
// characters 113 to 115) up to and with its first E02, then the MF part's
// and the MFD part's other lines that are no E01, E02 or EAD record, every
// line ending in CR LF. A step that fails gives the outcome of its file,
// leaves the error it met, and leaves no merged file.
//
// Input: flags (bit 0: the parts come in repeated pieces), a fault and which
// file it hits, the MF part's length (two bytes) in the input, then the two
// parts.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "typee/tdm_merge.h"

namespace kelvor::fuzz {
namespace {

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(file.substr(at));
      break;
    }
    size_t content = end > at && file[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(file.substr(at, content - at));
    at = end + 1;
  }
  return lines;
}

std::string Merged(const std::string& mf, const std::string& mfd) {
  std::string out;
  auto other = [](const std::string& line) {
    std::string type = line.substr(0, 3);
    return type != "E01" && type != "E02" && type != "EAD";
  };
  std::vector<std::string> mfdLines = Lines(mfd);
  size_t i = 0;
  while (i < mfdLines.size()) {
    std::string line = mfdLines[i++];
    std::string type = line.substr(0, 3);
    if (type == "E01" && line.size() >= 115) line.replace(112, 3, "TDM");
    if (type == "E01" || type == "E02") out += line + "\r\n";
    if (type == "E02") break;
  }
  for (const std::string& line : Lines(mf))
    if (other(line)) out += line + "\r\n";
  for (; i < mfdLines.size(); ++i)
    if (other(mfdLines[i])) out += mfdLines[i] + "\r\n";
  return out;
}

void Run(const uint8_t* data, size_t size) {
  FuzzEnv& env = FuzzEnv::Get();
  Input in(data, size);
  bool expanded = in.Flag();
  static const char* const kFiles[] = {"mf-part.txt", "mfd-part.txt", "merged.txt"};
  std::optional<testing::Fault> fault = FileFault(in, kFiles[in.Byte() % 3]);
  std::string_view mfBytes = in.Take(in.Word());
  Input mfInput(reinterpret_cast<const uint8_t*>(mfBytes.data()), mfBytes.size());
  const std::string mf = FileContent(mfInput, expanded, 5u << 17);
  const std::string mfd = FileContent(in, expanded, 5u << 17);
  static const std::string kMf = env.Scratch(kFiles[0]), kMfd = env.Scratch(kFiles[1]),
                           kMerged = env.Scratch(kFiles[2]);
  env.WriteFile(kMf, mf);
  env.WriteFile(kMfd, mfd);
  env.RemoveFile(kMerged);

  env.BeginRun();
  if (fault) env.AddFault(*fault);
  TdmMerge outcome = MergeTdmParts(kMf.c_str(), kMfd.c_str(), kMerged.c_str());
  int error = LastError();
  std::string merged;
  bool exists = env.ReadFile(kMerged, &merged);
  if (outcome == TdmMerge::kDone) {
    FUZZ_CHECK(exists && merged == Merged(mf, mfd), "the merged file holds other lines");
    return;
  }
  FUZZ_CHECK(fault, "a merge without a fault fails");
  FUZZ_CHECK(!exists, "a failed merge leaves a merged file");
  FUZZ_CHECK(error == fault->error, "a failed merge leaves the error " + std::to_string(error));
  TdmMerge expected = fault->pathPart == kFiles[0]   ? TdmMerge::kMfPartFailed
                      : fault->pathPart == kFiles[1] ? TdmMerge::kMfdPartFailed
                                                     : TdmMerge::kMergedFailed;
  FUZZ_CHECK(outcome == expected,
             "a fault of " + fault->pathPart + " gives the outcome " + std::to_string(static_cast<int>(outcome)));
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
