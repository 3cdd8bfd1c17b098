#include "records/ead_form.h"

namespace kelvor {

bool IsEadLine(const uint8_t* line, size_t size) {
  if (size != kEadLineSize || line[0] != 'E' || line[1] != 'A' || line[2] != 'D') return false;
  for (size_t i = 3; i < 3 + 2 * kEadSignatureSize; ++i) {
    uint8_t c = line[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return line[259] == '\r' && line[260] == '\n';
}

}  // namespace kelvor
