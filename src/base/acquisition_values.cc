#include "base/acquisition_values.h"

namespace kelvor {

AcquisitionValues& Acquisition() {
  static AcquisitionValues values;
  return values;
}

}  // namespace kelvor
