// The session exports: Open and Close.
#define KELVOR_BUILDING_LIBRARY
#include "exports/guarded.h"
#include "kelvor.h"
#include "session/open_close.h"

extern "C" {

int Open(char* portOrPath, const char* model) {
  return kelvor::Guarded(1, [&] { return kelvor::OpenSession(portOrPath, model); });
}

int Close(void) {
  return kelvor::Guarded(0, [] { return kelvor::CloseSession(); });
}

}  // extern "C"
