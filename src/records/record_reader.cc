#include "records/record_reader.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/report_failure.h"
#include "platform/env.h"
#include "platform/system_errors.h"
#include "records/record_file.h"

namespace kelvor {
namespace {

// Opens `path` and moves to the payload of record `number`. On success *length
// is its payload length and *left the bytes the file holds from there on.
std::unique_ptr<File> SeekRecord(const char* path, int32_t number, uint32_t* length, uint64_t* left) {
  auto file = Env::Current().Open(path, FileMode::kRead);
  if (!file) return ReportFailure(FailureCode::kRecordFileNotOpened), nullptr;
  uint8_t prefix[4];
  uint32_t got = 0;
  for (int32_t k = 1; k < number; ++k) {
    if (!file->Read(prefix, 4, &got)) return ReportFailure(FailureCode::kRecordLengthBeforeNotRead), nullptr;
    if (got < 4) return ReportFailure(FailureCode::kRecordFileEndsBefore), nullptr;
    uint32_t skip = RecordLength(prefix);
    // A record is shorter than 2^31 bytes; a longer length is a damaged file.
    if (skip > INT32_MAX) {
      SetLastError(kErrorInvalidArgument);
      return ReportFailure(FailureCode::kRecordNotSkipped), nullptr;
    }
    if (!file->Seek(skip, SeekFrom::kCurrent, nullptr)) return ReportFailure(FailureCode::kRecordNotSkipped), nullptr;
  }
  if (!file->Read(prefix, 4, &got)) return ReportFailure(FailureCode::kRecordLengthNotRead), nullptr;
  if (got < 4) return ReportFailure(FailureCode::kRecordFileEndsInLength), nullptr;
  *length = RecordLength(prefix);
  uint64_t position = 0, size = 0;
  if (!file->Seek(0, SeekFrom::kCurrent, &position) || !file->Size(&size))
    return ReportFailure(FailureCode::kRecordPayloadNotRead), nullptr;
  *left = size > position ? size - position : 0;
  return file;
}

}  // namespace

bool ReadRecord(void* buffer, const char* path, int32_t number, uint32_t capacity) {
  uint32_t length = 0;
  uint64_t left = 0;
  auto file = SeekRecord(path, number, &length, &left);
  if (!file) return false;
  uint32_t k = length < capacity ? length : capacity;
  std::memset(buffer, 0, k);
  uint32_t want = left < k ? static_cast<uint32_t>(left) : k;
  uint32_t got = 0;
  if (!file->Read(buffer, want, &got)) return ReportFailure(FailureCode::kRecordPayloadNotRead), false;
  if (got < k) {
    SetLastError(0);
    return ReportFailure(FailureCode::kRecordPayloadShort), false;
  }
  return true;
}

bool ExtractRecord(const char* target, const char* path, int32_t number) {
  uint32_t length = 0;
  uint64_t left = 0;
  auto file = SeekRecord(path, number, &length, &left);
  if (!file) return false;
  if (length > left) {
    SetLastError(0);
    return ReportFailure(FailureCode::kRecordPayloadShort), false;
  }
  Env& env = Env::Current();
  auto out = env.Open(target, FileMode::kCreateAlways);
  if (!out) return ReportFailure(FailureCode::kRecordTargetNotCreated), false;
  // Nothing half-made is left behind, whichever side failed: a reader would
  // take it for the whole record. The report then shows `error`, the failed
  // step's, not the clean-up's.
  auto abandon = [&](int error) {
    out.reset();
    env.DeleteFile(target);
    SetLastError(error);
  };
  std::vector<uint8_t> piece(length < kRecordCopyPiece ? (length ? length : 1) : kRecordCopyPiece);
  for (uint32_t done = 0; done < length;) {
    uint32_t want = length - done < piece.size() ? length - done : static_cast<uint32_t>(piece.size());
    uint32_t got = 0;
    bool read = file->Read(piece.data(), want, &got);
    if (!read) return abandon(LastError()), ReportFailure(FailureCode::kRecordPayloadNotRead), false;
    if (got < want) return abandon(0), ReportFailure(FailureCode::kRecordPayloadShort), false;
    if (!out->Write(piece.data(), got))
      return abandon(LastError()), ReportFailure(FailureCode::kRecordTargetNotWritten), false;
    done += got;
  }
  return true;
}

}  // namespace kelvor
