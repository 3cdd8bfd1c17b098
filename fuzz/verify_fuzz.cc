// `kelvor verify FILE --public-key PEM`, run as the command line runs it, on
// files the input gives as they stand or builds with the library's own
// appends and seals (records, bare bytes, EAD lines as records or bare). Its
// verdict must be the one a plain reading of the whole file in memory gives:
// the record walk from offset 0, each EAD line checked against everything
// before its record, or else the line that ends a text file. A file built
// only of records and sealed last as a record verifies as a record file, and
// one sealed last bare verifies unless it reads as a record file.
//
// Input: flags (bit 0: build the file, bit 1: the given file comes in repeated
// pieces), a fault, then the file, or the building steps: a step byte (bits 0
// and 1: append a record of the next text, append the text bare, seal as a
// record, seal bare) followed by its text.
#include <mbedtls/md5.h>
#include <mbedtls/rsa.h>

#include <cstdlib>
#include <random>
#include <string>

#include "records/record_file.h"
#include "command_host.h"
#include "fuzz_support.h"
#include "key_files.h"
#include "signature/ead_line.h"
#include "signature/key_blob.h"

namespace kelvor::fuzz {
namespace {

// The key of the runs: made once from a fixed seed, its settings in the
// scratch folder, its public half as a PEM file.
struct Key {
  RsaContext rsa;
  std::string publicPem;

