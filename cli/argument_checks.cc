#include "argument_checks.h"

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "export_calls.h"
#include "json.h"
#include "printer/model_table.h"

namespace kelvor::cli {
namespace argcheck {

// Empty text fails, as do signs and spaces, so text that passes can go to std::stoi and its kin
// without a parse error.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// `month` must be 1 to 12, since it indexes the table. Century years are leap only when divisible
// by 400: 2000 has 29 days in February, 1900 has 28.
int DaysInMonth(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// YYYYMMDD of a valid DDMMYYYY text, for comparing two dates.
long DateKey(const std::string& date) { return std::stol(date.substr(4, 4) + date.substr(2, 2) + date.substr(0, 2)); }

}  // namespace argcheck

std::string CheckChoice(const char* what, const std::string& text, const std::vector<std::string>& allowed,
                        const char* meaning) {
  for (const std::string& value : allowed)
    if (text == value) return "";
  return std::string(what) + " \"" + text + "\" is not one the library takes: " + meaning;
}

// Leading zeros count towards the length: with `maxDigits` 6, "0000001" is refused.
std::string CheckCounter(const char* what, const std::string& text, int maxDigits) {
  if (argcheck::AllDigits(text) && text.size() <= static_cast<size_t>(maxDigits)) return "";
  return std::string(what) + " \"" + text + "\" is no counter: 1 to " + std::to_string(maxDigits) + " decimal digits";
}

std::string CheckDate(const char* what, const std::string& text) {
  std::string reason = std::string(what) + " \"" + text + "\" is no date DDMMYYYY";
  if (text.size() != 8 || !argcheck::AllDigits(text)) return reason + " (eight digits, such as 01022026)";
  int day = std::stoi(text.substr(0, 2)), month = std::stoi(text.substr(2, 2)), year = std::stoi(text.substr(4));
  // The month has to be settled before the day, because DaysInMonth indexes by it.
  if (month < 1 || month > 12) return reason + " (month " + text.substr(2, 2) + ")";
  if (day < 1 || day > argcheck::DaysInMonth(month, year)) return reason + " (day " + text.substr(0, 2) + ")";
  return "";
}

std::string CheckRange(bool dates, const std::string& first, const std::string& last, int maxDigits) {
  std::string reason = dates ? CheckDate("FIRST", first) : CheckCounter("FIRST", first, maxDigits);
  if (reason.empty()) reason = dates ? CheckDate("LAST", last) : CheckCounter("LAST", last, maxDigits);
  if (!reason.empty()) return reason;
  // Dates compare by year first: 31012024 becomes 20240131, below 20240201 for 01022024.
  // std::stoll throws beyond its range, so `maxDigits` should stay at 18 or less.
  bool reversed = dates ? argcheck::DateKey(first) > argcheck::DateKey(last) : std::stoll(first) > std::stoll(last);
  if (reversed) return "FIRST " + first + " comes after LAST " + last;
  return "";
}

std::string CheckModelName(const std::string& name) {
  for (const ModelRow& row : kModelTable)
    if (name == row.name) return "";
  std::string reason = "the model \"" + name + "\" is not a model name of the library";
  // The looser lookup only enriches the message; its match is still refused.
  const ModelRow* prefixed = FindModel(name.c_str());
  if (prefixed && !name.empty()) reason += " (the library would take it as " + std::string(prefixed->name) + ")";
  return reason + "; kelvor models lists them (names are exact, case included: --model \"QT510 USB\")";
}

void RefuseIf(const std::string& reason, const char* hint) {
  if (reason.empty()) return;
  std::string command = CommandName();
  if (JsonMode()) {
    JsonObject object;
    object.SetText("command", command).SetText("error", reason).SetNumber("status", 2);
    PrintJson(object);
  }
  std::fprintf(stderr, "kelvor %s: %s\n", command.c_str(), reason.c_str());
  if (hint) std::fprintf(stderr, "  %s\n", hint);
  Exit(2);
}

}  // namespace kelvor::cli
