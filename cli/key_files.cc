#include "key_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "signature/key_blob.h"
#include "signature/set_why.h"
#include "signature/signing_key.h"

namespace kelvor::cli {
namespace {

// Sets `key` up as the RSA public key of the modulus and exponent of `rsa`;
// an mbed TLS error code, or 0.
int SetUpPublicKey(PkContext& key, const mbedtls_rsa_context* rsa) {
  int error = mbedtls_pk_setup(key.get(), mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
  if (error != 0) return error;
  mbedtls_rsa_context* pub = mbedtls_pk_rsa(*key.get());
  error = mbedtls_rsa_import(pub, &rsa->N, nullptr, nullptr, nullptr, &rsa->E);
  return error != 0 ? error : mbedtls_rsa_complete(pub);
}

}  // namespace

std::string MbedError(int error) {
  char code[32];
  std::snprintf(code, sizeof code, "mbed TLS error -0x%04X", static_cast<unsigned>(error < 0 ? -error : error));
  return code;
}

bool LoadPublicKeyFile(const std::string& path, PkContext& key, std::string* why) {
  int error = mbedtls_pk_parse_public_keyfile(key.get(), path.c_str());
  if (error == MBEDTLS_ERR_PK_FILE_IO_ERROR) return SetWhy(why, "cannot read " + path);
  if (error != 0) return SetWhy(why, path + " holds no public key (" + MbedError(error) + ")");
  if (mbedtls_pk_get_type(key.get()) != MBEDTLS_PK_RSA) return SetWhy(why, path + " holds no RSA key");
  return true;
}

bool LoadSettingsPublicKey(PkContext& key, std::string* why) {
  RsaContext signing;
  std::string reason;
  if (!UnwrapSigningKey(signing.get(), &reason)) return SetWhy(why, "the signing key cannot be loaded: " + reason);
  if (mbedtls_rsa_check_privkey(signing.get()) != 0)
    return SetWhy(why, "the signing key's components do not form an RSA key (a wrong wrap key?)");
  if (int error = SetUpPublicKey(key, signing.get()))
    return SetWhy(why, "the public key cannot be formed (" + MbedError(error) + ")");
  return true;
}

bool PublicKeyPem(const mbedtls_rsa_context* rsa, std::string* pem, std::string* why) {
  PkContext key;
  int error = SetUpPublicKey(key, rsa);
  unsigned char text[4096];
  if (error == 0) error = mbedtls_pk_write_pubkey_pem(key.get(), text, sizeof text);
  if (error != 0) return SetWhy(why, "the public key cannot be written (" + MbedError(error) + ")");
  *pem = reinterpret_cast<const char*>(text);
  return true;
}

StagedFiles::~StagedFiles() {
  for (const std::string& path : paths_) ::unlink((path + ".new").c_str());
}

bool StagedFiles::Stage(const std::string& path, const void* data, size_t size, mode_t mode, std::string* why) {
  // A folder in the file's place would only refuse the rename, after other
  // files may have taken their places already.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return SetWhy(why, path + " is a folder");
  std::string fresh = path + ".new";
  ::unlink(fresh.c_str());
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return SetWhy(why, "cannot create " + fresh + ": " + std::strerror(errno));
  paths_.push_back(path);
  auto* bytes = static_cast<const char*>(data);
  int error = 0;
  for (size_t at = 0; error == 0 && at < size;) {
    ssize_t n = ::write(fd, bytes + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
    } else if (n == 0) {
      error = EIO;  // no progress and no reason: the device gives up
    } else {
      at += static_cast<size_t>(n);
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return SetWhy(why, "cannot write " + fresh + ": " + std::strerror(error));
  return true;
}

bool StagedFiles::Commit(std::string* why) {
  for (size_t k = 0; k < paths_.size(); ++k) {
    const std::string& path = paths_[k];
    if (::rename((path + ".new").c_str(), path.c_str()) != 0) {
      std::string text = "cannot replace " + path + ": " + std::strerror(errno);
      for (size_t placed = 0; placed < k; ++placed) text += "; " + paths_[placed] + " was replaced already";
      paths_.erase(paths_.begin(), paths_.begin() + static_cast<std::ptrdiff_t>(k));
      return SetWhy(why, text);
    }
  }
  paths_.clear();
  return true;
}

}  // namespace kelvor::cli
