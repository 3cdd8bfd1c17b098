// Key files of the signature commands: public keys as PEM, the check of the
// signing-key settings and the public half of their key, and files written
// for their owner that take their places together.
#pragma once

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <string>
#include <vector>

#include "platform/system_files.h"
#include "signature/key_blob.h"

namespace kelvor::cli {

// An mbed TLS key, freed (and so wiped) on every path.
class PkContext {
 public:
  PkContext() { mbedtls_pk_init(&pk_); }
  ~PkContext() { mbedtls_pk_free(&pk_); }
  PkContext(const PkContext&) = delete;
  PkContext& operator=(const PkContext&) = delete;
  mbedtls_pk_context* get() { return &pk_; }

 private:
  mbedtls_pk_context pk_;
};

// What is wrong, in words, with the key file `path` that mbed TLS refused
// with `error` when it was read as a private key (`wantPrivate`) or a public
// one.
std::string KeyFileProblem(const std::string& path, int error, bool wantPrivate);

// Whether `path` is there to be read as a key file; *why says what is wrong.
bool KeyFileThere(const std::string& path, std::string* why);

// Loads the RSA public key of the PEM (or DER) file `path`. *why says in
// words what is wrong with a file that holds none.
bool LoadPublicKeyFile(const std::string& path, PkContext& key, std::string* why);

// One of the two signing-key settings, as the library finds it.
struct KeySetting {
  const char* name;      // "SigningKeyBlob" or "SigningKeyWrapKey"
  const char* variable;  // the environment variable that may name it
  std::string path;      // the file (the system's form); empty when no path could be formed
  bool fromVariable = false;
};

// Whether the current signing-key settings can seal, found by taking the
// steps the library takes when it seals a file: the same two files, the same
// unwrapping, the same length test and a signature made the same way.
struct SigningKeyCheck {
  bool canSeal = false;
  KeySetting blob{"SigningKeyBlob", "KELVOR_SIGNING_KEY_BLOB", {}};
  KeySetting wrap{"SigningKeyWrapKey", "KELVOR_SIGNING_KEY_WRAP", {}};
  // The folders searched for SigningKeyBlob.bin, for a setting that no
  // variable names.
  std::vector<std::string> lookedAt;
  unsigned keyBits = 0;  // of the key's modulus, once the blob was deciphered
  // When it cannot seal: one sentence on what stops it, and one on what the
  // user can do about it; no library error numbers.
  std::string problem, todo;
};

// Checks the settings; when they can seal and `key` is given, leaves the
// signing key in it.
SigningKeyCheck CheckSigningKey(RsaContext* key = nullptr);

// Loads the public half of the signing key in the current settings, when the
// settings can seal (see CheckSigningKey); otherwise *why is the check's
// problem, a sentence a user understands.
bool LoadSettingsPublicKey(PkContext& key, std::string* why);

// The PEM text of the public half of `rsa`.
bool PublicKeyPem(const mbedtls_rsa_context* rsa, std::string* pem, std::string* why);

// Files that take their places together: each is first written in full (and
// synced) into a new file beside its place, "<path>.new", which nobody else
// may read meanwhile; only once every one is staged does Commit move them
// into place. Whatever is still staged when the object goes, because a write
// failed or Commit was never reached, is removed, so a failure leaves the
// files already in place as they were.
class StagedFiles {
 public:
  StagedFiles() = default;
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Writes `size` bytes, readable by whom `access` says, beside the system
  // path `path`.
  bool Stage(const std::string& path, const void* data, size_t size, NewFileAccess access, std::string* why);

  // Moves every staged file into its place, in the order staged.
  bool Commit(std::string* why);

 private:
  std::vector<std::string> paths_;  // staged and not yet in place
};

}  // namespace kelvor::cli
