// kelvor check [--strict] [--submission] [--today AAAAMMDD] [--public-key PEM]
// [--max-problems N] FILE..., kelvor check --rules: checks type-E files
// against the layout of type_e_layout.h (the file's rules: its kind, record
// set, order and sort keys, the identity of its records, its fields, its EAD
// line) and against the rules of a state's validator (authority_rules.h); one
// line per problem, one verdict per file.
#include <mbedtls/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "authority_rules.h"
#include "commands.h"
#include "digest_pool.h"
#include "ead_key.h"
#include "file_kind.h"
#include "json.h"
#include "paths.h"
#include "platform/env.h"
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
using type_e_layout::RuleLayout;
using type_e_layout::RuleOf;
using type_e_layout::RuleWeight;
using type_e_layout::kE01;
using type_e_layout::kE02;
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
  bool submission = false;  // also the validator's rules of a monthly submission
  std::string today;        // AAAAMMDD as given; "" for the system's local date
  int64_t todayDate = 0;    // the date "not after today" is judged against
  bool rules = false;       // print the rules, check nothing
  std::string publicKey;
  // 0 lifts the limit. The counts and the verdict do not depend on it.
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

// Zero takes the plural: "0 errors", "1 error", "2 errors".
std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The problems of one file: each counted, and printed while fewer than the
// limit have been. The faults of the state validator's rules come here too.
class Findings final : public authority_rules::Sink {
 public:
  Findings(const std::string& file, const CheckOptions& options)
      : file_(file), strict_(options.strict), submission_(options.submission), limit_(options.maxProblems) {}

  // A fault at `line` (0: the file as a whole) in a record of the type
  // Records()[type] (-1: none known) and in `field` (or none), against `rule`
  // with `mark`, the rule's own or that of the entry the fault breaks.
  // `text` makes the words, and is called only when printed.
  template <class Text>
  void Add(uint64_t line, int type, const FieldLayout* field, Rule rule, Mark mark, const char* unconfirmed,
           Text&& text) {
    const RuleLayout& layout = RuleOf(rule);
    bool byMark = layout.weight == RuleWeight::kByMark;
    bool error = byMark && (strict_ || Confirmed(mark));
    if (rule == Rule::kFieldFormat && field) NoteFormatFault(line, field->number, error);
    if (!Count(error)) return;
    Print(line, type, field, layout.id, layout.weight == RuleWeight::kOpen ? "open" : "layout",
          type_e_layout::MarkCode(mark), !Confirmed(mark), error, byMark && !Confirmed(mark), unconfirmed, text());
  }
  // A fault against a rule of the file, with the rule's own mark.
  template <class Text>
  void Add(uint64_t line, int type, const FieldLayout* field, Rule rule, Text&& text) {
    const auto& layout = RuleOf(rule);
    Add(line, type, field, rule, layout.mark, layout.unconfirmed, std::forward<Text>(text));
  }
  template <class Text>
  void Add(uint64_t line, int type, Rule rule, Text&& text) {
    Add(line, type, nullptr, rule, std::forward<Text>(text));
  }
  // A fault of a state validator's rule: a rejection is an error, an alert a
  // warning, --strict or not; a monthly submission's only with --submission.
  void Fault(uint64_t line, int type, int field, const authority_rules::Rule& rule, std::string text) override {
    using authority_rules::Class;
    bool submission = rule.ruleClass == Class::kSubmissionReject || rule.ruleClass == Class::kSubmissionAlert;
    if (submission && !submission_) return;
    bool reject = rule.ruleClass == Class::kReject || rule.ruleClass == Class::kSubmissionReject;
    // A field the layout's format already refused ("digits only") is not
    // told again by the validator's rule that wants digits there, unless
    // the validator's is the graver of the two.
    if (line == formatLine_ && field > 0 && field < 32 && (formatFields_ >> field & 1) && (formatError_ || !reject))
      return;
    if (!Count(reject)) return;
    const FieldLayout* at = type >= 0 && type < type_e_layout::kRecordTypes
                                ? type_e_layout::FieldNumbered(Records()[type], field)
                                : nullptr;
    Print(line, type, at, rule.id, reject ? "reject" : "alert", nullptr, false, reject, false,
          reject ? "rejected by a state's validator" : "alert of a state's validator", text);
  }
  // The file could not be read to its end.
  void Unreadable(const std::string& text) { WholeFile("read", text); }
  // The file is of another kind: a dump, say, not a type-E file.
  void OtherKind(const std::string& text) { WholeFile("kind", text); }

