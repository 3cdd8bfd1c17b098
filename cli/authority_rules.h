// What a state tax authority's validator checks in the type-E files it
// receives, beyond the layout: the identity of E01 and E02, dates and
// periods, the check digits of CNPJ and CPF, counters, flags, the arithmetic
// of an item and the order of items. Each rule is in the class the authority
// gives it: a rejection refuses the file, an alert is reported and the file
// is accepted. The rules of a monthly submission of a TDM file stand apart:
// they are checked only when asked for.
//
// The file's own rules (CR LF, lengths, formats, record sets, order, the
// identity of every record with E01, the EAD line) are kelvor check's; these
// rules take the records it has read, one by one, and judge their contents.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kelvor::cli::authority_rules {

enum class Class : uint8_t {
  kReject,            // the validator refuses the file
  kAlert,             // reported, the file is accepted
  kSubmissionReject,  // as kReject, for a monthly submission only
  kSubmissionAlert,   // as kAlert, for a monthly submission only
};

struct Rule {
  const char* id;    // a short name for scripts, "e01-period", "e15-arithmetic", ...
  const char* text;  // the rule in words
  Class ruleClass;
};

// Every rule, for `kelvor check --rules` and the tests.
std::span<const Rule> Rules();

// Where the faults go. `type` is the index in type_e_layout::Records() of
// the record (-1: the file as a whole), `field` the number of the field the
// fault is in (0: none), `line` the record's line (0: the file as a whole).
class Sink {
 public:
  virtual void Fault(uint64_t line, int type, int field, const Rule& rule, std::string text) = 0;

 protected:
  ~Sink() = default;
};

struct Options {
  int64_t today = 0;        // AAAAMMDD, the date "not after today" is judged against
  bool submission = false;  // also the rules of a monthly submission
};

// The mod-11 check digits of a CNPJ (14 digits) and of a CPF (11 digits),
// as the ASCII digits of a record ('0' to '9'; any other byte: false).
// All zeros counts as "not informed", which the callers tell apart.
bool CnpjDigitsValid(const uint8_t digits[14]);
bool CpfDigitsValid(const uint8_t digits[11]);
// A CPF or CNPJ in a 14-column field: a CNPJ, or a CPF right-aligned after
// three zeros. True when either reading has valid check digits.
bool CpfOrCnpjDigitsValid(const uint8_t digits[14]);

// Judges the records of one file, in file order.
class Checks {
 public:
  Checks(const Options& options, Sink& sink);
  ~Checks();
  Checks(const Checks&) = delete;
  Checks& operator=(const Checks&) = delete;

  // A record of a known type (index in Records(); the EAD line excepted):
  // its bytes (the whole record when it has its type's length, its first
  // bytes otherwise) and its full length before CR LF. A record whose length is not
  // its type's is passed too and counted, but its contents are not judged.
  // The record a file holds for a required type with nothing to report
  // (type_e_layout::EmptyTypeRecord) is not judged as a document.
  void Record(uint64_t line, int type, const uint8_t* bytes, uint64_t length);
  // After the last record.
  void Finish();

 private:
  struct State;
  const Options options_;
  Sink& sink_;
  std::unique_ptr<State> state_;
};

}  // namespace kelvor::cli::authority_rules
