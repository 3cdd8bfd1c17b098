// The identification queries: QueryModelName and ReadIdentification send the
// model's command and take whatever arrived within their wait, in any pieces.
// The answer lands in the caller's 21 bytes, NUL-terminated, never beyond; a
// plain model's name is one of the table's; the command sent is the family's.
//
// Input: the model, which queries to make (bit 0: the model name first, bit 1:
// then the identification as well), then the printer's script.
#include <cstring>
#include <memory>
#include <string>

#include "printer/printer_session.h"
#include "printer_harness.h"

namespace kelvor::fuzz {
namespace {

constexpr size_t kOutSize = 21;

void Run(const uint8_t* data, size_t size) {
  FuzzEnv& env = FuzzEnv::Get();
  Input in(data, size);
  std::string model = ModelName(in);
  uint8_t queries = in.Byte();
  env.BeginRun();
  env.printer().Reset(ReadScript(in), false);
  PrinterSession session("COM1", nullptr, kSessionRingCapacity);
  if (!session.LookUpModel(model.c_str())) return;
  int32_t code = session.modelCode();
  CommandFamily family = session.model().family;
  // Exactly the room the callers promise, zero-filled as they hand it.
  std::unique_ptr<char[]> out(new char[kOutSize]());
  std::string expected;  // the commands the queries send
  if (queries & 1) {
    bool named = session.QueryModelName(out.get());
    FUZZ_CHECK(std::memchr(out.get(), 0, kOutSize), "the model name is not NUL-terminated");
    if (family == CommandFamily::kPlain) {
      if (named) {
        FUZZ_CHECK(FindModel(out.get()) && FindModel(out.get())->family == CommandFamily::kPlain,
                   std::string("a plain model named ") + out.get());
      } else {
        FUZZ_CHECK(out[0] == '\0', "no model, yet a name");
      }
      expected = "\x1B\xC3";
    } else {
      FUZZ_CHECK(named, "only a plain model's answer can name no model");
      if (family == CommandFamily::kFramed) expected = "\x1C\x52\xC8\x30\x38\x31";
    }
  }
  if (queries & 2 || !(queries & 1)) {
    std::memset(out.get(), 0, kOutSize);
    session.ReadIdentification(out.get());
    size_t length = strnlen(out.get(), kOutSize);
    size_t most = family == CommandFamily::kFramed ? 20 : code == 5 ? 12 : 8;
    FUZZ_CHECK(length <= most, "an identification of " + std::to_string(length) + " characters");
    if (family == CommandFamily::kFramed) expected += "\x1C\x52\xC8\x30\x37\x38";
    if (code == 3) expected += "\x1B\xE9";
    if (family == CommandFamily::kPlain && code != 3) expected += "\x1B\xEC";
  }
  std::string sent;
  for (const std::string& command : Commands(env.printer().writes(), family)) sent += command;
  FUZZ_CHECK(sent == expected, "the queries sent other commands");
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
