#include "signature/des.h"

#include <gtest/gtest.h>
#include <mbedtls/des.h>

#include <cstring>
#include <random>
#include <string>

namespace kelvor {
namespace {

uint64_t Word(const uint8_t bytes[8]) {
  uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w = w << 8 | bytes[i];
  return w;
}

void Bytes(uint64_t w, uint8_t out[8]) {
  for (int i = 7; i >= 0; --i, w >>= 8) out[i] = static_cast<uint8_t>(w);
}

struct KnownAnswer {
  uint64_t key, plain, cipher;
};

// Known answers published with the standard's validation tests (initial
// permutation, key permutation, S-box and permutation tests), and the two
// worked examples that textbooks and the modes-of-operation standard print.
constexpr KnownAnswer kKnownAnswers[] = {
    {0x0101010101010101, 0x8000000000000000, 0x95F8A5E5DD31D900},  // variable plaintext
    {0x0101010101010101, 0x4000000000000000, 0xDD7F121CA5015619},
    {0x0101010101010101, 0x2000000000000000, 0x2E8653104F3834EA},
    {0x0101010101010101, 0x0000000000000001, 0x166B40B44ABA4BD6},
    {0x8001010101010101, 0x0000000000000000, 0x95A8D72813DAA94D},  // variable key
    {0x4001010101010101, 0x0000000000000000, 0x0EEC1487DD8C26D5},
    {0x1046913489980131, 0x0000000000000000, 0x88D55E54F54C97B4},  // permutation
    {0x1007103489988020, 0x0000000000000000, 0x0C0CC00C83EA48FD},
    {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x690F5B0D9A26939B},  // substitution
    {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0x7A389D10354BD271},
    {0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405},
    {0x0123456789ABCDEF, 0x4E6F772069732074, 0x3FA40E8A984D4815},  // "Now is t"
};

TEST(DesTest, KnownAnswersInBothDirections) {
  for (const KnownAnswer& v : kKnownAnswers) {
    SCOPED_TRACE(::testing::Message() << std::hex << "key " << v.key << " plain " << v.plain);
    uint8_t key[8], plain[8], cipher[8], out[8];
    Bytes(v.key, key);
    Bytes(v.plain, plain);
    Bytes(v.cipher, cipher);
    Des des(key);
    des.Encrypt(plain, out);
    EXPECT_EQ(Word(out), v.cipher);
    des.Decrypt(cipher, out);
    EXPECT_EQ(Word(out), v.plain);
  }
}

// The parity bits of the key take no part in the cipher.
TEST(DesTest, ParityBitsOfTheKeyAreIgnored) {
  for (const KnownAnswer& v : kKnownAnswers) {
    uint8_t cipher[8], out[8];
    Bytes(v.cipher, cipher);
    for (int mask : {0x01, 0x80, 0xA5, 0xFF}) {
      uint8_t key[8];
      Bytes(v.key, key);
      for (int i = 0; i < 8; ++i) key[i] ^= (mask >> i) & 1;
      Des(key).Decrypt(cipher, out);
      EXPECT_EQ(Word(out), v.plain) << std::hex << "key " << v.key << " mask " << mask;
    }
  }
}

// mbed TLS's DES, an implementation independent of ours, agrees on random
// keys and blocks in both directions.
TEST(DesTest, AgreesWithAnIndependentImplementation) {
  std::mt19937_64 random(20240611);
  mbedtls_des_context encrypt, decrypt;
  mbedtls_des_init(&encrypt);
  mbedtls_des_init(&decrypt);
  for (int round = 0; round < 2000; ++round) {
    uint8_t key[8], block[8], ours[8], theirs[8];
    Bytes(random(), key);
    Bytes(random(), block);
    Des des(key);
    ASSERT_EQ(mbedtls_des_setkey_enc(&encrypt, key), 0);
    ASSERT_EQ(mbedtls_des_setkey_dec(&decrypt, key), 0);

    des.Encrypt(block, ours);
    ASSERT_EQ(mbedtls_des_crypt_ecb(&encrypt, block, theirs), 0);
    ASSERT_EQ(std::memcmp(ours, theirs, 8), 0) << "encrypt, round " << round;

    des.Decrypt(block, ours);
    ASSERT_EQ(mbedtls_des_crypt_ecb(&decrypt, block, theirs), 0);
    ASSERT_EQ(std::memcmp(ours, theirs, 8), 0) << "decrypt, round " << round;
  }
  mbedtls_des_free(&encrypt);
  mbedtls_des_free(&decrypt);
}

}  // namespace
}  // namespace kelvor
