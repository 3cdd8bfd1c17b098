#pragma once

#include <cstdint>

namespace kelvor {

inline constexpr uint32_t kIntervalRecordSize = 20;

// Writes the first and last values of the 20-byte interval record into the
// header of the MFD image in `path` (a ".bin" image, or a record file whose
// first record is the image). Codes: "88" open, "89" the 256-byte header
// cannot be read or written back.
bool PatchMfdHeaderInterval(const char* path, const uint8_t* interval);

}  // namespace kelvor
