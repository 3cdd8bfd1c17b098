// The printer's own reports and its identification:
//   kelvor --port COM1 --model QT510 x-reading
//   kelvor --port COM1 --model QT510 fiscal-memory-reading KIND FIRST LAST
//   kelvor --port COM1 --model QT510 detail-tape KIND [FIRST LAST]
//   kelvor --port COM1 --model QT510 identification
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "kelvor.h"
#include "printer/printer_session.h"
#include "session.h"
#include "session/session_values.h"

namespace kelvor::cli {
namespace {

std::vector<char> Writable(const std::string& text) {
  std::vector<char> out(text.begin(), text.end());
  out.resize(text.size() + 32, '\0');  // room for what the export writes back
  return out;
}

struct RangeArguments {
  std::string kind, first, last;
};

int FiscalMemoryReading(const RangeArguments& args) {
  std::vector<char> first = Writable(args.first), last = Writable(args.last);
  return Report("ImprimeLeituraMemoriaFiscal", ImprimeLeituraMemoriaFiscal(args.kind.c_str(), first.data(), last.data()));
}

int DetailTape(const RangeArguments& args) {
  std::vector<char> first = Writable(args.first), last = Writable(args.last);
  return Report("ImprimeFitaDetalhe", ImprimeFitaDetalhe(args.kind.c_str(), first.data(), last.data()));
}

// The model the printer names and its identification text.
int Identification() {
  int result = AcquirePrinterSession();
  if (result == 0 && !Session().printer->connected()) result = 1;
  if (result != 0) return Report("identification", result);
  PrinterSession& printer = *Session().printer;
  char model[32] = {}, identification[32] = {};
  bool known = printer.QueryModelName(model);
  printer.ReadIdentification(identification);
  // The model field comes padded with blanks; the padding says nothing here.
  std::string shown = model;
  shown.erase(shown.find_last_not_of(' ') + 1);
  std::printf("model: %s\nidentification: %s\n", shown.c_str(), identification);
  return Report("QueryModelName", known ? 0 : 4);
}

CommandRegistration printerCommands([](CLI::App& app) {
  auto* x = app.add_subcommand("x-reading", "The printer prints its X reading (ImprimeLeituraX)");
  x->callback([] { RunInSession([] { return Report("ImprimeLeituraX", ImprimeLeituraX()); }); });

  auto fm = std::make_shared<RangeArguments>();
  auto* fiscal = app.add_subcommand("fiscal-memory-reading",
                                    "The printer prints its fiscal-memory reading (ImprimeLeituraMemoriaFiscal)");
  fiscal->add_option("KIND", fm->kind, "C or c: counters, D or d: dates DDMMYYYY (upper case: full variant)")
      ->required();
  fiscal->add_option("FIRST", fm->first, "first counter or date")->required();
  fiscal->add_option("LAST", fm->last, "last counter or date")->required();
  fiscal->callback([fm] { RunInSession([fm] { return FiscalMemoryReading(*fm); }); });

  auto tape = std::make_shared<RangeArguments>();
  auto* detail = app.add_subcommand("detail-tape", "The printer prints its detail tape (ImprimeFitaDetalhe)");
  detail->add_option("KIND", tape->kind, "0: the whole tape, 1: counters, 2: dates DDMMYYYY")->required();
  detail->add_option("FIRST", tape->first, "first counter or date");
  detail->add_option("LAST", tape->last, "last counter or date");
  detail->callback([tape] { RunInSession([tape] { return DetailTape(*tape); }); });

  auto* id = app.add_subcommand("identification", "The printer's model and identification text");
  id->callback([] { RunInSession(Identification); });
});

}  // namespace
}  // namespace kelvor::cli
