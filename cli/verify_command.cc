// kelvor verify FILE... [--public-key PEM] [--jobs N]: checks every EAD line
// of each file against a public key, one line of verdict per file.
#include <mbedtls/md5.h>
#include <mbedtls/rsa.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "records/record_file.h"
#include "commands.h"
#include "ead_key.h"
#include "json.h"
#include "paths.h"
#include "platform/env.h"
#include "platform/text.h"
#include "records/ead_form.h"
#include "signature/ead.h"

namespace kelvor::cli::verifycmd {
namespace {

constexpr uint32_t kPiece = 256 * 1024;

// What a changed file and a file sealed with another key have in common: the
// line no longer matches what it signs.
constexpr const char* kChangedOrOtherKey =
    ": the file was changed after it was sealed, or it was sealed with another key";

// The kinds of file a verdict names.
constexpr const char* kRecordFile = "record file";
constexpr const char* kTextFile = "text file";
constexpr const char* kContentAndRecord = "content and EAD record";

struct Verdict {
  bool ok = false;
  std::string text;
  const char* kind = nullptr;  // nullptr: the file was not read as any kind
  uint32_t eadLines = 0;
};

// Checks files against one public key. Each checker owns its copy of the key:
// mbed TLS caches values in the context on first use, so one context must not
// serve two threads.
class Checker {
 public:
  explicit Checker(const mbedtls_rsa_context* key) {
    mbedtls_rsa_init(&key_, MBEDTLS_RSA_PKCS_V15, 0);
    copied_ = mbedtls_rsa_copy(&key_, key) == 0;
    piece_ = std::make_unique<uint8_t[]>(kPiece);
  }
  ~Checker() { mbedtls_rsa_free(&key_); }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  Verdict Check(const std::string& file);

 private:
  // Whether `line`, an EAD line, is the signature of the content whose digest
  // is still open in `md5`.
  bool Signs(const uint8_t* line, mbedtls_md5_context md5) {
    uint8_t digest[16];
    mbedtls_md5_finish_ret(&md5, digest);
    return EadLineSigns(&key_, digest, line);
  }

