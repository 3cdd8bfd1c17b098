// kelvor check [--strict] [--public-key PEM] [--max-problems N] FILE...:
// checks type-E files against the layout of type_e_layout.h, their record
// order and their EAD lines; one line per problem, one verdict per file.
#include <mbedtls/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "digest_pool.h"
#include "ead_key.h"
#include "file_kind.h"
#include "json.h"
#include "paths.h"
#include "signature/ead.h"
#include "type_e_layout.h"

namespace kelvor::cli::type_e_check {
namespace {

using type_e_layout::Confirmed;
using type_e_layout::FieldLayout;
using type_e_layout::Format;
using type_e_layout::Mark;
using type_e_layout::Records;
using type_e_layout::Rule;
using type_e_layout::RuleOf;
using type_e_layout::kEad;

constexpr size_t kBufferSize = 256 * 1024;
// The buffers of the pool: the one checked, the one an EAD line began in, and
// those read ahead while the digest follows.
constexpr size_t kBuffers = 4;
// The first bytes of a record kept for its fields: the longest record of the
// layout, and the EAD line, fit.
constexpr size_t kKept = 512;
constexpr size_t kEadContent = 259;  // "EAD" and 256 hexadecimal digits

struct CheckOptions {
  std::vector<std::string> files;
  bool strict = false;
  std::string publicKey;
  uint64_t maxProblems = 1000;
};

enum class Ending { kCrLf, kLf, kCr, kNone };

// What the EAD lines of a file told, in rising order of how bad.
enum class Signature { kMissing, kVerified, kUnreadable, kMismatch };

const char* SignatureText(Signature signature) {
  switch (signature) {
    case Signature::kMissing: return "not signed";
    case Signature::kVerified: return "signature verified";
    case Signature::kUnreadable: return "signature unreadable";
    case Signature::kMismatch: return "signature does not match";
  }
  return "";
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The problems of one file: each counted, and printed while fewer than the
// limit have been.
class Findings {
 public:
  Findings(const std::string& file, const CheckOptions& options)
      : file_(file), strict_(options.strict), limit_(options.maxProblems) {}

  // A fault at `line` (0: the file as a whole) in a record of the type
  // Records()[type] (-1: none known) and in `field` (or none), against `rule`
  // with `mark`. `text` makes the words, and is called only when printed.
  template <class Text>
  void Add(uint64_t line, int type, const FieldLayout* field, Rule rule, Mark mark, const char* unconfirmed,
           Text&& text) {
    bool error = strict_ || Confirmed(mark);
    ++(error ? errors_ : warnings_);
    if (limit_ != 0 && shown_ >= limit_) return;
    ++shown_;
    Print(line, type, field, RuleOf(rule).id, mark, error, unconfirmed, text());
  }
  // A fault against a rule of the file, with the rule's own mark.
  template <class Text>
  void Add(uint64_t line, int type, Rule rule, Text&& text) {
    const auto& layout = RuleOf(rule);
    Add(line, type, nullptr, rule, layout.mark, layout.unconfirmed, std::forward<Text>(text));
  }
  // The file could not be read to its end.
  void Unreadable(const std::string& text) { WholeFile("read", text); }
  // The file is of another kind: a dump, say, not a type-E file.
  void OtherKind(const std::string& text) { WholeFile("kind", text); }

  void Summary(uint64_t records, Signature signature, bool read) {
    uint64_t hidden = errors_ + warnings_ - shown_;
    bool passed = errors_ == 0;
    if (JsonMode()) {
      PrintJson(JsonObject()
                    .SetText("command", "check")
                    .SetText("file", file_)
                    .SetBool("passed", passed)
                    .SetNumber("records", static_cast<int64_t>(records))
                    .SetNumber("errors", static_cast<int64_t>(errors_))
                    .SetNumber("warnings", static_cast<int64_t>(warnings_))
                    .SetNumber("not_shown", static_cast<int64_t>(hidden))
                    .SetText("signature", read ? SignatureText(signature) : "not read"));
    } else {
      if (hidden > 0)
        std::printf("%s: %s not shown (--max-problems 0 shows all)\n", file_.c_str(),
                    Plural(hidden, "more problem", "more problems").c_str());
      std::printf("%s: %s (%s, %s, %s%s%s)\n", file_.c_str(), passed ? "passed" : "FAILED",
                  Plural(records, "record", "records").c_str(), Plural(errors_, "error", "errors").c_str(),
                  Plural(warnings_, "warning", "warnings").c_str(), read ? "; " : "",
                  read ? SignatureText(signature) : "");
    }
  }
  bool passed() const { return errors_ == 0; }

 private:
  // One error of the file as a whole, which ends its check.
  void WholeFile(const char* rule, const std::string& text) {
    ++errors_;
    ++shown_;
    Print(0, -1, nullptr, rule, Mark::kStated, true, "", text);
  }
  void Print(uint64_t line, int type, const FieldLayout* field, const char* rule, Mark mark, bool error,
             const char* unconfirmed, const std::string& text) {
    const char* record = type >= 0 ? Records()[type].type : nullptr;
    if (JsonMode()) {
      JsonObject object;
      object.SetText("command", "check").SetText("file", file_);
      if (line) object.SetNumber("line", static_cast<int64_t>(line));
      else object.SetNull("line");
      if (record) object.SetText("record", record);
      else object.SetNull("record");
      if (field) object.SetNumber("field", field->number).SetText("name", field->name);
      object.SetText("rule", rule)
          .SetText("severity", error ? "error" : "warning")
          .SetText("mark", type_e_layout::MarkCode(mark))
          .SetBool("reconstructed", !Confirmed(mark))
          .SetText("text", text);
      PrintJson(object);
      return;
    }
    std::string out = file_;
    if (line) out += ":" + std::to_string(line);
    out += ": ";
    if (record) {
      out += record;
      if (field) {
        char number[8];
        std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(field->number));
        out += std::string(" field ") + number + " (" + field->name + ")";
      }
      out += ": ";
    }
    out += text;
    if (Confirmed(mark)) out += " [error]";
    else out += std::string(error ? " [error, --strict; " : " [warning; ") + unconfirmed + "]";
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }

  std::string file_;
  bool strict_;
  uint64_t limit_;
  uint64_t errors_ = 0, warnings_ = 0, shown_ = 0;
};

// The words of a fault that depend on nothing, for Findings::Add.
auto Words(const char* text) {
  return [text] { return std::string(text); };
}

bool Printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// The first byte from `at` on that is no printable ASCII character, or `end`:
// eight bytes at a time while they all are.
const uint8_t* SkipPrintable(const uint8_t* at, const uint8_t* end) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  for (; end - at >= 8; at += 8) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    uint64_t below = (word - 0x20 * kOnes) & ~word;  // the high bit of a byte below 0x20 (or of one past it)
    uint64_t above = (word + kOnes) | word;          // the high bit of 0x7F and of every byte from 0x80
    if ((below | above) & kHigh) break;
  }
  while (at < end && Printable(*at)) ++at;
  return at;
}

