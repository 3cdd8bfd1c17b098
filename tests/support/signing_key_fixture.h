// What the signature tests share: RSA keys made once per test program from a
// fixed seed, the two settings written into a scratch folder, and the openssl
// command line as the independent judge of a signature (on Windows, where a
// test has no openssl to run, mbed TLS judges).
#pragma once

#include <gtest/gtest.h>
#include <mbedtls/bignum.h>
#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "signature/key_blob.h"
#include "support/no_key.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace kelvor::testing {

// Deterministic "entropy" for key generation: the same key every run.
inline int SeededRandom(void* state, unsigned char* out, size_t length) {
  auto* random = static_cast<std::mt19937_64*>(state);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>((*random)());
  return 0;
}

// An RSA private key of `bits` bits, made once per program.
inline mbedtls_rsa_context* TestKey(unsigned bits) {
  static std::map<unsigned, std::unique_ptr<RsaContext>> keys;
  auto& key = keys[bits];
  if (!key) {
    key = std::make_unique<RsaContext>();
    std::mt19937_64 random(bits);
    if (mbedtls_rsa_gen_key(key->get(), SeededRandom, &random, bits, 65537) != 0) ADD_FAILURE() << "no key";
  }
  return key->get();
}

inline constexpr uint8_t kTestWrapKey[kWrapKeySize] = {0x3B, 0x85, 0x1F, 0xE0, 0x62, 0xAD, 0x49, 0xC4};

inline std::vector<uint8_t> PlainBlobOf(mbedtls_rsa_context* key) {
  std::vector<uint8_t> plain(kKeyBlobSize);
  std::string why;
  EXPECT_TRUE(LayOutKeyComponents(key, plain.data(), &why)) << why;
  return plain;
}

inline std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain, const uint8_t* wrapKey = kTestWrapKey) {
  std::vector<uint8_t> blob(plain.size());
  EncipherKeyBlob(wrapKey, plain.data(), blob.data());
  return blob;
}

// Points the two settings at files of the scratch folder for the life of the
// object, and puts the environment back afterwards.
class SettingsFiles {
 public:
  SettingsFiles(const std::vector<uint8_t>& blob, const std::vector<uint8_t>& wrapKey) {
    std::string folder = ScratchPath();
    blobPath_ = folder + "/SigningKeyBlob.bin";
    wrapPath_ = folder + "/SigningKeyWrapKey.bin";
    WriteBytes(blobPath_, blob);
    WriteBytes(wrapPath_, wrapKey);
    ::setenv("KELVOR_SIGNING_KEY_BLOB", blobPath_.c_str(), 1);
    ::setenv("KELVOR_SIGNING_KEY_WRAP", wrapPath_.c_str(), 1);
  }
  // The settings of `key`, enciphered with the test wrap key.
  explicit SettingsFiles(mbedtls_rsa_context* key)
      : SettingsFiles(Encipher(PlainBlobOf(key)), {std::begin(kTestWrapKey), std::end(kTestWrapKey)}) {}
  ~SettingsFiles() { UseNoSigningKey(); }
  const std::string& blobPath() const { return blobPath_; }
  const std::string& wrapPath() const { return wrapPath_; }

 private:
  static std::string ScratchPath() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
  }
  std::string blobPath_, wrapPath_;
};

inline std::string PublicKeyPem(mbedtls_rsa_context* key) {
  mbedtls_pk_context pk;
  mbedtls_pk_init(&pk);
  mbedtls_pk_setup(&pk, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
  mbedtls_rsa_context* rsa = mbedtls_pk_rsa(pk);
  mbedtls_rsa_import(rsa, &key->N, nullptr, nullptr, nullptr, &key->E);
  mbedtls_rsa_complete(rsa);
  unsigned char pem[2048];
  int error = mbedtls_pk_write_pubkey_pem(&pk, pem, sizeof pem);
  mbedtls_pk_free(&pk);
  EXPECT_EQ(error, 0);
  return reinterpret_cast<char*>(pem);
}

struct ShellResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

inline ShellResult RunShell(const std::string& command) {
  // The shell joins the two outputs, so that they keep their order.
  CommandResult run = RunCommand({"/bin/sh", "-c", command + " 2>&1"});
  return {run.status, run.out + run.err};
}

inline std::vector<uint8_t> HexToBytes(const uint8_t* hex, size_t digits) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < digits; i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, hex + i + 2), nullptr, 16)));
  return bytes;
}

// Whether the openssl command line accepts the EAD line `line` as the
// signature of `content` under the public key `publicPem`. Works in the
// current (scratch) folder. On Windows mbed TLS checks the MD5 signature
// instead.
inline ::testing::AssertionResult OpensslVerifies(const std::string& publicPem, const std::vector<uint8_t>& content,
                                                  const uint8_t* line) {
#ifdef _WIN32
  std::vector<uint8_t> signature = HexToBytes(line + 3, 256);
  unsigned char digest[16];
  mbedtls_pk_context pk;
  mbedtls_pk_init(&pk);
  int error = mbedtls_pk_parse_public_key(&pk, reinterpret_cast<const unsigned char*>(publicPem.c_str()),
                                          publicPem.size() + 1);
  if (error == 0) error = mbedtls_md(mbedtls_md_info_from_type(MBEDTLS_MD_MD5), content.data(), content.size(), digest);
  if (error == 0)
    error = mbedtls_pk_verify(&pk, MBEDTLS_MD_MD5, digest, sizeof digest, signature.data(), signature.size());
  mbedtls_pk_free(&pk);
  if (error == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mbed TLS: error -0x" << std::hex << -error;
#else
  WriteBytes("verify-public.pem", Bytes(publicPem));
  WriteBytes("verify-content.bin", content);
  WriteBytes("verify-signature.bin", HexToBytes(line + 3, 256));
  ShellResult r = RunShell(
      "openssl dgst -md5 -verify verify-public.pem -signature verify-signature.bin verify-content.bin");
  if (r.status == 0 && r.output.find("Verified OK") != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "openssl: status " << r.status << ": " << r.output;
#endif
}

}  // namespace kelvor::testing
