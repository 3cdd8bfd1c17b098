// The generations whose records come from the database decoder: the MFD
// generation (a detail-tape dump) and the RZ generation (a Z reduction read
// from its barcode).
#include <cstring>
#include <string>

#include "base/acquisition_values.h"
#include "base/folders.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "kelvor_outside.h"
#include "platform/bstr.h"
#include "platform/env.h"
#include "platform/outside_call.h"
#include "platform/system_errors.h"
#include "records/record_reader.h"
#include "typee/db_decoder.h"
#include "typee/e_files.h"
#include "typee/generations.h"
#include "typee/mfd_tree.h"
#include "typee/type_e_names.h"

namespace kelvor {
namespace {

constexpr const char* kZTemplate = "Template_Z.mdb";

std::string In(const char* folder, const char* name) { return std::string(folder) + "\\" + name; }

void CreateFolders(std::initializer_list<const char*> folders) {
  for (const char* folder : folders) Env::Current().CreateFolder(folder);
}

bool Copy(const std::string& from, const std::string& to) {
  return Env::Current().CopyFile(from.c_str(), to.c_str(), true);
}

}  // namespace

std::vector<WrittenFile> MfdRunWrites(const char* mfdFile) {
  std::vector<WrittenFile> files = {{InWorkFolder("mfd1.bin"), FailureCode::kMfdRunPart1NotExtracted},
                                    {InWorkFolder("mfd2.bin"), FailureCode::kMfdRunPart2NotExtracted}};
  AddMfdTreeFiles(&files, {FailureCode::kMfdRunPart1NotLaid, FailureCode::kMfdRunPart2NotLaid,
                           FailureCode::kMfdRunMfdTemplateNotCopied, FailureCode::kMfdRunAtoTemplateNotCopied});
  files.push_back({InWorkFolder("Ato.txt"), FailureCode::kMfdRunDecodingFailed});
  AddEFiles(&files, kWorkFolder, FailureCode::kMfdRunDecodingFailed);
  files.push_back({TypeEFileName(1, mfdFile, Env::Current().Now()), FailureCode::kMfdRunRecordsNotCopied});
  AddEFiles(&files, kEFilesCopyFolder, FailureCode::kMfdRunRecordsNotCopied);
  return files;
}

std::vector<WrittenFile> RzRunWrites(const char* rzFile) {
  std::vector<WrittenFile> files;
  AddEFiles(&files, kZAtoFolder, FailureCode::kRzRunZTemplateNotCopied);
  files.push_back({In(kZTree, "Z.mdb"), FailureCode::kRzRunZTemplateNotCopied});
  files.push_back({In(kZAtoFolder, "AtoCotep_MFD.mdb"), FailureCode::kRzRunAtoTemplateNotCopied});
  for (const char* name : {"mfd1.bin", "mfd2.bin"})
    files.push_back({In(kZTree, name), FailureCode::kRzRunDecodingFailed});
  files.push_back({In(kZAtoFolder, "AtoCotep_Z.txt"), FailureCode::kRzRunDecodingFailed});
  files.push_back({TypeEFileName(3, rzFile, Env::Current().Now()), FailureCode::kRzRunRecordsNotCopied});
  AddEFiles(&files, kWorkFolder, FailureCode::kRzRunRecordsNotCopied);
  return files;
}

int GenerateMfd(const char* mfdFile) {
  Env& env = Env::Current();
  // The dump's path is kept in the session's image path, which holds 255.
  if (std::strlen(mfdFile) > kMaxImagePath) {
    SetLastError(kErrorNameTooLong);
    return ReportFailure(FailureCode::kMfdRunPathTooLong);
  }
  if (auto input = InputAmong({mfdFile}, MfdRunWrites(mfdFile))) return RefuseInput(*input);
  Session().imagePath = mfdFile;
  const std::string mfd1 = InWorkFolder("mfd1.bin"), mfd2 = InWorkFolder("mfd2.bin");
  if (!ExtractRecord(mfd1.c_str(), mfdFile, 1)) return ReportFailure(FailureCode::kMfdRunPart1NotExtracted);
  if (!ExtractRecord(mfd2.c_str(), mfdFile, 2)) return ReportFailure(FailureCode::kMfdRunPart2NotExtracted);
  switch (LayMfdTree()) {
    case MfdTreeStep::kPart1: return ReportFailure(FailureCode::kMfdRunPart1NotLaid);
    case MfdTreeStep::kPart2: return ReportFailure(FailureCode::kMfdRunPart2NotLaid);
    case MfdTreeStep::kMfdTemplate: return ReportFailure(FailureCode::kMfdRunMfdTemplateNotCopied);
    case MfdTreeStep::kAtoTemplate: return ReportFailure(FailureCode::kMfdRunAtoTemplateNotCopied);
    case MfdTreeStep::kDone: break;
  }

  // What an earlier run left must never pass for this run's result.
  const std::string records = InWorkFolder("Ato.txt");
  env.DeleteFile(records.c_str());
  DeleteEFiles(kWorkFolder);
  AcquisitionValues& values = Acquisition();
  try {
    OwnedBstr folder(kDecoderWorkFolder), database("file.mdb");
    ClearOutsideError();
    if (CallDatabaseDecoder([&] { return DbDecoder().decodeMfd(folder.variable(), database.variable()); }) >= 2) {
      TakeOutsideError();
      return ReportFailure(FailureCode::kMfdRunDecodingFailed);
    }
    values.currentOutputPath = TypeEFileName(1, mfdFile, env.Now());
    if (!Copy(records, values.currentOutputPath)) return ReportFailure(FailureCode::kMfdRunRecordsNotCopied);
    CopyEFiles(kWorkFolder, kEFilesCopyFolder);
    DeleteEFiles(kWorkFolder);
  } catch (const ComError&) {
    return ShowErrorBox(ErrorBox::kMfdRunComError);
  }
  if (!SealTypeEFile()) return ReportFailure(FailureCode::kMfdRunNotSealed);
  return 0;
}

int GenerateRz(const char* rzFile) {
  Env& env = Env::Current();
  if (auto input = InputAmong({rzFile}, RzRunWrites(rzFile))) return RefuseInput(*input);
  AcquisitionValues& values = Acquisition();
  values.currentOutputPath = TypeEFileName(3, rzFile, env.Now());
  CreateFolders({kDecoderTree, kZTree, kZAtoFolder});
  DeleteEFiles(kZAtoFolder);
  if (!Copy(kZTemplate, In(kZTree, "Z.mdb"))) return ReportFailure(FailureCode::kRzRunZTemplateNotCopied);
  if (!Copy(kAtoCotepeTemplate, In(kZAtoFolder, "AtoCotep_MFD.mdb")))
    return ReportFailure(FailureCode::kRzRunAtoTemplateNotCopied);

  // Neither the records nor the unpacked reduction of an earlier run may
  // stand in for this run's.
  const std::string records = In(kZAtoFolder, "AtoCotep_Z.txt");
  env.DeleteFile(records.c_str());
  env.DeleteFile(In(kZTree, "mfd2.bin").c_str());
  SetLastError(0);
  Kelvor_MFD_DescompactarPFD(rzFile, (std::string(kZTree) + "\\").c_str());
  try {
    ClearOutsideError();
    if ((CallDatabaseDecoder([] { return DbDecoder().decodeRz(); }) & 0xFF) == 0) {
      TakeOutsideError();
      return ReportFailure(FailureCode::kRzRunDecodingFailed);
    }
    if (!Copy(records, values.currentOutputPath)) return ReportFailure(FailureCode::kRzRunRecordsNotCopied);
    DeleteEFiles(kWorkFolder);
  } catch (const ComError&) {
    return ShowErrorBox(ErrorBox::kRzRunComError);
  }
  if (!SealTypeEFile()) return ReportFailure(FailureCode::kRzRunNotSealed);
  Kelvor_MFD_FinalizaThread();
  return 0;
}

}  // namespace kelvor
