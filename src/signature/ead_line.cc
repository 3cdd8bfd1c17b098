#include "signature/ead_line.h"

#include <mbedtls/md5.h>

#include <cstring>
#include <memory>

#include "records/record_file.h"
#include "platform/env.h"
#include "platform/text.h"
#include "signature/ead.h"
#include "signature/key_blob.h"
#include "signature/random_source.h"
#include "signature/set_why.h"
#include "signature/signing_key.h"

namespace kelvor {
namespace {

// Large enough that the digest, not the reads, sets the pace; small enough
// that sealing a file of any size takes little memory.
constexpr uint32_t kDigestPiece = 256 * 1024;

bool DigestFile(const char* path, uint8_t digest[16], std::string* why) {
  auto file = Env::Current().Open(path, FileMode::kRead);
  if (!file) return SetWhy(why, Cp1252ToUtf8(path) + " cannot be opened: " + ErrorText(LastError()));
  auto piece = std::make_unique<uint8_t[]>(kDigestPiece);
  mbedtls_md5_context md5;
  mbedtls_md5_init(&md5);
  bool done = mbedtls_md5_starts_ret(&md5) == 0;
  for (uint32_t got = 0; done;) {
    if (!file->Read(piece.get(), kDigestPiece, &got)) {
      done = SetWhy(why, Cp1252ToUtf8(path) + " cannot be read: " + ErrorText(LastError()));
      break;
    }
    if (got == 0) break;
    done = mbedtls_md5_update_ret(&md5, piece.get(), got) == 0;
  }
  done = done && mbedtls_md5_finish_ret(&md5, digest) == 0;
  mbedtls_md5_free(&md5);
  return done;
}

}  // namespace

int SignFileDigest(const char* path, uint8_t signature[kEadSignatureSize], std::string* why) {
  RsaContext key;
  if (!UnwrapSigningKey(key.get(), why)) return 0;
  size_t length = key.get()->len;
  // The modulus field holds 128 bytes, so no key is longer; the guard keeps
  // the copy below inside `signature` whatever the blob holds.
  if (length == 0 || length > kEadSignatureSize) return SetWhy(why, "the signing key has no usable modulus"), 0;

  uint8_t digest[16];
  if (!DigestFile(path, digest, why)) return 0;

  // Blinding keeps the timing of the private-key operation from telling
  // anything of the key.
  RandomSource random;
  if (!random.ready()) return SetWhy(why, "no random numbers for the signature"), 0;
  uint8_t made[kEadSignatureSize];
  // mbed TLS checks the result against the public key before it hands it
  // out, so a key whose components do not belong together (a wrong wrap key)
  // fails here rather than writing a line that does not verify.
  int error = mbedtls_rsa_pkcs1_sign(key.get(), RandomSource::Generate, random.state(), MBEDTLS_RSA_PRIVATE,
                                     MBEDTLS_MD_MD5, sizeof digest, digest, made);
  if (error != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "-0x%04X", static_cast<unsigned>(-error));
    return SetWhy(why, std::string("the signing key does not sign (a wrong wrap key?): mbed TLS error ") + code), 0;
  }
  std::memcpy(signature, made, length);
  return static_cast<int>(length);
}

bool AppendEadLine(const char* path, bool raw, std::string* why) {
  uint8_t signature[kEadSignatureSize];
  int length = SignFileDigest(path, signature, why);
  if (length != static_cast<int>(kEadSignatureSize)) {
    if (length != 0 && why)
      *why = "the signing key is " + std::to_string(length) + " bytes long; an EAD line needs a key of " +
             std::to_string(kEadSignatureSize);
    return true;
  }
  uint8_t line[kEadLineSize];
  PutEadLine(signature, line);
  // The file was there for the digest; one removed since then must not come
  // back holding only a line that signs what is gone.
  return AppendToFile(path, line, static_cast<uint32_t>(kEadLineSize), raw, AppendTarget::kMustExist);
}

}  // namespace kelvor
