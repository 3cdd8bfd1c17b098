// The printer's own reports and its identification:
//   kelvor --port COM1 --model QT510 x-reading
//   kelvor --port COM1 --model QT510 fiscal-memory-reading KIND FIRST LAST
//   kelvor --port COM1 --model QT510 detail-tape KIND [FIRST LAST]
//   kelvor --port COM1 --model QT510 identification
#include <memory>
#include <string>
#include <vector>

#include "argument_checks.h"
#include "base/session_values.h"
#include "commands.h"
#include "export_calls.h"
#include "kelvor.h"
#include "platform/text.h"
#include "printer/printer_session.h"
#include "printer/report_commands.h"
#include "progress.h"

namespace kelvor::cli {
namespace printer_commands {

// Copies the text into a buffer that an export may write to. The zeros also terminate it: "25"
// becomes 34 bytes, two digits and 32 zeros, and an empty text becomes 32 zeros.
std::vector<char> Writable(const std::string& text) {
  std::vector<char> out(text.begin(), text.end());
  out.resize(text.size() + 32, '\0');  // room for what the export writes back
  return out;
}

// The parser fills these fields after the registration function has returned, so the commands
// below hold them through a shared_ptr. FIRST and LAST left out stay empty, which RefuseDetailTape
// relies on.
struct RangeArguments {
  std::string kind, first, last;
};

// The printer's counters have six digits.
constexpr int kCounterDigits = 6;

// A plain-family printer may take up to half a minute to answer a report.
constexpr const char* kAwaitingReport = "waiting for the printer's answer";

void RefuseFiscalMemoryReading(const RangeArguments& args) {
  // The kind is checked first, so that the range check below can take whatever is not D or d for
  // counters.
  RefuseIf(CheckChoice("KIND", args.kind, {"C", "c", "D", "d"},
                       "C or c counters, D or d dates DDMMYYYY (upper case: the full reading)"));
  RefuseIf(CheckRange(args.kind == "D" || args.kind == "d", args.first, args.last, kCounterDigits));
}

void RefuseDetailTape(const RangeArguments& args) {
  RefuseIf(CheckChoice("KIND", args.kind, {"0", "1", "2"}, "0 the whole tape, 1 counters, 2 dates DDMMYYYY"));
  if (args.kind == "0") {
    // One of the two is enough for a refusal. Past this branch the kind is 1 or 2.
    RefuseIf(args.first.empty() && args.last.empty() ? "" : "KIND 0 prints the whole tape: it takes no FIRST and LAST");
    return;
  }
  // Both are needed: "detail-tape 1 5" gives FIRST alone and is refused here, before the range
  // check would see an empty LAST.
  RefuseIf(args.first.empty() || args.last.empty() ? "KIND " + args.kind + " needs FIRST and LAST" : "");
  RefuseIf(CheckRange(args.kind == "2", args.first, args.last, kCounterDigits));
}

int XReading() {
  return CallExport("ImprimeLeituraX", {}, [](ExportCall&) {
    // Local to the call, so the line has ended, and its ticker thread with it, by the time
    // CallExport gets the result back. The same holds for the other reports.
    ProgressLine progress(kAwaitingReport, 700);
    return ::ImprimeLeituraX();
  });
}

int FiscalMemoryReading(const RangeArguments& args) {
  return CallExport("ImprimeLeituraMemoriaFiscal", {}, [&](ExportCall&) {
    // Fresh writable copies for this call: what the export writes into them does not reach args.
    std::vector<char> first = Writable(args.first), last = Writable(args.last);
    ProgressLine progress(kAwaitingReport, 700);
    return ::ImprimeLeituraMemoriaFiscal(args.kind.c_str(), first.data(), last.data());
  });
}

// Shows the waits of the print-out's dialogue on a terminal.
class PrintOutProgress {
 public:
  PrintOutProgress() : line_("asking the printer for its detail tape", 700) {
    // The observer holds this object's address, so the object must not move or die while it is
    // set. line_ is already built here, and a wait reported at once finds it ready.
    SetPrintOutObserver({[this](int wait) {
                           static constexpr const char* kWaits[] = {
                               "asking the printer for its detail tape", "waiting for the printer's consent",
                               "waiting for the printer to get ready", "the printer prints its detail tape"};
                           // Waits count from 1: wait 3 takes kWaits[2], "waiting for the printer
                           // to get ready". A number outside 1 to 4 leaves the label as it is.
                           if (wait >= 1 && wait <= 4) line_.Set(kWaits[wait - 1]);
                         },
                         {}});
  }
  // The destructor's body runs before line_ is destroyed, so the observer is gone before the line
  // that it draws on.
  ~PrintOutProgress() { SetPrintOutObserver({}); }

