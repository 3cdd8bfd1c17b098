/*
 * Turns a fiscal-memory dump into a sealed text mirror. GenerateMfMirror takes the printer block
 * and the memory image out of the dump, and Convert picks the decoder function by the model named
 * in that block. The mirror must exist on disk before the EAD line is appended. The image passes
 * through one fixed file and the mirror's name through the shared acquisition values, so two runs
 * must not overlap.
 */
#include "mirrors/mf_mirror.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/written_files.h"
#include "base/acquisition_values.h"
#include "base/acquisition_values.h"
#include "base/folders.h"
#include "base/report_failure.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "base/session_values.h"
#include "kelvor_outside.h"
#include "mirrors/mirror_names.h"
#include "platform/env.h"
#include "printer/model_table.h"
#include "records/record_reader.h"
#include "signature/ead_line.h"

namespace kelvor {
namespace {

enum class Conversion { kDone, kFailed, kNone };

Conversion Convert(const ModelRow& model, const char* mirror) {
  using ModelConversion = decltype(&Kelvor_LeituraConversaoMemoriaFiscal_QT3000);
  ModelConversion convert = nullptr;
  // kByCode returns directly because its function also takes the model code; the others share one
  // signature and are called through `convert`. A decoder answer of 0 means failure.
  switch (model.mfDecoder) {
    case MfDecoder::kByCode:
      return Kelvor_LeituraConversaoMemoriaFiscal(mirror, kMfImage, model.code) != 0 ? Conversion::kDone
                                                                                      : Conversion::kFailed;
    case MfDecoder::kQT3000: convert = Kelvor_LeituraConversaoMemoriaFiscal_QT3000; break;
    case MfDecoder::kQT270: convert = Kelvor_LeituraConversaoMemoriaFiscal_QT270; break;
    case MfDecoder::kQT240R: convert = Kelvor_LeituraConversaoMemoriaFiscal_QT240R; break;
    case MfDecoder::kQT380: convert = Kelvor_LeituraConversaoMemoriaFiscal_QT380; break;
    case MfDecoder::kNone: return Conversion::kNone;
  }
  return convert(mirror, kMfImage) != 0 ? Conversion::kDone : Conversion::kFailed;
}

}  // namespace

int GenerateMfMirror(const char* path) {
  Env& env = Env::Current();
  if (!path) path = "";
  // A reference, so the shared output path changes at once and keeps the new name even when a
  // later step fails.
  std::string& mirror = Acquisition().currentOutputPath;
  mirror = MirrorFileName(0, path, env.Now());
  const std::vector<WrittenFile> written = {{kMfImage, FailureCode::kMfMirrorImageNotExtracted},
                                            {mirror, FailureCode::kMfMirrorConversionFailed}};
  // Must come before the extraction and the delete below: either could destroy a dump that is
  // itself one of the output files.
  if (auto input = InputAmong({path}, written)) return RefuseInput(*input);

  char block[61] = {};  // the printer block's first 60 bytes, and a NUL after them
  if (!ReadRecord(block, path, 1, 60)) return ReportFailure(FailureCode::kMfMirrorBlockNotRead);
  if (!ExtractRecord(kMfImage, path, 3)) return ReportFailure(FailureCode::kMfMirrorImageNotExtracted);
  const ModelRow& model = ModelOfDumpName(block);
  // Takes the text up to the first NUL, at most 35 characters of the 60 read. A code of 0 leaves
  // the session's model name as it was.
  if (model.code != 0) Session().modelName.assign(block, strnlen(block, kMaxModelName));

  // A mirror of this name from an earlier call in the same second must not
  // pass for the one this conversion writes.
  env.DeleteFile(mirror.c_str());
  ClearOutsideError();
  switch (Convert(model, mirror.c_str())) {
    case Conversion::kNone: return ReportFailure(FailureCode::kMfMirrorNoConversion);
    case Conversion::kFailed: return TakeOutsideError(), ReportFailure(FailureCode::kMfMirrorConversionFailed);
    case Conversion::kDone: break;
  }
  if (!env.FileExists(mirror.c_str())) {
    // ReportFailure adds the last error's text when it is not 0; here that error would not explain
    // the absent mirror, so the box shows the code alone.
    SetLastError(0);
    return ReportFailure(FailureCode::kMfMirrorConversionFailed);
  }
  if (!AppendEadLine(mirror.c_str(), true)) return ReportFailure(FailureCode::kMfMirrorNotSealed);
  return 0;
}

}  // namespace kelvor
