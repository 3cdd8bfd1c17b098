/*
 * Turns a memory dump into a sealed type-E text file. GenerateTypeE checks the paths, loads the
 * database decoder and chooses the generation by the memory value. The MF run unpacks the dump's
 * records, lets the model's decoder work on them, has the result assembled into one file in the
 * work folder, copies that to its output path and seals it. Runs pass results on through shared
 * state: the current output path, which sealing reads, and the latest MF model code, which the
 * combined generation needs after its MF run.
 */
#include "typee/type_e.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/acquisition_values.h"
#include "base/folders.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "base/typee_values.h"
#include "kelvor_outside.h"
#include "platform/env.h"
#include "platform/system_errors.h"
#include "platform/text.h"
#include "printer/model_table.h"
#include "records/record_reader.h"
#include "signature/ead_line.h"
#include "typee/db_decoder.h"
#include "typee/e_files.h"
#include "typee/generations.h"
#include "typee/type_e_names.h"

namespace kelvor {
namespace {

constexpr size_t kPathCapacity = 260;
constexpr const char* kAtoCotepe = ".\\Arquivos de Trabalho\\AtoCotepe.txt";

const char* Text(const char* text) { return text ? text : ""; }

// atoi's reading of the memory value, without its overflow: a number beyond
// an int is no memory either.
long MemoryValue(const char* text) {
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would look
  // like a new one. Where long has 64 bits, "3000000000" gets through strtol and the int range
  // turns it into -1. Text without digits gives 0, the MF dump.
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  return errno == ERANGE || value < INT_MIN || value > INT_MAX ? -1 : value;
}

// The MF decoder of a model: the result of its call, as success or not.
enum class MfDecoding { kDone, kFailed, kNoDecoder };

// The decoders disagree on success: the one called by model code answers non-zero for it, the
// plain ones answer 0. Both are mapped here, so callers need not know which one ran.
MfDecoding DecodeMf(const ModelRow& model, const uint8_t* interval) {
  using PlainDecoder = decltype(&MontaRegistros_QT3000);
  PlainDecoder plain = nullptr;
  switch (model.mfDecoder) {
    case MfDecoder::kByCode: {
      char result[20] = {};
      int32_t made = Kelvor_QT510_MontaAtoCotep(kMfImage, kDecoderWorkFolder, "MF", 0,
                                                reinterpret_cast<const char*>(interval), result, model.code);
      return made != 0 ? MfDecoding::kDone : MfDecoding::kFailed;
    }
    case MfDecoder::kQT3000: plain = MontaRegistros_QT3000; break;
    case MfDecoder::kQT270: plain = MontaRegistros_QT270; break;
    case MfDecoder::kQT240R: plain = MontaRegistros_QT240R; break;
    case MfDecoder::kQT380: plain = MontaRegistros_QT380; break;
    case MfDecoder::kNone: return MfDecoding::kNoDecoder;
  }
  return plain(kMfImage, kAtoCotepe, kDecoderWorkFolder, 0, 0) == 0 ? MfDecoding::kDone : MfDecoding::kFailed;
}

}  // namespace

// Pairs each target with the failure of the step that writes it. Keep it in step with GenerateMf:
// a file written there but not listed here escapes the check of the inputs, which GenerateTdm
// makes from this list too.
std::vector<WrittenFile> MfRunWrites(const char* mfFile) {
  std::string output = TypeEFileName(0, mfFile, Env::Current().Now());
  std::vector<WrittenFile> files = {{kMfImage, FailureCode::kMfRunImageNotExtracted},
                                    {kAtoCotepe, FailureCode::kMfRunDecodingFailed}};
  AddEFiles(&files, kWorkFolder, FailureCode::kMfRunDecodingFailed);
  files.push_back({InWorkFolder(std::string(FileNamePart(output)).c_str()), FailureCode::kMfRunAssemblyFailed});
  files.push_back({output, FailureCode::kMfRunFileNotCopied});
  AddEFiles(&files, kEFilesCopyFolder, FailureCode::kMfRunFileNotCopied);
  return files;
}

void AddEFiles(std::vector<WrittenFile>* files, const char* folder, FailureCode failure) {
  for (std::string& path : EFilePaths(folder)) files->push_back({std::move(path), failure});
}

// Seals whatever the current output path names, so that must be set first; GenerateTdm points it
// at the merged file before calling.
bool SealTypeEFile() { return AppendEadLine(Acquisition().currentOutputPath.c_str(), true); }

int GenerateTypeE(const char* mfFile, const char* mfdFile, const char* memory, const char* kind, const char* first,
                  const char* last) {
  char mf[kPathCapacity], mfd[kPathCapacity];
  // A path cut to fit would name another file.
  if (!CopyText(mf, sizeof mf, Text(mfFile)) || !CopyText(mfd, sizeof mfd, Text(mfdFile))) {
    SetLastError(kErrorNameTooLong);
    return ReportFailure(FailureCode::kTypeEPathsRefused);
  }
  // One empty path is accepted here, because GenerateTdm calls back with only the dump that each
  // of its runs reads.
  if (!*mf && !*mfd) {
    SetLastError(0);
    return ReportFailure(FailureCode::kTypeEPathsRefused);
  }
  TypeE().decoderWindow = Env::Current().ForegroundWindow();
  if (!LoadDbDecoder()) return 3;
  switch (MemoryValue(Text(memory))) {
    case 0: return GenerateMf(mf);
    case 1: return GenerateMfd(mfd);
    case 2: return GenerateTdm(mf, mfd, kind, first, last);
    case 3: return GenerateRz(mfd);
    default: SetLastError(0); return ReportFailure(FailureCode::kTypeEMemoryUnknown);
  }
}

int GenerateMf(const char* mfFile) {
  Env& env = Env::Current();
  // Must come before the first write: a dump lying at kMfImage would be overwritten by the
  // extraction of its own record.
  if (auto input = InputAmong({mfFile}, MfRunWrites(mfFile))) return RefuseInput(*input);
  uint8_t block[61] = {};  // the PrinterBlock, and a NUL after it
  if (!ReadRecord(block, mfFile, 1, 60)) return ReportFailure(FailureCode::kMfRunRecordNotRead);
  uint8_t interval[20] = {};
  if (!ReadRecord(interval, mfFile, 2, sizeof interval)) return ReportFailure(FailureCode::kMfRunRecordNotRead);
  if (!ExtractRecord(kMfImage, mfFile, 3)) return ReportFailure(FailureCode::kMfRunImageNotExtracted);

  const char* model = reinterpret_cast<const char*>(block);
  const ModelRow& row = ModelOfDumpName(model);
  // A row with code 0 leaves the session's model name as it was, but its code is stored all the
  // same, so no earlier run's code lingers.
  if (row.code != 0) Session().modelName.assign(model, strnlen(model, kMaxModelName));
  TypeE().latestMfModelCode = row.code;

  // Clears out the E files of an earlier run before the decoder writes this run's.
  DeleteEFiles(kWorkFolder);
  ClearOutsideError();
  switch (DecodeMf(row, interval)) {
    case MfDecoding::kNoDecoder: return ReportFailure(FailureCode::kMfRunNoDecoder);
    // The comma fixes the order: the outside error is taken before the failure is reported.
    case MfDecoding::kFailed: return TakeOutsideError(), ReportFailure(FailureCode::kMfRunDecodingFailed);
    case MfDecoding::kDone: break;
  }

  AcquisitionValues& values = Acquisition();
  values.currentOutputPath = TypeEFileName(0, mfFile, env.Now());
  std::string fileName(FileNamePart(values.currentOutputPath));
  std::string assembled = InWorkFolder(fileName.c_str());
  // An assembled file of an earlier run must never pass for this run's.
  env.DeleteFile(assembled.c_str());
  ClearOutsideError();
  if (Kelvor_MFD_MontaArquivoGeral(kWorkFolder, fileName.c_str()) == 0) {
    TakeOutsideError();
    return ReportFailure(FailureCode::kMfRunAssemblyFailed);
  }
  if (!env.CopyFile(assembled.c_str(), values.currentOutputPath.c_str(), true))
    return ReportFailure(FailureCode::kMfRunFileNotCopied);
  env.DeleteFile(assembled.c_str());
  // Copy before delete: the other way round, this run's E files would be lost.
  CopyEFiles(kWorkFolder, kEFilesCopyFolder);
  DeleteEFiles(kWorkFolder);
  if (!SealTypeEFile()) return ReportFailure(FailureCode::kMfRunNotSealed);
  return 0;
}

}  // namespace kelvor
