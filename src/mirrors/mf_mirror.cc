#include "mirrors/mf_mirror.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/acquisition_values.h"
#include "acquisition/written_files.h"
#include "kelvor_outside.h"
#include "mirrors/mirror_names.h"
#include "platform/env.h"
#include "session/report_failure.h"
#include "session/session_values.h"
#include "signature/ead_line.h"
#include "typee/model_codes.h"
#include "typee/record_reader.h"

namespace kelvor {
namespace {

constexpr const char* kMfImage = ".\\Arquivos de Trabalho\\mf.bin";

enum class Conversion { kDone, kFailed, kNone };

Conversion Convert(int32_t code, const char* mirror) {
  using ModelConversion = decltype(&Kelvor_LeituraConversaoMemoriaFiscal_QT3000);
  ModelConversion convert = nullptr;
  switch (code) {
    case 1: case 2: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
      return Kelvor_LeituraConversaoMemoriaFiscal(mirror, kMfImage, code) != 0 ? Conversion::kDone
                                                                                : Conversion::kFailed;
    case 3: convert = Kelvor_LeituraConversaoMemoriaFiscal_QT3000; break;
    case 4: convert = Kelvor_LeituraConversaoMemoriaFiscal_QT270; break;
    case 5: convert = Kelvor_LeituraConversaoMemoriaFiscal_QT240R; break;
    case 8: convert = Kelvor_LeituraConversaoMemoriaFiscal_QT380; break;
    default: return Conversion::kNone;
  }
  return convert(mirror, kMfImage) != 0 ? Conversion::kDone : Conversion::kFailed;
}

}  // namespace

int GenerateMfMirror(const char* path) {
  Env& env = Env::Current();
  if (!path) path = "";
  std::string& mirror = Acquisition().currentOutputPath;
  mirror = MirrorFileName(0, path, env.Now());
  const std::vector<WrittenFile> written = {{kMfImage, FailureCode::kMfMirrorImageNotExtracted},
                                            {mirror, FailureCode::kMfMirrorConversionFailed}};
  if (auto input = InputAmong({path}, written)) return RefuseInput(*input);

  char block[61] = {};  // the printer block's first 60 bytes, and a NUL after them
  if (!ReadRecord(block, path, 1, 60)) return ReportFailure(FailureCode::kMfMirrorBlockNotRead);
  if (!ExtractRecord(kMfImage, path, 3)) return ReportFailure(FailureCode::kMfMirrorImageNotExtracted);
  int32_t code = ModelCodeFromName(block);
  if (code != 0) Session().modelName.assign(block, strnlen(block, kMaxModelName));

  // A mirror of this name from an earlier call in the same second must not
  // pass for the one this conversion writes.
  env.DeleteFile(mirror.c_str());
  ClearOutsideError();
  switch (Convert(code, mirror.c_str())) {
    case Conversion::kNone: return ReportFailure(FailureCode::kMfMirrorNoConversion);
    case Conversion::kFailed: return TakeOutsideError(), ReportFailure(FailureCode::kMfMirrorConversionFailed);
    case Conversion::kDone: break;
  }
  if (!env.FileExists(mirror.c_str())) {
    SetLastError(0);
    return ReportFailure(FailureCode::kMfMirrorConversionFailed);
  }
  if (!AppendEadLine(mirror.c_str(), true)) return ReportFailure(FailureCode::kMfMirrorNotSealed);
  return 0;
}

}  // namespace kelvor
