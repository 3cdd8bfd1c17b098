#include "signature/signing_key.h"

#include <mbedtls/bignum.h>

#include <cstdio>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/text.h"
#include "signature/key_blob.h"
#include "signature/set_why.h"

namespace kelvor {
namespace {

// The names libkelvor.so stands under in a folder: its soname, which every
// installation has, and the link of a build or a development package.
constexpr const char* kLibraryFileNames[] = {"libkelvor.so.0", "libkelvor.so"};

// The folder of the settings that have no variable, as a library path. The
// library's own folder, where the library looks; for a program that holds the
// core, its own folder when the blob is there, else the folder of the library
// that a host of the same installation loads, so that the kelvor program and
// the library sign with the same key whatever packages are installed; only
// where no library stands, the first folder that holds the blob, else the lib
// folder beside the program, where key make then puts it.
bool DefaultFolder(std::string* folder, std::string* why) {
  std::vector<std::string> folders;
  for (const std::string& native : ModuleFolders()) {
    std::string path;
    if (!LibraryPathFromNative(native, &path))
      return SetWhy(why, "the folder of the library, " + native + ", has no name the library can use");
    folders.push_back(path);
  }
  if (folders.empty()) return SetWhy(why, "the folder of the library cannot be found");
  Env& env = Env::Current();
  auto holds = [&env, &folders](size_t k, const char* file) {
    return env.FileExists((folders[k] + "/" + file).c_str());
  };
  // The index of the folder, found once and taken once.
  auto chosen = [&]() -> size_t {
    if (folders.size() == 1 || holds(0, kBlobFileName)) return 0;
    for (size_t k = 0; k < folders.size(); ++k)
      for (const char* file : kLibraryFileNames)
        if (holds(k, file)) return k;
    for (size_t k = 0; k < folders.size(); ++k)
      if (holds(k, kBlobFileName)) return k;
    return 1;
  };
  *folder = folders[chosen()];
  return true;
}

// Reads the whole setting `name` at `path` into `out`, which must be exactly
// `size` bytes long.
bool ReadSetting(const char* name, const std::string& path, uint8_t* out, size_t size, std::string* why) {
  std::string shown = std::string("the setting ") + name + " (" + Cp1252ToUtf8(path) + ")";
  auto file = Env::Current().Open(path.c_str(), FileMode::kRead);
  uint64_t length = 0;
  if (!file || !file->Size(&length)) return SetWhy(why, shown + " cannot be read: " + ErrorText(LastError()));
  if (length != size)
    return SetWhy(why, shown + " holds " + std::to_string(length) + " bytes, not " + std::to_string(size));
  uint32_t got = 0;
  if (!file->Read(out, static_cast<uint32_t>(size), &got))
    return SetWhy(why, shown + " cannot be read: " + ErrorText(LastError()));
  if (got != size) return SetWhy(why, shown + " changed while it was read");
  return true;
}

}  // namespace

bool FindSigningKeySettings(SigningKeySettings* settings, std::string* why) {
  struct Setting {
    const char* variable;
    const char* fileName;
    std::string* path;
  } wanted[] = {{kBlobVariable, kBlobFileName, &settings->blobPath},
                {kWrapVariable, kWrapFileName, &settings->wrapPath}};
  std::string folder;
  for (const Setting& s : wanted) {
    // The variables are not taken from the environment of a program that
    // runs with more rights than its caller.
    std::string value = EnvironmentValue(s.variable);
    if (!value.empty()) {
      if (!LibraryPathFromNative(value, s.path))
        return SetWhy(why, std::string("the path in ") + s.variable + " has no name the library can use");
      continue;
    }
    if (folder.empty() && !DefaultFolder(&folder, why)) return false;
    *s.path = folder + "/" + s.fileName;
  }
  return true;
}

bool UnwrapSigningKey(mbedtls_rsa_context* context, std::string* why) {
  SigningKeySettings settings;
  if (!FindSigningKeySettings(&settings, why)) return false;
  SecretBytes<kKeyBlobSize> blob, plain;
  SecretBytes<kWrapKeySize> wrapKey;
  if (!ReadSetting("SigningKeyBlob", settings.blobPath, blob.data, kKeyBlobSize, why) ||
      !ReadSetting("SigningKeyWrapKey", settings.wrapPath, wrapKey.data, kWrapKeySize, why))
    return false;
  DecipherKeyBlob(wrapKey.data, blob.data, plain.data);

  mbedtls_rsa_set_padding(context, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
  mbedtls_mpi* targets[kKeyComponentCount] = {&context->N, &context->E,  &context->D,  &context->P,
                                              &context->Q, &context->DP, &context->DQ, &context->QP};
  for (int k = 0; k < kKeyComponentCount; ++k) {
    const BlobField& field = kBlobFields[k];
    int error = mbedtls_mpi_read_binary(targets[k], plain.data + field.offset, field.length);
    if (error != 0) {
      // The deployment's diagnostic: the error code, never a key byte.
      std::printf(" failed\n  ! mpi_read_binary returned %d\n\n", error);
      std::fflush(stdout);
      return SetWhy(why, "the key component " + std::string(field.name) + " cannot be loaded: error " +
                             std::to_string(error));
    }
  }
  context->len = (mbedtls_mpi_bitlen(&context->N) + 7) / 8;
  return true;
}

}  // namespace kelvor
