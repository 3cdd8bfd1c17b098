// The signing key: its two deployment settings, SigningKeyBlob (584 bytes)
// and SigningKeyWrapKey (8 bytes), and how they become an RSA private key.
//
// The settings are files. Each is the path in its environment variable,
// KELVOR_SIGNING_KEY_BLOB or KELVOR_SIGNING_KEY_WRAP, when that is set and
// not empty; otherwise SigningKeyBlob.bin or SigningKeyWrapKey.bin in the
// folder that holds libkelvor.so. When the core is linked into a program
// instead (the kelvor command), that folder is the program's own when
// SigningKeyBlob.bin is there, and otherwise the folder of the library as
// seen from the program, where the library of the same installation looks:
// of "../lib" (the build tree) and the installation's library folder
// ("../lib/x86_64-linux-gnu" for /usr on Debian), the first that holds the
// library (libkelvor.so.0 or libkelvor.so); where neither does, the first
// that holds SigningKeyBlob.bin, else "../lib".
#pragma once

#include <mbedtls/rsa.h>

#include <string>

namespace kelvor {

inline constexpr const char* kBlobVariable = "KELVOR_SIGNING_KEY_BLOB";
inline constexpr const char* kWrapVariable = "KELVOR_SIGNING_KEY_WRAP";
inline constexpr const char* kBlobFileName = "SigningKeyBlob.bin";
inline constexpr const char* kWrapFileName = "SigningKeyWrapKey.bin";

struct SigningKeySettings {
  std::string blobPath, wrapPath;  // library paths (see Env)
};

// Where the two settings are, looked up afresh on every call. False, with the
// reason in *why, when a path cannot be formed.
bool FindSigningKeySettings(SigningKeySettings* settings, std::string* why = nullptr);

// Loads the key of the two settings into `context`, an initialised context,
// which is set to PKCS#1 v1.5 padding: the blob is deciphered with the wrap
// key and the components are taken from their fields as they stand (nothing
// checks that they belong together), with the key length (bits of N + 7) / 8.
// False when a setting is missing, cannot be read or has the wrong size, or a
// component cannot be loaded; *why (when given) then says which, and holds no
// key byte. Every copy of key material made here is wiped before it returns;
// the caller frees the context.
bool UnwrapSigningKey(mbedtls_rsa_context* context, std::string* why = nullptr);

}  // namespace kelvor
