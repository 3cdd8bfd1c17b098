// The combined generation (TDM): the type-E records of a printer's fiscal
// memory and of its detail-tape memory for the same period, in one file.
#include <string>

#include "base/acquisition_values.h"
#include "base/folders.h"
#include "base/report_failure.h"
#include "base/typee_values.h"
#include "kelvor_outside.h"
#include "platform/env.h"
#include "typee/generations.h"
#include "typee/mfd_header.h"
#include "typee/tdm_merge.h"
#include "typee/type_e.h"
#include "typee/type_e_names.h"

namespace kelvor {
namespace {

// The working copy of the MFD dump keeps the dump's file name, which gives
// the MFD run its file tag; a folder of its own keeps that name clear of the
// work folder's other files.
constexpr const char* kCopyFolder = ".\\Arquivos de Trabalho\\tdm";

// The working copy of the MFD dump `mfdFile`.
std::string WorkingCopy(const char* mfdFile) {
  return std::string(kCopyFolder) + "\\" + std::string(FileNamePart(mfdFile));
}

// Either input at a file of either run, or of the merge, fails the step that
// would write it before the MF run starts: the MF run would destroy an MFD
// dump at its image's name.
int RefuseInputsOfTheRuns(const char* mfFile, const char* mfdFile) {
  if (auto input = InputAmong({mfFile, mfdFile}, MfRunWrites(mfFile))) {
    RefuseInput(*input);
    return ReportFailure(FailureCode::kTdmMfRunFailed);
  }
  const std::vector<WrittenFile> copy = {{WorkingCopy(mfdFile), FailureCode::kTdmWorkingCopyFailed}};
  if (auto input = InputAmong({mfFile, mfdFile}, copy)) return RefuseInput(*input);
  if (auto input = InputAmong({mfFile, mfdFile}, MfdRunWrites(mfdFile))) {
    RefuseInput(*input);
    return ReportFailure(FailureCode::kTdmMfdRunFailed);
  }
  const std::vector<WrittenFile> merged = {
      {TypeEFileName(2, mfdFile, Env::Current().Now()), FailureCode::kTdmMergedNotWritten}};
  if (auto input = InputAmong({mfFile, mfdFile}, merged)) return RefuseInput(*input);
  return 0;
}

}  // namespace

int GenerateTdm(const char* mfFile, const char* mfdFile, const char* kind, const char* first, const char* last) {
  Env& env = Env::Current();
  AcquisitionValues& values = Acquisition();
  if (int refused = RefuseInputsOfTheRuns(mfFile, mfdFile)) return refused;
  if (GenerateTypeE(mfFile, "", "0", kind, first, last) != 0) return ReportFailure(FailureCode::kTdmMfRunFailed);
  const std::string mfPart = values.currentOutputPath;

  uint8_t limits[kIntervalRecordSize] = {};
  Kelvor_GetLimMfd(reinterpret_cast<char*>(limits), TypeE().latestMfModelCode);
  // The three texts of the record end where the record says they do.
  limits[1] = limits[10] = limits[19] = 0;

  env.CreateFolder(kCopyFolder);
  const std::string copy = WorkingCopy(mfdFile);
  if (!env.CopyFile(mfdFile, copy.c_str(), true) || !PatchMfdHeaderInterval(copy.c_str(), limits))
    return ReportFailure(FailureCode::kTdmWorkingCopyFailed);
  const char* interval = reinterpret_cast<const char*>(limits);
  if (GenerateTypeE("", copy.c_str(), "1", interval, interval + 2, interval + 11) != 0)
    return ReportFailure(FailureCode::kTdmMfdRunFailed);
  const std::string mfdPart = values.currentOutputPath;

  values.currentOutputPath = TypeEFileName(2, mfdPart, env.Now());
  switch (MergeTdmParts(mfPart.c_str(), mfdPart.c_str(), values.currentOutputPath.c_str())) {
    case TdmMerge::kMfPartFailed: return ReportFailure(FailureCode::kTdmMfPartNotOpened);
    case TdmMerge::kMergedFailed: return ReportFailure(FailureCode::kTdmMergedNotWritten);
    case TdmMerge::kMfdPartFailed: return ReportFailure(FailureCode::kTdmMfdPartNotOpened);
    case TdmMerge::kDone: break;
  }
  if (!SealTypeEFile()) return ReportFailure(FailureCode::kTdmNotSealed);
  env.DeleteFile(mfPart.c_str());
  env.DeleteFile(mfdPart.c_str());
  env.DeleteFile(copy.c_str());
  Kelvor_MFD_FinalizaThread();
  return 0;
}

}  // namespace kelvor
