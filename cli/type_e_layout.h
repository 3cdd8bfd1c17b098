// The layout of type-E files, as `kelvor check` checks them and `kelvor show`
// cuts them: every record type E01 to E22 and the EAD line, their fields,
// the order of the records of one type, and the kinds of file with the record
// types each holds. Each entry carries how far a published text vouches for
// it, so that a fault against a reconstructed entry is told apart from a
// fault against a stated one. This is the one table both commands read.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvor::cli::type_e_layout {

// How far an entry is vouched for.
enum class Mark : uint8_t {
  kStated,           // S: in a public copy of the act or of an amending act
  kStatedSecondary,  // S2: in a secondary public description of the act
  kStatedByState,    // S3: in a state regulation of the same layout, whose tables match the act's where both are known
  kReconstructed,    // R: from knowledge of the act's tables, not confirmed against a copy of them
  kDoubtful,         // R?: as R, with lower confidence
  kComputed,         // C: computed or inferred from other entries
  kNotFound,         // -: not found in any text
};

// "S", "S2", "S3", "R", "R?", "C" or "-".
const char* MarkCode(Mark mark);

// Whether a published text states the entry. A fault against a confirmed
// entry is an error; against any other, a warning, unless strict.
constexpr bool Confirmed(Mark mark) {
  return mark == Mark::kStated || mark == Mark::kStatedSecondary || mark == Mark::kStatedByState;
}

// Why a fault against an entry of `mark` is only a warning, e.g.
// "reconstructed: not confirmed against the act's table"; "" for a confirmed
// mark.
const char* Unconfirmed(Mark mark);

enum class Format : char {
  kNumeric = 'N',  // digits only, right-aligned, zero-filled; all zeros: no information
  kText = 'X',     // left-aligned, blank-filled; all blanks: no information
  kDate = 'D',     // AAAAMMDD
  kTime = 'H',     // HHMMSS
};

// What the digits of an N field stand for, beyond their format.
inline constexpr int8_t kDigitString = -1;  // an identifier whose zeros count (CNPJ, CPF): shown as it stands

struct FieldLayout {
  uint8_t number;      // 1, 2, ... as the act numbers the fields
  const char* name;    // the act's name (or the state's, where the act's is not known), UTF-8
  const char* gloss;   // what it holds, in English
  uint16_t start;      // first column, counted from 1
  uint16_t width;
  Format format;
  // N fields: the implied decimals (0 for a counter), or kDigitString. Where
  // `decimalsField` is not 0, the decimals are the digit in that field of the
  // same record instead (E15's quantity and unit price).
  int8_t decimals = 0;
  uint8_t decimalsField = 0;
};

struct RecordLayout {
  const char* type;  // "E01" ... "E22", "EAD"
  const char* name;  // the act's name of the record, UTF-8; "" where none was found
  Mark nameMark;
  // The field table, empty where none was found; its mark holds for every
  // width, start and format in it, and for the record's length.
  std::span<const FieldLayout> fields;
  Mark fieldsMark;
  uint16_t length;  // the characters before CR LF: the sum of the widths; 0 when no table was found
  // The fields (by number) whose values order the records of this type, all
  // ascending, in the order they count. Empty where the act gives a single
  // record or where the keys have no place in a known table.
  std::span<const uint8_t> sortKeys;
  Mark sortMark;
  bool single;  // único: one record of the type at most (E01, E02, E11, EAD)
};

// Records() holds E01 to E22 at 0 to 21, and the EAD line at kEad.
inline constexpr int kRecordTypes = 23;
inline constexpr int kE01 = 0, kE02 = 1, kE11 = 10, kE12 = 11, kE13 = 12, kE14 = 13, kE15 = 14, kE16 = 15,
                     kE17 = 16, kE18 = 17, kE19 = 18, kE20 = 19, kE21 = 20, kE22 = 21, kEad = 22;
std::span<const RecordLayout, kRecordTypes> Records();

// The index in Records() of the record type `type` (three characters), or -1.
int RecordIndex(const char type[3]);

// The field numbered `number` of `record`, or nullptr.
const FieldLayout* FieldNumbered(const RecordLayout& record, int number);

// How many leading fields identify the printer in every record but E01: type,
// fabrication number, MF adicional, model (44 columns). A record of a type
// with no information is these four and nothing else of value.
inline constexpr int kHeadFields = 4;
inline constexpr uint16_t kHeadLength = 44;
// Where the identity stands: the fabrication number and MF adicional at the
// same columns in every record; the model at 52 in E01, at 25 elsewhere.
inline constexpr uint16_t kFabricationStart = 4, kFabricationWidth = 20;
inline constexpr uint16_t kMfAdicionalStart = 24;
inline constexpr uint16_t kE01ModelStart = 52, kModelStart = 25, kModelWidth = 20;

