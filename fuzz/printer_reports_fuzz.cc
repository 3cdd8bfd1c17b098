// The X reading and the fiscal-memory reading, through their exports: the
// session is acquired (its rate detected, the probe answered by the printer or
// by the script), the command sent, the reply awaited in whatever pieces it
// comes. The result is one of the documented values, the session is released
// on every path, the caller's counters stay as they were and its dates are
// rewritten in place only as promised.
//
// Input: the model, flags (bit 0: the printer answers the probe itself, bit 1:
// the fiscal-memory reading instead of the X reading), the kind and the two
// texts of the fiscal-memory reading, a port fault, then the printer's script.
#include <string>

#include "printer/report_commands.h"
#include "printer_harness.h"
#include "base/session_values.h"
#include "printer/printer_session.h"

namespace kelvor::fuzz {
namespace {

void Run(const uint8_t* data, size_t size) {
  FuzzEnv& env = FuzzEnv::Get();
  Input in(data, size);
  ReportRun run(in);
  auto& [model, flags, kind, first, last, row] = run;

  bool fiscalMemory = flags & 2;
  int result = fiscalMemory ? PrintFiscalMemoryReport(kind.get(), first.get(), last.get()) : PrintXReport();
  FUZZ_CHECK(result == 0 || result == 1 || result == 3 || result == 4, "result " + std::to_string(result));
  FUZZ_CHECK((result == 4) == !row, "result " + std::to_string(result) + " for the model " + model);
  FUZZ_CHECK(!CurrentPrinter() && !env.printer().portOpen(), "the session stays after the report");
  if (!row) return;
  std::vector<std::string> commands = Commands(env.printer().writes(), row->family);
  FUZZ_CHECK(commands.size() <= 1, "more than one report command");
  if (result == 0) FUZZ_CHECK(commands.size() == 1, "a report printed without its command");

  char selector = kind.original().empty() ? '\0' : kind.original()[0];
  bool dates = fiscalMemory && (selector == 'D' || selector == 'd');
  bool rewritten = dates && (result == 0 || result == 3) && first.original().size() >= 8 && last.original().size() >= 8;
  auto rewrite = [](const std::string& text) { return text.substr(0, 4) + text.substr(6, 2); };
  FUZZ_CHECK(first.now() == (rewritten ? rewrite(first.original()) : first.original()) &&
                 last.now() == (rewritten ? rewrite(last.original()) : last.original()),
             "the texts became " + first.now() + " and " + last.now());
  if (fiscalMemory && commands.size() == 1) {
    std::string command = commands[0];
    std::string range = command.substr(row->family == CommandFamily::kFramed ? 4 : 3);
    if (dates) {
      FUZZ_CHECK(range == first.now() + last.now(), "the dates sent: " + range);
    } else {
      FUZZ_CHECK(range.size() == 12 && range.find_first_not_of("0123456789") == std::string::npos,
                 "the counters sent: " + range);
    }
  }
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
