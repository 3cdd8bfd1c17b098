#include "typee/mfd_header.h"

#include <cstdio>
#include <cstring>

#include "base/report_failure.h"
#include "platform/env.h"

namespace kelvor {
namespace {

constexpr uint32_t kHeaderSize = 256;

// atoi over the bytes from `begin` up to the end of the interval record, so a
// record without its NULs is never read beyond.
long long ParseNumber(const uint8_t* begin, const uint8_t* end) {
  const uint8_t* p = begin;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long value = 0;
  // Further digits are skipped once the value reaches 10^12, which keeps it from overflowing.
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    if (value < 1000000000000LL) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}

void PutField(uint8_t* field, long long value) {
  char text[32];
  // 123 becomes "00000123"; eight bytes are then copied, without the NUL.
  std::snprintf(text, sizeof text, "%08lld", value);
  std::memcpy(field, text, 8);
}

}  // namespace

size_t MfdIntervalOffset(const uint8_t* header) {
  bool shifted = header[0] == 0x16 && header[1] == 0x16 && header[2] == 0x16;
  return shifted ? 204 : 197;
}

bool PatchMfdHeaderInterval(const char* path, const uint8_t* interval) {
  auto file = Env::Current().Open(path, FileMode::kReadWrite);
  if (!file) return ReportFailure(FailureCode::kMfdHeaderNotOpened), false;
  uint8_t header[kHeaderSize];
  uint32_t got = 0;
  if (!file->Read(header, kHeaderSize, &got) || got < kHeaderSize)
    return ReportFailure(FailureCode::kMfdHeaderNotReadOrWritten), false;

  const char* dot = std::strrchr(path, '.');
  size_t start = dot && std::strcmp(dot + 1, "bin") == 0 ? 0 : 4;
  size_t first = start + MfdIntervalOffset(header + start);
  const uint8_t* end = interval + kIntervalRecordSize;
  PutField(header + first, ParseNumber(interval + 2, end));
  PutField(header + first + 8, ParseNumber(interval + 11, end));

  if (!file->Seek(0, SeekFrom::kBegin, nullptr) || !file->Write(header, kHeaderSize))
    return ReportFailure(FailureCode::kMfdHeaderNotReadOrWritten), false;
  return true;
}

}  // namespace kelvor