// Whether a field holds "no information": all zeros (N), all blanks (X), all
// zeros or all blanks (D, H: the act's rule for these is open). `value` has
// the field's width.
bool NoInformation(const FieldLayout& field, const uint8_t* value);

// Whether eight digits AAAAMMDD are a real date (year 0 is none) and six
// digits HHMMSS a real time. The bytes are digits already.
bool RealDate(const uint8_t digits[8]);
bool RealTime(const uint8_t digits[6]);

// Whether `record` (its bytes before CR LF) is the one record the act has a
// file hold for a required type with nothing to report: a record of its
// type's length whose fields after the first four hold no information. False
// for E01, E02, the EAD line and a type without a field table.
bool EmptyTypeRecord(int type, const uint8_t* record, size_t length);

// The kinds of type-E file, each named after the command that makes it.
enum class FileKind : uint8_t { kMf, kMfd, kTdm, kRz };
inline constexpr int kFileKinds = 4;

// A bit per record type, by index in Records().
constexpr uint32_t TypeBit(int index) { return uint32_t{1} << index; }
constexpr uint32_t TypeRange(int first, int last) {  // indices, inclusive
  uint32_t bits = 0;
  for (int i = first; i <= last; ++i) bits |= TypeBit(i);
  return bits;
}

struct FileKindLayout {
  FileKind kind;
  const char* name;     // "MF", "MFD", "TDM", "RZ": the file name's prefix and the kind's name
  const char* command;  // E01 field 12, "MF ", "MFD", "TDM", "RZ " (mark R)
  const char* words;    // "fiscal memory", ...
  // The record types the file holds, every one of them required (the EAD
  // line is not among them), in layout 01.00.00 and in 02.00.00.
  uint32_t types;
  uint32_t typesV2;
};
std::span<const FileKindLayout, kFileKinds> FileKinds();
const FileKindLayout& KindLayout(FileKind kind);
inline constexpr Mark kKindTypesMark = Mark::kStated;       // which records each file holds
inline constexpr Mark kKindNameMark = Mark::kStated;        // the file names
inline constexpr Mark kKindCommandMark = Mark::kReconstructed;  // the codes of E01 field 12

// The kinds whose command E01 field 12 (three characters) gives: at most
// one bit, by FileKind, none for an unknown command.
uint32_t KindsOfCommand(const uint8_t command[3]);
// The kinds a file name (without its folder) fits, as the act names the
// files: NAMExxxxxx_aaaammdd_hhmmss.TXT, xxxxxx the fabrication number (the
// library writes there a tag of the identification, which may be empty).
// A bit per FileKind; 0 when the name follows none. "MFD..." fits both MFD
// and an MF file whose tag begins with D.
uint32_t KindsOfName(std::string_view fileName);
constexpr uint32_t KindBit(FileKind kind) { return uint32_t{1} << static_cast<int>(kind); }

// The layout version E01 field 18 ends in ("01.00.00"), or "" when the field
// does not end in NN.NN.NN.
std::string_view LayoutVersion(const uint8_t e01Field18[15]);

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
  kE11Single,     // a type único other than E01, E02 and EAD (E11) has a single record
  kTypeOrder,     // E03 to E22 follow in ascending type order
  kEadLast,       // the EAD line is the last record and único
  kSigned,        // the file is signed: its EAD line verifies against every byte before it
  kKindName,      // the file's name is one of the act's, and tells its kind
  kKindCommand,   // E01 field 12 is the code of a kind of file, the kind the name tells
  kRecordSet,     // the file holds only the record types of its kind
  kRequiredType,  // it holds every record type of its kind
  kEmptyType,     // the record of a type with nothing to report is the only one of its type
  kSortOrder,     // the records of one type follow its sort keys (the mark is the type's sort mark)
  kIdentity,      // every record's fabrication number, MF adicional and model are E01's
  kNoInformation, // D and H fields with no information: the act's rule is open
};

// How a fault against a rule counts.
enum class RuleWeight : uint8_t {
  kByMark,   // an error when the mark is confirmed; else a warning, an error with --strict
  kWarning,  // a warning whatever the mark and --strict: the file is checked all the same
  kOpen,     // the act's rule is open: a notice of which reading the file took, a warning
};

struct RuleLayout {
  const char* id;    // a short name for scripts, "ascii", "crlf", ...
  const char* text;  // the rule in words
  Mark mark;
  // Why a fault against the rule is only a warning; "" when it is confirmed.
  const char* unconfirmed;
  RuleWeight weight = RuleWeight::kByMark;
  // Where a fault takes the mark of the entry it breaks instead of `mark`:
  // which entry ("the record's field table", ...); nullptr otherwise.
  const char* markOf = nullptr;
};

inline constexpr int kRuleCount = static_cast<int>(Rule::kNoInformation) + 1;

const RuleLayout& RuleOf(Rule rule);

}  // namespace kelvor::cli::type_e_layout
