// kelvor key make | key public | key check: the signing key's two settings,
// its public key, and whether the settings can seal.
#include <mbedtls/bignum.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "json.h"
#include "paths.h"
#include "key_files.h"
#include "platform/system_files.h"
#include "platform/text.h"
#include "records/ead_form.h"
#include "signature/key_blob.h"
#include "signature/random_source.h"
#include "signature/signing_key.h"

namespace kelvor::cli::keycmd {
namespace {

// Gives a modulus of 128 bytes, the one length that ReadPrivateKey accepts and CheckSigningKey
// lets seal.
constexpr unsigned kKeyBits = 1024;
constexpr int kPublicExponent = 65537;

// Filled in while the command line is parsed. An empty `from` means that a new key is generated.
struct MakeOptions {
  std::string from;
  std::string publicOut = "SigningKeyPublic.pem";
  bool force = false;
};

// The failure of the subcommand `name`: the message on standard error, and
// with --json its object.
int Fail(const char* name, const std::string& text) {
  // The return value is the exit status, so a caller can end with "return Fail(...)".
  std::fprintf(stderr, "kelvor: %s\n", text.c_str());
  if (JsonMode()) PrintJson(JsonObject().SetText("command", name).SetBool("ok", false).SetText("error", text));
  return 1;
}

bool Exists(const std::string& path) {
  return StatusOfPath(path, false).kind != PathKind::kMissing;
}

// Takes the private key of the PEM file `path` into `key`, when it is one the
// library will sign with.
bool ReadPrivateKey(const std::string& path, RsaContext& key, std::string* why) {
  if (!KeyFileThere(path, why)) return false;
  PkContext pk;
  int error = mbedtls_pk_parse_keyfile(pk.get(), CFileName(path).c_str(), nullptr);
  if (error != 0) return *why = KeyFileProblem(path, error, true), false;
  if (mbedtls_pk_get_type(pk.get()) != MBEDTLS_PK_RSA)
    return *why = path + " holds no RSA key but a key of another kind (" + mbedtls_pk_get_name(pk.get()) + ")", false;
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
  if (!FindSigningKeySettings(&settings, &why)) return Fail("key make", why);
  std::string blobPath = SystemPathOf(settings.blobPath), wrapPath = SystemPathOf(settings.wrapPath);
  if (!options.force) {
    for (const std::string& path : {blobPath, wrapPath, options.publicOut})
      if (Exists(path)) return Fail("key make", path + " exists already; --force replaces it");
  }

  RandomSource random;
  if (!random.ready()) return Fail("key make", "the system gives no random numbers");
  RsaContext key;
  if (!options.from.empty()) {
    if (!ReadPrivateKey(options.from, key, &why)) return Fail("key make", why);
  } else if (int error = mbedtls_rsa_gen_key(key.get(), RandomSource::Generate, random.state(), kKeyBits,
                                             kPublicExponent)) {
    return Fail("key make", error == MBEDTLS_ERR_RSA_RNG_FAILED
                                ? "no key could be made: the system's random numbers failed"
                                : "no key could be made (out of memory?)");
  }

  SecretBytes<kKeyBlobSize> plain;
  SecretBytes<kWrapKeySize> wrapKey;
  uint8_t blob[kKeyBlobSize];
  if (!LayOutKeyComponents(key.get(), plain.data, &why)) return Fail("key make", "the key cannot be stored: " + why);
  if (RandomSource::Generate(random.state(), wrapKey.data, kWrapKeySize) != 0)
    return Fail("key make", "the system gives no random numbers");
  // Odd parity, as DES keys are usually given; the cipher ignores it.
  for (uint8_t& b : wrapKey.data) b = static_cast<uint8_t>((b & 0xFE) | !(__builtin_popcount(b >> 1) & 1));
  EncipherKeyBlob(wrapKey.data, plain.data, blob);

  // A blob beside a wrap key of another key would make every seal fail, and
  // the library then quietly produces files without their EAD line: the
  // three files change together or not at all.
  // The two settings are private (POSIX: mode 0600; Windows: the ACL of their
  // folder, see NewFileAccess); the public key is for everyone.
  std::string pem;
  StagedFiles files;
  constexpr NewFileAccess kPrivate = NewFileAccess::kOwnerOnly, kPublic = NewFileAccess::kEveryoneReads;
  if (!PublicKeyPem(key.get(), &pem, &why) || !files.Stage(blobPath, blob, kKeyBlobSize, kPrivate, &why) ||
      !files.Stage(wrapPath, wrapKey.data, kWrapKeySize, kPrivate, &why) ||
      !files.Stage(options.publicOut, pem.data(), pem.size(), kPublic, &why) || !files.Commit(&why))
    return Fail("key make", why);
  if (JsonMode()) {
    PrintJson(JsonObject()
                  .SetText("command", "key make")
                  .SetBool("ok", true)
                  .SetText("blob", blobPath)
                  .SetText("wrap", wrapPath)
                  .SetText("public_key", options.publicOut));
  } else {
    std::printf("SigningKeyBlob:    %s\nSigningKeyWrapKey: %s\npublic key:        %s\n", blobPath.c_str(),
                wrapPath.c_str(), options.publicOut.c_str());
  }
  return 0;
}

int PrintPublicKey() {
  PkContext key;
  std::string why, pem;
  // LoadSettingsPublicKey first demands that the settings can seal, so a blob and a wrap key that
  // do not belong together print an error and no key.
  if (!LoadSettingsPublicKey(key, &why) || !PublicKeyPem(mbedtls_pk_rsa(*key.get()), &pem, &why))
    return Fail("key public", why);
  if (JsonMode()) {
    PrintJson(JsonObject().SetText("command", "key public").SetBool("ok", true).SetText("pem", pem));
  } else {
    // fputs adds no line feed; the PEM text ends with its own, so redirected output is a key file
    // as it stands.
    std::fputs(pem.c_str(), stdout);
  }
  return 0;
}

std::string SettingJson(const KeySetting& setting) {
  JsonObject object;
  // The path is empty when the check ended before the settings were located; null tells that apart
  // from a real path.
  if (setting.path.empty()) {
    object.SetNull("path");
  } else {
    object.SetText("path", setting.path);
  }
  return object.SetBool("from_variable", setting.fromVariable).Text();
}

// Where a setting comes from, in words.
std::string Origin(const KeySetting& setting) {
  if (setting.fromVariable) return "named by " + std::string(setting.variable);
  return std::string(setting.variable) + " is not set";
}

// Runs the check once and shows it as JSON or as text. Both ways return 0 only when the settings
// can seal, so scripts may go by the exit status alone.
int CheckKey() {
  SigningKeyCheck check = CheckSigningKey();
  if (JsonMode()) {
    JsonObject object;
    object.SetText("command", "key check")
        .SetBool("ok", check.canSeal)
        .SetJson("blob", SettingJson(check.blob))
        .SetJson("wrap", SettingJson(check.wrap))
        .SetTexts("looked_at", check.lookedAt);
    // The size stays 0 until a key has been unwrapped. A number can therefore stand beside a
    // problem, for a key that was read but cannot seal.
    if (check.keyBits) {
      object.SetNumber("key_bits", check.keyBits);
    } else {
      object.SetNull("key_bits");
    }
    if (check.canSeal) {
      // Both members are present in either case, null when there is nothing to report, so a reader
      // need not test for them.
      object.SetNull("problem").SetNull("todo");
    } else {
      object.SetText("problem", check.problem).SetText("todo", check.todo);
    }
    PrintJson(object);
    return check.canSeal ? 0 : 1;
  }
  for (const KeySetting* s : {&check.blob, &check.wrap}) {
    std::string name = std::string(s->name) + ":";
    // The width of 19 matches the labels that key make prints, where "SigningKeyWrapKey: " takes
    // exactly 19 columns.
    std::printf("%-19s%s (%s)\n", name.c_str(), s->path.empty() ? "-" : s->path.c_str(), Origin(*s).c_str());
  }
  if (!check.lookedAt.empty()) {
    std::string folders;
    for (const std::string& folder : check.lookedAt) folders += (folders.empty() ? "" : ", ") + folder;
    std::printf("%-19s%s\n", "looked in:", folders.c_str());
  }
  if (check.canSeal) {
    std::printf("can seal: the settings hold an RSA key of %u bits; kelvor key public prints its public half\n",
                check.keyBits);
    return 0;
  }
  // Goes to standard output, unlike the messages of Fail: the verdict is the result this command
  // was asked for, even when it is negative.
  std::printf("cannot seal: %s\n  what to do: %s\n", check.problem.c_str(), check.todo.c_str());
  std::printf("  (without a usable key the library still produces its files, only without their EAD line)\n");
  return 1;
}

CommandRegistration key(CommandPlace::kKey, [](CLI::App& app) {
  auto* command = app.add_subcommand("key", "The signing key: make its settings, show its public key, check them");
  command->require_subcommand(1);
  command->footer("Example:\n  kelvor key check\n  kelvor key make --public-out SigningKeyPublic.pem");

  auto options = std::make_shared<MakeOptions>();
  auto* make = command->add_subcommand(
      "make", "Make the two settings (SigningKeyBlob, SigningKeyWrapKey) from a new 1024-bit RSA key or a given one");
  make->add_option("--from", options->from, "an RSA private key (PEM) to use instead of a new one");
  make->add_option("--public-out", options->publicOut, "where to write the public key (PEM)")->capture_default_str();
  make->add_flag("--force", options->force, "replace settings and public key file that exist already");
  make->footer(
      "The settings go where the library looks for them: the files named by KELVOR_SIGNING_KEY_BLOB and\n"
      "KELVOR_SIGNING_KEY_WRAP, else SigningKeyBlob.bin and SigningKeyWrapKey.bin beside the library.\n"
      "JSON: {\"command\":\"key make\",\"ok\":true,\"blob\":PATH,\"wrap\":PATH,\"public_key\":PATH}\n"
      "Example:\n  kelvor key make --public-out SigningKeyPublic.pem\n"
      "  kelvor key make --from key.pem --force");
  make->callback([options] {
    if (int status = MakeKey(*options)) Exit(status);
  });

  auto* show = command->add_subcommand("public", "Print the public key (PEM) of the signing key in the settings");
  show->footer("JSON: {\"command\":\"key public\",\"ok\":true,\"pem\":TEXT}\n"
               "Example:\n  kelvor key public > SigningKeyPublic.pem");
  show->callback([] {
    if (int status = PrintPublicKey()) Exit(status);
  });

  auto* check = command->add_subcommand(
      "check", "Tell whether the signing-key settings can seal, and if not, why; exit status 1 when they cannot");
  check->footer(
      "It takes the steps the library takes when it seals: the same two files, the same unwrapping, a signature.\n"
      "JSON: {\"command\":\"key check\",\"ok\":BOOL,\"blob\":{\"path\":P,\"from_variable\":BOOL},\"wrap\":{...},\n"
      "       \"looked_at\":[FOLDER...],\"key_bits\":N,\"problem\":TEXT,\"todo\":TEXT}\n"
      "Example:\n  kelvor key check\n  kelvor --json key check");
  check->callback([] {
    if (int status = CheckKey()) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli::keycmd
