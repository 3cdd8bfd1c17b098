// How the stand-ins' text mirrors show the printer history, the way an
// auditor reads it: printable ASCII only, money with a decimal comma, dates
// DD/MM/YYYY, times HH:MM:SS. The lines come without their CR LF (TextOf adds
// them).
#ifndef KELVOR_HISTORY_MIRROR_TEXT_H_
#define KELVOR_HISTORY_MIRROR_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "printer_history.h"

namespace kelvor::history {

// `text` with every byte outside 0x20..0x7E as '?'.
std::string Ascii(std::string_view text);
// Cents as "1234,56", "-0,05".
std::string Money(int64_t cents);
// Thousandths as "1,250".
std::string Quantity(int64_t thousandths);
// YYYYMMDD as DD/MM/YYYY, HHMMSS as HH:MM:SS; anything else as Ascii gives it.
std::string Date(std::string_view date);
std::string Time(std::string_view time);
// `value` in decimal, zero-filled to `width` digits.
std::string Number(int64_t value, int width);

// The rule between the blocks of a mirror.
inline const std::string kMirrorRule(48, '-');

// Appends the block of a Z reduction, the rule first: its counters, dates,
// sums and each totalizer with its amount.
void AddReductionLines(const ZReduction& z, std::vector<std::string>* lines);

}  // namespace kelvor::history

#endif  // KELVOR_HISTORY_MIRROR_TEXT_H_
