// Single DES, the block cipher of FIPS 46-3: one 8-byte block at a time, in
// either direction, under one 8-byte key. Bit 1 of a block or key is the most
// significant bit of its first byte; the least significant bit of each key
// byte is a parity bit, which the key schedule drops and nobody checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

inline constexpr size_t kDesBlockSize = 8;
inline constexpr size_t kDesKeySize = 8;

class Des {
 public:
  // Derives the sixteen subkeys of `key`.
  explicit Des(const uint8_t key[kDesKeySize]);
  // Wipes the subkeys.
  ~Des();
  Des(const Des&) = delete;
  Des& operator=(const Des&) = delete;

  void Encrypt(const uint8_t in[kDesBlockSize], uint8_t out[kDesBlockSize]) const;
  void Decrypt(const uint8_t in[kDesBlockSize], uint8_t out[kDesBlockSize]) const;

 private:
  void Crypt(const uint8_t in[kDesBlockSize], uint8_t out[kDesBlockSize], bool decrypt) const;

  uint64_t subkeys_[16];  // 48 bits each, in the low bits
};

}  // namespace kelvor
