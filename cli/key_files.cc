#include "key_files.h"

#include <mbedtls/bignum.h>
#include <mbedtls/pem.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "paths.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/system_files.h"
#include "platform/text.h"
#include "records/ead_form.h"
#include "signature/key_blob.h"
#include "signature/random_source.h"
#include "signature/set_why.h"
#include "signature/signing_key.h"

// The command files are compiled as one unit: the helpers have a namespace
// of their own.
namespace kelvor::cli::keyfiles {
namespace {

// Sets `key` up as the RSA public key of the modulus and exponent of `rsa`;
// an mbed TLS error code, or 0.
int SetUpPublicKey(PkContext& key, const mbedtls_rsa_context* rsa) {
  // mbedtls_pk_setup refuses a context that already has a type, so `key` must be fresh.
  int error = mbedtls_pk_setup(key.get(), mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
  if (error != 0) return error;
  mbedtls_rsa_context* pub = mbedtls_pk_rsa(*key.get());
  // Only N and E are taken over, so nothing private can reach a context that is later written out.
  error = mbedtls_rsa_import(pub, &rsa->N, nullptr, nullptr, nullptr, &rsa->E);
  return error != 0 ? error : mbedtls_rsa_complete(pub);
}

// The module part of an mbed TLS error code: a high-level error and the
// low-level one beneath it are added together.
int HighLevel(int error) { return -((-error) & 0xFF80); }

std::string SystemError(const std::string& path) {
  PathStatus status = StatusOfPath(path, true);
  if (status.kind == PathKind::kMissing) return ErrorWords(LastError());
  if (status.kind == PathKind::kFolder) return "it is a folder";
  if (!PathReadable(path)) return ErrorWords(LastError());
  return "it cannot be read whole";
}

// A path as a person reads it best: "bin/../lib" as "lib", unless a link on
// the way makes them different folders.
std::string Tidy(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path raw = FsPath(path), tidy = raw.lexically_normal();
  std::error_code error;
  fs::path folder = raw.has_filename() && !fs::is_directory(raw, error) ? raw.parent_path() : raw;
  fs::path tidyFolder = raw.has_filename() && !fs::is_directory(raw, error) ? tidy.parent_path() : tidy;
  if (fs::exists(folder, error) && !fs::equivalent(folder, tidyFolder, error)) return path;
  return FsText(tidy);
}

// The folders searched for the settings that no variable names.
std::vector<std::string> SearchedFolders() {
  std::vector<std::string> folders;
  for (const std::string& folder : ModuleFolders()) folders.push_back(Tidy(FromSystemText(folder)));
  return folders;
}

uint64_t FileSize(const std::string& path, bool* exists) {
  PathStatus status = StatusOfPath(path, true);
  *exists = status.kind != PathKind::kMissing && status.kind != PathKind::kFolder;
  return status.size;
}

std::string Shown(const KeySetting& s) {
  return "the setting " + std::string(s.name) + " (" + s.path +
         (s.fromVariable ? ", named by " + std::string(s.variable) : std::string()) + ")";
}

// What the user can do about a setting that is missing or of the wrong size.
std::string SettingTodo(const KeySetting& s, size_t size, bool exists) {
  if (!exists)
    return "put the file there" + std::string(s.fromVariable ? "" : ", or set " + std::string(s.variable) +
                                                                        " to where it is") +
           "; kelvor key make makes a new key with both settings";
  // `size` is the length the setting must have, not the length that was found.
  return std::string(s.name) + " is " + std::to_string(size) +
         " bytes long; this file is no such setting, or it was cut short: put the right file there, or make a new "
         "key with kelvor key make --force";
}

// Whether the deciphered components form one RSA private key.
bool FormsRsaKey(mbedtls_rsa_context* rsa) { return mbedtls_rsa_check_privkey(rsa) == 0; }

// Serves both places in CheckSigningKey where unwrapping reported no error and yet the numbers do
// not fit together, as a wrong wrap key can cause.
void NoRsaKey(SigningKeyCheck* check) {
  check->problem = "the key deciphered from SigningKeyBlob with SigningKeyWrapKey is no RSA key: its components do "
                   "not belong together";
  check->todo = "SigningKeyWrapKey is not the wrap key this blob was made with, or the blob is damaged: put the two "
                "files of one key side by side, or make a new key with kelvor key make --force";
}

}  // namespace
}  // namespace kelvor::cli::keyfiles

namespace kelvor::cli {

std::string KeyFileProblem(const std::string& path, int error, bool wantPrivate) {
  const char* wanted = wantPrivate ? "private" : "public";
  switch (keyfiles::HighLevel(error)) {
    case MBEDTLS_ERR_PK_ALLOC_FAILED:
    case MBEDTLS_ERR_PEM_ALLOC_FAILED: return "out of memory while reading " + path;
    case MBEDTLS_ERR_PK_FILE_IO_ERROR: return "cannot read " + path + ": " + keyfiles::SystemError(path);
    case MBEDTLS_ERR_PK_PASSWORD_REQUIRED:
    case MBEDTLS_ERR_PK_PASSWORD_MISMATCH:
    case MBEDTLS_ERR_PEM_PASSWORD_REQUIRED:
    case MBEDTLS_ERR_PEM_PASSWORD_MISMATCH: return path + " is protected by a password; give the key without one";
    case MBEDTLS_ERR_PK_UNKNOWN_PK_ALG:
    case MBEDTLS_ERR_PK_UNKNOWN_NAMED_CURVE:
    case MBEDTLS_ERR_PK_FEATURE_UNAVAILABLE: return path + " holds a key of a kind that is not RSA";
    case MBEDTLS_ERR_PK_KEY_INVALID_VERSION: return path + " holds a key in a form of an unknown version";
    case MBEDTLS_ERR_PEM_UNKNOWN_ENC_ALG:
    case MBEDTLS_ERR_PEM_INVALID_ENC_IV: return path + " holds a key enciphered in a way that cannot be read";
    default: break;
  }
  // The errors of the RSA module (MBEDTLS_ERR_RSA_*).
  if (int high = keyfiles::HighLevel(error); high <= -0x4080 && high >= -0x4480)
    return path + " holds an RSA key whose numbers do not belong together";
  // A key of the other half in the file is the usual mistake.
  PkContext other;
  int asOther = wantPrivate ? mbedtls_pk_parse_public_keyfile(other.get(), CFileName(path).c_str())
                            : mbedtls_pk_parse_keyfile(other.get(), CFileName(path).c_str(), nullptr);
  if (asOther == 0 && !wantPrivate && mbedtls_pk_get_type(other.get()) != MBEDTLS_PK_RSA)
    return path + " holds a private key that is not RSA (" + mbedtls_pk_get_name(other.get()) + ")";
  if (asOther == 0 || (!wantPrivate && (keyfiles::HighLevel(asOther) == MBEDTLS_ERR_PK_PASSWORD_REQUIRED ||
                                        keyfiles::HighLevel(asOther) == MBEDTLS_ERR_PEM_PASSWORD_REQUIRED)))
    return wantPrivate ? path + " holds a public key only; a private key is needed here"
                       : path + " holds a private key, not a public one: give its public half (kelvor key public "
                                "prints the one of the settings; openssl rsa -pubout makes one)";
  return path + " holds no " + wanted + " key in PEM or DER form";
}

bool KeyFileThere(const std::string& path, std::string* why) {
  PathStatus status = StatusOfPath(path, true);
  if (status.kind == PathKind::kMissing) return SetWhy(why, "cannot read " + path + ": " + ErrorWords(LastError()));
  if (status.kind == PathKind::kFolder) return SetWhy(why, path + " is a folder, not a key file");
  return true;
}

bool LoadPublicKeyFile(const std::string& path, PkContext& key, std::string* why) {
  if (!KeyFileThere(path, why)) return false;
  int error = mbedtls_pk_parse_public_keyfile(key.get(), CFileName(path).c_str());
  if (error != 0) return SetWhy(why, KeyFileProblem(path, error, false));
  if (mbedtls_pk_get_type(key.get()) != MBEDTLS_PK_RSA)
    return SetWhy(why, path + " holds a public key that is not RSA (" + mbedtls_pk_get_name(key.get()) + ")");
  return true;
}

SigningKeyCheck CheckSigningKey(RsaContext* keep) {
  SigningKeyCheck check;
  SigningKeySettings settings;
  std::string why;
  bool found = FindSigningKeySettings(&settings, &why);
  for (KeySetting* s : {&check.blob, &check.wrap}) s->fromVariable = !EnvironmentValue(s->variable).empty();
  if (!check.blob.fromVariable || !check.wrap.fromVariable) check.lookedAt = keyfiles::SearchedFolders();
  if (!found) {
    check.problem = why;
    check.todo = "set " + std::string(kBlobVariable) + " and " + kWrapVariable + " to the two files";
    return check;
  }
  check.blob.path = keyfiles::Tidy(SystemPathOf(settings.blobPath));
  check.wrap.path = keyfiles::Tidy(SystemPathOf(settings.wrapPath));

  bool blobExists = false, wrapExists = false;
  uint64_t blobSize = keyfiles::FileSize(check.blob.path, &blobExists);
  uint64_t wrapSize = keyfiles::FileSize(check.wrap.path, &wrapExists);
  if (!blobExists && !wrapExists && !check.blob.fromVariable && !check.wrap.fromVariable) {
    std::string folders;
    for (const std::string& folder : check.lookedAt) folders += (folders.empty() ? "" : ", ") + folder;
    check.problem = "no signing-key settings were found: " + std::string(kBlobFileName) +
                    " is in none of the folders looked at (" + folders + "), and neither " + kBlobVariable +
                    " nor " + kWrapVariable + " is set";
    check.todo = "kelvor key make makes a key and writes its two settings to " + check.blob.path + " and " +
                 check.wrap.path + "; or set the two variables to the files of your key";
    return check;
  }

  // The library's own reading of the two files.
  RsaContext key;
  if (!UnwrapSigningKey(key.get(), &why)) {
    check.problem = why;
    if (!blobExists || blobSize != kKeyBlobSize)
      check.todo = keyfiles::SettingTodo(check.blob, kKeyBlobSize, blobExists);
    else if (!wrapExists || wrapSize != kWrapKeySize)
      check.todo = keyfiles::SettingTodo(check.wrap, kWrapKeySize, wrapExists);
    else
      check.todo = "make the files readable to the user who seals";
    if (check.problem.empty()) check.problem = keyfiles::Shown(check.blob) + " cannot be loaded";
    return check;
  }
  mbedtls_rsa_context* rsa = key.get();
  check.keyBits = static_cast<unsigned>(mbedtls_mpi_bitlen(&rsa->N));
  // The length test of the seal comes before the signature, as there.
  if (rsa->len != kEadSignatureSize) {
    if (!keyfiles::FormsRsaKey(rsa)) {
      keyfiles::NoRsaKey(&check);
    } else {
      check.problem = "the signing key is an RSA key of " + std::to_string(check.keyBits) + " bits (" +
                      std::to_string(rsa->len) + " bytes); EAD lines are signed with keys of 128 bytes";
      check.todo = "make a key of 1024 bits: kelvor key make --force";
    }
    return check;
  }
  RandomSource random;
  if (!random.ready()) {
    check.problem = "the system gives no random numbers, which every signature needs";
    check.todo = "seal again when the system's entropy source works";
    return check;
  }
  // The signature of some digest, made as a seal makes it: mbed TLS checks it
  // against the public key before it hands it out.
  uint8_t digest[16] = {}, signature[kEadSignatureSize];
  if (mbedtls_rsa_pkcs1_sign(rsa, RandomSource::Generate, random.state(), MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_MD5,
                             sizeof digest, digest, signature) != 0) {
    if (!keyfiles::FormsRsaKey(rsa)) {
      keyfiles::NoRsaKey(&check);
    } else {
      check.problem = "the signing key makes no signature that its own public key accepts";
      check.todo = "make a new key with kelvor key make --force";
    }
    return check;
  }
  check.canSeal = true;
  if (keep && mbedtls_rsa_copy(keep->get(), rsa) != 0) {
    check.canSeal = false;
    check.problem = "out of memory";
  }
  return check;
}

bool LoadSettingsPublicKey(PkContext& key, std::string* why) {
  RsaContext signing;
  // `signing` holds the private key only within this function; the caller's context gets its
  // modulus and exponent.
  SigningKeyCheck check = CheckSigningKey(&signing);
  if (!check.canSeal) return SetWhy(why, "the signing key cannot be loaded: " + check.problem);
  if (keyfiles::SetUpPublicKey(key, signing.get()) != 0)
    return SetWhy(why, "the public key cannot be formed from the signing key (out of memory?)");
  return true;
}

bool PublicKeyPem(const mbedtls_rsa_context* rsa, std::string* pem, std::string* why) {
  PkContext key;
  int error = keyfiles::SetUpPublicKey(key, rsa);
  unsigned char text[4096];
  // The buffer is ample: the PEM text of a 1024-bit public key takes under 300 characters. `pem`
  // is assigned only after success.
  if (error == 0) error = mbedtls_pk_write_pubkey_pem(key.get(), text, sizeof text);
  if (error != 0) return SetWhy(why, "the public key cannot be written as PEM (out of memory?)");
  *pem = reinterpret_cast<const char*>(text);
  return true;
}

StagedFiles::~StagedFiles() {
  for (const std::string& path : paths_) RemoveFile(path + ".new");
}

bool StagedFiles::Stage(const std::string& path, const void* data, size_t size, NewFileAccess access,
                        std::string* why) {
  // A folder in the file's place would only refuse the rename, after other
  // files may have taken their places already.
  if (StatusOfPath(path, false).kind == PathKind::kFolder) return SetWhy(why, path + " is a folder");
  std::string fresh = path + ".new";
  RemoveFile(fresh);
  bool written = WriteNewFile(fresh, data, size, access);
  int error = LastError();
  // Made, though perhaps not whole: removed with the rest should anything fail.
  bool made = written || StatusOfPath(fresh, false).kind == PathKind::kFile;
  if (made) paths_.push_back(path);
  if (!written)
    return SetWhy(why, std::string(made ? "cannot write " : "cannot create ") + fresh + ": " + ErrorWords(error));
  return true;
}

bool StagedFiles::Commit(std::string* why) {
  for (size_t k = 0; k < paths_.size(); ++k) {
    const std::string& path = paths_[k];
    if (!MoveFileOver(path + ".new", path)) {
      std::string text = "cannot replace " + path + ": " + ErrorWords(LastError());
      for (size_t placed = 0; placed < k; ++placed) text += "; " + paths_[placed] + " was replaced already";
      paths_.erase(paths_.begin(), paths_.begin() + static_cast<std::ptrdiff_t>(k));
      return SetWhy(why, text);
    }
  }
  paths_.clear();
  return true;
}

}  // namespace kelvor::cli
