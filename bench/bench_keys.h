// A signing key of the benchmark's own: a new 1024-bit key stored as the two
// settings in a scratch folder, and the environment pointed at them.
#pragma once

#include <mbedtls/rsa.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "signature/key_blob.h"
#include "signature/random_source.h"

namespace kelvor::bench {

inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline bool MakeSettings(const std::string& folder) {
  RandomSource random;
  RsaContext key;
  SecretBytes<kKeyBlobSize> plain;
  uint8_t wrap[kWrapKeySize], blob[kKeyBlobSize];
  if (!random.ready() || mbedtls_rsa_gen_key(key.get(), RandomSource::Generate, random.state(), 1024, 65537) != 0 ||
      !LayOutKeyComponents(key.get(), plain.data, nullptr) ||
      RandomSource::Generate(random.state(), wrap, sizeof wrap) != 0)
    return false;
  EncipherKeyBlob(wrap, plain.data, blob);
  std::string blobPath = folder + "/SigningKeyBlob.bin", wrapPath = folder + "/SigningKeyWrapKey.bin";
  ::setenv("KELVOR_SIGNING_KEY_BLOB", blobPath.c_str(), 1);
  ::setenv("KELVOR_SIGNING_KEY_WRAP", wrapPath.c_str(), 1);
  return WriteBytes(blobPath, blob, sizeof blob) && WriteBytes(wrapPath, wrap, sizeof wrap);
}

}  // namespace kelvor::bench
