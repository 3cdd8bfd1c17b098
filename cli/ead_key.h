// The public key that kelvor verify and kelvor check hold EAD lines against.
#pragma once

#include <mbedtls/rsa.h>

#include <string>

#include "key_files.h"

namespace kelvor::cli {

// Loads into `key` the public key of the file `publicKeyFile` (PEM or DER),
// or, when it is empty, the public half of the signing-key settings' key, and
// returns its RSA context. A key that cannot be had, or that signs no EAD line
// (not 128 bytes long), is refused before any file is read: standard error
// gets one line that says why and, without a file, how to name one (or, with
// --json, the object {"command","ok":false,"error","todo"}); the result is
// then nullptr and the command exits 2.
mbedtls_rsa_context* LoadEadKey(const std::string& publicKeyFile, PkContext& key);

}  // namespace kelvor::cli
