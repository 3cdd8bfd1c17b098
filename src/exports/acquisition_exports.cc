// The memory download exports.
#define KELVOR_BUILDING_LIBRARY
#include "acquisition/basic_software.h"
#include "acquisition/download.h"
#include "exports/guarded.h"
#include "kelvor.h"

extern "C" {

// The 3 is answered only when something is thrown; otherwise the download's own result reaches the
// host unchanged.
int DownloadMemorias(const char* memory, const char* kind, const char* first, const char* last) {
  return kelvor::Guarded(3, [&] { return kelvor::DownloadMemories(memory, kind, first, last); });
}

// Answers 5 on a throw, where the two downloads answer 3.
int LeSoftwareBasico(void) {
  return kelvor::Guarded(5, [] { return kelvor::ReadBasicSoftware(); });
}

int LeBinarioMF(void) {
  return kelvor::Guarded(3, [] { return kelvor::DownloadMfCopy(); });
}

}  // extern "C"
