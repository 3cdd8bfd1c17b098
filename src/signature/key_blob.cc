/*
 * Turns a plain key blob into its enciphered form and back, and builds the plain form from an mbed
 * TLS private key. Both directions share CipherBlocks and differ in one flag. LayOutKeyComponents
 * fills a blob that EncipherKeyBlob can take; until the caller wipes it, it is bare key material.
 */
#include "signature/key_blob.h"

#include <mbedtls/bignum.h>

#include <cstring>

namespace kelvor {
namespace {

// The blob size must stay a multiple of the 8-byte block, or the last step would run past both
// buffers.
void CipherBlocks(const uint8_t wrapKey[kWrapKeySize], const uint8_t* in, uint8_t* out, bool decrypt) {
  Des des(wrapKey);
  for (size_t at = 0; at < kKeyBlobSize; at += kDesBlockSize) {
    if (decrypt) {
      des.Decrypt(in + at, out + at);
    } else {
      des.Encrypt(in + at, out + at);
    }
  }
}

// The numbers of an RSA context, freed and wiped on every path.
struct Components {
  mbedtls_mpi value[kKeyComponentCount];
  Components() {
    for (auto& v : value) mbedtls_mpi_init(&v);
  }
  ~Components() {
    for (auto& v : value) mbedtls_mpi_free(&v);
  }
};

}  // namespace

void EncipherKeyBlob(const uint8_t wrapKey[kWrapKeySize], const uint8_t plain[kKeyBlobSize],
                     uint8_t blob[kKeyBlobSize]) {
  CipherBlocks(wrapKey, plain, blob, false);
}

void DecipherKeyBlob(const uint8_t wrapKey[kWrapKeySize], const uint8_t blob[kKeyBlobSize],
                     uint8_t plain[kKeyBlobSize]) {
  CipherBlocks(wrapKey, blob, plain, true);
}

bool LayOutKeyComponents(mbedtls_rsa_context* rsa, uint8_t plain[kKeyBlobSize], std::string* why) {
  Components c;
  mbedtls_mpi* v = c.value;
  // mbed TLS takes N, P, Q, D, E here, which is not the enum's order, so each is picked by name.
  if (mbedtls_rsa_export(rsa, &v[kKeyN], &v[kKeyP], &v[kKeyQ], &v[kKeyD], &v[kKeyE]) != 0 ||
      mbedtls_rsa_export_crt(rsa, &v[kKeyDP], &v[kKeyDQ], &v[kKeyQP]) != 0) {
    if (why) *why = "the key is not a complete RSA private key";
    return false;
  }
  std::memset(plain, 0, kKeyBlobSize);
  for (int k = 0; k < kKeyComponentCount; ++k) {
    const BlobField& field = kBlobFields[k];
    // Short numbers get leading zeros: an E of 3 fills bytes 128 to 130 as 00 00 03.
    if (mbedtls_mpi_write_binary(&v[k], plain + field.offset, field.length) != 0) {
      // Earlier fields already hold key parts.
      mbedtls_platform_zeroize(plain, kKeyBlobSize);
      if (why)
        *why = std::string("the component ") + field.name + " is longer than its field of " +
               std::to_string(field.length) + " bytes";
      return false;
    }
  }
  return true;
}

}  // namespace kelvor