  Key() {
    FuzzEnv& env = FuzzEnv::Get();
    std::mt19937_64 random(1024);
    auto generate = [](void* state, unsigned char* out, size_t length) {
      for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>((*static_cast<std::mt19937_64*>(state))());
      return 0;
    };
    FUZZ_CHECK(mbedtls_rsa_gen_key(rsa.get(), generate, &random, 1024, 65537) == 0, "no key");
    uint8_t plain[kKeyBlobSize], blob[kKeyBlobSize];
    static constexpr uint8_t kWrapKey[kWrapKeySize] = {0x5D, 0x13, 0xA8, 0x2F, 0xC4, 0x71, 0x0E, 0x96};
    std::string why, pem;
    FUZZ_CHECK(LayOutKeyComponents(rsa.get(), plain, &why), why);
    EncipherKeyBlob(kWrapKey, plain, blob);
    const std::string blobPath = env.Scratch("SigningKeyBlob.bin"), wrapPath = env.Scratch("SigningKeyWrapKey.bin");
    env.WriteFile(blobPath, std::string_view(reinterpret_cast<const char*>(blob), sizeof blob));
    env.WriteFile(wrapPath, std::string_view(reinterpret_cast<const char*>(kWrapKey), sizeof kWrapKey));
    ::setenv("KELVOR_SIGNING_KEY_BLOB", blobPath.c_str(), 1);
    ::setenv("KELVOR_SIGNING_KEY_WRAP", wrapPath.c_str(), 1);
    FUZZ_CHECK(cli::PublicKeyPem(rsa.get(), &pem, &why), why);
    publicPem = env.Scratch("public.pem");
    env.WriteFile(publicPem, pem);
  }
};

Key& TheKey() {
  static Key* key = new Key;
  return *key;
}

constexpr size_t kLine = 261;

bool HasEadForm(const std::string& file, uint64_t at) {
  if (file.compare(at, 3, "EAD") != 0 || file.compare(at + 259, 2, "\r\n") != 0) return false;
  for (uint64_t i = at + 3; i < at + 259; ++i)
    if (!((file[i] >= '0' && file[i] <= '9') || (file[i] >= 'A' && file[i] <= 'F'))) return false;
  return true;
}

// Whether the EAD line at `line` signs the first `covered` bytes of the file.
bool Signs(const std::string& file, uint64_t line, uint64_t covered) {
  uint8_t digest[16], signature[128];
  mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(file.data()), covered, digest);
  for (size_t i = 0; i < 128; ++i) {
    std::string hex = file.substr(line + 3 + 2 * i, 2);
    signature[i] = static_cast<uint8_t>(std::strtoul(hex.c_str(), nullptr, 16));
  }
  return mbedtls_rsa_pkcs1_verify(TheKey().rsa.get(), nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_MD5, 16, digest,
                                  signature) == 0;
}

// What a failed line says of the file.
const std::string kChanged = ": the file was changed after it was sealed, or it was sealed with another key";

struct Verdict {
  bool ok = false;
  bool recordFile = false;
  std::string text;
};

Verdict Judge(const std::string& file) {
  const uint64_t size = file.size();
  uint64_t at = 0;
  uint32_t number = 0, lines = 0, failed = 0;
  bool lastIsLine = false;
  std::string firstFailure;
  while (size - at >= 4) {
    uint32_t length = RecordLength(reinterpret_cast<const uint8_t*>(file.data()) + at);
    uint64_t end = at + 4 + length;
    if (end > size) break;
    ++number;
    lastIsLine = length == kLine && HasEadForm(file, at + 4);
    if (lastIsLine) {
      ++lines;
      if (!Signs(file, at + 4, at) && failed++ == 0)
        firstFailure = "the EAD line of record " + std::to_string(number) + " at offset " + std::to_string(at) +
                       " does not match what stands before it";
    }
    at = end;
  }
  if (at == size && lines > 0) {
    if (failed > 0) {
      std::string text = "FAILED: " + firstFailure;
      if (failed > 1) text += " (" + std::to_string(failed) + " of " + std::to_string(lines) + " EAD lines fail)";
      return {false, true, text + kChanged};
    }
    if (!lastIsLine)
      return {false, true,
              "FAILED: record " + std::to_string(number) +
                  ", after the last EAD line, is not covered by it: it was added after the file was sealed"};
    return {true, true, "OK (record file, " + std::to_string(lines) + (lines == 1 ? " EAD line)" : " EAD lines)")};
  }
  if (size >= kLine && HasEadForm(file, size - kLine)) {
    uint64_t bare = size - kLine;
    if (Signs(file, bare, bare))
      return {true, false, "OK (text file, EAD line at offset " + std::to_string(bare) + ")"};
    if (size >= kLine + 4 && RecordLength(reinterpret_cast<const uint8_t*>(file.data()) + bare - 4) == kLine &&
        Signs(file, bare, bare - 4))
      return {
          true, false,
          "OK (EAD line as a record at offset " + std::to_string(bare - 4) + ", after content that is no record file)"};
    return {false, false,
            "FAILED: the EAD line at offset " + std::to_string(bare) + " does not match what stands before it" +
                kChanged};
  }
  return {false, false, "FAILED: no EAD line at the end of the file"};
}

void Run(const uint8_t* data, size_t size) {
  FuzzEnv& env = FuzzEnv::Get();
  Key& key = TheKey();
  static const std::string kPath = env.Scratch("checked.bin");
  Input in(data, size);
  uint8_t flags = in.Byte();
  std::optional<testing::Fault> fault = FileFault(in, "checked.bin");
  env.BeginRun();
  // What the steps promise of the file they build.
  bool onlyRecords = true, sealedAsRecord = false, sealedBare = false;
  if (!(flags & 1)) {
    env.WriteFile(kPath, FileContent(in, flags & 2, 5u << 17));
  } else {
    env.WriteFile(kPath, "");
    for (int seals = 0; in.left() > 0;) {
      uint8_t step = in.Byte() & 3;
      sealedAsRecord = sealedBare = false;
      if (step >= 2) {
        // Each seal is a private-key operation: a few are enough.
        if (seals++ == 3) break;
        FUZZ_CHECK(AppendEadLine(kPath.c_str(), step == 3), "the seal failed");
        sealedAsRecord = step == 2;
        sealedBare = step == 3;
        onlyRecords = onlyRecords && step == 2;
        continue;
      }
      std::string_view text = in.Text();
      FUZZ_CHECK(AppendToFile(kPath.c_str(), text.data(), static_cast<uint32_t>(text.size()), step == 1),
                 "the append failed");
      onlyRecords = onlyRecords && step == 0;
    }
  }
  std::string file;
  env.ReadFile(kPath, &file);
  Verdict verdict = Judge(file);
  if (onlyRecords && sealedAsRecord)
    FUZZ_CHECK(verdict.ok && verdict.recordFile, "a record file sealed last as a record: " + verdict.text);
  if (sealedBare && !verdict.recordFile) FUZZ_CHECK(verdict.ok, "a file sealed last bare: " + verdict.text);

  if (fault) env.AddFault(*fault);
  CommandRun run = RunCommand({"verify", kPath, "--public-key", key.publicPem, "--jobs", "1"});
  std::string expected = kPath + ": " + verdict.text + "\n";
  if (run.out == expected && run.status == (verdict.ok ? 0 : 1)) return;
  FUZZ_CHECK(fault && run.status == 1 && run.out.rfind(kPath + ": FAILED: cannot be read: ", 0) == 0,
             "status " + std::to_string(run.status) + ", printed: " + run.out + "expected: " + expected +
                 "stderr: " + run.err);
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
