// The thin C entry points of libkelvor.so: each calls into its subsystem and
// keeps every exception inside the library.
#define KELVOR_BUILDING_LIBRARY
#include "kelvor.h"

#include "exports/guarded.h"
#include "printer/report_commands.h"
#include "session/open_close.h"

using kelvor::Guarded;

extern "C" {

int Open(char* portOrPath, const char* model) {
  return Guarded(1, [&] { return kelvor::Open(portOrPath, model); });
}

int Close(void) {
  return Guarded(0, [] { return kelvor::Close(); });
}

int ImprimeLeituraX(void) {
  return Guarded(3, [] { return kelvor::ImprimeLeituraX(); });
}

int ImprimeLeituraMemoriaFiscal(const char* kind, char* first, char* last) {
  return Guarded(3, [&] { return kelvor::ImprimeLeituraMemoriaFiscal(kind, first, last); });
}

int ImprimeFitaDetalhe(const char* kind, char* first, char* last) {
  return Guarded(3, [&] { return kelvor::ImprimeFitaDetalhe(kind, first, last); });
}

}  // extern "C"
