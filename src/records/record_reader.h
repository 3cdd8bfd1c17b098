// Taking one record out of a record file. Both readers report a failing step
// through ReportFailure with the value 3 and return false:
// "62" open, "63"/"64" a length before the record (read failed / file ended),
// "65" moving over a record, "66"/"67" the record's own length, "68" reading
// the payload, "69" the payload is shorter than its length, and for
// ExtractRecord "70"/"71" creating/writing the target.
// A `number` below 1 means record 1.
#pragma once

#include <cstdint>

namespace kelvor {

// Copies the first min(N, capacity) payload bytes of record `number` into
// `buffer`; bytes beyond that are left as they were.
bool ReadRecord(void* buffer, const char* path, int32_t number, uint32_t capacity);

// Writes the whole payload of record `number` into `target` (created or
// replaced), in pieces. A length beyond the end of the file fails with "69"
// before the target is touched.
bool ExtractRecord(const char* target, const char* path, int32_t number);

}  // namespace kelvor
