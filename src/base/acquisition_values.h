// The library-wide values of the memory downloads: the interval of the latest
// download and the path of the file that the latest producing export made.
#pragma once

#include <string>

namespace kelvor {

struct AcquisitionValues {
  std::string intervalKind;
  std::string intervalFirst;
  std::string intervalLast;
  std::string currentOutputPath;
  // The dump file that the latest CreateDumpFile made; "" when it made none.
  std::string createdDumpPath;
};

AcquisitionValues& Acquisition();

}  // namespace kelvor
