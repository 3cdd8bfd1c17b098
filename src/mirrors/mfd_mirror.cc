#include "mirrors/mfd_mirror.h"

#include <cstring>
#include <string>
#include <vector>

#include "acquisition/dump_naming.h"
#include "acquisition/written_files.h"
#include "base/acquisition_values.h"
#include "base/folders.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "mirrors/mirror_names.h"
#include "platform/bstr.h"
#include "platform/env.h"
#include "platform/outside_call.h"
#include "platform/system_errors.h"
#include "records/record_reader.h"
#include "signature/ead_line.h"
#include "typee/db_decoder.h"
#include "typee/e_files.h"
#include "typee/generations.h"
#include "typee/mfd_header.h"
#include "typee/mfd_tree.h"
#include "typee/type_e_names.h"

namespace kelvor {
namespace {

// Lets a null argument count as empty, since a std::string cannot be assigned from null.
const char* Text(const char* text) { return text ? text : ""; }

std::vector<WrittenFile> MirrorWrites(const char* path) {
  std::vector<WrittenFile> files = {
      {InWorkFolder("mfd1.bin"), FailureCode::kMfdMirrorPart1NotExtracted},
      {InWorkFolder("mfd2.bin"), FailureCode::kMfdMirrorPart2NotExtracted},
  };
  AddMfdTreeFiles(&files, {FailureCode::kMfdMirrorPart1NotLaid, FailureCode::kMfdMirrorPart2NotLaid,
                           FailureCode::kMfdMirrorMfdTemplateNotCopied, FailureCode::kMfdMirrorAtoTemplateNotCopied});
  files.push_back({InWorkFolder("mfd.txt"), FailureCode::kMfdMirrorTextNotCopied});
  files.push_back({MirrorFileName(1, path, Env::Current().Now()), FailureCode::kMfdMirrorTextNotCopied});
  AddEFiles(&files, kWorkFolder, FailureCode::kMfdMirrorTextNotCopied);
  return files;
}

}  // namespace

int GenerateMfdMirror(const char* path, const char* kind, const char* first, const char* last) {
  Env& env = Env::Current();
  AcquisitionValues& values = Acquisition();
  path = Text(path);
  values.intervalFirst = Text(first);
  values.intervalLast = Text(last);
  values.intervalKind = Text(kind);
  if (!LoadDbDecoder()) return 3;
  // The session's image path holds 255 characters; a cut one would name
  // another file.
  if (std::strlen(path) > kMaxImagePath) {
    SetLastError(kErrorNameTooLong);
    return ReportFailure(FailureCode::kMfdMirrorPart1NotExtracted);
  }
  if (auto input = InputAmong({path}, MirrorWrites(path))) return RefuseInput(*input);
  Session().imagePath = path;
  const bool stamped = values.intervalKind.rfind('1', 0) == 0;
  // The kind byte stays 0: only the limits go into the header.
  const auto interval = BuildIntervalRecord("", values.intervalFirst, values.intervalLast);

  const std::string mfd1 = InWorkFolder("mfd1.bin"), mfd2 = InWorkFolder("mfd2.bin");
  if (!ExtractRecord(mfd1.c_str(), path, 1)) return ReportFailure(FailureCode::kMfdMirrorPart1NotExtracted);
  if (!ExtractRecord(mfd2.c_str(), path, 2)) return ReportFailure(FailureCode::kMfdMirrorPart2NotExtracted);
  if (stamped && !PatchMfdHeaderInterval(mfd1.c_str(), interval.data()))
    return ReportFailure(FailureCode::kMfdMirrorIntervalNotStamped);
  switch (LayMfdTree()) {
    case MfdTreeStep::kPart1: return ReportFailure(FailureCode::kMfdMirrorPart1NotLaid);
    case MfdTreeStep::kPart2: return ReportFailure(FailureCode::kMfdMirrorPart2NotLaid);
    case MfdTreeStep::kMfdTemplate: return ReportFailure(FailureCode::kMfdMirrorMfdTemplateNotCopied);
    case MfdTreeStep::kAtoTemplate: return ReportFailure(FailureCode::kMfdMirrorAtoTemplateNotCopied);
    case MfdTreeStep::kDone: break;
  }

  // The decoder's result is not looked at: only the text it leaves is. One
  // that an earlier call left must never pass for this call's mirror.
  const std::string text = InWorkFolder("mfd.txt");
  env.DeleteFile(text.c_str());
  // The E-files it leaves too are cleared before, not only after: whatever
  // stands at their names (a link to a file elsewhere) is never written into.
  DeleteEFiles(kWorkFolder);
  try {
    OwnedBstr folder(kDecoderWorkFolder), database("file.mdb");
    ClearOutsideError();
    CallDatabaseDecoder([&] { return DbDecoder().decodeMfd(folder.variable(), database.variable()); });
    TakeOutsideError();
    const int decoderError = LastError();
    values.currentOutputPath = MirrorFileName(1, path, env.Now());
    if (!env.CopyFile(text.c_str(), values.currentOutputPath.c_str(), true)) {
      // Without its text the decoder failed, whatever it answered: say so,
      // with what it left, not the copy's own "no such file".
      if (LastError() == kErrorNotFound && !env.FileExists(text.c_str()))
        return ReportFailureSaying(FailureCode::kMfdMirrorTextNotCopied, kDecoderWroteNothing, decoderError);
      return ReportFailure(FailureCode::kMfdMirrorTextNotCopied);
    }
    DeleteEFiles(kWorkFolder);
  } catch (const ComError&) {
    return ShowErrorBox(ErrorBox::kMfdMirrorComError);
  }
  if (!AppendEadLine(values.currentOutputPath.c_str(), true)) return ReportFailure(FailureCode::kMfdMirrorNotSealed);
  return 0;
}

}  // namespace kelvor
