#include "acquisition/mfd_reader.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "base/folders.h"
#include "base/report_failure.h"
#include "kelvor_outside.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "records/record_file.h"
#include "signature/ead_line.h"

namespace kelvor {
namespace {

// The reader's entry points, as the header for outside components declares them.
using ReadMfdBinFn = decltype(DLL_ReadMFDBin);
using GetMfdFileNameFn = decltype(DLL_GetMFDFileName);
using ConfigParametersFn = decltype(DLL_ConfigParameters);

constexpr int kNameCapacity = 260;
constexpr const char* kPartFolder = ".\\mfd";
constexpr const char* kIndexFolder = ".\\bin";

bool EndsWithNoCase(const std::string& name, const char* suffix) {
  size_t n = std::strlen(suffix);
  return name.size() > n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

// Copies the reader's *.idx, then *.dat files into the work folder.
void SaveIndexAndDataFiles() {
  Env& env = Env::Current();
  std::vector<FolderEntry> entries;
  if (!env.ListFolder(kIndexFolder, &entries)) return;
  for (const char* suffix : {".idx", ".dat"}) {
    for (const FolderEntry& entry : entries) {
      if (entry.isFolder || !EndsWithNoCase(entry.name, suffix)) continue;
      std::string from = std::string(kIndexFolder) + "\\" + entry.name;
      std::string to = std::string(kWorkFolder) + "\\" + entry.name;
      env.CopyFile(from.c_str(), to.c_str(), true);
    }
  }
}

void RemoveReaderFolders() {
  RemoveTree(kPartFolder);
  RemoveTree(kIndexFolder);
}

// The reader names its part files; the name must stay a name within .\mfd.
bool PlainFileName(const char* name) {
  size_t length = std::strlen(name);
  if (length == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  if (std::strlen(kPartFolder) + 1 + length + 2 >= static_cast<size_t>(kNameCapacity)) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || static_cast<unsigned char>(*p) < 0x20) return false;
  return true;
}

}  // namespace

FailureCode MfdReaderMessage(int result) {
  switch (result) {
    case 1: return FailureCode::kMfdReaderCommunication;
    case 2: return FailureCode::kMfdReaderDamaged;
    case 3: return FailureCode::kMfdReaderFilesNotCreated;
    case 4: return FailureCode::kMfdReaderNoData;
    case 5: return FailureCode::kMfdReaderBadInterval;
    case 6: return FailureCode::kMfdReaderPrinterUnidentified;
    case 7: return FailureCode::kMfdReaderPortNotOpened;
    case 50: return FailureCode::kMfdReaderAborted;
    default: return FailureCode::kMfdReaderOtherError;
  }
}

bool ReadMfdImage(const std::string& portName, AcquisitionValues& values) {
  if (values.intervalFirst.empty() || values.intervalLast.empty()) {
    values.intervalFirst = "000001";
    values.intervalLast = "999999";
  }
  auto reader = Env::Current().LoadLibrary(kMfdReaderLibrary);
  if (!reader) return ReportFailure(FailureCode::kMfdReaderNotLoaded), false;
  auto* readMfdBin = reader->Find<ReadMfdBinFn>("DLL_ReadMFDBin");
  reader->Find("DLL_SetCallbackFuncion");
  reader->Find("DLL_AbortReadMFDBin");
  auto* getMfdFileName = reader->Find<GetMfdFileNameFn>("DLL_GetMFDFileName");
  auto* configParameters = reader->Find<ConfigParametersFn>("DLL_ConfigParameters");
  // A reader without the entry points that are called cannot be used at all.
  if (!readMfdBin || !getMfdFileName || !configParameters) {
    SetLastError(0);
    return ReportFailure(FailureCode::kMfdReaderNotLoaded), false;
  }

  // The reader's folders are removed after every reading; what stands in
  // them before one (the parts of a reading that never ended, a link to a
  // file elsewhere) is removed as well, so that the reader writes into
  // nothing but its own new files.
  RemoveReaderFolders();
  configParameters(values.intervalKind == "1" ? 38 : 34);
  // The report shows what the reader itself left (an I/O error of the port,
  // say), never what an earlier call did.
  ClearOutsideError();
  int result = readMfdBin(portName.c_str(), values.intervalFirst.c_str(), values.intervalLast.c_str());
  if (result != 0) {
    TakeOutsideError();
    ReportFailure(MfdReaderMessage(result));
    SaveIndexAndDataFiles();
    RemoveReaderFolders();
    return false;
  }

  // The caller's report shows what the reader left when it had no name to
  // give, not what the clean-up did.
  char name[kNameCapacity] = {};
  ClearOutsideError();
  if (getMfdFileName(name, kNameCapacity) != 0) {
    TakeOutsideError();
    int error = LastError();
    RemoveReaderFolders();
    SetLastError(error);
    return false;
  }
  name[kNameCapacity - 1] = '\0';
  if (!PlainFileName(name)) {
    RemoveReaderFolders();
    SetLastError(0);
    return false;
  }
  for (const char* suffix : {".1", ".2", ".3"}) {
    std::string part = std::string(kPartFolder) + "\\" + name + suffix;
    if (!AppendFileToFile(values.currentOutputPath.c_str(), part.c_str(), false, AppendTarget::kMustExist)) {
      RemoveReaderFolders();
      return false;
    }
  }
  if (!AppendEadLine(values.currentOutputPath.c_str(), false)) {
    RemoveReaderFolders();
    return false;
  }
  SaveIndexAndDataFiles();
  RemoveReaderFolders();
  return true;
}

}  // namespace kelvor