bool AllDigits(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  return true;
}

int Number(const uint8_t* digits, size_t count) {
  int value = 0;
  for (size_t i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

// AAAAMMDD, all digits; all zeros stands for "no information".
bool ValidDate(const uint8_t* digits) {
  int year = Number(digits, 4), month = Number(digits + 4, 2), day = Number(digits + 6, 2);
  if (year == 0 && month == 0 && day == 0) return true;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

// HHMMSS, all digits.
bool ValidTime(const uint8_t* digits) {
  return Number(digits, 2) < 24 && Number(digits + 2, 2) < 60 && Number(digits + 4, 2) < 60;
}

// Checks one file at a time, streamed through a fixed pool of buffers whose
// digest a thread of its own takes beside the checks: a record keeps its
// first kKept bytes and counts the rest, so that memory stays flat whatever
// the file holds.
class FileChecker {
 public:
  FileChecker(const CheckOptions& options, mbedtls_rsa_context* key)
      : options_(options), key_(key), digest_(kBufferSize, kBuffers) {}

  // Checks `file` and prints its findings; false when it fails.
  bool Check(const std::string& file) {
    state_ = State{};
    Findings findings(file, options_);
    findings_ = &findings;
    digest_.Begin();
    bool read = Read(file);
    if (read) Finish();
    digest_.End();
    findings.Summary(state_.line, state_.signature, read);
    findings_ = nullptr;
    return findings.passed();
  }

 private:
  struct TypeSeen {
    uint64_t line = 0;  // of its first record, 0 for none yet
    uint64_t length = 0;
  };
  struct State {
    uint64_t line = 0;  // records ended so far
    // The current record: its first bytes, length, faults so far.
    uint8_t kept[kKept];
    uint64_t length = 0;
    uint64_t nonAscii = 0, firstNonAscii = 0;
    uint8_t nonAsciiByte = 0;
    uint64_t bareCr = 0, firstBareCr = 0;
    bool crPending = false;  // the buffer ended in a CR whose next byte is still to come
    // Where the current record begins, and the buffer it begins in while it
    // may be an EAD line, whose digest is of the bytes before it: kept for
    // that until the record has shown it is none.
    uint64_t recordAt = 0;
    DigestPool::Buffer* recordBuffer = nullptr;
    // What the records before told.
    TypeSeen types[type_e_layout::kRecordTypes];
    int lastOrdered = -1;  // the type of the latest record of E03 to E21
    uint64_t eadLine = 0, afterEad = 0;
    bool eadPlaceShown = false;
    Signature signature = Signature::kMissing;
  };

  bool Read(const std::string& file) {
    std::string why;
    auto in = OpenArgumentFile(file, &why);
    if (!in) {
      findings_->Unreadable("cannot be opened: " + why);
      return false;
    }
    if (OtherKind(*in, file)) return false;
    // A buffer still held on a way out goes back to the pool with the file.
    for (;;) {
      DigestPool::Buffer* buffer = digest_.Take();
      uint32_t got = 0;
      if (!in->Read(buffer->data, kBufferSize, &got)) {
        findings_->Unreadable("cannot be read: " + ErrorText(LastError()));
        return false;
      }
      if (got == 0) return true;
      digest_.Post(buffer, got);
      Piece(buffer);
    }
  }

  // Whether the file is of a kind that kelvor records tells, a dump say, and
  // so no type-E file: said once, instead of a fault for every line. A type-E
  // file begins with the printable "E01"; only a file that does not is read
  // as a record file. The file is read from its start again afterwards.
  bool OtherKind(File& in, const std::string& file) {
    uint8_t head[4];
    uint32_t got = 0;
    if (!in.Read(head, sizeof head, &got) || !in.Seek(0, SeekFrom::kBegin, nullptr)) return false;
    if (got < sizeof head || std::all_of(head, head + sizeof head, Printable)) return false;
    FileKind kind;
    bool told = TellFileKind(in, &kind) && kind.form != FileForm::kUnknown;
    if (!in.Seek(0, SeekFrom::kBegin, nullptr)) return false;
    if (!told) return false;
    std::string text = "no type-E file: it is " + kind.words + "; kelvor records \"" + file + "\" lists it";
    if (kind.form == FileForm::kMfDump) text += ", kelvor type-e 0 --mf \"" + file + "\" makes its type-E file";
    if (kind.form == FileForm::kMfdDump) text += ", kelvor type-e 1 --mfd \"" + file + "\" makes its type-E file";
    if (kind.form == FileForm::kRzFile) text += ", kelvor type-e 3 --rz \"" + file + "\" makes its type-E file";
    findings_->OtherKind(text);
    return true;
  }

  // The current record begins at `at` of `buffer`.
  void RecordBegins(DigestPool::Buffer* buffer, const uint8_t* at) {
    State& s = state_;
    s.recordAt = buffer->at + static_cast<uint64_t>(at - buffer->data);
    if (s.recordBuffer != buffer) {
      if (s.recordBuffer) digest_.Release(s.recordBuffer);
      s.recordBuffer = buffer;
    }
  }

  // Whether the current record may yet be an EAD line: it begins with "EAD",
  // or with as much of it as it holds.
  bool MayBeEad() const {
    const State& s = state_;
    return std::memcmp(s.kept, "EAD", std::min<uint64_t>(s.length, 3)) == 0;
  }

  void Piece(DigestPool::Buffer* buffer) {
    State& s = state_;
    const uint8_t* begin = buffer->data;
    const uint8_t* end = begin + buffer->size;
    const uint8_t* at = begin;
    if (s.recordAt == buffer->at) RecordBegins(buffer, at);
    if (s.crPending) {
      s.crPending = false;
      if (*at == '\n') {
        EndRecord(Ending::kCrLf);
        ++at;
        RecordBegins(buffer, at);
      } else {
        static constexpr uint8_t kCr = '\r';
        Content(&kCr, &kCr + 1);
      }
    }
    while (at < end) {
      auto* lf = static_cast<const uint8_t*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      const uint8_t* stop = lf ? lf : end;
      bool cr = stop > at && stop[-1] == '\r';
      Content(at, cr ? stop - 1 : stop);
      if (!lf) {
        s.crPending = cr;
        break;
      }
      EndRecord(cr ? Ending::kCrLf : Ending::kLf);
      at = lf + 1;
      RecordBegins(buffer, at);
    }
    // The buffer is read over next: it goes back to the pool, unless the
    // current record begins in it and may be an EAD line.
    if (s.recordBuffer && !MayBeEad()) {
      if (s.recordBuffer != buffer) digest_.Release(s.recordBuffer);
      s.recordBuffer = nullptr;
    }
    if (s.recordBuffer != buffer) digest_.Release(buffer);
  }

  // Bytes of the current record, its CR LF excluded.
  void Content(const uint8_t* from, const uint8_t* to) {
    State& s = state_;
    size_t count = static_cast<size_t>(to - from);
    if (s.length < kKept) std::memcpy(s.kept + s.length, from, std::min<size_t>(count, kKept - s.length));
    for (const uint8_t* at = SkipPrintable(from, to); at < to; at = SkipPrintable(at + 1, to)) {
      uint64_t column = s.length + static_cast<uint64_t>(at - from) + 1;
      if (*at == '\r') {
        if (s.bareCr++ == 0) s.firstBareCr = column;
      } else if (s.nonAscii++ == 0) {
        s.firstNonAscii = column;
        s.nonAsciiByte = *at;
      }
    }
    s.length += count;
  }

  // The field of record type `type` at `column`, when the record has the
  // layout's length (otherwise its columns do not tell its fields).
  const FieldLayout* FieldAt(int type, uint64_t column) const {
    if (type < 0 || state_.length != Records()[type].length) return nullptr;
    for (const FieldLayout& field : Records()[type].fields)
      if (column >= field.start && column < uint64_t{field.start} + field.width) return &field;
    return nullptr;
  }

  void EndRecord(Ending ending) {
    State& s = state_;
    const uint64_t line = ++s.line;
    int type = s.length >= 3 ? type_e_layout::RecordIndex(reinterpret_cast<const char*>(s.kept)) : -1;
    Findings& f = *findings_;
    switch (ending) {
      case Ending::kCrLf: break;
      case Ending::kLf: f.Add(line, type, Rule::kCrLf, Words("the record ends in LF alone, without CR")); break;
      case Ending::kCr: f.Add(line, type, Rule::kCrLf, Words("the file ends in CR alone, without LF")); break;
      case Ending::kNone: f.Add(line, type, Rule::kCrLf, Words("the last record is not followed by CR LF")); break;
    }
    if (s.bareCr)
      f.Add(line, type, Rule::kCrLf, [&] {
        std::string text = "CR (0x0D) without LF at column " + std::to_string(s.firstBareCr);
        if (s.bareCr > 1) text += " and " + std::to_string(s.bareCr - 1) + " more in the record";
        return text;
      });
    if (s.nonAscii) {
      const FieldLayout* field = FieldAt(type, s.firstNonAscii);
      const auto& rule = RuleOf(Rule::kAscii);
      f.Add(line, type, field, Rule::kAscii, rule.mark, rule.unconfirmed, [&] {
        char text[96];
        std::snprintf(text, sizeof text, "byte 0x%02X at column %llu is no printable ASCII character",
                      s.nonAsciiByte, static_cast<unsigned long long>(s.firstNonAscii));
        std::string out = text;
        if (s.nonAscii > 1) out += " (and " + std::to_string(s.nonAscii - 1) + " more in the record)";
        return out;
      });
    }
    CheckPlace(line, type);
    if (type >= 0) {
      if (type == kEad) {
        CheckEad(line);
      } else {
        CheckLength(line, type);
        CheckFields(line, type);
      }
    }
    s.length = s.nonAscii = s.bareCr = 0;
  }

  // The rules of where a record stands: E01 first, E02 second, E11 single,
  // E03 to E21 ascending, the EAD line last.
  void CheckPlace(uint64_t line, int type) {
    State& s = state_;
    Findings& f = *findings_;
    if (type < 0) {
      f.Add(line, -1, Rule::kRecordType, [&] {
        std::string head;
        for (size_t i = 0; i < std::min<uint64_t>(s.length, 3); ++i)
          head += Printable(s.kept[i]) ? static_cast<char>(s.kept[i]) : '?';
        return s.length == 0 ? std::string("an empty record")
                             : "no record type of the layout (E01 to E21, EAD): \"" + head + "\"";
      });
    }
    if (type != kEad && s.eadLine) {
      ++s.afterEad;
      if (!s.eadPlaceShown) {
        s.eadPlaceShown = true;
        f.Add(line, type, Rule::kEadLast, [&] {
          return "a record after the EAD line of line " + std::to_string(s.eadLine) +
                 ": the EAD line must be the last record";
        });
      }
    }
    if (type < 0) return;
    TypeSeen& seen = s.types[type];
    auto again = [&](const char* what) {
      return [&, what] {
        return std::string("a second ") + Records()[type].type + " record (the first is at line " +
               std::to_string(seen.line) + "): " + what;
      };
    };
    if (type == type_e_layout::kE01) {
      if (seen.line) f.Add(line, type, Rule::kE01First, again("E01 is único"));
      else if (line != 1) f.Add(line, type, Rule::kE01First, Words("E01 must be the first record"));
    } else if (type == type_e_layout::kE02) {
      if (seen.line) f.Add(line, type, Rule::kE02Second, again("E02 is único"));
      else if (line != 2) f.Add(line, type, Rule::kE02Second, Words("E02 must be the second record"));
    } else if (type == kEad) {
      if (s.eadLine && !s.eadPlaceShown) {
        s.eadPlaceShown = true;
        f.Add(line, type, Rule::kEadLast, [&] {
          return "a second EAD line (the first is at line " + std::to_string(s.eadLine) + "): the EAD line is único";
        });
      }
      s.eadLine = line;
      s.afterEad = 0;
    } else {
      if (type == type_e_layout::kE11 && seen.line)
        f.Add(line, type, Rule::kE11Single, again("E11 is a single record"));
      if (s.lastOrdered > type)
        f.Add(line, type, Rule::kTypeOrder, [&] {
          return std::string(Records()[type].type) + " after " + Records()[s.lastOrdered].type +
                 ": the record types must come in ascending order";
        });
      s.lastOrdered = type;
    }
  }

  void CheckLength(uint64_t line, int type) {
    State& s = state_;
    Findings& f = *findings_;
    const auto& record = Records()[type];
    TypeSeen& seen = s.types[type];
    if (!seen.line) {
      seen = {line, s.length};
    } else if (record.length == 0 && seen.length != s.length) {
      // Where the layout gives the length, each record is held to it instead.
      f.Add(line, type, Rule::kOneLength, [&] {
        return "length " + std::to_string(s.length) + ", but the " + record.type + " record at line " +
               std::to_string(seen.line) + " has length " + std::to_string(seen.length);
      });
    }
    if (record.length != 0 && s.length != record.length)
      f.Add(line, type, nullptr, Rule::kRecordLength, record.fieldsMark, type_e_layout::Unconfirmed(record.fieldsMark),
            [&] {
              return "length " + std::to_string(s.length) + ", the layout gives " + std::to_string(record.length) +
                     " (its fields are not checked)";
            });
  }

  void CheckFields(uint64_t line, int type) {
    State& s = state_;
    const auto& record = Records()[type];
    if (record.length == 0 || s.length != record.length) return;
    for (const FieldLayout& field : record.fields) {
      if (field.format == Format::kText) continue;  // printable ASCII: the file's own rule
      const uint8_t* value = s.kept + field.start - 1;
      if (!std::all_of(value, value + field.width, Printable)) continue;  // told already
      const char* fault = nullptr;
      bool digits = AllDigits(value, field.width);
      switch (field.format) {
        case Format::kNumeric:
          if (!digits) fault = "is not numeric (digits only)";
          break;
        case Format::kDate:
          if (!digits || !ValidDate(value)) fault = "is no date AAAAMMDD (zeros for none)";
          break;
        case Format::kTime:
          if (!digits || !ValidTime(value)) fault = "is no time HHMMSS";
          break;
        case Format::kText: break;
      }
      if (fault)
        findings_->Add(line, type, &field, Rule::kFieldFormat, record.fieldsMark, type_e_layout::Unconfirmed(record.fieldsMark),
                       [&] { return "\"" + std::string(value, value + field.width) + "\" " + fault; });
    }
  }

  void CheckEad(uint64_t line) {
    State& s = state_;
    Findings& f = *findings_;
    uint8_t signature[kEadSignatureSize];
    bool formed = s.length == kEadContent && EadSignatureOf(s.kept, signature);
    // With several EAD lines, the verdict is the worst of theirs.
    auto verdict = [&](Signature signature) { s.signature = std::max(s.signature, signature); };
    if (!formed) {
      verdict(Signature::kUnreadable);
      f.Add(line, kEad, Rule::kSigned, [] {
        return std::string("not an EAD line: \"EAD\" and 256 upper-case hexadecimal digits are expected");
      });
      return;
    }
    uint8_t digest[16];
    digest_.DigestBefore(s.recordBuffer, s.recordAt, digest);
    bool verified = EadSignatureVerifies(key_, digest, signature);
    verdict(verified ? Signature::kVerified : Signature::kMismatch);
    if (verified) return;
    f.Add(line, kEad, Rule::kSigned, [&] {
      return "the signature does not match the " + std::to_string(s.recordAt) +
             " bytes before it: the file was changed after it was sealed, or sealed with another key";
    });
  }

  void Finish() {
    State& s = state_;
    Findings& f = *findings_;
    if (s.crPending) EndRecord(Ending::kCr);
    else if (s.length > 0) EndRecord(Ending::kNone);
    if (s.line == 0) {
      f.Add(0, -1, Rule::kE01First, Words("the file holds no record"));
      return;
    }
    if (!s.types[type_e_layout::kE01].line)
      f.Add(0, -1, Rule::kE01First, Words("no E01 record: E01 must be the first record"));
    if (!s.types[type_e_layout::kE02].line)
      f.Add(0, -1, Rule::kE02Second, Words("no E02 record: E02 must be the second record"));
    if (!s.eadLine)
      f.Add(0, -1, Rule::kSigned, Words("no EAD line: the file is not signed"));
    else if (s.afterEad)
      f.Add(0, -1, Rule::kSigned, [&] {
        return "the last EAD line (line " + std::to_string(s.eadLine) + ") is followed by " +
               Plural(s.afterEad, "record", "records") + " that its signature does not cover";
      });
  }

  const CheckOptions& options_;
  mbedtls_rsa_context* key_;
  DigestPool digest_;
  Findings* findings_ = nullptr;
  State state_;
};

int RunCheck(const CheckOptions& options) {
  if (options.files.empty()) {
    std::fprintf(stderr, "kelvor check: name the type-E files to check (kelvor check --help)\n");
    return 2;
  }
  // The key is had before any file is read: without one no file could pass.
  PkContext pk;
  mbedtls_rsa_context* key = LoadEadKey(options.publicKey, pk);
  if (!key) return 2;

  FileChecker checker(options, key);
  int status = 0;
  for (const std::string& file : options.files)
    if (!checker.Check(file)) status = 1;
  std::fflush(stdout);
  return status;
}

CommandRegistration checkCommand(CommandPlace::kCheck, [](CLI::App& app) {
  auto options = std::make_shared<CheckOptions>();
  auto* command =
      app.add_subcommand("check", "Check type-E files against the record layout, and their EAD lines");
  command->add_option("FILE", options->files, "the type-E files to check");
  command->add_flag("--strict", options->strict,
                    "count faults against parts of the layout that are reconstructed, not stated by the act, as "
                    "errors (warnings otherwise)");
  command->add_option("--public-key", options->publicKey,
                      "the public key (PEM) of the EAD lines; by default the key of the current settings");
  command->add_option("--max-problems", options->maxProblems,
                      "how many problems to print per file (default 1000; 0: all); every one is counted");
  command->footer(
      "Example:\n  kelvor check \"Arquivos TXT Formatados\"/*.TXT\n"
      "  kelvor check --strict --public-key public.pem MF0510A1_20261221_071106.TXT");
  command->callback([options] {
    if (int status = RunCheck(*options)) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli::type_e_check
