/*
 * Saves the printer's basic software, or a copy of a downloaded memory dump, to a file, and
 * returns 0 on success. Both functions work through the shared Acquisition() values: the first
 * sets currentOutputPath itself, the second relies on DownloadMemories having run before it reads
 * that path.
 */
#include "acquisition/basic_software.h"

#include "acquisition/download.h"
#include "acquisition/dump_naming.h"
#include "acquisition/memory_reading.h"
#include "base/acquisition_values.h"
#include "base/folders.h"
#include "base/session_values.h"
#include "kelvor_outside.h"
#include "platform/env.h"
#include "printer/printer_session.h"

namespace kelvor {
namespace {

constexpr const char* kSbImageName = "SwSB.bin";  // where the decoder library leaves the SB
constexpr int kSbDone = 100;
// The decoder library is still finishing SwSB.bin when it says it is done.
constexpr uint32_t kSbSettleMs = 3600;

}  // namespace

int ReadBasicSoftware() {
  int acquired = AcquirePrinterSession();
  if (acquired != 0) return acquired;
  PrinterSession& printer = *CurrentPrinter();
  if (!printer.connected()) return 1;
  if (!printer.hasMfd()) return 8;
  char identification[kIdentificationSize] = {};
  printer.ReadIdentification(identification);
  Env& env = Env::Current();
  AcquisitionValues& values = Acquisition();
  // The name needs the identification just read, so it is fixed while the session is still held.
  values.currentOutputPath = BasicSoftwareFileName(FileTag(identification), env.Now());
  ReleasePrinterSession();

  {
    // The scope covers the polling and the settling wait, and ends before the image is copied.
    ReadingScope reading;
    Kelvor_MFD_Inicia_Leitura_SB();
    switch (PollDecoderReading(kSbDone)) {
      case PollOutcome::kNoProgress: return 2;
      case PollOutcome::kFailed: return 5;
      case PollOutcome::kDone: break;
    }
    env.SleepMs(kSbSettleMs);
  }
  std::string image = InWorkFolder(kSbImageName);
  // A failed copy returns before the delete, so SwSB.bin stays in the work folder; 5 also reports
  // a failed reading.
  if (!env.CopyFile(image.c_str(), values.currentOutputPath.c_str(), true)) return 5;
  env.DeleteFile(image.c_str());
  return 0;
}

int DownloadMfCopy() {
  int result = DownloadMemories("0", "3", "", "");
  AcquisitionValues& values = Acquisition();
  Env& env = Env::Current();
  if (result == 0) {
    std::string copy = MfCopyFileName(values.currentOutputPath);
    if (!env.CopyFile(values.currentOutputPath.c_str(), copy.c_str(), true)) result = 3;
  }
  // Only the copy survives; a file that an earlier export left is not touched.
  if (!values.createdDumpPath.empty()) {
    // Runs after a failed download or copy too; clearing the path keeps a later call from deleting
    // by a stale name.
    env.DeleteFile(values.createdDumpPath.c_str());
    values.createdDumpPath.clear();
  }
  return result;
}

}  // namespace kelvor
