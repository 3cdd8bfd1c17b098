/*
 * Extracts one numbered field in a single pass over the bytes, counting separators as it goes.
 */
#include "barcode/delimited_field.h"

namespace kelvor {

size_t GetDelimitedField(char* out, size_t outSize, const uint8_t* data, size_t count, int number) {
  if (outSize == 0) return 0;
  constexpr uint8_t kSeparator = 0xFF;
  int field = 1;
  size_t copied = 0;
  // For number 2, the bytes 41 FF 42 FF 43 give "B": the second FF raises field to 3, which ends
  // the loop.
  for (size_t i = 0; i < count && field <= number; ++i) {
    if (data[i] == kSeparator) {
      ++field;
    } else if (field == number && copied + 1 < outSize) {
      out[copied++] = static_cast<char>(data[i]);
    }
  }
  out[copied] = '\0';
  return copied;
}

}  // namespace kelvor
