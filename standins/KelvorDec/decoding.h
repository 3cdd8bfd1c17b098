// Inside the stand-in: what the decoding calls share with the rest of the
// library (the call log, and the reset of what they remember).
#pragma once

#include <initializer_list>
#include <string>

// Appends one line to the file KELVOR_DEC_LOG names (nothing when it is
// unset): the fields separated by TABs.
void LogDecoderCall(std::initializer_list<std::string> fields);

// Forgets the interval of the latest decoding (Kelvor_GetLimMfd reads the
// work folder's mf.bin again).
void ResetDecoding();
