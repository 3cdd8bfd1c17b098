// kelvor key make | key public: the signing key's two settings and its public key.
#include <mbedtls/bignum.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "key_files.h"
#include "platform/text.h"
#include "signature/ead_form.h"
#include "signature/key_blob.h"
#include "signature/random_source.h"
#include "signature/signing_key.h"

namespace kelvor::cli {
namespace {

constexpr unsigned kKeyBits = 1024;
constexpr int kPublicExponent = 65537;

struct MakeOptions {
  std::string from;
  std::string publicOut = "SigningKeyPublic.pem";
  bool force = false;
};

int Fail(const std::string& text) {
  std::fprintf(stderr, "kelvor: %s\n", text.c_str());
  return 1;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Takes the private key of the PEM file `path` into `key`, when it is one the
// library will sign with.
bool ReadPrivateKey(const std::string& path, RsaContext& key, std::string* why) {
  PkContext pk;
  int error = mbedtls_pk_parse_keyfile(pk.get(), path.c_str(), nullptr);
  if (error == MBEDTLS_ERR_PK_FILE_IO_ERROR) return *why = "cannot read " + path, false;
  if (error == MBEDTLS_ERR_PK_PASSWORD_REQUIRED)
    return *why = path + " is protected by a password; give the key without one", false;
  if (error != 0) return *why = path + " holds no private key (" + MbedError(error) + ")", false;
  if (mbedtls_pk_get_type(pk.get()) != MBEDTLS_PK_RSA) return *why = path + " holds no RSA key", false;
  mbedtls_rsa_context* rsa = mbedtls_pk_rsa(*pk.get());
  size_t bits = mbedtls_mpi_bitlen(&rsa->N);
  if ((bits + 7) / 8 != kEadSignatureSize)
    return *why = path + " holds a key of " + std::to_string(bits) + " bits (" + std::to_string((bits + 7) / 8) +
                  " bytes); EAD lines are only signed with keys of 128 bytes, a modulus of 1017 to 1024 bits",
           false;
  if (mbedtls_rsa_check_privkey(rsa) != 0) return *why = path + " holds an RSA key that is not consistent", false;
  if (mbedtls_rsa_copy(key.get(), rsa) != 0) return *why = "out of memory", false;
  return true;
}

int MakeKey(const MakeOptions& options) {
  std::string why;
  SigningKeySettings settings;
  if (!FindSigningKeySettings(&settings, &why)) return Fail(why);
  std::string blobPath = NativePath(settings.blobPath), wrapPath = NativePath(settings.wrapPath);
  if (!options.force) {
    for (const std::string& path : {blobPath, wrapPath, options.publicOut})
      if (Exists(path)) return Fail(path + " exists already; --force replaces it");
  }

  RandomSource random;
  if (!random.ready()) return Fail("the system gives no random numbers");
  RsaContext key;
  if (!options.from.empty()) {
    if (!ReadPrivateKey(options.from, key, &why)) return Fail(why);
  } else if (int error = mbedtls_rsa_gen_key(key.get(), RandomSource::Generate, random.state(), kKeyBits,
                                             kPublicExponent)) {
    return Fail("no key could be made (" + MbedError(error) + ")");
  }

  SecretBytes<kKeyBlobSize> plain;
  SecretBytes<kWrapKeySize> wrapKey;
  uint8_t blob[kKeyBlobSize];
  if (!LayOutKeyComponents(key.get(), plain.data, &why)) return Fail("the key cannot be stored: " + why);
  if (RandomSource::Generate(random.state(), wrapKey.data, kWrapKeySize) != 0)
    return Fail("the system gives no random numbers");
  // Odd parity, as DES keys are usually given; the cipher ignores it.
  for (uint8_t& b : wrapKey.data) b = static_cast<uint8_t>((b & 0xFE) | !(__builtin_popcount(b >> 1) & 1));
  EncipherKeyBlob(wrapKey.data, plain.data, blob);

  // A blob beside a wrap key of another key would make every seal fail, and
  // the library then quietly produces files without their EAD line: the
  // three files change together or not at all.
  std::string pem;
  StagedFiles files;
  if (!PublicKeyPem(key.get(), &pem, &why) || !files.Stage(blobPath, blob, kKeyBlobSize, 0600, &why) ||
      !files.Stage(wrapPath, wrapKey.data, kWrapKeySize, 0600, &why) ||
      !files.Stage(options.publicOut, pem.data(), pem.size(), 0644, &why) || !files.Commit(&why))
    return Fail(why);
  std::printf("SigningKeyBlob:    %s\nSigningKeyWrapKey: %s\npublic key:        %s\n", blobPath.c_str(),
              wrapPath.c_str(), options.publicOut.c_str());
  return 0;
}

int PrintPublicKey() {
  PkContext key;
  std::string why, pem;
  if (!LoadSettingsPublicKey(key, &why) || !PublicKeyPem(mbedtls_pk_rsa(*key.get()), &pem, &why)) return Fail(why);
  std::fputs(pem.c_str(), stdout);
  return 0;
}

CommandRegistration key([](CLI::App& app) {
  auto* command = app.add_subcommand("key", "The signing key: make its settings, show its public key");
  command->require_subcommand(1);

  auto options = std::make_shared<MakeOptions>();
  auto* make = command->add_subcommand(
      "make", "Make the two settings (SigningKeyBlob, SigningKeyWrapKey) from a new 1024-bit RSA key or a given one");
  make->add_option("--from", options->from, "an RSA private key (PEM) to use instead of a new one");
  make->add_option("--public-out", options->publicOut, "where to write the public key (PEM)")->capture_default_str();
  make->add_flag("--force", options->force, "replace settings and public key file that exist already");
  make->callback([options] {
    if (int status = MakeKey(*options)) Exit(status);
  });

  auto* show = command->add_subcommand("public", "Print the public key (PEM) of the signing key in the settings");
  show->callback([] {
    if (int status = PrintPublicKey()) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli
