#include "authority_rules.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "type_e_layout.h"

namespace kelvor::cli::authority_rules {

// Columns that must hold digits, as runs of adjacent fields (outside the
// anonymous namespace: Checks::State holds them).
struct DigitRun {
  uint16_t offset, length;  // from the record's first byte
};
struct DigitRuns {
  DigitRun runs[8];  // E14 has 6, E15 5
  int count = 0;     // -1: more than the runs held
};

namespace {

using type_e_layout::FieldLayout;
using type_e_layout::kE01;
using type_e_layout::kE02;
using type_e_layout::kE13;
using type_e_layout::kE14;
using type_e_layout::kE15;
using type_e_layout::kE19;
using type_e_layout::kRecordTypes;
using type_e_layout::Records;

// The rules, by their place in kRules.
enum RuleId : uint8_t {
  kE01Fabrication,
  kE01Cnpj,
  kE01Period,
  kE02Fabrication,
  kE02Cnpj,
  kE02Key,
  kE02StateRegistration,
  kE13Totalizer,
  kE14Numbers,
  kE14Date,
  kE14Amounts,
  kE14Kinds,
  kE14Discount,
  kE14CancelFlag,
  kE14BuyerFormat,
  kE14NetLimit,
  kE15Numbers,
  kE15Product,
  kE15Amounts,
  kE15CancelFlag,
  kE15Decimals,
  kE15Totalizer,
  kE15BeforeE14,
  kE01Sequence,
  kE01Cotepe,
  kE02Name,
  kE02Address,
  kE14ApplicationOrder,
  kE14BuyerCheck,
  kE19BuyerCheck,
  kE15Item,
  kE15Arithmetic,
  kE15CancelledQuantity,
  kE15CancelledValue,
  kE15Rounding,
  kE15QuantityDecimals,
  kTdmCommand,
  kTdmMonth,
  kTdmWholeMonth,
  kTdmCoupons,
  kRuleCount
};

constexpr Class kReject = Class::kReject, kAlert = Class::kAlert, kSubmissionReject = Class::kSubmissionReject,
                kSubmissionAlert = Class::kSubmissionAlert;

// The rules of the state's validator that judge the contents of the records.
// Its other rules are the file's own, and kelvor check's:
// - line 1 is E01 and line 2 E02, one of each only: e01-first, e02-second;
// - the lengths of E01, E02 and E12 to E15: record-length (a record of
//   another length is not judged here);
// - the fabrication number of E14 and E15 equal to E01's, and E02's
//   fabrication number, MF adicional and model equal to E01's: the identity
//   that kelvor check holds every record to against E01 (of E02's key, only
//   the CNPJ is checked here);
// - an E14 after the first E15: type-order (e15-before-e14 tells only the
//   E15 items that no E14 follows at all, so that a misorder is told once).
// Where the validator's code checks less than its own message says, the
// message is the rule.
constexpr Rule kRules[] = {
    // Rejections.
    {"e01-fabrication", "E01's fabrication number (4-23) is neither blank nor zeros", kReject},
    {"e01-cnpj", "E01's CNPJ (99-112) is given, with the right check digits", kReject},
    {"e01-period",
     "E01's period start (128-135) and end (136-143) are real dates, the end not before the start, neither more "
     "than a month after today",
     kReject},
    {"e02-fabrication", "E02's fabrication number (4-23) is given", kReject},
    {"e02-cnpj", "E02's CNPJ (45-58) is given, with the right check digits", kReject},
    {"e02-key", "E02's CNPJ (45-58) is E01's (99-112)", kReject},
    {"e02-state-registration", "E02's state registration (59-72) is given, in digits", kReject},
    {"e13-totalizer", "E13's partial totalizer (53-59) is a code of the act's table", kReject},
    {"e14-numbers", "E14's CCF/CVC/CBP (47-52), COO (53-58) and net total (109-122) are digits, not zeros", kReject},
    {"e14-date", "E14's date (59-66) is a real date within E01's period, up to one day after its end", kReject},
    {"e14-amounts", "E14's subtotal, discount, surcharge and cancelled surcharge are digits", kReject},
    {"e14-kinds", "E14's discount type (94) and surcharge type (108) are V, P or blank", kReject},
    {"e14-discount", "an E14 discount in value (V) is not above the subtotal, in percent (P) not above 100,00 %",
     kReject},
    {"e14-cancel-flag", "E14's cancel flag (123) is S or N", kReject},
    {"e14-buyer-format", "E14's buyer CPF/CNPJ (178-191) is digits", kReject},
    {"e14-net-limit", "a live E14's net total (109-122) is not above R$ 3 600 000,00", kReject},
    {"e15-numbers",
     "E15's COO (47-52), CCF (53-58), item (59-61), quantity (176-182), unit price (186-193) and net total "
     "(210-223) are digits, not zeros",
     kReject},
    {"e15-product", "E15's product code (62-75) and description (76-175) are not blank", kReject},
    {"e15-amounts", "E15's discount, surcharge, cancelled quantity, cancelled value and cancelled surcharge are digits",
     kReject},
    {"e15-cancel-flag", "E15's cancel flag (231) is S, N or P", kReject},
    {"e15-decimals",
     "E15's decimals of the quantity (266) and of the unit price (267) are digits, those of the unit price 2 or 3",
     kReject},
    {"e15-totalizer", "E15's partial totalizer (224-230) is a code of the act's table", kReject},
    {"e15-before-e14", "no E15 before the first E14", kReject},
    // Alerts.
    {"e01-sequence", "E01's sequential number of the ECF (96-98) is digits, not zeros", kAlert},
    {"e01-cotepe", "E01's Ato COTEPE version (152-166) is not blank", kAlert},
    {"e02-name", "E02's trade name (73-112) is not blank", kAlert},
    {"e02-address", "E02's address (113-232) is not blank", kAlert},
    {"e14-application-order", "a live E14's order of discount and surcharge (137) is D, A or blank", kAlert},
    {"e14-buyer-check",
     "a live E14's buyer CPF/CNPJ (178-191) has the check digits of a CPF or a CNPJ (zeros: not informed)", kAlert},
    {"e19-buyer-check", "a live E19's CPF/CNPJ (178-191) has the check digits of a CPF or a CNPJ (zeros: not informed)",
     kAlert},
    {"e15-item", "a live E15's item number (59-61) is 1, or the previous item of the same COO plus one", kAlert},
    {"e15-arithmetic",
     "a live E15's net total is quantity x unit price - discount + surcharge within R$ 0,01, with the decimals of "
     "266 and 267",
     kAlert},
    {"e15-cancelled-quantity", "a live E15's cancelled quantity is not above its quantity", kAlert},
    {"e15-cancelled-value", "a live E15's cancelled value is not above its cancelled quantity x unit price", kAlert},
    {"e15-rounding", "a live E15's rounding flag (265) is T or A", kAlert},
    {"e15-quantity-decimals", "a live E15's decimals of the quantity (266) are 0 to 3", kAlert},
    // A monthly submission of a TDM file.
    {"tdm-command", "E01's command (113-115) is TDM", kSubmissionAlert},
    {"tdm-month", "E01's period starts and ends in one calendar month", kSubmissionReject},
    {"tdm-whole-month", "E01's period is a whole calendar month", kSubmissionAlert},
    {"tdm-coupons", "the file holds an E14 or an E15: a coupon in the month", kSubmissionAlert},
};
static_assert(std::size(kRules) == kRuleCount, "one entry per rule, in its order");

// The fields, by number.
namespace e01 {
constexpr int kFabrication = 2, kSequence = 10, kCnpj = 11, kCommand = 12, kStart = 15, kEnd = 16, kCotepe = 18;
}
namespace e02 {
constexpr int kFabrication = 2, kCnpj = 5, kStateRegistration = 6, kName = 7, kAddress = 8;
}
namespace e13 {
constexpr int kTotalizer = 7;
}
namespace e14 {  // E19 has E14's fields from 8 on
constexpr int kCcf = 6, kCoo = 7, kDate = 8, kSubtotal = 9, kDiscount = 10, kDiscountKind = 11, kSurcharge = 12,
              kSurchargeKind = 13, kNet = 14, kCancel = 15, kCancelledSurcharge = 16, kOrder = 17, kBuyer = 19;
}
namespace e15 {
constexpr int kCoo = 6, kCcf = 7, kItem = 8, kCode = 9, kDescription = 10, kQuantity = 11, kPrice = 13, kDiscount = 14,
              kSurcharge = 15, kNet = 16, kTotalizer = 17, kCancel = 18, kCancelledQuantity = 19, kCancelledValue = 20,
              kCancelledSurcharge = 21, kRounding = 22, kQuantityDecimals = 23, kPriceDecimals = 24;
}

// The N fields of E14 and E15 that their rules want in digits, ascending.
constexpr uint8_t kE14DigitFields[] = {e14::kCcf,       e14::kCoo, e14::kSubtotal,           e14::kDiscount,
                                       e14::kSurcharge, e14::kNet, e14::kCancelledSurcharge, e14::kBuyer};
constexpr uint8_t kE15DigitFields[] = {e15::kCoo,
                                       e15::kCcf,
                                       e15::kItem,
                                       e15::kQuantity,
                                       e15::kPrice,
                                       e15::kDiscount,
                                       e15::kSurcharge,
                                       e15::kNet,
                                       e15::kCancelledQuantity,
                                       e15::kCancelledValue,
                                       e15::kCancelledSurcharge,
                                       e15::kQuantityDecimals,
                                       e15::kPriceDecimals};

constexpr int64_t kNetLimit = 360000000;  // R$ 3 600 000,00 in cents
constexpr int64_t kWholePercent = 10000;  // 100,00 %

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

bool AllDigits(const uint8_t* value, size_t width) {
  for (size_t i = 0; i < width; ++i)
    if (!IsDigit(value[i])) return false;
  return true;
}

bool AllOf(const uint8_t* value, size_t width, uint8_t byte) {
  for (size_t i = 0; i < width; ++i)
    if (value[i] != byte) return false;
  return true;
}

// The width of an X field's content: its trailing blanks left out.
size_t Trimmed(const uint8_t* value, size_t width) {
  while (width > 0 && value[width - 1] == ' ') --width;
  return width;
}

// The value of digits (checked before).
int64_t ValueOf(const uint8_t* digits, size_t width) {
  int64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

constexpr int64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// The value of an N field known to be digits.
int64_t DigitsValue(const uint8_t* field, size_t width) {
  int64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = value * 10 + (field[i] - '0');
  return value;
}

// The fields are read eight bytes at a time where the bytes before a field
// lie in the record: a digit after digit loop waits on a multiplication for
// every digit.
constexpr uint64_t kZeroBytes = 0x3030303030303030, kHighNibbles = 0xF0F0F0F0F0F0F0F0;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

uint64_t Load8(const uint8_t* at) {
  uint64_t chunk;
  std::memcpy(&chunk, at, 8);
  return chunk;
}

// The eight bytes before `end` (the first in the lowest byte), the first
// `others` of them, which belong to other fields, read as '0'.
uint64_t DigitsBefore(const uint8_t* end, size_t others) {
  uint64_t chunk = Load8(end - 8);
  if (others == 0) return chunk;
  uint64_t mask = (uint64_t{1} << (8 * others)) - 1;
  return (chunk & ~mask) | (kZeroBytes & mask);
}

// Whether every byte of `chunk` is '0' to '9': its high nibble 3, and still
// 3 after adding 6 (which carries no byte into the next once the first holds).
bool EightDigits(uint64_t chunk) {
  return (chunk & kHighNibbles) == kZeroBytes && ((chunk + 0x0606060606060606) & kHighNibbles) == kZeroBytes;
}

// The value of eight digits: pairs, then fours, then all eight, each step
// one multiplication.
uint64_t EightDigitsValue(uint64_t chunk) {
  chunk -= kZeroBytes;
  chunk = chunk * 10 + (chunk >> 8);
  constexpr uint64_t kMask = 0x000000FF000000FF, kMul1 = 100 + (uint64_t{1000000} << 32),
                     kMul2 = 1 + (uint64_t{10000} << 32);
  return ((((chunk & kMask) * kMul1) + (((chunk >> 16) & kMask) * kMul2)) >> 32) & 0xFFFFFFFF;
}

// The value of an N field of `record` known to be digits.
int64_t FieldValue(const uint8_t* record, const uint8_t* field, size_t width) {
  const uint8_t* end = field + width;
  if (!kLittleEndian || width > 16 || end - record < 16) return DigitsValue(field, width);
  uint64_t low = EightDigitsValue(DigitsBefore(end, width < 8 ? 8 - width : 0));
  if (width <= 8) return static_cast<int64_t>(low);
  uint64_t high = DigitsBefore(end - 8, 16 - width);  // mostly zeros: an amount's leading digits
  return static_cast<int64_t>(high == kZeroBytes ? low : EightDigitsValue(high) * 100000000 + low);
}

// Whether a field of `record` is all '0'.
bool FieldZeros(const uint8_t* record, const uint8_t* field, size_t width) {
  const uint8_t* end = field + width;
  if (!kLittleEndian || end - record < 8) return AllOf(field, width, '0');
  if (width < 8) return DigitsBefore(end, 8 - width) == kZeroBytes;
  for (size_t done = 0; done + 8 <= width; done += 8)
    if (Load8(field + done) != kZeroBytes) return false;
  return width % 8 == 0 || Load8(end - 8) == kZeroBytes;
}

// The runs of the fields `numbers` of `type`, in ascending order.
DigitRuns RunsOf(int type, std::span<const uint8_t> numbers) {
  DigitRuns runs;
  for (uint8_t number : numbers) {
    const FieldLayout& field = *type_e_layout::FieldNumbered(Records()[type], number);
    DigitRun* last = runs.count > 0 ? &runs.runs[runs.count - 1] : nullptr;
    if (last && last->offset + last->length == field.start - 1) {
      last->length += field.width;
    } else if (runs.count == static_cast<int>(std::size(runs.runs))) {
      runs.count = -1;  // more runs than held: every record takes the field by field checks
      return runs;
    } else {
      runs.runs[runs.count++] = {static_cast<uint16_t>(field.start - 1), field.width};
    }
  }
  return runs;
}

// Whether every run of `record` is digits: eight bytes at a time, the last
// eight of a run overlapping the ones before.
bool RunsDigits(const uint8_t* record, const DigitRuns& runs) {
  if (runs.count < 0) return false;
  if constexpr (!kLittleEndian) {
    for (int i = 0; i < runs.count; ++i)
      if (!AllDigits(record + runs.runs[i].offset, runs.runs[i].length)) return false;
    return true;
  }
  bool digits = true;
  for (int i = 0; i < runs.count; ++i) {
    const uint8_t* at = record + runs.runs[i].offset;
    size_t length = runs.runs[i].length;
    if (length < 8) {
      digits &=
          runs.runs[i].offset + length < 8 ? AllDigits(at, length) : EightDigits(DigitsBefore(at + length, 8 - length));
      continue;
    }
    for (size_t done = 0; done + 8 <= length; done += 8) digits &= EightDigits(Load8(at + done));
    if (length % 8) digits &= EightDigits(Load8(at + length - 8));
  }
  return digits;
}

// The texts of the faults, made only for a fault.

// A field's bytes as they stand, in quotes; a byte that is no printable
// ASCII shows as '?'.
std::string Quoted(const uint8_t* value, size_t width) {
  std::string text = "\"";
  for (size_t i = 0; i < width; ++i) text += value[i] >= 0x20 && value[i] <= 0x7E ? static_cast<char>(value[i]) : '?';
  return text + "\"";
}

// `value` with `decimals` implied decimals, a comma before them: "12,34".
std::string Decimal(int64_t value, int decimals) {
  bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  if (decimals > 0) {
    if (digits.size() <= static_cast<size_t>(decimals)) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, ',');
  }
  return negative ? "-" + digits : digits;
}

std::string Money(int64_t cents) { return Decimal(cents, 2); }

// An exact value of `decimals` decimals (2 or more), its trailing zeros
// beyond the cents left out: 12,34000 shows as 12,34, 3,3325 as it is.
std::string Exact(int64_t value, int decimals) {
  while (decimals > 2 && value % 10 == 0) {
    value /= 10;
    --decimals;
  }
  return Decimal(value, decimals);
}

std::string Text(const uint8_t* value, size_t width) { return std::string(value, value + width); }

// Dates, AAAAMMDD.
int DaysIn(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The date in eight digits as AAAAMMDD, when it is a real date.
bool RealDate(const uint8_t* value, int64_t* date) {
  int64_t digits;
  if constexpr (kLittleEndian) {
    uint64_t chunk = Load8(value);
    if (!EightDigits(chunk)) return false;
    digits = static_cast<int64_t>(EightDigitsValue(chunk));
  } else {
    if (!AllDigits(value, 8)) return false;
    digits = DigitsValue(value, 8);
  }
  int year = static_cast<int>(digits / 10000), month = static_cast<int>(digits / 100 % 100),
      day = static_cast<int>(digits % 100);
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return false;
  *date = digits;
  return true;
}

// The day after a real date.
int64_t DayAfter(int64_t date) {
  int year = static_cast<int>(date / 10000), month = static_cast<int>(date / 100 % 100),
      day = static_cast<int>(date % 100) + 1;
  if (day > DaysIn(year, month)) {
    day = 1;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return int64_t{year} * 10000 + month * 100 + day;
}

// The same day a month later, or the month's last day where it has fewer.
int64_t MonthAfter(int64_t date) {
  int year = static_cast<int>(date / 10000), month = static_cast<int>(date / 100 % 100) + 1,
      day = static_cast<int>(date % 100);
  if (month > 12) {
    month = 1;
    ++year;
  }
  if (day > DaysIn(year, month)) day = DaysIn(year, month);
  return int64_t{year} * 10000 + month * 100 + day;
}

// The partial totalizer codes of the act's table, as the state validator
// takes them: # stands for a digit.
bool TotalizerCode(const uint8_t* value, size_t width) {
  static constexpr std::string_view kCodes[] = {"##T####", "##S####", "F#", "I#",    "N#",  "FS#",   "IS#",
                                                "NS#",     "OPNF",    "DT", "DS",    "AT",  "AS",    "Can-T",
                                                "Can-S",   "DO",      "AO", "Can-O", "IOF", "T####", "S####"};
  size_t length = Trimmed(value, width);
  for (std::string_view code : kCodes) {
    if (code.size() != length) continue;
    bool fits = true;
    for (size_t i = 0; i < length && fits; ++i) fits = code[i] == '#' ? IsDigit(value[i]) : value[i] == code[i];
    if (fits) return true;
  }
  return false;
}

// The mod-11 check digit of `count` digits with their `weights`: 0 where
// the rest of the weighted sum is 0 or 1, 11 minus the rest otherwise.
int Mod11(const uint8_t* digits, int count, const int* weights) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += (digits[i] - '0') * weights[i];
  int rest = sum % 11;
  return rest < 2 ? 0 : 11 - rest;
}

constexpr int kCnpjWeights[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
constexpr int kCpfWeights[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};

// The two check digits (as a number, 0 to 99) a CNPJ's first twelve digits
// give, and a CPF's first nine. The weights are the Receita Federal's: a
// CNPJ's run 5 to 2 and 9 to 2 over its first twelve digits, 6 to 2 and 9 to
// 2 over thirteen for the second digit; a CPF's 10 to 2, then 11 to 2.
int CnpjCheckDigits(const uint8_t* digits) {
  int first = Mod11(digits, 12, kCnpjWeights + 1);
  uint8_t thirteen[13];
  std::memcpy(thirteen, digits, 12);
  thirteen[12] = static_cast<uint8_t>('0' + first);
  return first * 10 + Mod11(thirteen, 13, kCnpjWeights);
}

int CpfCheckDigits(const uint8_t* digits) {
  int first = Mod11(digits, 9, kCpfWeights + 1);
  uint8_t ten[10];
  std::memcpy(ten, digits, 9);
  ten[9] = static_cast<uint8_t>('0' + first);
  return first * 10 + Mod11(ten, 10, kCpfWeights);
}

}  // namespace

std::span<const Rule> Rules() { return kRules; }

bool CnpjDigitsValid(const uint8_t digits[14]) {
  return AllDigits(digits, 14) && CnpjCheckDigits(digits) == ValueOf(digits + 12, 2);
}

bool CpfDigitsValid(const uint8_t digits[11]) {
  return AllDigits(digits, 11) && CpfCheckDigits(digits) == ValueOf(digits + 9, 2);
}

bool CpfOrCnpjDigitsValid(const uint8_t digits[14]) {
  return CnpjDigitsValid(digits) || (AllOf(digits, 3, '0') && CpfDigitsValid(digits + 3));
}

// What the records before told, and the judging of one record. Every check
// reads the record's bytes in place; a text is made only for a fault.
struct Checks::State {
  State(const Options& options, Sink& sink) : options(options), sink(sink) {
    for (int type = 0; type < kRecordTypes; ++type) {
      fields[type] = Records()[type].fields.data();
      lengths[type] = Records()[type].length;
    }
    e14Runs = RunsOf(kE14, kE14DigitFields);
    e15Runs = RunsOf(kE15, kE15DigitFields);
  }

  const Options& options;
  Sink& sink;
  const FieldLayout* fields[kRecordTypes];
  uint16_t lengths[kRecordTypes];  // 0 for a type without a field table
  DigitRuns e14Runs, e15Runs;

  // The record being judged.
  uint64_t line = 0;
  int type = -1;
  const uint8_t* bytes = nullptr;
  // Whether the fields of kE14DigitFields or kE15DigitFields are all digits,
  // as they are in a sound record: they are then read without a check each.
  bool digitFields = false;

  // E01 and E02: the first of each only (a second is kelvor check's fault).
  bool e01Seen = false, e02Seen = false;
  uint8_t e01Cnpj[14] = {}, e02Cnpj[14] = {};
  bool e01CnpjValid = false, e02CnpjValid = false;
  uint64_t e02Line = 0;
  // E01's period, AAAAMMDD, all 0 unless its dates are real and in order;
  // the day after its end, the last a coupon may bear.
  int64_t periodStart = 0, periodEnd = 0, periodDayAfter = 0;
  // E14 and E15.
  bool e14Seen = false;     // an E14 document (a record for an empty type is none)
  bool coupon = false;      // an E14 or E15 document
  uint64_t orphanLine = 0;  // the first E15 with no E14 before it, while no E14 has come
  // The latest E15 judged: its COO and item number; kNoItem before the
  // first, kUnreadItem when its COO or item number could not be read (the
  // next item is then not judged against it).
  static constexpr int64_t kNoItem = -1, kUnreadItem = -2;
  uint8_t itemCoo[6] = {};
  int64_t lastItem = kNoItem;

  const uint8_t* At(int number) const { return bytes + fields[type][number - 1].start - 1; }
  size_t Width(int number) const { return fields[type][number - 1].width; }
  bool Digits(int number) const { return AllDigits(At(number), Width(number)); }
  bool Zeros(int number) const { return FieldZeros(bytes, At(number), Width(number)); }
  bool Blank(int number) const { return AllOf(At(number), Width(number), ' '); }
  uint8_t Byte(int number) const { return *At(number); }
  std::string Shown(int number) const { return Quoted(At(number), Width(number)); }
  // The value of a field known to be digits.
  int64_t Value(int number) const { return FieldValue(bytes, At(number), Width(number)); }

  // Out of the way of the checks: a sound record never calls it.
  template <class Words>
  [[gnu::cold, gnu::noinline]] void Fault(int field, RuleId rule, Words&& words) {
    sink.Fault(line, type, field, kRules[rule], words());
  }

  void Judge(uint64_t recordLine, int recordType, const uint8_t* record) {
    line = recordLine;
    type = recordType;
    bytes = record;
    digitFields = false;
    switch (type) {
      case kE01: E01(); break;
      case kE02: E02(); break;
      case kE13: Totalizer(e13::kTotalizer, kE13Totalizer); break;
      case kE14:
        digitFields = RunsDigits(bytes, e14Runs);
        E14();
        break;
      case kE15:
        digitFields = RunsDigits(bytes, e15Runs);
        E15();
        break;
      case kE19: E19(); break;
      default: break;
    }
  }

  // A field that must be digits and not zeros; true when it is.
  bool Counted(int number, const char* what, RuleId rule) {
    if ((digitFields || Digits(number)) && !Zeros(number)) return true;
    NotCounted(number, what, rule);
    return false;
  }
  [[gnu::cold, gnu::noinline]] void NotCounted(int number, const char* what, RuleId rule) {
    if (!DigitsOnly(number, what, rule)) return;
    Fault(number, rule, [&] { return std::string(what) + " is zeros: it must be given"; });
  }

  // A field that must be digits (zeros allowed); true when it is.
  bool DigitsOnly(int number, const char* what, RuleId rule) {
    if (digitFields || Digits(number)) return true;
    Fault(number, rule, [&] { return std::string(what) + " " + Shown(number) + " is not digits"; });
    return false;
  }

  void NotBlank(int number, const char* what, RuleId rule) {
    if (Blank(number)) Fault(number, rule, [&] { return std::string(what) + " is blank: it must be given"; });
  }

  // A flag of one column, one of the characters of `allowed`.
  template <size_t N>
  void Flag(int number, const char* what, const char (&allowed)[N], const char* wants, RuleId rule) {
    uint8_t flag = Byte(number);
    for (size_t i = 0; i + 1 < N; ++i)
      if (flag == static_cast<uint8_t>(allowed[i])) return;
    Fault(number, rule, [&] { return std::string(what) + " " + Shown(number) + " is not " + wants; });
  }

  void Totalizer(int number, RuleId rule) {
    if (!TotalizerCode(At(number), Width(number)))
      Fault(number, rule, [&] {
        return "partial totalizer " + Shown(number) +
               " is no code of the act's table (xxTnnnn, xxSnnnn, Tnnnn, Snnnn, Fn, In, Nn, FSn, ISn, NSn, OPNF, DT, "
               "DS, DO, AT, AS, AO, Can-T, Can-S, Can-O, IOF)";
      });
  }

  // A CNPJ that must be given with its check digits; true when it is.
  bool Cnpj(int number, RuleId rule) {
    const uint8_t* value = At(number);
    if (Blank(number)) {
      Fault(number, rule, [] { return std::string("CNPJ is blank: it must be given"); });
    } else if (!Digits(number)) {
      Fault(number, rule, [&] { return "CNPJ " + Shown(number) + " is not 14 digits"; });
    } else if (Zeros(number)) {
      Fault(number, rule, [] { return std::string("CNPJ is zeros (not informed): it must be given"); });
    } else if (!CnpjDigitsValid(value)) {
      Fault(number, rule, [&] {
        int wanted = CnpjCheckDigits(value);
        return "CNPJ " + Text(value, 14) + " has check digits " + Text(value + 12, 2) + ", its number gives " +
               static_cast<char>('0' + wanted / 10) + static_cast<char>('0' + wanted % 10);
      });
    } else {
      return true;
    }
    return false;
  }

  // A buyer's CPF or CNPJ known to be digits, when it is informed.
  void BuyerCheckDigits(int number, RuleId rule) {
    if (Zeros(number) || CpfOrCnpjDigitsValid(At(number))) return;
    Fault(number, rule,
          [&] { return "CPF/CNPJ " + Text(At(number), 14) + " has the check digits of neither a CPF nor a CNPJ"; });
  }

  void E01() {
    if (e01Seen) return;
    e01Seen = true;
    const uint8_t* fabrication = At(e01::kFabrication);
    size_t length = Trimmed(fabrication, Width(e01::kFabrication));
    if (length == 0)
      Fault(e01::kFabrication, kE01Fabrication,
            [] { return std::string("fabrication number is blank: it must be the ECF's"); });
    else if (AllOf(fabrication, length, '0'))
      Fault(e01::kFabrication, kE01Fabrication,
            [&] { return "fabrication number " + Shown(e01::kFabrication) + " is zeros: it must be the ECF's"; });
    if (Cnpj(e01::kCnpj, kE01Cnpj)) {
      std::memcpy(e01Cnpj, At(e01::kCnpj), 14);
      e01CnpjValid = true;
    }
    Period();
    if (!Digits(e01::kSequence))
      Fault(e01::kSequence, kE01Sequence,
            [&] { return "sequential number " + Shown(e01::kSequence) + " is not digits"; });
    else if (Zeros(e01::kSequence))
      Fault(e01::kSequence, kE01Sequence,
            [] { return std::string("sequential number is zeros: the ECF's number in the establishment is wanted"); });
    NotBlank(e01::kCotepe, "Ato COTEPE version", kE01Cotepe);
    if (options.submission && std::memcmp(At(e01::kCommand), "TDM", 3) != 0)
      Fault(e01::kCommand, kTdmCommand,
            [&] { return "command " + Shown(e01::kCommand) + " is not TDM: a monthly submission is a TDM file"; });
    CompareKey();
  }

  void Period() {
    int64_t start = 0, end = 0;
    bool startReal = RealDate(At(e01::kStart), &start), endReal = RealDate(At(e01::kEnd), &end);
    if (!startReal)
      Fault(e01::kStart, kE01Period,
            [&] { return "period start " + Shown(e01::kStart) + " is no real date AAAAMMDD"; });
    if (!endReal)
      Fault(e01::kEnd, kE01Period, [&] { return "period end " + Shown(e01::kEnd) + " is no real date AAAAMMDD"; });
    if (options.today != 0) {
      int64_t latest = MonthAfter(options.today);
      auto late = [&](int number, int64_t date, const char* what) {
        if (date > latest)
          Fault(number, kE01Period, [&] {
            return std::string(what) + " " + std::to_string(date) + " is more than a month after today (" +
                   std::to_string(options.today) + "; " + std::to_string(latest) + " at most)";
          });
      };
      if (startReal) late(e01::kStart, start, "period start");
      if (endReal) late(e01::kEnd, end, "period end");
    }
    if (!startReal || !endReal) return;
    if (end < start) {
      Fault(e01::kEnd, kE01Period,
            [&] { return "period end " + std::to_string(end) + " is before its start " + std::to_string(start); });
      return;
    }
    periodStart = start;
    periodEnd = end;
    periodDayAfter = DayAfter(end);
    if (!options.submission) return;
    if (start / 100 != end / 100) {
      Fault(e01::kEnd, kTdmMonth, [&] {
        return "period " + std::to_string(start) + " to " + std::to_string(end) +
               " is not within one calendar month: a monthly submission covers one month";
      });
      return;
    }
    int year = static_cast<int>(start / 10000), month = static_cast<int>(start / 100 % 100);
    bool fromFirst = start % 100 == 1, toLast = end % 100 == DaysIn(year, month);
    if (!fromFirst || !toLast)
      Fault(fromFirst ? e01::kEnd : e01::kStart, kTdmWholeMonth, [&] {
        int64_t first = start / 100 * 100 + 1, last = start / 100 * 100 + DaysIn(year, month);
        return "period " + std::to_string(start) + " to " + std::to_string(end) + " is not the whole month (" +
               std::to_string(first) + " to " + std::to_string(last) + ")";
      });
  }

  void E02() {
    if (e02Seen) return;
    e02Seen = true;
    e02Line = line;
    NotBlank(e02::kFabrication, "fabrication number", kE02Fabrication);
    if (Cnpj(e02::kCnpj, kE02Cnpj)) {
      std::memcpy(e02Cnpj, At(e02::kCnpj), 14);
      e02CnpjValid = true;
    }
    const uint8_t* registration = At(e02::kStateRegistration);
    size_t length = Trimmed(registration, Width(e02::kStateRegistration));
    if (length == 0)
      Fault(e02::kStateRegistration, kE02StateRegistration,
            [] { return std::string("state registration is blank: it must be given"); });
    else if (!AllDigits(registration, length))
      Fault(e02::kStateRegistration, kE02StateRegistration,
            [&] { return "state registration " + Shown(e02::kStateRegistration) + " is not digits only"; });
    NotBlank(e02::kName, "trade name", kE02Name);
    NotBlank(e02::kAddress, "address", kE02Address);
    CompareKey();
  }

  // E02's CNPJ against E01's, once both are known and sound (a CNPJ that is
  // not has its own fault), told at E02's line.
  void CompareKey() {
    if (!e01CnpjValid || !e02CnpjValid || std::memcmp(e01Cnpj, e02Cnpj, 14) == 0) return;
    sink.Fault(e02Line, kE02, e02::kCnpj, kRules[kE02Key],
               "CNPJ " + Text(e02Cnpj, 14) + " is not E01's " + Text(e01Cnpj, 14) + ": E02's key must be E01's");
  }

  void E14() {
    bool live = Byte(e14::kCancel) != 'S';
    Counted(e14::kCcf, "CCF/CVC/CBP", kE14Numbers);
    Counted(e14::kCoo, "COO", kE14Numbers);
    bool net = Counted(e14::kNet, "net total", kE14Numbers);
    int64_t date = 0;
    if (!RealDate(At(e14::kDate), &date)) {
      Fault(e14::kDate, kE14Date, [&] { return "date " + Shown(e14::kDate) + " is no real date AAAAMMDD"; });
    } else if (periodEnd != 0 && (date < periodStart || date > periodDayAfter)) {
      Fault(e14::kDate, kE14Date, [&] {
        return "date " + std::to_string(date) + " is outside E01's period " + std::to_string(periodStart) + " to " +
               std::to_string(periodEnd) + " (and the day after it)";
      });
    }
    bool subtotal = DigitsOnly(e14::kSubtotal, "subtotal", kE14Amounts);
    bool discount = DigitsOnly(e14::kDiscount, "discount", kE14Amounts);
    DigitsOnly(e14::kSurcharge, "surcharge", kE14Amounts);
    DigitsOnly(e14::kCancelledSurcharge, "cancelled surcharge", kE14Amounts);
    Flag(e14::kDiscountKind, "discount type", "VP ", "V, P or blank", kE14Kinds);
    Flag(e14::kSurchargeKind, "surcharge type", "VP ", "V, P or blank", kE14Kinds);
    uint8_t kind = Byte(e14::kDiscountKind);
    if (kind == 'V' && discount && subtotal && Value(e14::kDiscount) > Value(e14::kSubtotal))
      Fault(e14::kDiscount, kE14Discount, [&] {
        return "discount " + Money(Value(e14::kDiscount)) + " is above the subtotal " + Money(Value(e14::kSubtotal));
      });
    if (kind == 'P' && discount && Value(e14::kDiscount) > kWholePercent)
      Fault(e14::kDiscount, kE14Discount,
            [&] { return "discount " + Money(Value(e14::kDiscount)) + " % is above 100,00 %"; });
    Flag(e14::kCancel, "cancel flag", "SN", "S or N", kE14CancelFlag);
    bool buyer = DigitsOnly(e14::kBuyer, "buyer CPF/CNPJ", kE14BuyerFormat);
    if (!live) return;
    if (net && Value(e14::kNet) > kNetLimit)
      Fault(e14::kNet, kE14NetLimit,
            [&] { return "net total " + Money(Value(e14::kNet)) + " is above R$ " + Money(kNetLimit); });
    Flag(e14::kOrder, "order of discount and surcharge", "DA ", "D, A or blank", kE14ApplicationOrder);
    if (buyer) BuyerCheckDigits(e14::kBuyer, kE14BuyerCheck);
  }

  void E19() {
    if (Byte(e14::kCancel) != 'S' && Digits(e14::kBuyer)) BuyerCheckDigits(e14::kBuyer, kE19BuyerCheck);
  }

  void E15() {
    bool live = Byte(e15::kCancel) != 'S';
    bool coo = Counted(e15::kCoo, "COO", kE15Numbers);
    Counted(e15::kCcf, "CCF", kE15Numbers);
    bool item = Counted(e15::kItem, "item number", kE15Numbers);
    bool quantity = Counted(e15::kQuantity, "quantity", kE15Numbers);
    bool price = Counted(e15::kPrice, "unit price", kE15Numbers);
    bool net = Counted(e15::kNet, "net total", kE15Numbers);
    NotBlank(e15::kCode, "product code", kE15Product);
    NotBlank(e15::kDescription, "description", kE15Product);
    bool discount = DigitsOnly(e15::kDiscount, "discount", kE15Amounts);
    bool surcharge = DigitsOnly(e15::kSurcharge, "surcharge", kE15Amounts);
    bool cancelled = DigitsOnly(e15::kCancelledQuantity, "cancelled quantity", kE15Amounts);
    bool cancelledValue = DigitsOnly(e15::kCancelledValue, "cancelled value", kE15Amounts);
    DigitsOnly(e15::kCancelledSurcharge, "cancelled surcharge", kE15Amounts);
    Flag(e15::kCancel, "cancel flag", "SNP", "S, N or P", kE15CancelFlag);
    // The decimals of the quantities and of the unit price: -1 where they
    // are no digit.
    int q =
        DigitsOnly(e15::kQuantityDecimals, "quantity decimals", kE15Decimals) ? Byte(e15::kQuantityDecimals) - '0' : -1;
    int p = DigitsOnly(e15::kPriceDecimals, "unit price decimals", kE15Decimals) ? Byte(e15::kPriceDecimals) - '0' : -1;
    if (p >= 0 && p != 2 && p != 3)
      Fault(e15::kPriceDecimals, kE15Decimals,
            [&] { return "unit price decimals " + std::to_string(p) + " are not 2 or 3"; });
    Totalizer(e15::kTotalizer, kE15Totalizer);

    // The item number follows the previous item of the same COO, cancelled
    // or not; only a live item is judged.
    int64_t itemNumber = coo && item ? Value(e15::kItem) : 0;
    if (live && itemNumber > 1 && lastItem != kUnreadItem) {
      bool sameCoo = lastItem >= 0 && std::memcmp(itemCoo, At(e15::kCoo), 6) == 0;
      if (!sameCoo || itemNumber != lastItem + 1)
        Fault(e15::kItem, kE15Item, [&] {
          std::string number = std::to_string(itemNumber), cooText = Text(At(e15::kCoo), 6);
          return sameCoo ? "item " + number + " follows item " + std::to_string(lastItem) + " of COO " + cooText +
                               ": it must be 1 or " + std::to_string(lastItem + 1)
                         : "item " + number + " is the first of COO " + cooText + ": it must be 1";
        });
    }
    if (itemNumber > 0) {
      std::memcpy(itemCoo, At(e15::kCoo), 6);
      lastItem = itemNumber;
    } else {
      lastItem = kUnreadItem;
    }
    if (!live) return;

    Flag(e15::kRounding, "rounding flag", "TA", "T or A", kE15Rounding);
    if (q > 3)
      Fault(e15::kQuantityDecimals, kE15QuantityDecimals,
            [&] { return "quantity decimals " + std::to_string(q) + " are not 0 to 3"; });
    if (q < 0 || q > 3 || (p != 2 && p != 3)) return;  // the quantities cannot be read
    // Quantities have q decimals, the unit price p, amounts 2: a product of
    // a quantity and the price has q + p decimals, and the amounts are scaled
    // up to it by 10^(q + p - 2) (1 to 10^4). A quantity is below 10^7, the
    // price below 10^8 and an amount below 10^14, so that the product stays
    // below 10^15 and a scaled amount below 10^18: all of it exact in int64_t.
    const int productDecimals = q + p;
    const int64_t scale = kPowers[productDecimals - 2];  // also R$ 0,01 at the product's scale
    if (quantity && price && net && discount && surcharge) {
      int64_t qty = Value(e15::kQuantity), unit = Value(e15::kPrice), minus = Value(e15::kDiscount),
              plus = Value(e15::kSurcharge), total = Value(e15::kNet);
      int64_t expected = qty * unit - minus * scale + plus * scale;
      int64_t difference = total * scale - expected;
      if (difference > scale || difference < -scale)
        Fault(e15::kNet, kE15Arithmetic, [&] {
          return "net total " + Money(total) + " is not quantity " + Decimal(qty, q) + " x unit price " +
                 Decimal(unit, p) + " - discount " + Money(minus) + " + surcharge " + Money(plus) + " = " +
                 Exact(expected, productDecimals) + " (within 0,01)";
        });
    }
    // Mostly nothing is cancelled.
    if (!cancelled || (Zeros(e15::kCancelledQuantity) && Zeros(e15::kCancelledValue))) return;
    int64_t cancelledQuantity = Value(e15::kCancelledQuantity);
    if (quantity && cancelledQuantity > Value(e15::kQuantity))
      Fault(e15::kCancelledQuantity, kE15CancelledQuantity, [&] {
        return "cancelled quantity " + Decimal(cancelledQuantity, q) + " is above the quantity " +
               Decimal(Value(e15::kQuantity), q);
      });
    // The cancelled value is in cents, which a rounding ECF may have rounded
    // up from the product: it may reach the product rounded up to a cent.
    if (price && cancelledValue) {
      int64_t value = Value(e15::kCancelledValue), unit = Value(e15::kPrice);
      int64_t product = cancelledQuantity * unit;
      if (value > (product + scale - 1) / scale)
        Fault(e15::kCancelledValue, kE15CancelledValue, [&] {
          return "cancelled value " + Money(value) + " is above cancelled quantity " + Decimal(cancelledQuantity, q) +
                 " x unit price " + Decimal(unit, p) + " = " + Exact(product, productDecimals);
        });
    }
  }
};

Checks::Checks(const Options& options, Sink& sink)
    : options_(options), sink_(sink), state_(std::make_unique<State>(options_, sink_)) {}

Checks::~Checks() = default;

void Checks::Record(uint64_t line, int type, const uint8_t* bytes, uint64_t length) {
  State& s = *state_;
  switch (type) {
    case kE01:
    case kE02:
    case kE13:
    case kE14:
    case kE15:
    case kE19: break;
    default: return;  // nothing these rules judge
  }
  bool sound = length == s.lengths[type] && length != 0;
  bool empty = sound && type_e_layout::EmptyTypeRecord(type, bytes, static_cast<size_t>(length));
  // Records of E14 and E15 count whatever their length: a record of another
  // length is kelvor check's fault, and still one of its type.
  if (type == kE14) {
    s.orphanLine = 0;  // E15 before it: kelvor check's type-order fault
    if (!empty) s.e14Seen = s.coupon = true;
  } else if (type == kE15 && !empty) {
    s.coupon = true;
    if (!s.e14Seen && s.orphanLine == 0) s.orphanLine = line;
  }
  if (sound && !empty) s.Judge(line, type, bytes);
}

void Checks::Finish() {
  State& s = *state_;
  if (s.orphanLine != 0) {
    uint64_t line = s.orphanLine;
    s.orphanLine = 0;
    sink_.Fault(line, kE15, 0, kRules[kE15BeforeE14],
                "an E15 item with no E14 document before it: the items of a document follow its E14");
  }
  if (options_.submission && !s.coupon)
    sink_.Fault(0, -1, 0, kRules[kTdmCoupons], "no E14 and no E15 record: no coupon in the month");
}

}  // namespace kelvor::cli::authority_rules
