// Fields of the unpacked Z reduction's second part: bytes separated by single
// 0xFF bytes, numbered from 1 (two 0xFF in a row enclose an empty field).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

// Copies field `number` of the `count` bytes at `data` into `out`, which has
// room for `outSize` bytes, NUL included, and NUL-terminates it; the field
// ends at the next 0xFF or with the data. Returns the number of characters
// copied: 0 when the data hold fewer fields, at most outSize - 1 (the rest of
// a longer field is left out). Nothing is written when outSize is 0.
size_t GetDelimitedField(char* out, size_t outSize, const uint8_t* data, size_t count, int number);

}  // namespace kelvor
