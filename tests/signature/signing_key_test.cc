#include "signature/signing_key.h"

#include <gtest/gtest.h>
#include <mbedtls/des.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#ifdef _WIN32
#include "platform/windows_api.h"
#endif
#include "signature/key_blob.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::Encipher;
using testing::PlainBlobOf;
using testing::SettingsFiles;
using testing::TestKey;

std::vector<uint8_t> WrapKey(const uint8_t* key = testing::kTestWrapKey) { return {key, key + kWrapKeySize}; }

mbedtls_mpi* Component(mbedtls_rsa_context* rsa, int k) {
  mbedtls_mpi* all[] = {&rsa->N, &rsa->E, &rsa->D, &rsa->P, &rsa->Q, &rsa->DP, &rsa->DQ, &rsa->QP};
  return all[k];
}

class SigningKeyTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch;
};

// The blob is made here without our own DES or field table: components put at
// the deployment's offsets by hand and enciphered with mbed TLS's DES. The
// five spare bytes hold several fillings, none of which changes the key.
TEST_F(SigningKeyTest, LoadsExactlyTheComponentsOfTheirFields) {
  struct Field {
    size_t offset, length;
  } fields[] = {{0, 128}, {128, 3}, {131, 128}, {259, 64}, {323, 64}, {387, 64}, {451, 64}, {515, 64}};
  mbedtls_rsa_context* key = TestKey(1024);
  for (uint8_t spare : {0x00, 0xFF, 0x5A}) {
    SCOPED_TRACE(::testing::Message() << "spare bytes " << int{spare});
    std::vector<uint8_t> plain(584, spare);
    for (int k = 0; k < 8; ++k)
      ASSERT_EQ(mbedtls_mpi_write_binary(Component(key, k), &plain[fields[k].offset], fields[k].length), 0);
    std::vector<uint8_t> blob(584);
    mbedtls_des_context des;
    mbedtls_des_init(&des);
    mbedtls_des_setkey_enc(&des, testing::kTestWrapKey);
    for (size_t at = 0; at < 584; at += 8) mbedtls_des_crypt_ecb(&des, &plain[at], &blob[at]);
    mbedtls_des_free(&des);
    SettingsFiles settings(blob, WrapKey());

    RsaContext loaded;
    std::string why;
    ASSERT_TRUE(UnwrapSigningKey(loaded.get(), &why)) << why;
    EXPECT_EQ(loaded.get()->len, 128u);
    EXPECT_EQ(loaded.get()->padding, MBEDTLS_RSA_PKCS_V15);
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(mbedtls_mpi_cmp_mpi(Component(loaded.get(), k), Component(key, k)), 0) << "component " << k;
  }
}

TEST_F(SigningKeyTest, ParityBitsOfTheWrapKeyDoNotMatter) {
  mbedtls_rsa_context* key = TestKey(1024);
  std::vector<uint8_t> blob = Encipher(PlainBlobOf(key));
  for (int mask : {0x01, 0x80, 0x3C, 0xFF}) {
    std::vector<uint8_t> wrap = WrapKey();
    for (int i = 0; i < 8; ++i) wrap[i] ^= (mask >> i) & 1;
    SettingsFiles settings(blob, wrap);
    RsaContext loaded;
    ASSERT_TRUE(UnwrapSigningKey(loaded.get())) << "mask " << mask;
    EXPECT_EQ(mbedtls_mpi_cmp_mpi(&loaded.get()->D, &key->D), 0) << "mask " << mask;
  }
}

// The components are taken as they stand: a wrong wrap key loads garbage
// without complaint (it is the signature that then fails).
TEST_F(SigningKeyTest, WrongWrapKeyStillLoads) {
  std::vector<uint8_t> wrap = WrapKey();
  wrap[0] ^= 0x02;
  SettingsFiles settings(Encipher(PlainBlobOf(TestKey(1024))), wrap);
  RsaContext loaded;
  EXPECT_TRUE(UnwrapSigningKey(loaded.get()));
  EXPECT_NE(mbedtls_mpi_cmp_mpi(&loaded.get()->N, &TestKey(1024)->N), 0);
}

