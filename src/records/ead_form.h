// The form of an EAD line: "EAD", 256 upper-case hexadecimal digits, CR LF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

inline constexpr size_t kEadLineSize = 261;
inline constexpr size_t kEadSignatureSize = 128;

// Whether `line` (of `size` bytes) has the form of an EAD line.
bool IsEadLine(const uint8_t* line, size_t size);

}  // namespace kelvor
