// The EAD line where it stands in a file: how a file ends (with no line, a
// bare line, or the line framed as a record: its length 261 first), the 128
// signature bytes that the line's hexadecimal digits stand for, and whether
// the line signs what stands before it under a public key.
#pragma once

#include <mbedtls/rsa.h>

#include <cstddef>
#include <cstdint>

#include "platform/env.h"
#include "records/ead_form.h"

namespace kelvor {

// An EAD line as a record: its length 261, then the line.
inline constexpr size_t kEadRecordSize = 4 + kEadLineSize;

enum class EadEndingForm {
  kNone,    // the last 261 bytes are no EAD line, or the file is shorter
  kBare,    // they are one, and the 4 bytes before them (if any) are not the length 261
  kFramed,  // they are one, right after the length 261
};

// How a file of `size` bytes ends. A framed line reads as a bare one too: a
// file sealed bare whose content ends with the bytes 05 01 00 00 ends the
// same way. Which of the two the line signs, only its signature tells.
struct EadEnding {
  EadEndingForm form = EadEndingForm::kNone;
  uint64_t size = 0;

  // Whether the file's last 261 bytes are an EAD line, bare or framed.
  bool line() const { return form != EadEndingForm::kNone; }
  bool framed() const { return form == EadEndingForm::kFramed; }
  // Where the line begins: the bytes that it signs as a bare line. Only for
  // line().
  uint64_t lineAt() const { return size - kEadLineSize; }
  // Where its record begins: the bytes that it signs as a record. Only for
  // framed().
  uint64_t recordAt() const { return size - kEadRecordSize; }
};

// How many of the last bytes of a file of `size` bytes tell how it ends: all
// of them up to 265, none below 261.
inline uint32_t EadTailSize(uint64_t size) {
  if (size < kEadLineSize) return 0;
  return static_cast<uint32_t>(size < kEadRecordSize ? size : kEadRecordSize);
}

// How a file of `size` bytes ends, from `tail`, its last EadTailSize(size)
// bytes.
EadEnding EadEndingOf(const uint8_t* tail, uint64_t size);

// How `file`, `size` bytes long, ends, from one read of its last
// EadTailSize(size) bytes (none for a file shorter than a line). False when
// the seek or the read fails or the read comes up short, with *ending of form
// kNone; the file position is anywhere afterwards.
bool ReadEadEnding(File& file, uint64_t size, EadEnding* ending);
// The same, with the size that the file gives.
bool ReadEadEnding(File& file, EadEnding* ending);
// The same, of the file at the library path `path`, opened for reading.
bool ReadEadEnding(const char* path, EadEnding* ending);

// The 128 signature bytes that the 256 hexadecimal digits after the "EAD" of
// `line` stand for (its bytes 3 to 258 are read, no others). False when one of
// them is no upper-case hexadecimal digit; `signature` is then anything.
bool EadSignatureOf(const uint8_t* line, uint8_t signature[kEadSignatureSize]);

// Writes the EAD line of `signature`: "EAD", its 256 upper-case hexadecimal
// digits, CR LF.
void PutEadLine(const uint8_t signature[kEadSignatureSize], uint8_t line[kEadLineSize]);

// Whether `signature` is the RSA signature (PKCS#1 v1.5, MD5) of the content
// whose MD5 digest is `digest`, under `key`: a public key of 128 bytes in a
// context set to PKCS#1 v1.5 padding (false for a key of any other length).
// mbed TLS keeps values in the context as it uses it: one context serves one
// thread at a time.
bool EadSignatureVerifies(mbedtls_rsa_context* key, const uint8_t digest[16],
                          const uint8_t signature[kEadSignatureSize]);

// Whether the digits of `line` (as EadSignatureOf reads them) are the
// signature, under `key`, of the content whose MD5 digest is `digest`. False
// when they are no signature's digits.
bool EadLineSigns(mbedtls_rsa_context* key, const uint8_t digest[16], const uint8_t* line);

}  // namespace kelvor
