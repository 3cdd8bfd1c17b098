/*
 * Picks the source of the public key, accepts only an RSA key of the EAD signature's length, and
 * sends every other outcome through one refusal that reports a single reason string.
 */
#include "ead_key.h"

#include <cstdio>

#include "export_calls.h"
#include "json.h"
#include "records/ead_form.h"

namespace kelvor::cli {

mbedtls_rsa_context* LoadEadKey(const std::string& publicKeyFile, PkContext& key) {
  std::string why;
  bool fromFile = !publicKeyFile.empty();
  bool loaded = fromFile ? LoadPublicKeyFile(publicKeyFile, key, &why) : LoadSettingsPublicKey(key, &why);
  // The context belongs to `key`, so the returned pointer is good only while the caller keeps
  // `key` alive.
  mbedtls_rsa_context* rsa = loaded ? mbedtls_pk_rsa(*key.get()) : nullptr;
  // `len` is the modulus in bytes: a 1024-bit key gives 128 and passes, a 2048-bit key gives 256
  // and is refused.
  if (rsa && rsa->len == kEadSignatureSize) return rsa;
  if (rsa)
    why = "the public key is " + std::to_string(rsa->len) + " bytes long; EAD lines are signed with keys of 128 bytes";
  const std::string command = CommandName();
  // Added after the length check so that load and length errors both name the option, in the JSON
  // too.
  if (fromFile) why = "--public-key: " + why;
  std::fprintf(stderr, "kelvor %s: %s\n", command.c_str(), why.c_str());
  if (!fromFile)
    std::fprintf(stderr,
                 "  no key to check with: give the public key of the key that sealed the files, as in\n"
                 "  kelvor %s --public-key PEM FILE...\n",
                 command.c_str());
  if (JsonMode()) {
    JsonObject object;
    object.SetText("command", command).SetBool("ok", false).SetText("error", why);
    if (!fromFile) object.SetText("todo", "give the public key of the key that sealed the files: --public-key PEM");
    PrintJson(object);
  }
  return nullptr;
}

}  // namespace kelvor::cli
