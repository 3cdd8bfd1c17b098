// The thin C entry points of libkelvor.so: each calls into its subsystem and
// keeps every exception inside the library.
#define KELVOR_BUILDING_LIBRARY
#include "kelvor.h"

#include "printer/report_commands.h"
#include "session/open_close.h"

namespace {

// Nothing thrown inside may reach the host: an export that cannot finish
// answers `onFailure`.
template <typename Body>
int Guarded(int onFailure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace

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
