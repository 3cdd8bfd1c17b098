// A stand-in for the state validator's rules while they are written: the two
// rules kelvor check's options reach (the period against today, the month of
// a submission), so that the command links and its options can be tried.
// The full set of rules replaces this file.
#include "authority_rules.h"

#include <iterator>
#include <string>

#include "type_e_layout.h"

namespace kelvor::cli::authority_rules {
namespace {

constexpr Rule kRules[] = {
    {"e01-period", "E01's period (128-135 to 136-143): real dates, the end not before the start, neither more than "
                   "a month after today",
     Class::kReject},
    {"submission-whole-month", "a monthly submission: E01's period is a whole calendar month", Class::kSubmissionAlert},
};

int Number(const uint8_t* digits, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    value = value * 10 + (digits[i] - '0');
  }
  return value;
}

// AAAAMMDD one month later, the day kept (clipped to 28 at most, which
// errs towards refusing less).
int64_t MonthAfter(int64_t date) {
  int64_t year = date / 10000, month = date / 100 % 100, day = date % 100;
  if (++month > 12) month = 1, ++year;
  return year * 10000 + month * 100 + (day > 28 ? 28 : day);
}

}  // namespace

std::span<const Rule> Rules() { return kRules; }

struct Checks::State {};

Checks::Checks(const Options& options, Sink& sink) : options_(options), sink_(sink), state_(new State) {}
Checks::~Checks() = default;

void Checks::Record(uint64_t line, int type, const uint8_t* bytes, uint64_t length) {
  if (type != type_e_layout::kE01 || length != 166) return;
  int start = Number(bytes + 127, 8), end = Number(bytes + 135, 8);
  if (start <= 0 || end <= 0) return;
  int64_t limit = MonthAfter(options_.today);
  if (start > limit || end > limit)
    sink_.Fault(line, type, start > limit ? 15 : 16, kRules[0],
                "the period ends more than a month after today (" + std::to_string(options_.today) + ")");
  int year = end / 10000, month = end / 100 % 100;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int days = month == 2 ? (leap ? 29 : 28) : (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
  bool whole = start % 100 == 1 && end / 100 == start / 100 && end % 100 == days;
  if (options_.submission && !whole)
    sink_.Fault(line, type, 0, kRules[1], "the period is not a whole calendar month");
}

void Checks::Finish() {}

}  // namespace kelvor::cli::authority_rules
