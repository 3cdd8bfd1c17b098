// Key files of the signature commands: public keys as PEM, the public half of
// the signing key in the current settings, and files written for their owner
// that take their places together.
#pragma once

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <sys/types.h>

#include <string>
#include <vector>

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

// Loads the RSA public key of the PEM (or DER) file `path`.
bool LoadPublicKeyFile(const std::string& path, PkContext& key, std::string* why);

// Loads the public half of the signing key in the current settings. Refuses a
// key whose components do not form one RSA key, as a wrong wrap key gives.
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

  // Writes `size` bytes, with access `mode`, beside the system path `path`.
  bool Stage(const std::string& path, const void* data, size_t size, mode_t mode, std::string* why);

  // Moves every staged file into its place, in the order staged.
  bool Commit(std::string* why);

 private:
  std::vector<std::string> paths_;  // staged and not yet in place
};

// An mbed TLS error code as text.
std::string MbedError(int error);

}  // namespace kelvor::cli
