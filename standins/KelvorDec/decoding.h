// Inside the stand-in: what the decoding calls share with the rest of the
// library (the faults, the call log, and the reset of what they remember).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// What KELVOR_DEC_FAULTS asks of `entry`: nothing, or the answer to give
// instead of doing the work (`success` for silent, `failure` for fail).
std::optional<int32_t> DecoderFault(std::string_view entry, int32_t success, int32_t failure);

// Appends one line to the file KELVOR_DEC_LOG names (nothing when it is
// unset): the fields separated by TABs.
void LogDecoderCall(std::initializer_list<std::string> fields);

// Forgets the interval of the latest decoding (Kelvor_GetLimMfd reads the
// work folder's mf.bin again).
void ResetDecoding();
