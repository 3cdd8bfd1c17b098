// What the report-printing exports do: the printer prints its X reading, its
// fiscal-memory reading or its detail-tape print-out on its own paper. Each
// obtains the printer through AcquirePrinterSession. Results: 0 the printer
// answered, 1 no connection, 3 no answer in time, no command for the model or
// a bad argument, 4 the model name matches no row, 8 (detail tape only) the
// model has no detail-tape memory.
#pragma once

#include <functional>

namespace kelvor {

// Releases the printer session before it returns, on every path.
int PrintXReport();
// `kind`: 'C' counters (variant 3), 'c' counters (variant 2), 'D' dates
// (variant 3), 'd' dates (variant 2). Counters are decimal texts from 0 to
// 999999 and stay unchanged; dates DDMMYYYY are rewritten in place to DDMMYY.
// Releases the printer session before it returns, on every path.
int PrintFiscalMemoryReport(const char* kind, char* first, char* last);
// `kind`: "0" the whole tape, "1" counters first to last (each cut in place to
// six characters when longer), "2" dates DDMMYYYY (rewritten in place to
// DDMMYY); any other value sends nothing and gives 0. Leaves the printer
// session live in CurrentPrinter().
int PrintDetailTapeReport(const char* kind, char* first, char* last);

// Told of the detail-tape print-out's waits for the printer while they run
// (the kelvor command shows them on a terminal): each wait as it begins, 1 to
// 4 in the order of the dialogue, then the end of the print-out, whatever its
// outcome. Empty functions: nobody is told.
struct PrintOutObserver {
  std::function<void(int wait)> waiting;
  std::function<void()> finished;
};
void SetPrintOutObserver(PrintOutObserver observer);

}  // namespace kelvor
