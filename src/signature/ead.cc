#include "signature/ead.h"

#include "records/record_file.h"

namespace kelvor {
namespace {

constexpr uint8_t kHexDigits[] = "0123456789ABCDEF";

// The value of an upper-case hexadecimal digit, -1 for any other byte.
int HexValue(uint8_t digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

EadEnding EadEndingOf(const uint8_t* tail, uint64_t size) {
  EadEnding ending;
  ending.size = size;
  const uint32_t count = EadTailSize(size);
  if (count == 0 || !IsEadLine(tail + count - kEadLineSize, kEadLineSize)) return ending;
  ending.form = count == kEadRecordSize && RecordLength(tail) == kEadLineSize ? EadEndingForm::kFramed
                                                                             : EadEndingForm::kBare;
  return ending;
}

bool ReadEadEnding(File& file, uint64_t size, EadEnding* ending) {
  *ending = EadEnding{EadEndingForm::kNone, size};
  const uint32_t count = EadTailSize(size);
  if (count == 0) return true;
  uint8_t tail[kEadRecordSize];
  uint32_t got = 0;
  if (!file.Seek(static_cast<int64_t>(size - count), SeekFrom::kBegin, nullptr) || !file.Read(tail, count, &got) ||
      got != count)
    return false;
  *ending = EadEndingOf(tail, size);
  return true;
}

bool ReadEadEnding(File& file, EadEnding* ending) {
  uint64_t size = 0;
  if (!file.Size(&size)) return *ending = EadEnding{}, false;
  return ReadEadEnding(file, size, ending);
}

bool ReadEadEnding(const char* path, EadEnding* ending) {
  auto file = Env::Current().Open(path, FileMode::kRead);
  if (!file) return *ending = EadEnding{}, false;
  return ReadEadEnding(*file, ending);
}

bool EadSignatureOf(const uint8_t* line, uint8_t signature[kEadSignatureSize]) {
  for (size_t i = 0; i < kEadSignatureSize; ++i) {
    int high = HexValue(line[3 + 2 * i]), low = HexValue(line[4 + 2 * i]);
    if (high < 0 || low < 0) return false;
    signature[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

void PutEadLine(const uint8_t signature[kEadSignatureSize], uint8_t line[kEadLineSize]) {
  line[0] = 'E';
  line[1] = 'A';
  line[2] = 'D';
  for (size_t i = 0; i < kEadSignatureSize; ++i) {
    line[3 + 2 * i] = kHexDigits[signature[i] >> 4];
    line[4 + 2 * i] = kHexDigits[signature[i] & 0xF];
  }
  line[259] = '\r';
  line[260] = '\n';
}

bool EadSignatureVerifies(mbedtls_rsa_context* key, const uint8_t digest[16],
                          const uint8_t signature[kEadSignatureSize]) {
  // The check reads as many signature bytes as the key is long.
  if (mbedtls_rsa_get_len(key) != kEadSignatureSize) return false;
  return mbedtls_rsa_pkcs1_verify(key, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_MD5, 16, digest, signature) ==
         0;
}

bool EadLineSigns(mbedtls_rsa_context* key, const uint8_t digest[16], const uint8_t* line) {
  uint8_t signature[kEadSignatureSize];
  return EadSignatureOf(line, signature) && EadSignatureVerifies(key, digest, signature);
}

}  // namespace kelvor