TEST_F(SigningKeyTest, RefusesMissingUnreadableAndWronglySizedSettings) {
  std::vector<uint8_t> blob = Encipher(PlainBlobOf(TestKey(1024)));
  struct Case {
    const char* name;
    size_t blobSize, wrapSize;
    bool deleteBlob, deleteWrap;
    std::optional<testing::Op> fault;
    const char* faultPath;
    const char* says;
  } cases[] = {
      {"blob of 583 bytes", 583, 8, false, false, {}, "", "SigningKeyBlob"},
      {"blob of 585 bytes", 585, 8, false, false, {}, "", "holds 585 bytes, not 584"},
      {"empty blob", 0, 8, false, false, {}, "", "SigningKeyBlob"},
      {"wrap key of 7 bytes", 584, 7, false, false, {}, "", "SigningKeyWrapKey"},
      {"wrap key of 9 bytes", 584, 9, false, false, {}, "", "holds 9 bytes, not 8"},
      {"no blob", 584, 8, true, false, {}, "", "SigningKeyBlob"},
      {"no wrap key", 584, 8, false, true, {}, "", "SigningKeyWrapKey"},
      {"blob cannot be read", 584, 8, false, false, testing::Op::kRead, "SigningKeyBlob", "cannot be read"},
      {"wrap key cannot be opened", 584, 8, false, false, testing::Op::kOpen, "SigningKeyWrapKey", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = blob, w = WrapKey();
    b.resize(c.blobSize, 0);
    w.resize(c.wrapSize, 0);
    SettingsFiles settings(b, w);
    if (c.deleteBlob) std::filesystem::remove(settings.blobPath());
    if (c.deleteWrap) std::filesystem::remove(settings.wrapPath());
    testing::TestEnv env;
    if (c.fault) env.AddFault({*c.fault, c.faultPath});
    RsaContext loaded;
    std::string why;
    EXPECT_FALSE(UnwrapSigningKey(loaded.get(), &why));
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

TEST_F(SigningKeyTest, SettingsComeFromTheVariablesOrBesideTheLibrary) {
  ::unsetenv(kBlobVariable);
  ::unsetenv(kWrapVariable);
  // A test program holds the core itself: with no SigningKeyBlob.bin beside
  // it, the settings are looked for in ../lib, where libkelvor.so is built;
  // on Windows in the program's own folder, where the DLLs are built.
#ifdef _WIN32
  char path[MAX_PATH];
  std::string program(path, ::GetModuleFileNameA(nullptr, path, sizeof path));
  std::string folder = program.substr(0, program.rfind('\\')), lib = folder + "/";
#else
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string folder = program.substr(0, program.rfind('/')), lib = folder + "/../lib/";
#endif
  ASSERT_FALSE(std::filesystem::exists(folder + "/SigningKeyBlob.bin"));
  SigningKeySettings found;
  ASSERT_TRUE(FindSigningKeySettings(&found));
  EXPECT_EQ(found.blobPath, lib + "SigningKeyBlob.bin");
  EXPECT_EQ(found.wrapPath, lib + "SigningKeyWrapKey.bin");

  // Each variable stands for its own setting; an empty one counts as unset.
  ::setenv(kBlobVariable, "/srv/keys/blob.bin", 1);
  ::setenv(kWrapVariable, "", 1);
  ASSERT_TRUE(FindSigningKeySettings(&found));
  EXPECT_EQ(found.blobPath, "/srv/keys/blob.bin");
  EXPECT_EQ(found.wrapPath, lib + "SigningKeyWrapKey.bin");

  // A system path is turned into the library's form and back without loss
  // (the UTF-8 one of POSIX; Windows' ANSI one is the library's form).
  ::setenv(kWrapVariable, testing::NativeName("/srv/chaves/ação.bin").c_str(), 1);
  ASSERT_TRUE(FindSigningKeySettings(&found));
  EXPECT_EQ(found.wrapPath, "/srv/chaves/a\xE7\xE3o.bin");

#ifndef _WIN32
  // Only POSIX has names that are no text of the code page.
  std::string why;
  ::setenv(kWrapVariable, "/srv/\xFF.bin", 1);
  EXPECT_FALSE(FindSigningKeySettings(&found, &why));
  EXPECT_NE(why.find(kWrapVariable), std::string::npos) << why;
#endif
  testing::UseNoSigningKey();
}

TEST_F(SigningKeyTest, BlobCodecRefusesComponentsThatDoNotFit) {
  // A 2048-bit key has a modulus of 256 bytes, twice its field.
  RsaContext big;
  std::mt19937_64 random(7);
  ASSERT_EQ(mbedtls_rsa_gen_key(big.get(), testing::SeededRandom, &random, 1280, 65537), 0);
  uint8_t plain[kKeyBlobSize];
  std::string why;
  EXPECT_FALSE(LayOutKeyComponents(big.get(), plain, &why));
  EXPECT_NE(why.find("N is longer than its field of 128 bytes"), std::string::npos) << why;
}

}  // namespace
}  // namespace kelvor
