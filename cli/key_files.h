// Key files of the signature commands: public keys as PEM, the public half of
// the signing key in the current settings, and files written for their owner.
#pragma once

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <sys/types.h>

#include <string>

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

// Writes `size` bytes to the system path `path` with access `mode`: into a new
// file beside it first, which then takes the place of `path` in one step, so
// nobody sees a half-written file and nobody else may read it meanwhile.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, mode_t mode, std::string* why);

// An mbed TLS error code as text.
std::string MbedError(int error);

}  // namespace kelvor::cli
