// The stored form of the signing key: the eight RSA components as unsigned
// big-endian integers, each in a field of fixed place and length of a 584-byte
// blob, enciphered block by block (ECB) with single DES under an 8-byte wrap
// key. The library only deciphers; the key tools make blobs.
#pragma once

#include <mbedtls/platform_util.h>
#include <mbedtls/rsa.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "signature/des.h"

namespace kelvor {

inline constexpr size_t kKeyBlobSize = 584;
inline constexpr size_t kWrapKeySize = kDesKeySize;

enum KeyComponent { kKeyN, kKeyE, kKeyD, kKeyP, kKeyQ, kKeyDP, kKeyDQ, kKeyQP, kKeyComponentCount };

struct BlobField {
  const char* name;
  size_t offset, length;
};

// The deployment's arrangement: bytes 579 to 583 belong to no field.
inline constexpr BlobField kBlobFields[kKeyComponentCount] = {
    {"N", 0, 128},  {"E", 128, 3},   {"D", 131, 128}, {"P", 259, 64},
    {"Q", 323, 64}, {"DP", 387, 64}, {"DQ", 451, 64}, {"QP", 515, 64}};

// Bytes that hold key material: wiped when they go out of scope.
template <size_t kSize>
struct SecretBytes {
  uint8_t data[kSize] = {};
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { mbedtls_platform_zeroize(data, kSize); }
};

// An RSA context that frees (and so wipes) its numbers on every path.
class RsaContext {
 public:
  RsaContext() { mbedtls_rsa_init(&context_, MBEDTLS_RSA_PKCS_V15, 0); }
  ~RsaContext() { mbedtls_rsa_free(&context_); }
  RsaContext(const RsaContext&) = delete;
  RsaContext& operator=(const RsaContext&) = delete;
  mbedtls_rsa_context* get() { return &context_; }

 private:
  mbedtls_rsa_context context_;
};

// Enciphers or deciphers the 73 blocks of a blob, each on its own.
void EncipherKeyBlob(const uint8_t wrapKey[kWrapKeySize], const uint8_t plain[kKeyBlobSize],
                     uint8_t blob[kKeyBlobSize]);
void DecipherKeyBlob(const uint8_t wrapKey[kWrapKeySize], const uint8_t blob[kKeyBlobSize],
                     uint8_t plain[kKeyBlobSize]);

// Writes the components of the complete private key `rsa` into their fields
// of `plain` (the spare bytes become zero). False, with the reason in *why,
// when a component does not fit its field.
bool LayOutKeyComponents(mbedtls_rsa_context* rsa, uint8_t plain[kKeyBlobSize], std::string* why);

}  // namespace kelvor
