// The mirror exports.
#define KELVOR_BUILDING_LIBRARY
#include "exports/guarded.h"
#include "kelvor.h"
#include "mirrors/mf_mirror.h"
#include "mirrors/mfd_mirror.h"

extern "C" {

// An exception answers 3, the code GenerateMfMirror also gives for a failed conversion or seal.
int GeraEspelhoLMF(const char* path) {
  return kelvor::Guarded(3, [&] { return kelvor::GenerateMfMirror(path); });
}

// A ComError from the decoder call is handled inside GenerateMfdMirror; other exceptions end here
// as 3.
int GeraEspelhos(const char* path, const char* kind, const char* first, const char* last) {
  return kelvor::Guarded(3, [&] { return kelvor::GenerateMfdMirror(path, kind, first, last); });
}

}  // extern "C"