  void Summary(uint64_t records, Signature signature, bool read) {
    // With 1203 errors, 5 warnings and 1000 lines printed, 208 are hidden. The difference cannot
    // fall below zero, as shown_ rises only together with one of the two counters.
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
      // After a failed read the last two strings are empty, so the line ends at the warnings and
      // makes no statement on the signature.
      std::printf("%s: %s (%s, %s, %s%s%s)\n", file_.c_str(), passed ? "passed" : "FAILED",
                  Plural(records, "record", "records").c_str(), Plural(errors_, "error", "errors").c_str(),
                  Plural(warnings_, "warning", "warnings").c_str(), read ? "; " : "",
                  read ? SignatureText(signature) : "");
    }
  }
  bool passed() const { return errors_ == 0; }

 private:
  // Counts a fault; whether it is to be printed.
  bool Count(bool error) {
    ++(error ? errors_ : warnings_);
    if (limit_ != 0 && shown_ >= limit_) return false;
    ++shown_;
    return true;
  }
  // One error of the file as a whole, which ends its check.
  void WholeFile(const char* rule, const std::string& text) {
    ++errors_;
    ++shown_;
    Print(0, -1, nullptr, rule, "layout", "S", false, true, false, "", text);
  }
  // One problem line. `ruleClass` is "layout", "open", "reject" or "alert";
  // `mark` nullptr for a validator's rule. `escalated`: an error only for
  // --strict. `why` says why the fault is no plain error ("" for one).
  void Print(uint64_t line, int type, const FieldLayout* field, const char* rule, const char* ruleClass,
             const char* mark, bool reconstructed, bool error, bool escalated, const char* why,
             const std::string& text) {
    const char* record = type >= 0 ? Records()[type].type : nullptr;
    if (JsonMode()) {
      JsonObject object;
      object.SetText("command", "check").SetText("file", file_);
      if (line) object.SetNumber("line", static_cast<int64_t>(line));
      else object.SetNull("line");
      if (record) object.SetText("record", record);
      else object.SetNull("record");
      if (field) object.SetNumber("field", field->number).SetText("name", field->name);
      object.SetText("rule", rule).SetText("class", ruleClass).SetText("severity", error ? "error" : "warning");
      if (mark) object.SetText("mark", mark);
      else object.SetNull("mark");
      object.SetBool("reconstructed", reconstructed).SetText("text", text);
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
    if (!*why) out += " [error]";
    else out += std::string(!error ? " [warning; " : escalated ? " [error, --strict; " : " [error; ") + why + "]";
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }

  // The fields of the record at `line` whose format was refused, and
  // whether every one of those faults was an error.
  void NoteFormatFault(uint64_t line, int field, bool error) {
    if (line != formatLine_) {
      formatLine_ = line;
      formatFields_ = 0;
      formatError_ = true;
    }
    if (field < 32) formatFields_ |= uint32_t{1} << field;
    formatError_ = formatError_ && error;
  }

  std::string file_;
  uint64_t formatLine_ = 0;
  uint32_t formatFields_ = 0;
  bool formatError_ = true;
  bool strict_, submission_;
  uint64_t limit_;
  uint64_t errors_ = 0, warnings_ = 0, shown_ = 0;
};

