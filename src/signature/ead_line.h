// Sealing a finished file with its EAD line: the RSA signature (PKCS#1 v1.5,
// MD5) of the whole file as it stands, with the key of the two settings (see
// signing_key.h), appended as "EAD", 256 upper-case hex digits, CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "records/ead_form.h"

namespace kelvor {

// Signs the MD5 digest of the whole file `path`, which is read in pieces.
// Returns the key length in bytes (128 for any key that seals) with the
// signature in `signature`, or 0, with `signature` untouched and the reason in
// *why (when given), when the key cannot be loaded, the file cannot be read
// or the key does not sign. The key is unwrapped for this call alone and
// wiped before it returns.
int SignFileDigest(const char* path, uint8_t signature[kEadSignatureSize], std::string* why = nullptr);

// Appends the EAD line of `path` to it: bare when `raw`, as a record (length
// 261 first) otherwise. True when the line was appended, and also when no
// signature of 128 bytes could be made, in which case nothing is appended and
// *why (when given) says why. False when the append failed, after
// AppendToFile has reported "55", "56" or "57".
bool AppendEadLine(const char* path, bool raw, std::string* why = nullptr);

}  // namespace kelvor
