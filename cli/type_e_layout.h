// The layout of type-E files, as `kelvor check` checks them: every record type
// E01 to E21 and the EAD line, their fields, and the rules of the file as a
// whole. Each entry carries how far the act's published text vouches for it,
// so that a fault against a reconstructed entry is told apart from a fault
// against a stated one. This is the one table the checker reads.
#pragma once

#include <cstdint>
#include <span>

namespace kelvor::cli::type_e_layout {

// How far an entry is vouched for.
enum class Mark : uint8_t {
  kStated,           // S: in a public copy of the act or of an amending act
  kStatedSecondary,  // S2: in a secondary public description of the act
  kReconstructed,    // R: from knowledge of the act's tables, not confirmed against a copy of them
  kDoubtful,         // R?: as R, with lower confidence
  kComputed,         // C: computed or inferred from other entries
};

// "S", "S2", "R", "R?" or "C".
const char* MarkCode(Mark mark);

// Whether the act (or a description of it) states the entry. A fault against
// a confirmed entry is an error; against any other, a warning, unless strict.
constexpr bool Confirmed(Mark mark) { return mark == Mark::kStated || mark == Mark::kStatedSecondary; }

enum class Format : char {
  kNumeric = 'N',  // digits only, right-aligned, zero-filled
  kText = 'X',     // printable ASCII, left-aligned, blank-filled
  kDate = 'D',     // AAAAMMDD
  kTime = 'H',     // HHMMSS
};

struct FieldLayout {
  uint8_t number;  // 1, 2, ... as the act numbers the fields
  const char* name;  // the act's name, UTF-8
  uint16_t start;  // first column, counted from 1
  uint16_t width;
  Format format;
  Mark mark;  // of the width and format; the start is computed from the widths before it
};

struct RecordLayout {
  const char* type;  // "E01" ... "E21", "EAD"
  const char* name;  // the act's name of the record, UTF-8
  Mark nameMark;
  std::span<const FieldLayout> fields;  // empty where the field table was not found
  uint16_t length;  // the characters before CR LF: the sum of the widths; 0 when no table was found
  Mark lengthMark;
};

// Records() holds E01 to E21 at 0 to 20, and the EAD line at kEad.
inline constexpr int kRecordTypes = 22;
inline constexpr int kE01 = 0, kE02 = 1, kE11 = 10, kEad = 21;
std::span<const RecordLayout, kRecordTypes> Records();

// The index in Records() of the record type `type` (three characters), or -1.
int RecordIndex(const char type[3]);

// The rules a file is checked against besides the fields.
enum class Rule : uint8_t {
  kAscii,         // every byte printable ASCII
  kCrLf,          // CR LF after every record, and nowhere else
  kRecordType,    // every record begins with a known type
  kRecordLength,  // each record has its type's length (the mark is the record's length mark)
  kOneLength,     // the records of one type have one length
  kFieldFormat,   // each field holds what its format allows (the mark is the field's)
  kE01First,      // E01 is the first record and único
  kE02Second,     // E02 is the second record and único
  kE11Single,     // E11 is a single record
  kTypeOrder,     // E03 to E21 follow in ascending type order
  kEadLast,       // the EAD line is the last record and único
  kSigned,        // the file is signed: its EAD line verifies against every byte before it
};

struct RuleLayout {
  const char* id;    // a short name for scripts, "ascii", "crlf", ...
  const char* text;  // the rule in words
  Mark mark;
  // Why a fault against the rule is only a warning; "" when it is confirmed.
  const char* unconfirmed;
};

const RuleLayout& RuleOf(Rule rule);

// Why a fault against a field or record length of `mark` is only a warning,
// e.g. "reconstructed: not confirmed against the act's table"; "" for a
// confirmed mark.
const char* Unconfirmed(Mark mark);

}  // namespace kelvor::cli::type_e_layout