// The words of a fault that depend on nothing, for Findings::Add.
auto Words(const char* text) {
  // Keeps the pointer, not a copy: the text must live until Add has run the words, as a string
  // literal does.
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
    authority_rules::Checks checks({options_.todayDate, options_.submission}, findings);
    checks_ = &checks;
    state_.nameKinds = type_e_layout::KindsOfName(file.substr(file.find_last_of("/\\") + 1));
    digest_.Begin();
    bool read = Read(file);
    if (read) Finish();
    digest_.End();
    findings.Summary(state_.line, state_.signature, read);
    findings_ = nullptr;
    checks_ = nullptr;
    return findings.passed();
  }

 private:
  // The first bytes of a record kept for its sort keys, which end by column
  // 79 (E21's payment method).
  static constexpr size_t kKeyBytes = 80;
  struct TypeSeen {
    uint64_t line = 0;  // of its first record, 0 for none yet
    uint64_t length = 0;
    uint64_t emptyLine = 0;  // of the record that says the type has nothing to report
    bool emptyShown = false;
    bool outsideShown = false;  // told that the file's kind holds no record of the type
    uint64_t keyLine = 0;       // of the latest record whose first bytes are in `key`
    uint8_t key[kKeyBytes];
  };
  // The identity of the printer that every record repeats.
  enum Identity { kFabrication, kMfAdicional, kModel, kIdentities };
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
    // The file's kind: what its name tells (KindsOfName), then what E01 told.
    uint32_t nameKinds = 0;
    bool kindTold = false;   // the first E01 was read
    int kind = -1;           // the FileKind the file is checked as, -1 for none
    uint32_t kindTypes = 0;  // the record types it holds
    // E01's fabrication number, MF adicional and model, side by side.
    bool identityKnown = false;
    uint8_t identity[type_e_layout::kFabricationWidth + 1 + type_e_layout::kModelWidth];
    uint64_t identityMore[kIdentities] = {};  // records past the first whose identity differs
    bool identityShown[kIdentities] = {};
    // The first D or H field with no information, and the readings seen.
    uint64_t noInformationLine = 0;
    int noInformationType = -1;
    const FieldLayout* noInformationField = nullptr;
    bool noInformationZeros = false, noInformationBlanks = false;
  };

  bool Read(const std::string& file) {
    std::string why;
    auto in = OpenArgumentFile(file, &why);
    if (!in) {
      findings_->Unreadable("cannot be opened: " + why);
      return false;
    }
    // A dump, say: told once, instead of a fault for every line.
    if (std::string other = NoTypeEFile(*in, file); !other.empty()) {
      findings_->OtherKind(other);
      return false;
    }
    // A buffer still held on a way out goes back to the pool with the file.
    for (;;) {
      DigestPool::Buffer* buffer = digest_.Take();
      uint32_t got = 0;
      if (!in->Read(buffer->data, kBufferSize, &got)) {
        findings_->Unreadable("cannot be read: " + ErrorWords(LastError()));
        return false;
      }
      if (got == 0) return true;
      digest_.Post(buffer, got);
      Piece(buffer);
    }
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
    // Also guards the table access: type -1 has no entry in Records().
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
        if (type == kE01) CheckKind(line);
        CheckLength(line, type);
        CheckFields(line, type);
        CheckKeys(line, type);
        checks_->Record(line, type, s.kept, s.length);
      }
    }
    s.length = s.nonAscii = s.bareCr = 0;
  }

  // The rules of where a record stands: E01 first, E02 second, a type único
  // single, E03 to E22 ascending, the EAD line last, and only the record
  // types of the file's kind.
  void CheckPlace(uint64_t line, int type) {
    State& s = state_;
    Findings& f = *findings_;
    if (type < 0) {
      f.Add(line, -1, Rule::kRecordType, [&] {
        std::string head;
        for (size_t i = 0; i < std::min<uint64_t>(s.length, 3); ++i)
          head += Printable(s.kept[i]) ? static_cast<char>(s.kept[i]) : '?';
        return s.length == 0 ? std::string("an empty record")
                             : "no record type of the layout (E01 to E22, EAD): \"" + head + "\"";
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
      if (Records()[type].single && seen.line)
        f.Add(line, type, Rule::kE11Single, again("its type is único, a single record"));
      if (s.lastOrdered > type)
        f.Add(line, type, Rule::kTypeOrder, [&] {
          return std::string(Records()[type].type) + " after " + Records()[s.lastOrdered].type +
                 ": the record types must come in ascending order";
        });
      s.lastOrdered = type;
    }
    if (type == kEad || s.kind < 0 || (s.kindTypes & type_e_layout::TypeBit(type)) || seen.outsideShown) return;
    seen.outsideShown = true;
    f.Add(line, type, Rule::kRecordSet, [&] {
      return std::string(KindName(s.kind)) + " file holds no " + Records()[type].type +
             " record: its record types are " + TypeList(s.kindTypes);
    });
  }

  // "an MF", "a TDM", ...
  static const char* KindName(int kind) {
    static constexpr const char* kNames[type_e_layout::kFileKinds] = {"an MF", "an MFD", "a TDM", "an RZ"};
    return kNames[kind];
  }

  // "E01, E02, E14 to E21" of a set of record types.
  static std::string TypeList(uint32_t types) {
    std::string list;
    for (int first = 0; first < type_e_layout::kRecordTypes; ++first) {
      if (!(types & type_e_layout::TypeBit(first))) continue;
      int last = first;
      while (last + 1 < type_e_layout::kRecordTypes && (types & type_e_layout::TypeBit(last + 1))) ++last;
      if (!list.empty()) list += ", ";
      list += Records()[first].type;
      if (last > first) list += std::string(last == first + 1 ? ", " : " to ") + Records()[last].type;
      first = last;
    }
    return list;
  }

  // The kind of file, at its first E01: its name and E01's command (field
  // 12) agreeing, and the layout version of field 18 choosing the record
  // types of layout 02.00.00. Without a kind its record set is not checked.
  void CheckKind(uint64_t line) {
    using type_e_layout::FileKinds;
    State& s = state_;
    if (s.kindTold) return;
    s.kindTold = true;
    const auto& e01 = Records()[kE01];
    bool laid = s.length == e01.length;
    const FieldLayout* command = type_e_layout::FieldNumbered(e01, 12);
    uint32_t commanded = laid ? type_e_layout::KindsOfCommand(s.kept + command->start - 1) : 0;
    bool oneName = s.nameKinds != 0 && (s.nameKinds & (s.nameKinds - 1)) == 0;
    auto kindOf = [](uint32_t bit) {
      int kind = 0;
      while (!(bit & 1u)) bit >>= 1, ++kind;
      return kind;
    };
    auto commandText = [&] {
      return "\"" + std::string(s.kept + command->start - 1, s.kept + command->start + 2) + "\"";
    };
    int nameKind = oneName ? kindOf(s.nameKinds) : -1;
    // The name when it tells one kind, else nothing.
    auto byName = [&] {
      return nameKind >= 0 ? std::string(": the file is checked as its name says, ") + KindName(nameKind) + " file"
                           : std::string(": the record types the file holds are not checked");
    };
    Findings& f = *findings_;
    if (!laid) {
      s.kind = nameKind;
    } else if (!commanded) {
      s.kind = nameKind;
      f.Add(line, kE01, command, Rule::kKindCommand,
            [&] { return commandText() + " is no code of a kind of file (MF, MFD, TDM, RZ)" + byName(); });
    } else if (!s.nameKinds) {
      s.kind = kindOf(commanded);
      f.Add(0, -1, Rule::kKindName, [&] {
        return std::string("the file's name follows none of the act's (MFxxxxxx_aaaammdd_hhmmss.TXT, MFD..., TDM..., "
                           "RZ...): the kind of file is E01's alone, ") +
               KindName(s.kind) + " file";
      });
    } else if (s.nameKinds & commanded) {
      s.kind = kindOf(commanded);
    } else {
      s.kind = nameKind;
      f.Add(line, kE01, command, Rule::kKindCommand, [&] {
        std::string named;
        for (const auto& kind : FileKinds())
          if (s.nameKinds & type_e_layout::KindBit(kind.kind))
            named += (named.empty() ? "" : " or ") + std::string(kind.name);
        return commandText() + " says " + KindName(kindOf(commanded)) + " file, the file's name " + named + byName();
      });
    }
    if (s.kind < 0) return;
    const auto& kind = FileKinds()[static_cast<size_t>(s.kind)];
    const FieldLayout* version = type_e_layout::FieldNumbered(e01, 18);
    bool v2 = laid && type_e_layout::LayoutVersion(s.kept + version->start - 1) == "02.00.00";
    s.kindTypes = v2 ? kind.typesV2 : kind.types;
  }

  void CheckLength(uint64_t line, int type) {
    State& s = state_;
    Findings& f = *findings_;
    const auto& record = Records()[type];
    TypeSeen& seen = s.types[type];
    if (!seen.line) {
      seen.line = line;
      seen.length = s.length;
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
      if (NoInformation(field, value)) {
        NoteNoInformation(line, type, field, value[0] == ' ');
        continue;
      }
      const char* fault = nullptr;
      bool digits = AllDigits(value, field.width);
      switch (field.format) {
        case Format::kNumeric:
          if (!digits) fault = "is not numeric (digits only)";
          break;
        case Format::kDate:
          if (!digits || !type_e_layout::RealDate(value))
            fault = "is no date AAAAMMDD (zeros or blanks for none)";
          break;
        case Format::kTime:
          if (!digits || !type_e_layout::RealTime(value)) fault = "is no time HHMMSS";
          break;
        case Format::kText: break;
      }
      if (fault)
        findings_->Add(line, type, &field, Rule::kFieldFormat, record.fieldsMark,
                       type_e_layout::Unconfirmed(record.fieldsMark),
                       [&] { return "\"" + std::string(value, value + field.width) + "\" " + fault; });
    }
  }

  // Whether a D or H field holds no information: all blanks, or all zeros
  // for a date (a time of zeros is midnight, which says nothing of the
  // reading). The act's rule for these is open: both are accepted.
  static bool NoInformation(const FieldLayout& field, const uint8_t* value) {
    if (field.format != Format::kDate && field.format != Format::kTime) return false;
    uint8_t fill = value[0];
    if (fill != ' ' && (fill != '0' || field.format != Format::kDate)) return false;
    return std::all_of(value, value + field.width, [fill](uint8_t byte) { return byte == fill; });
  }
  void NoteNoInformation(uint64_t line, int type, const FieldLayout& field, bool blanks) {
    State& s = state_;
    if (!s.noInformationLine) {
      s.noInformationLine = line;
      s.noInformationType = type;
      s.noInformationField = &field;
    }
    (blanks ? s.noInformationBlanks : s.noInformationZeros) = true;
  }

  // What a record shares with the others: the identity of E01, the one
  // record of a type with nothing to report, the order of the sort keys.
  void CheckKeys(uint64_t line, int type) {
    State& s = state_;
    Findings& f = *findings_;
    const auto& record = Records()[type];
    TypeSeen& seen = s.types[type];
    using type_e_layout::kFabricationStart, type_e_layout::kFabricationWidth, type_e_layout::kModelWidth;
    constexpr size_t kMf = kFabricationWidth, kModel = kFabricationWidth + 1;
    if (type == kE01) {
      if (!s.identityKnown && s.length >= type_e_layout::kE01ModelStart - 1 + kModelWidth) {
        s.identityKnown = true;
        std::memcpy(s.identity, s.kept + kFabricationStart - 1, kFabricationWidth + 1);
        std::memcpy(s.identity + kModel, s.kept + type_e_layout::kE01ModelStart - 1, kModelWidth);
      }
    } else if (s.identityKnown && s.length >= type_e_layout::kHeadLength &&
               std::memcmp(s.kept + kFabricationStart - 1, s.identity, sizeof s.identity) != 0) {
      // The head of every record but E01 is its identity as it stands in E01.
      static constexpr struct {
        size_t at, width;
        int field;
        const char* name;
      } kParts[kIdentities] = {{0, kFabricationWidth, 2, "fabrication number"},
                               {kMf, 1, 3, "MF adicional"},
                               {kModel, kModelWidth, 4, "model"}};
      for (int part = 0; part < kIdentities; ++part) {
        const auto& p = kParts[part];
        const uint8_t* value = s.kept + kFabricationStart - 1 + p.at;
        if (std::memcmp(value, s.identity + p.at, p.width) == 0) continue;
        if (s.identityShown[part]) {
          ++s.identityMore[part];
          continue;
        }
        s.identityShown[part] = true;
        f.Add(line, type, type_e_layout::FieldNumbered(record, p.field), Rule::kIdentity, [&] {
          return std::string("the ") + p.name + " \"" + std::string(value, value + p.width) + "\" is not E01's \"" +
                 std::string(s.identity + p.at, s.identity + p.at + p.width) + "\" (line " +
                 std::to_string(s.types[kE01].line) + ")";
        });
      }
    }
    if (record.length == 0 || s.length != record.length) return;
    bool empty = type_e_layout::EmptyTypeRecord(type, s.kept, s.length);
    if (seen.line != line && !seen.emptyShown && (empty || seen.emptyLine)) {
      seen.emptyShown = true;
      f.Add(line, type, Rule::kEmptyType, [&] {
        std::string type = record.type;
        return empty ? "a record that says " + type + " has nothing to report, beside the " + type +
                           " record of line " + std::to_string(seen.line) + ": that record is the only one of its type"
                     : "an " + type + " record beside the record of line " + std::to_string(seen.emptyLine) +
                           ", which says " + type + " has nothing to report: that record is the only one of its type";
      });
    }
    if (empty) {
      if (!seen.emptyLine) seen.emptyLine = line;
      return;
    }
    if (record.sortKeys.empty()) return;
    // The first key that differs decides; equal keys are no fault. The
    // fields are numbered from 1 in their order (type_e_layout.h).
    const FieldLayout* before = nullptr;
    if (seen.keyLine) {
      for (uint8_t number : record.sortKeys) {
        const FieldLayout& key = record.fields[number - 1u];
        if (key.start - 1u + key.width > kKeyBytes) break;
        int order = std::memcmp(s.kept + key.start - 1, seen.key + key.start - 1, key.width);
        if (order < 0) before = &key;
        if (order != 0) break;
      }
    }
    if (before) {
      f.Add(line, type, before, Rule::kSortOrder, record.sortMark, type_e_layout::Unconfirmed(record.sortMark), [&] {
        std::string keys;
        for (uint8_t number : record.sortKeys)
          keys += std::string(keys.empty() ? "" : ", ") + record.fields[number - 1u].name;
        const uint8_t* value = s.kept + before->start - 1;
        const uint8_t* above = seen.key + before->start - 1;
        return "\"" + std::string(value, value + before->width) + "\" sorts before \"" +
               std::string(above, above + before->width) + "\" of the " + record.type + " record of line " +
               std::to_string(seen.keyLine) + ": the records of a type follow its keys (" + keys + ")";
      });
    }
    std::memcpy(seen.key, s.kept, kKeyBytes);
    seen.keyLine = line;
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
    // E01 and E02 are told above.
    for (int type = kE02 + 1; type < kEad && s.kind >= 0; ++type) {
      if (!(s.kindTypes & type_e_layout::TypeBit(type)) || s.types[type].line) continue;
      f.Add(0, -1, Rule::kRequiredType, [&] {
        std::string name = Records()[type].type;
        return "no " + name + " record: " + KindName(s.kind) + " file holds " + name +
               "; a type with nothing to report still has one record of its first four fields";
      });
    }
    static constexpr const char* kIdentityNames[kIdentities] = {"fabrication number", "MF adicional", "model"};
    for (int part = 0; part < kIdentities; ++part) {
      if (!s.identityMore[part]) continue;
      f.Add(0, -1, Rule::kIdentity, [&] {
        return "and " + Plural(s.identityMore[part], "more record", "more records") + " whose " + kIdentityNames[part] +
               " is not E01's";
      });
    }
    if (s.noInformationLine)
      f.Add(s.noInformationLine, s.noInformationType, s.noInformationField, Rule::kNoInformation, [&] {
        const char* reading =
            s.noInformationZeros && s.noInformationBlanks
                ? "blanks in some fields and zeros in others (the state regulation's reading is blanks; the act's "
                  "own rule is open)"
            : s.noInformationBlanks ? "blanks (the state regulation's reading; the act's own rule is open)"
                                    : "zeros (the act's own rule is open; the state regulation's reading is blanks)";
        return std::string("D and H fields with no information are ") + reading;
      });
    checks_->Finish();
  }

  const CheckOptions& options_;
  mbedtls_rsa_context* key_;
  DigestPool digest_;
  Findings* findings_ = nullptr;
  authority_rules::Checks* checks_ = nullptr;
  State state_;
};

// Every rule kelvor check judges a file by: the file's own, then the state
// validator's. One line each, "ID [CLASS, MARK]: TEXT", or a JSON object.
void PrintRules() {
  auto print = [](const char* id, const char* ruleClass, const char* mark, const char* markOf, bool warningOnly,
                  bool submission, const char* text) {
    if (JsonMode()) {
      JsonObject object;
      object.SetText("command", "check").SetText("rule", id).SetText("class", ruleClass);
      if (mark) object.SetText("mark", mark);
      else object.SetNull("mark");
      if (markOf) object.SetText("mark_of", markOf);
      object.SetBool("warning_only", warningOnly).SetBool("submission", submission);
      PrintJson(object.SetText("text", text));
      return;
    }
    std::string tag = ruleClass;
    if (mark) tag += std::string(", ") + mark;
    if (markOf) tag += std::string(", the mark of ") + markOf;
    if (warningOnly && mark) tag += ", a warning whatever the mark";
    if (submission) tag += ", --submission";
    std::printf("%s [%s]: %s\n", id, tag.c_str(), text);
  };
  for (int i = 0; i < type_e_layout::kRuleCount; ++i) {
    const RuleLayout& rule = RuleOf(static_cast<Rule>(i));
    print(rule.id, rule.weight == RuleWeight::kOpen ? "open" : "layout",
          rule.markOf ? nullptr : type_e_layout::MarkCode(rule.mark), rule.markOf, rule.weight != RuleWeight::kByMark,
          false, rule.text);
  }
  using authority_rules::Class;
  for (const authority_rules::Rule& rule : authority_rules::Rules()) {
    bool reject = rule.ruleClass == Class::kReject || rule.ruleClass == Class::kSubmissionReject;
    bool submission = rule.ruleClass == Class::kSubmissionReject || rule.ruleClass == Class::kSubmissionAlert;
    print(rule.id, reject ? "reject" : "alert", nullptr, nullptr, !reject, submission, rule.text);
  }
}

// AAAAMMDD of --today, or of the system's local date; 0 when --today is no date.
int64_t TodayOf(const std::string& today) {
  if (today.empty()) {
    LocalTime now = Env::Current().Now();
    return int64_t{now.year} * 10000 + now.month * 100 + now.day;
  }
  const auto* digits = reinterpret_cast<const uint8_t*>(today.data());
  if (today.size() != 8 || !AllDigits(digits, 8) || !type_e_layout::RealDate(digits)) return 0;
  return std::stoll(today);
}

int RunCheck(CheckOptions& options) {
  if (options.rules) {
    PrintRules();
    std::fflush(stdout);
    return 0;
  }
  options.todayDate = TodayOf(options.today);
  if (!options.todayDate) {
    std::fprintf(stderr, "kelvor check: --today takes a date AAAAMMDD, not \"%s\"\n", options.today.c_str());
    return 2;
  }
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
  auto* command = app.add_subcommand(
      "check", "Check type-E files against the record layout, the file rules of the act, the rules of a state's "
               "validator, and their EAD lines");
  command->add_option("FILE", options->files, "the type-E files to check");
  command->add_flag("--strict", options->strict,
                    "count faults against parts of the layout that are reconstructed, not stated by the act, as "
                    "errors (warnings otherwise); a validator's alerts and the notices of open rules stay warnings");
  command->add_flag("--submission", options->submission,
                    "also the validator's rules of a monthly submission of a TDM file (a whole calendar month, "
                    "its coupons)");
  command->add_option("--today", options->today,
                      "the date AAAAMMDD that \"not after today\" is judged against (default: the system's date)");
  command->add_flag("--rules", options->rules, "print every rule a file is checked against, and check nothing");
  command->add_option("--public-key", options->publicKey,
                      "the public key (PEM) of the EAD lines; by default the key of the current settings");
  command->add_option("--max-problems", options->maxProblems,
                      "how many problems to print per file (default 1000; 0: all); every one is counted");
  command->footer(
      "Example:\n  kelvor check \"Arquivos TXT Formatados\"/*.TXT\n"
      "  kelvor check --strict --public-key public.pem MF0510A1_20261221_071106.TXT\n"
      "  kelvor check --submission --today 20261201 TDM0510A1_20261201_080000.TXT");
  command->callback([options] {
    if (int status = RunCheck(*options)) Exit(status);
  });
});

}  // namespace
}  // namespace kelvor::cli::type_e_check
