// Record files as ReadRecord and ExtractRecord take them: the walk over the
// records before the wanted one, its length and its payload. A walk of the
// file's bytes in memory says what each call must give: the payload, or the
// code of the step where the file falls short. With a fault injected, a
// failing call reports a code of its own, and ExtractRecord never leaves a
// target behind.
//
// Input: flags (bit 0: the file is given in repeated pieces, bit 1: a wide
// capacity, bit 2: a wide record number), the record number, the capacity, a
// fault and whose file it hits, then the file.
#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "records/record_file.h"
#include "fuzz_support.h"
#include "records/record_reader.h"

namespace kelvor::fuzz {
namespace {

struct Expected {
  std::string code;  // "" when the call succeeds
  uint32_t length = 0;
  uint64_t payloadAt = 0;
  uint64_t left = 0;
};

// The records up to record `number`, walked over the bytes.
Expected Walk(const std::string& file, int32_t number) {
  const uint64_t size = file.size();
  uint64_t at = 0;
  auto lengthAt = [&](uint64_t offset) { return RecordLength(reinterpret_cast<const uint8_t*>(file.data()) + offset); };
  for (int32_t k = 1; k < number; ++k) {
    if (at + 4 > size) return {"64"};
    uint32_t length = lengthAt(at);
    if (length > INT32_MAX) return {"65"};
    at += 4 + static_cast<uint64_t>(length);
  }
  if (at + 4 > size) return {"67"};
  Expected found;
  found.length = lengthAt(at);
  found.payloadAt = at + 4;
  found.left = size > found.payloadAt ? size - found.payloadAt : 0;
  return found;
}

const std::set<std::string> kCodes = {"62", "63", "64", "65", "66", "67", "68", "69", "70", "71"};

void CheckCodes(bool ok, const std::string& expected, bool faulted, const char* call) {
  std::vector<std::string> codes = ReportedCodes();
  if (!faulted) {
    FUZZ_CHECK(ok == expected.empty(), std::string(call) + " gives " + (ok ? "success" : "failure") +
                                           ", the walk expects " + (expected.empty() ? "success" : expected));
    FUZZ_CHECK(ok ? codes.empty() : codes == std::vector<std::string>{expected},
               std::string(call) + " reports " + (codes.empty() ? "nothing" : codes[0]) + ", expected " + expected);
    return;
  }
  if (ok) {
    FUZZ_CHECK(expected.empty(), std::string(call) + " succeeds where the file falls short: " + expected);
    FUZZ_CHECK(codes.empty(), std::string(call) + " succeeds and reports " + codes[0]);
  } else {
    FUZZ_CHECK(codes.size() == 1 && kCodes.count(codes[0]), std::string(call) + " fails without one code of its own");
  }
}

void Run(const uint8_t* data, size_t size) {
  FuzzEnv& env = FuzzEnv::Get();
  Input in(data, size);
  uint8_t flags = in.Byte();
  int32_t number = (flags & 4) ? static_cast<int32_t>(in.Word()) - 2 : static_cast<int32_t>(in.Byte()) - 2;
  uint32_t capacity = in.Word();
  if (flags & 2) capacity *= 64;
  static const std::string kRecordFile = env.Scratch("records.bin"), kTarget = env.Scratch("extracted.bin");
  std::optional<testing::Fault> fault = FileFault(in, in.Flag() ? "extracted.bin" : "records.bin");
  const std::string file = FileContent(in, flags & 1, 5u << 18);
  env.WriteFile(kRecordFile, file);
  const Expected walk = Walk(file, std::max(number, 1));

  // ReadRecord: the first min(length, capacity) bytes, the rest of the buffer untouched.
  env.BeginRun();
  if (fault) env.AddFault(*fault);
  // Exactly `capacity` bytes, so that a byte written past them is caught.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
  std::memset(buffer.get(), 0xA5, capacity);
  bool ok = ReadRecord(buffer.get(), kRecordFile.c_str(), number, capacity);
  std::string expected = walk.code;
  uint32_t k = std::min(walk.length, capacity);
  if (expected.empty() && walk.left < k) expected = "69";
  CheckCodes(ok, expected, fault.has_value(), "ReadRecord");
  if (ok) {
    FUZZ_CHECK(std::memcmp(buffer.get(), file.data() + walk.payloadAt, k) == 0, "ReadRecord gives other bytes");
    FUZZ_CHECK(std::all_of(buffer.get() + k, buffer.get() + capacity, [](uint8_t b) { return b == 0xA5; }),
               "ReadRecord writes past the payload's bytes");
  }

  // ExtractRecord: the whole payload, or no target at all.
  env.BeginRun();
  if (fault) env.AddFault(*fault);
  env.RemoveFile(kTarget);
  ok = ExtractRecord(kTarget.c_str(), kRecordFile.c_str(), number);
  expected = walk.code;
  if (expected.empty() && walk.length > walk.left) expected = "69";
  CheckCodes(ok, expected, fault.has_value(), "ExtractRecord");
  std::string extracted;
  bool exists = env.ReadFile(kTarget, &extracted);
  if (ok) {
    FUZZ_CHECK(exists && extracted == file.substr(walk.payloadAt, walk.length), "ExtractRecord writes other bytes");
  } else {
    FUZZ_CHECK(!exists, "ExtractRecord fails and leaves a target of " + std::to_string(extracted.size()) + " bytes");
  }
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
