// The records of a record file (a memory dump, an RZ file) one after another,
// as a listing shows them.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/env.h"

namespace kelvor {

struct RecordEntry {
  uint32_t number = 0;  // from 1
  uint64_t offset = 0;  // of the record's length prefix
  uint32_t length = 0;  // of its payload
  bool eadLine = false;  // the payload is an EAD line
};

enum class RecordWalkEnd {
  kComplete,     // the last record ends where the file does
  kCutInLength,  // the file ends inside a length prefix
  kCutInRecord,  // the file ends inside a record's payload
  kReadFailed,   // a read failed; LastError() tells why
};

struct RecordWalk {
  RecordWalkEnd end = RecordWalkEnd::kComplete;
  // For a cut file: the record it ends in, at its offset; for kCutInRecord
  // also the length the prefix gives and the payload bytes present.
  uint32_t number = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
  uint64_t present = 0;
};

// Walks the records of `file`, `size` bytes long, from its start, calling
// `each` for every whole record. Reads go through one buffer: a file of many
// small records costs a read for each megabyte, not system calls for each
// record; a payload longer than the buffer is skipped by seeking.
RecordWalk WalkRecords(File& file, uint64_t size, const std::function<void(const RecordEntry&)>& each);

}  // namespace kelvor
