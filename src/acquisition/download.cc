#include "acquisition/download.h"

#include <cstdlib>

#include "acquisition/dump_file.h"
#include "acquisition/dump_naming.h"
#include "acquisition/memory_reading.h"
#include "base/acquisition_values.h"
#include "base/folders.h"
#include "base/report_failure.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "base/session_values.h"
#include "platform/env.h"
#include "records/ead_form.h"
#include "records/record_file.h"
#include "signature/ead.h"
#include "signature/ead_line.h"

namespace kelvor {
namespace {

const char* Text(const char* text) { return text ? text : ""; }

// Takes the EAD record that ends the MFD dump `path` off again, keeping the
// system error of the step that failed. That record seals the three parts
// only; left without the seal over all four, the dump would pass for a
// finished one.
void TakeOffPartsSeal(const char* path) {
  int error = LastError();
  if (auto file = Env::Current().Open(path, FileMode::kReadWrite)) {
    EadEnding ending;
    if (ReadEadEnding(*file, &ending) && ending.framed()) file->Truncate(ending.recordAt());
  }
  SetLastError(error);
}

int DownloadMf(const char* kind, const char* first, const char* last) {
  int acquired = AcquirePrinterSession();
  if (acquired != 0) return acquired;
  PrinterSession& printer = *CurrentPrinter();
  if (!printer.connected()) return 1;
  char model[32] = {}, identification[kIdentificationSize] = {};
  if (!printer.QueryModelName(model)) {
    SetLastError(0);
    return ReportFailure(FailureCode::kMfDownloadModelUnknown);
  }
  printer.ReadIdentification(identification);
  auto block = BuildPrinterBlock(model, identification);
  if (!CreateDumpFile(0, printer)) return ReportFailure(FailureCode::kMfDownloadDumpNotCreated);
  // The decoder library opens the port itself.
  ReleasePrinterSession();

  const char* dump = Acquisition().currentOutputPath.c_str();
  if (!ReadMemoryImage("0")) return ReportFailure(FailureCode::kMfDownloadReadingFailed);
  auto interval = BuildIntervalRecord(kind, first, last);
  if (!AppendToFile(dump, interval.data(), static_cast<uint32_t>(interval.size()), false, AppendTarget::kMustExist))
    return ReportFailure(FailureCode::kMfDownloadIntervalNotAppended);
  if (!AppendFileToFile(dump, kMfImage, false, AppendTarget::kMustExist))
    return ReportFailure(FailureCode::kMfDownloadImageNotAppended);
  if (!PrependPrinterBlock(block.data(), dump)) return ReportFailure(FailureCode::kMfDownloadBlockNotPrepended);
  if (!AppendEadLine(dump, false)) return ReportFailure(FailureCode::kMfDownloadNotSealed);
  return 0;
}

int DownloadMfd() {
  if (Session().connectionMode != kSerialPrinter) return 0;
  int acquired = AcquirePrinterSession();
  if (acquired != 0) return acquired;
  PrinterSession& printer = *CurrentPrinter();
  if (!printer.hasMfd()) return 8;
  if (!printer.connected()) return 1;
  char identification[kIdentificationSize] = {};
  printer.ReadIdentification(identification);
  if (!CreateDumpFile(1, printer)) return ReportFailure(FailureCode::kMfdDownloadDumpNotCreated);
  // The MFD reader opens the port itself.
  ReleasePrinterSession();

  if (!ReadMemoryImage("1")) return ReportFailure(FailureCode::kMfdDownloadReadingFailed);
  const char* dump = Acquisition().currentOutputPath.c_str();
  if (!AppendEadLine(dump, false)) {
    TakeOffPartsSeal(dump);
    return ReportFailure(FailureCode::kMfdDownloadNotSealed);
  }
  return 0;
}

}  // namespace

int DownloadMemories(const char* memory, const char* kind, const char* first, const char* last) {
  memory = Text(memory);
  kind = Text(kind);
  first = Text(first);
  last = Text(last);
  AcquisitionValues& values = Acquisition();
  values.intervalFirst = first;
  values.intervalLast = last;
  values.intervalKind = kind;
  values.createdDumpPath.clear();
  // The memory is taken by its value ("01" is "1"); the reading below is
  // asked for by the one text it knows for that value.
  switch (std::atoi(memory)) {
    case 0: return DownloadMf(kind, first, last);
    case 1: return DownloadMfd();
    case 2: {
      int r = DownloadMemories("0", kind, first, last);
      if (r != 0) return ReportFailure(PassedOnCode::kBothDownloadMfHalfFailed, r);
      r = DownloadMemories("1", kind, first, last);
      if (r != 0) return ReportFailure(PassedOnCode::kBothDownloadMfdHalfFailed, r);
      return 0;
    }
    default: return 0;
  }
}

}  // namespace kelvor
