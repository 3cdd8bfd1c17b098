// The detail-tape dialogue through its export: open the tape, echo the
// printer's 14 bytes back, send the range, await the last answer, each reply
// arriving in whatever pieces and at whatever times the script brings it.
// The result is one of the documented values; the caller's counters are only
// ever cut to six characters and its dates rewritten as promised; the echo
// holds no zero byte; the range is sent only after the printer agreed, as
// 16 bytes of the range type and two six-character counters; the request for
// the technical mode ends the dialogue.
//
// Input: the model, flags (bit 0: the printer answers the probe itself), the
// kind and the two texts, a port fault, then the printer's script.
#include <cstdio>
#include <cstdlib>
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

  int result = PrintDetailTapeReport(kind.get(), first.get(), last.get());
  // The session was acquired when its rate was found.
  bool acquired = CurrentPrinter() && CurrentPrinter()->baudRate() != 0;
  ReleasePrinterSession();
  FUZZ_CHECK(result == 0 || result == 1 || result == 3 || result == 4 || result == 8,
             "result " + std::to_string(result));
  FUZZ_CHECK((result == 4) == !row, "result " + std::to_string(result) + " for the model " + model);
  if (!row) return;
  if (result == 8) FUZZ_CHECK(!row->hasMfd, "a model with a detail tape gives 8");
  if (acquired && !row->hasMfd)
    FUZZ_CHECK(result == 8, "a model without a detail tape gives " + std::to_string(result));
  std::vector<std::string> commands = Commands(env.printer().writes(), row->family);
  bool mit = false;
  for (const std::string& text : env.shown()) mit = mit || text == "Coloque o ECF em MIT!";

  long value = std::strtol(kind.original().c_str(), nullptr, 10);
  bool counters = value == 1, dates = value == 2;
  // The texts: counters cut to six characters once the range is made, dates
  // rewritten once the printer was reached.
  for (CallerText* text : {&first, &last}) {
    const std::string& was = text->original();
    std::string now = text->now();
    if (counters) {
      FUZZ_CHECK(now == was || (was.size() > 6 && now == was.substr(0, 6)), "a counter became " + now);
    } else if (dates && acquired && row->hasMfd && first.original().size() >= 8 && last.original().size() >= 8) {
      FUZZ_CHECK(now == was.substr(0, 4) + was.substr(6, 2), "a date became " + now);
    } else {
      FUZZ_CHECK(now == was, "a text changed: " + now);
    }
  }
  if (value < 0 || value > 2) FUZZ_CHECK(result != 0 || commands.empty(), "an unknown kind sent a command");
  if (commands.empty()) return;

  FUZZ_CHECK(commands[0] == "\x1C\x52\xC8\x30\x36\x36", "the tape is opened otherwise");
  FUZZ_CHECK(commands.size() <= 3, "more than three commands");
  if (commands.size() >= 2) {
    const std::string& echo = commands[1];
    FUZZ_CHECK(echo.compare(0, 3, "\x1CM\xC8") == 0 && echo.size() <= 17 && echo.find('\0') == std::string::npos,
               "the echo is malformed");
  }
  if (commands.size() == 3) {
    FUZZ_CHECK(!mit, "the range was sent after the request for the technical mode");
    const std::string& range = commands[2];
    char type = dates ? '1' : '2';
    FUZZ_CHECK(range.size() == 16 && range.compare(0, 3, "\x1CM\xD2") == 0 && range[3] == type,
               "the range command is malformed");
    // Each bound goes as the decimal value of the caller's (cut) text.
    auto bound = [](const std::string& text) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%06ld", std::strtol(text.c_str(), nullptr, 10));
      return std::string(digits);
    };
    std::string bounds = value == 0 ? "000001999999" : bound(first.now()) + bound(last.now());
    FUZZ_CHECK(range.substr(4) == bounds, "the range as " + range.substr(4) + ", expected " + bounds);
  } else {
    FUZZ_CHECK(result != 0 || mit, "a detail tape printed without its range");
  }
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
