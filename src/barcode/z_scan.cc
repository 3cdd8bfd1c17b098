#include "barcode/z_scan.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "acquisition/dump_naming.h"
#include "barcode/delimited_field.h"
#include "base/acquisition_values.h"
#include "base/folders.h"
#include "base/library_lock.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/system_errors.h"
#include "signature/ead_line.h"
#include "typee/type_e.h"
#include "typee/type_e_names.h"

namespace kelvor {
namespace {

constexpr const char* kScannerLibrary = "ScanPDF417.dll";
constexpr const char* kPayloadCopy = ".\\Arquivos de Trabalho\\rz.bin";
constexpr const char* kUnpackedPart = ".\\Arquivos de Trabalho\\qt510\\ReducaoZ\\mfd2.bin";
constexpr uint32_t kTagWindow = 1200;
constexpr int kTagFieldNumber = 64;

// Set by a callback as its last step; the scan reads it once the scanner has
// returned, after every callback of the scan has.
std::atomic<bool> gScanCompleted{false};

bool WritePayloadCopy(const unsigned char* data, int32_t length, bool* created) {
  Env& env = Env::Current();
  std::unique_ptr<File> file = env.Open(kPayloadCopy, FileMode::kCreateAlways);
  *created = file != nullptr;
  if (!file) return false;
  if (length < 0 || (length > 0 && !data)) {
    SetLastError(kErrorInvalidArgument);
    return false;
  }
  return file->Write(data, static_cast<uint32_t>(length));
}

}  // namespace

std::string RzFileTag(const uint8_t* part, uint32_t count) {
  char field[kMaxTagField + 2];
  size_t length = GetDelimitedField(field, sizeof field, part, count, kTagFieldNumber);
  if (length < kFileTagSize || length > kMaxTagField) return "";
  std::string tail(field + length - kFileTagSize, kFileTagSize);
  // A NUL inside the field is one more byte that names nothing.
  for (char& c : tail)
    if (c == '\0') c = '_';
  return FileTag(tail);
}

bool ScanCompleted() { return gScanCompleted.load(); }

int ScanZReduction(KelvorScanCallback callback) {
  std::unique_ptr<DynamicLibrary> scanner = Env::Current().LoadLibrary(kScannerLibrary);
  if (!scanner) return 5;
  gScanCompleted = false;
  auto* execute = scanner->Find<decltype(ScanPDF417_ExecuteScan)>("ScanPDF417_ExecuteScan");
  auto* setCallback = scanner->Find<decltype(ScanPDF417_SetCallbackFunction)>("ScanPDF417_SetCallbackFunction");
  // Without either one there is no scan to run, as without the library.
  if (!execute || !setCallback) return 5;
  setCallback(callback);
  int result;
  {
    // The scan holds the library lock (LeituraRZ): the callbacks of the scan
    // come in through this window, and the last of them has ended when it
    // closes.
    CallbackWindow window;
    result = execute();
  }
  scanner.reset();
  return gScanCompleted ? result : 3;
}

int TakeZReductionPayload(const unsigned char* data, int32_t length) {
  Env& env = Env::Current();
  bool created = false;
  if (!WritePayloadCopy(data, length, &created)) {
    if (!created) return ReportFailure(FailureCode::kZScanCopyNotCreated);
    return ReportFailure(FailureCode::kZScanCopyNotWritten);
  }
  for (const char* folder : {kDecoderTree, kZTree}) env.CreateFolder(folder);

  // Only what this payload unpacks to may name its file.
  env.DeleteFile(kUnpackedPart);
  ClearOutsideError();
  Kelvor_MFD_DescompactarPFD(kPayloadCopy, (std::string(kZTree) + "\\").c_str());
  TakeOutsideError();
  const int decoderError = LastError();
  uint8_t bytes[kTagWindow];
  uint32_t got = 0;
  {
    std::unique_ptr<File> part = env.Open(kUnpackedPart, FileMode::kRead);
    // A part that is not there was never written: the decoder's error says
    // why, the open's own "no such file" would not.
    if (!part && LastError() == kErrorNotFound)
      return ReportFailureSaying(FailureCode::kZScanNotUnpacked, kDecoderWroteNothing, decoderError);
    if (!part) return ReportFailure(FailureCode::kZScanNotUnpacked);
    if (!part->Read(bytes, sizeof bytes, &got)) return ReportFailure(FailureCode::kZScanUnpackedNotRead);
  }
  std::string tag = RzFileTag(bytes, got);
  if (tag.empty()) {
    SetLastError(0);
    return ReportFailure(FailureCode::kZScanNoPrinterTag);
  }

  // A copy of the name: the type-E generation puts its own output's name in
  // CurrentOutputPath.
  const std::string rzFile = Acquisition().currentOutputPath = DumpFileName(3, tag, env.Now());
  if (!env.CopyFile(kPayloadCopy, rzFile.c_str(), true)) return ReportFailure(FailureCode::kZScanRzFileNotWritten);
  env.DeleteFile(kPayloadCopy);
  if (!AppendEadLine(rzFile.c_str(), false)) return ReportFailure(FailureCode::kZScanRzFileNotSealed);
  Session().connectionMode = kImageFile;
  if (GenerateTypeE("", rzFile.c_str(), "3", "", "", "") != 0) return ReportFailure(FailureCode::kZScanTypeEFailed);
  gScanCompleted = true;
  return 0;
}

}  // namespace kelvor