 private:
  ProgressLine line_;
};

int DetailTape(const RangeArguments& args) {
  return CallExport("ImprimeFitaDetalhe", {}, [&](ExportCall&) {
    // For kind 0 both texts are empty, and the export gets two empty strings rather than null
    // pointers.
    std::vector<char> first = Writable(args.first), last = Writable(args.last);
    PrintOutProgress progress;
    return ::ImprimeFitaDetalhe(args.kind.c_str(), first.data(), last.data());
  });
}

// The model the printer names and its identification text.
int Identification() {
  return CallExport("QueryModelName", {}, [](ExportCall& call) {
    int result = AcquirePrinterSession();
    // A session can be acquired with no printer connected; that counts as result 1. The printer is
    // dereferenced only when the acquisition gave 0.
    if (result == 0 && !CurrentPrinter()->connected()) result = 1;
    if (result != 0) return result;
    PrinterSession& printer = *CurrentPrinter();
    // Zeroed, so that each reads as an empty string if its query writes nothing.
    char model[32] = {}, identification[32] = {};
    // A failure here does not stop the command: the identification is still read and both texts
    // are shown, and the result becomes 4 at the end.
    bool known = printer.QueryModelName(model);
    printer.ReadIdentification(identification);
    // The model field comes padded with blanks; the padding says nothing here.
    std::string shown = model;
    // For a field of blanks alone the search gives npos, and npos + 1 is 0, so the whole text
    // goes.
    shown.erase(shown.find_last_not_of(' ') + 1);
    call.AddText("model", Cp1252ToUtf8(shown));
    call.AddText("identification", Cp1252ToUtf8(identification));
    return known ? 0 : 4;
  });
}

CommandRegistration printerCommands(CommandPlace::kPrinter, [](CLI::App& app) {
  auto* x = app.add_subcommand("x-reading", "The printer prints its X reading (ImprimeLeituraX)");
  x->footer(std::string("Example:\n  kelvor --port COM1 --model QT510 x-reading") + kPrinterOptionsNote);
  x->callback([] { RunInSession({.printer = true}, XReading); });

  auto fm = std::make_shared<RangeArguments>();
  auto* fiscal = app.add_subcommand("fiscal-memory-reading",
                                    "The printer prints its fiscal-memory reading (ImprimeLeituraMemoriaFiscal)");
  fiscal->add_option("KIND", fm->kind, "C or c: counters, D or d: dates DDMMYYYY (upper case: the full reading)")
      ->required();
  fiscal->add_option("FIRST", fm->first, "first counter (0 to 999999) or date")->required();
  fiscal->add_option("LAST", fm->last, "last counter or date")->required();
  fiscal->footer(std::string("Examples:\n"
                             "  kelvor --port COM1 --model QT510 fiscal-memory-reading C 1 25\n"
                             "  kelvor --port COM1 --model QT240 fiscal-memory-reading d 01022026 28022026") +
                 kPrinterOptionsNote);
  // The arguments are checked before RunInSession, so a bad one is refused before any session
  // work. The lambdas copy the shared_ptr, which keeps the parsed values alive until the command
  // has run.
  fiscal->callback([fm] {
    RefuseFiscalMemoryReading(*fm);
    RunInSession({.printer = true}, [fm] { return FiscalMemoryReading(*fm); });
  });

  auto tape = std::make_shared<RangeArguments>();
  auto* detail = app.add_subcommand("detail-tape", "The printer prints its detail tape (ImprimeFitaDetalhe)");
  detail->add_option("KIND", tape->kind, "0: the whole tape, 1: counters, 2: dates DDMMYYYY")->required();
  // Not marked as required, because kind 0 takes neither; RefuseDetailTape demands both for kinds
  // 1 and 2.
  detail->add_option("FIRST", tape->first, "first counter (0 to 999999) or date (kinds 1 and 2)");
  detail->add_option("LAST", tape->last, "last counter or date (kinds 1 and 2)");
  detail->footer(std::string("Examples:\n"
                             "  kelvor --port COM1 --model QT510 detail-tape 0\n"
                             "  kelvor --port COM1 --model QT510 detail-tape 2 01122026 24122026") +
                 kPrinterOptionsNote);
  detail->callback([tape] {
    RefuseDetailTape(*tape);
    RunInSession({.printer = true}, [tape] { return DetailTape(*tape); });
  });

  auto* id = app.add_subcommand("identification", "The printer's model and identification text");
  id->footer(std::string("Example:\n  kelvor --port COM1 --model QT510 identification") + kPrinterOptionsNote);
  id->callback([] { RunInSession({.printer = true}, Identification); });
});

}  // namespace printer_commands
}  // namespace kelvor::cli
