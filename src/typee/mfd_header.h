#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

inline constexpr uint32_t kIntervalRecordSize = 20;

// The offset, in the 256-byte header of an MFD image, of the interval's first
// value; the last value follows 8 bytes on. Each is 8 decimal digits: 197, or
// 204 when the header begins with the tag 16 16 16.
size_t MfdIntervalOffset(const uint8_t* header);

// Writes the first and last values of the 20-byte interval record into the
// header of the MFD image in `path` (a ".bin" image, or a record file whose
// first record is the image). Codes: "88" open, "89" the 256-byte header
// cannot be read or written back.
bool PatchMfdHeaderInterval(const char* path, const uint8_t* interval);

}  // namespace kelvor
