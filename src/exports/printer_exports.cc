// The exports that have the printer print its reports.
#define KELVOR_BUILDING_LIBRARY
#include "exports/guarded.h"
#include "kelvor.h"
#include "printer/report_commands.h"

extern "C" {

// A throw becomes 3; any other result is the report's own.
int ImprimeLeituraX(void) {
  return kelvor::Guarded(3, [] { return kelvor::PrintXReport(); });
}

// Capturing the arguments by reference is sound because Guarded runs the body before it returns.
int ImprimeLeituraMemoriaFiscal(const char* kind, char* first, char* last) {
  return kelvor::Guarded(3, [&] { return kelvor::PrintFiscalMemoryReport(kind, first, last); });
}

int ImprimeFitaDetalhe(const char* kind, char* first, char* last) {
  return kelvor::Guarded(3, [&] { return kelvor::PrintDetailTapeReport(kind, first, last); });
}

}  // extern "C"
