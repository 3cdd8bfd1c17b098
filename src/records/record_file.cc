#include "records/record_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/folders.h"
#include "base/report_failure.h"
#include "platform/env.h"
#include "platform/system_errors.h"

namespace kelvor {
namespace {

constexpr size_t kMaxPath = 260;

// Puts `file` back to `size` after a failed append, keeping the error of the
// step that failed.
void TakeBack(File& file, uint64_t size) {
  int error = LastError();
  file.Truncate(size);
  SetLastError(error);
}

FileMode AppendMode(AppendTarget target) {
  return target == AppendTarget::kMustExist ? FileMode::kAppendExisting : FileMode::kAppend;
}

}  // namespace

bool AppendToFile(const char* path, const void* data, uint32_t length, bool raw, AppendTarget target) {
  auto file = Env::Current().Open(path, AppendMode(target));
  if (!file) return ReportFailure(FailureCode::kAppendTargetNotOpened), false;
  // A write that fails or comes up short must not leave part of a record (or
  // of an EAD line) behind: the file goes back to the size it had.
  uint64_t before = 0;
  if (!file->Size(&before)) return ReportFailure(FailureCode::kAppendTargetNotOpened), false;
  if (!raw) {
    uint8_t prefix[4];
    PutLength(prefix, length);
    if (!file->Write(prefix, 4)) {
      TakeBack(*file, before);
      return ReportFailure(FailureCode::kAppendLengthNotWritten), false;
    }
  }
  if (!file->Write(data, length)) {
    TakeBack(*file, before);
    return ReportFailure(FailureCode::kAppendDataNotWritten), false;
  }
  return true;
}

bool AppendFileToFile(const char* target, const char* source, bool raw, AppendTarget kind) {
  Env& env = Env::Current();
  auto in = env.Open(source, FileMode::kRead);
  if (!in) return ReportFailure(FailureCode::kAppendFileSourceNotOpened), false;
  uint64_t size = 0;
  if (!in->Size(&size)) return ReportFailure(FailureCode::kAppendFileSourceNotRead), false;
  // A record cannot describe a payload of 4 GiB or more.
  if (!raw && size > UINT32_MAX) {
    SetLastError(kErrorFileTooLarge);
    return ReportFailure(FailureCode::kAppendFileSourceNotRead), false;
  }

  std::vector<uint8_t> piece(static_cast<size_t>(size < kRecordCopyPiece ? (size ? size : 1) : kRecordCopyPiece));
  uint32_t got = 0;
  uint32_t want = static_cast<uint32_t>(size < piece.size() ? size : piece.size());
  if (!in->Read(piece.data(), want, &got)) return ReportFailure(FailureCode::kAppendFileSourceNotRead), false;
  if (got == 0) return ReportFailure(FailureCode::kAppendFileSourceEmpty), false;

  auto out = env.Open(target, AppendMode(kind));
  if (!out) {
    ReportFailure(FailureCode::kAppendTargetNotOpened);
    return ReportFailure(FailureCode::kAppendFileFailed), false;
  }
  uint64_t before = 0;
  if (!out->Size(&before)) {
    ReportFailure(FailureCode::kAppendTargetNotOpened);
    return ReportFailure(FailureCode::kAppendFileFailed), false;
  }
  if (!raw) {
    uint8_t prefix[4];
    PutLength(prefix, static_cast<uint32_t>(size));
    if (!out->Write(prefix, 4)) {
      TakeBack(*out, before);
      ReportFailure(FailureCode::kAppendLengthNotWritten);
      return ReportFailure(FailureCode::kAppendFileFailed), false;
    }
  }
  // The payload is the file's size as taken above: a file that shrinks meanwhile
  // leaves zero bytes at the tail, one that grows is cut there.
  uint64_t left = size;
  for (;;) {
    if (got < want) std::memset(piece.data() + got, 0, want - got);
    if (!out->Write(piece.data(), want)) {
      TakeBack(*out, before);
      ReportFailure(FailureCode::kAppendDataNotWritten);
      return ReportFailure(FailureCode::kAppendFileFailed), false;
    }
    left -= want;
    if (left == 0) break;
    want = static_cast<uint32_t>(left < piece.size() ? left : piece.size());
    if (got == 0) continue;  // the source ended early: zeros from here on
    if (!in->Read(piece.data(), want, &got)) {
      TakeBack(*out, before);
      return ReportFailure(FailureCode::kAppendFileSourceNotRead), false;
    }
  }
  return true;
}

bool PrependPrinterBlock(const uint8_t* block, const char* path) {
  Env& env = Env::Current();
  env.DeleteFile(kTempBlockFile);
  bool done = AppendToFile(kTempBlockFile, block, kPrinterBlockSize, false) &&
              AppendFileToFile(kTempBlockFile, path, true);
  if (done) {
    auto written = env.Open(kTempBlockFile, FileMode::kReadWrite);
    done = written && written->Sync();
  }
  if (done) done = env.ReplaceFile(kTempBlockFile, path);
  int error = LastError();
  env.DeleteFile(kTempBlockFile);
  SetLastError(error);
  return done;
}

bool RemoveTree(const char* folder) {
  Env& env = Env::Current();
  std::string base = folder;
  if (base.size() + 4 >= kMaxPath) return false;  // the pattern folder\*.* must fit
  std::vector<FolderEntry> entries;
  if (!env.ListFolder(folder, &entries)) {
    // A link in the folder's place is deleted itself; its target is not ours.
    return LastError() == kErrorLinkInPlace && env.DeleteFile(folder);
  }
  bool result = true;
  for (const FolderEntry& entry : entries) {
    if (entry.isFolder && (entry.name == "." || entry.name == "..")) continue;
    std::string full = base + "\\" + entry.name;
    if (full.size() >= kMaxPath) {
      result = false;
      continue;
    }
    bool ok = entry.isFolder ? RemoveTree(full.c_str()) : env.DeleteFile(full.c_str());
    if (!ok) result = false;
  }
  if (!env.RemoveFolder(folder)) result = false;
  return result;
}

}  // namespace kelvor