  mbedtls_rsa_context key_;
  bool copied_ = false;
  std::unique_ptr<uint8_t[]> piece_;
};

// The file is read once. On the way, the digest is taken both as a text file
// would have it (everything before the last 261 bytes) and as a record file
// would (everything before each record), while the records are walked from
// offset 0. The file is a record file when the walk ends exactly at its end
// and finds an EAD line among the records; otherwise it is a text file.
Verdict Checker::Check(const std::string& file) {
  auto fail = [](std::string text, const char* kind = nullptr, uint32_t lines = 0) {
    return Verdict{false, "FAILED: " + std::move(text), kind, lines};
  };
  if (!copied_) return fail("out of memory");
  std::string path;
  if (!LibraryPathOf(file, &path)) return fail("the library cannot name this path");
  auto in = Env::Current().Open(path.c_str(), FileMode::kRead);
  uint64_t size = 0;
  if (!in || !in->Size(&size)) return fail("cannot be read: " + ErrorWords(LastError()));

  mbedtls_md5_context md5;
  mbedtls_md5_init(&md5);
  mbedtls_md5_starts_ret(&md5);

  // The last 265 bytes, and the digests before the bare line and before the
  // framed one that may end the file.
  const uint64_t tailAt = size >= kEadRecordSize ? size - kEadRecordSize : 0;
  uint8_t tail[kEadRecordSize];
  struct Cut {
    bool wanted;
    uint64_t at;
    bool taken = false;
    mbedtls_md5_context digest{};
  } cuts[2] = {{size >= kEadRecordSize, size - std::min<uint64_t>(size, kEadRecordSize)},
               {size >= kEadLineSize, size - std::min<uint64_t>(size, kEadLineSize)}};
  Cut& framedCut = cuts[0];
  Cut& bareCut = cuts[1];

  struct Walk {
    bool alive = true;
    bool inPrefix = true;
    uint64_t start = 0;  // of the current record
    uint32_t number = 0;
    uint8_t prefix[4];
    unsigned prefixGot = 0;
    uint64_t end = 0;  // of the current record's payload
    bool capture = false;
    uint8_t payload[kEadLineSize];
    size_t payloadGot = 0;
    mbedtls_md5_context before;  // the digest up to the current record
    // What the EAD records gave.
    uint32_t lines = 0, failed = 0;
    std::string firstFailure;
    bool lastIsLine = false;
  } walk;

  for (uint64_t at = 0; at < size;) {
    uint32_t got = 0;
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kPiece, size - at));
    if (!in->Read(piece_.get(), want, &got)) return fail("cannot be read: " + ErrorWords(LastError()));
    if (got == 0) return fail("changed while it was checked");
    const uint8_t* data = piece_.get();
    const uint64_t pieceEnd = at + got;
    while (at < pieceEnd) {
      for (Cut& cut : cuts) {
        if (cut.wanted && !cut.taken && at == cut.at) {
          cut.digest = md5;
          cut.taken = true;
        }
      }
      if (walk.alive && walk.inPrefix && walk.prefixGot == 0) walk.before = md5;

      // Run to the next place where a digest must be taken or a record read.
      uint64_t stop = pieceEnd;
      for (const Cut& cut : cuts)
        if (cut.wanted && !cut.taken) stop = std::min(stop, cut.at);
      if (walk.alive) stop = std::min(stop, walk.inPrefix ? at + 1 : walk.end);
      const uint8_t* bytes = data + (at - (pieceEnd - got));
      size_t count = static_cast<size_t>(stop - at);
      mbedtls_md5_update_ret(&md5, bytes, count);
      if (stop > tailAt) {
        uint64_t from = std::max(at, tailAt);
        std::memcpy(tail + (from - tailAt), data + (from - (pieceEnd - got)), static_cast<size_t>(stop - from));
      }
      if (walk.alive && walk.inPrefix) {
        walk.prefix[walk.prefixGot++] = bytes[0];
        if (walk.prefixGot == 4) {
          uint32_t length = RecordLength(walk.prefix);
          walk.end = walk.start + 4 + length;
          walk.alive = walk.end <= size;
          walk.inPrefix = false;
          walk.capture = length == kEadLineSize;
          walk.payloadGot = 0;
        }
      } else if (walk.alive && walk.capture) {
        std::memcpy(walk.payload + walk.payloadGot, bytes, count);
        walk.payloadGot += count;
      }
      at = stop;
      if (walk.alive && !walk.inPrefix && at == walk.end) {
        ++walk.number;
        walk.lastIsLine = walk.capture && IsEadLine(walk.payload, kEadLineSize);
        if (walk.lastIsLine) {
          ++walk.lines;
          if (!Signs(walk.payload, walk.before) && walk.failed++ == 0)
            walk.firstFailure = "the EAD line of record " + std::to_string(walk.number) + " at offset " +
                                std::to_string(walk.start) + " does not match what stands before it";
        }
        walk.start = walk.end;
        walk.inPrefix = true;
        walk.prefixGot = 0;
      }
    }
  }
  uint8_t more;
  uint32_t extra = 0;
  if (in->Read(&more, 1, &extra) && extra != 0) return fail("changed while it was checked");

  bool recordFile = walk.alive && walk.inPrefix && walk.prefixGot == 0 && walk.start == size && walk.lines > 0;
  if (recordFile) {
    if (walk.failed > 0) {
      std::string text = walk.firstFailure;
      if (walk.failed > 1) text += " (" + std::to_string(walk.failed) + " of " + std::to_string(walk.lines) + " EAD lines fail)";
      return fail(text + kChangedOrOtherKey, kRecordFile, walk.lines);
    }
    if (!walk.lastIsLine)
      return fail("record " + std::to_string(walk.number) +
                      ", after the last EAD line, is not covered by it: it was added after the file was sealed",
                  kRecordFile, walk.lines);
    return {true, "OK (record file, " + std::to_string(walk.lines) + (walk.lines == 1 ? " EAD line)" : " EAD lines)"),
            kRecordFile, walk.lines};
  }
  // A text file ends with the bare line. A file that is no record file may
  // still end with the line as a record, when it was sealed as one.
  const EadEnding ending = EadEndingOf(tail, size);
  if (ending.line()) {
    const uint8_t* line = tail + (ending.lineAt() - tailAt);
    if (Signs(line, bareCut.digest))
      return {true, "OK (text file, EAD line at offset " + std::to_string(ending.lineAt()) + ")", kTextFile, 1};
    if (ending.framed() && Signs(line, framedCut.digest))
      return {true,
              "OK (EAD line as a record at offset " + std::to_string(ending.recordAt()) +
                  ", after content that is no record file)",
              kContentAndRecord, 1};
    return fail("the EAD line at offset " + std::to_string(ending.lineAt()) + " does not match what stands before it" +
                    kChangedOrOtherKey,
                ending.framed() ? kContentAndRecord : kTextFile, 1);
  }
  return fail("no EAD line at the end of the file");
}

