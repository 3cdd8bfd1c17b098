// The interval written into an MFD image's header. PatchMfdHeaderInterval
// reads the two numbers of the 20-byte interval record as atoi would, never
// past the record, and writes each as eight characters at the header's place
// for the image (a ".bin" image or a record file, shifted or not). The file
// keeps its size and every other byte; a file shorter than its header, or a
// step that fails, gives its code and changes nothing.
//
// Input: which name the image has, a fault, the 20-byte interval record, then
// the file.
#include <string>

#include "fuzz_support.h"
#include "typee/mfd_header.h"

namespace kelvor::fuzz {
namespace {

// The first eight characters of "%08lld" of the number at the front of
// `text`, as atoi reads it, without the number's size limiting it.
std::string Field(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::string digits;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    if (!digits.empty() || text[at] != '0') digits += text[at];
  std::string sign = negative && !digits.empty() ? "-" : "";
  size_t width = 8 - sign.size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return (sign + digits).substr(0, 8);
}

void Run(const uint8_t* data, size_t size) {
  FuzzEnv& env = FuzzEnv::Get();
  Input in(data, size);
  static const char* const kNames[] = {"image.bin", "image.BIN", "image.MFD", "image.bin.old", "image"};
  const std::string path = env.Scratch(kNames[in.Byte() % std::size(kNames)]);
  std::optional<testing::Fault> fault = FileFault(in, "image");
  std::string interval(in.Take(20));
  interval.resize(20, '\0');
  const std::string file(in.Rest());
  env.WriteFile(path, file);

  env.BeginRun();
  if (fault) env.AddFault(*fault);
  bool ok = PatchMfdHeaderInterval(path.c_str(), reinterpret_cast<const uint8_t*>(interval.data()));
  std::string now;
  env.ReadFile(path, &now);
  env.RemoveFile(path);
  std::vector<std::string> codes = ReportedCodes();
  if (file.size() < 256) {
    FUZZ_CHECK(!ok && codes.size() == 1 && (codes[0] == "89" || (fault && codes[0] == "88")),
               "a file shorter than its header");
  }
  if (!ok) {
    FUZZ_CHECK(codes.size() == 1 && (codes[0] == "88" || codes[0] == "89"), "a failure without its code");
    FUZZ_CHECK(fault || file.size() < 256, "a failure without a cause");
    FUZZ_CHECK(now == file, "a failed patch changed the file");
    return;
  }
  FUZZ_CHECK(codes.empty(), "a patch that succeeds reports " + codes[0]);
  FUZZ_CHECK(now.size() == file.size(), "the file's size changed");
  size_t start = path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0 ? 0 : 4;
  bool shifted = file.compare(start, 3, "\x16\x16\x16") == 0;
  size_t first = start + (shifted ? 204 : 197);
  std::string expected = file;
  expected.replace(first, 8, Field(std::string_view(interval).substr(2)));
  expected.replace(first + 8, 8, Field(std::string_view(interval).substr(11)));
  FUZZ_CHECK(now == expected, "the header holds other bytes");
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
