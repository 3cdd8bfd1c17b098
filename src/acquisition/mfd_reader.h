#pragma once

#include <string>

#include "base/acquisition_values.h"
#include "base/failure_codes.h"

namespace kelvor {

inline constexpr const char* kMfdReaderLibrary = "DLL_LeituraMFDBin.dll";

// Has the outside MFD reader read the detail-tape memory through `portName`
// (which must be free), appends its three part files to
// values.currentOutputPath as records and seals the file with an EAD record.
// An empty first or last value becomes the whole range "000001".."999999".
// The reader's folders .\mfd and .\bin are gone afterwards; its index and data
// files are kept in the work folder. Codes: "72" the reader cannot be loaded,
// or the reader's own message for a failed reading.
bool ReadMfdImage(const std::string& portName, AcquisitionValues& values);

// The entry of the reader's own message for a failed reading's result.
FailureCode MfdReaderMessage(int result);

}  // namespace kelvor
