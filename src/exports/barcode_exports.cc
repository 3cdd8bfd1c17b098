// The Z reduction by barcode. ScanPDF417_CallBackFunc has C++ linkage: hosts
// import it under the mangled name that carries its two arguments, and the
// scan registers this very function with the scanner. Inside a scan the
// scanner calls it back while LeituraRZ holds the library lock: it takes the
// callback's lock, which lets it in then (base/library_lock.h).
#define KELVOR_BUILDING_LIBRARY
#include "barcode/z_scan.h"
#include "exports/guarded.h"
#include "kelvor.h"

int ScanPDF417_CallBackFunc(unsigned char* data, int length) {
  return kelvor::Guarded<kelvor::CallbackLock>(3, [&] { return kelvor::TakeZReductionPayload(data, length); });
}

extern "C" int LeituraRZ(void) {
  return kelvor::Guarded(3, [] { return kelvor::ScanZReduction(&ScanPDF417_CallBackFunc); });
}