struct VerifyOptions {
  std::vector<std::string> files;
  std::string publicKey;
  unsigned jobs = 0;
};

int Verify(const VerifyOptions& options) {
  PkContext key;
  const mbedtls_rsa_context* rsa = LoadEadKey(options.publicKey, key);
  if (!rsa) return 2;

  size_t count = options.files.size();
  // Past a few threads per core, more only cost memory (each holds a read
  // buffer) and may exhaust what the system lets a process start.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned jobs = options.jobs ? options.jobs : cores;
  jobs = static_cast<unsigned>(std::min<size_t>({jobs, count, size_t{4} * cores}));
  std::vector<Verdict> verdicts(count);
  std::vector<bool> done(count, false);
  std::mutex mutex;
  std::condition_variable ready;
  size_t next = 0;
  auto work = [&] {
    Checker checker(rsa);
    for (;;) {
      size_t i;
      {
        std::lock_guard lock(mutex);
        if (next == count) return;
        i = next++;
      }
      Verdict verdict = checker.Check(options.files[i]);
      std::lock_guard lock(mutex);
      verdicts[i] = std::move(verdict);
      done[i] = true;
      ready.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads that did start share the files
    }
  }
  if (workers.empty()) work();

  // The verdicts come out in the order of the files, as soon as each is known.
  int status = 0;
  bool mismatch = false;
  for (size_t i = 0; i < count; ++i) {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return done[i]; });
    const Verdict& verdict = verdicts[i];
    if (JsonMode()) {
      JsonObject object;
      object.SetText("command", "verify").SetText("file", options.files[i]).SetBool("ok", verdict.ok);
      if (verdict.kind) {
        object.SetText("kind", verdict.kind);
      } else {
        object.SetNull("kind");
      }
      PrintJson(object.SetNumber("ead_lines", verdict.eadLines).SetText("text", verdict.text));
    } else {
      std::printf("%s: %s\n", options.files[i].c_str(), verdict.text.c_str());
    }
    if (!verdict.ok) status = 1;
    mismatch = mismatch || verdict.text.ends_with(kChangedOrOtherKey);
  }
  for (auto& worker : workers) worker.join();
  std::fflush(stdout);
  if (mismatch && options.publicKey.empty() && !JsonMode())
    std::fprintf(stderr,
                 "kelvor: checked with the public key of the signing-key settings; a file sealed with another key "
                 "verifies with --public-key PEM\n");
  return status;
}

CommandRegistration verify(CommandPlace::kVerify, [](CLI::App& app) {
  auto* command = app.add_subcommand("verify", "Check every EAD line of files against a public key");
  command->footer(
      "One line per file: OK, or FAILED and what failed where. A record file (a memory dump) has each of its EAD\n"
      "lines checked against the records before it; any other file its last line against the bytes before it.\n"
      "Exit status 1 when a file fails, 2 when there is no key to check with.\n"
      "JSON, one object per file: {\"command\":\"verify\",\"file\":F,\"ok\":BOOL,\n"
      "  \"kind\":\"record file\"|\"text file\"|\"content and EAD record\"|null,\"ead_lines\":N,\"text\":VERDICT}\n"
      "Example:\n  kelvor verify \"Arquivos Binários\"/*\n"
      "  kelvor verify --public-key SigningKeyPublic.pem mirror.txt");
  auto options = std::make_shared<VerifyOptions>();
  command->add_option("FILE", options->files, "the files to check")->required();
  command->add_option("--public-key", options->publicKey,
                      "the public key (PEM); by default the key of the current settings");
  command->add_option("--jobs", options->jobs, "how many files to check at once (default: one per core)");
  command->callback([options] {
    if (int status = Verify(*options)) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli::verifycmd
