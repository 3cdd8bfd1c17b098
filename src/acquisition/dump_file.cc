#include "acquisition/dump_file.h"

#include "acquisition/dump_naming.h"
#include "base/acquisition_values.h"
#include "platform/env.h"

namespace kelvor {

bool CreateDumpFile(int kindIndex, PrinterSession& printer) {
  char identification[kIdentificationSize] = {};
  printer.ReadIdentification(identification);
  Env& env = Env::Current();
  AcquisitionValues& values = Acquisition();
  values.currentOutputPath = DumpFileName(kindIndex, FileTag(identification), env.Now());
  // Made empty and closed at once: the readers and the appends open it again.
  auto file = env.Open(values.currentOutputPath.c_str(), FileMode::kCreateNew);
  if (!file) return false;
  values.createdDumpPath = values.currentOutputPath;
  return true;
}

}  // namespace kelvor
