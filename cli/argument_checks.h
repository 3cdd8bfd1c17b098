// Checks of the values that the session commands hand to the exports. The
// library takes many values and does nothing with them (a memory digit it
// does not know, a date it cannot read, a model name that only begins a known
// one); kelvor refuses them before any export runs, saying why.
#pragma once

#include <string>
#include <vector>

namespace kelvor::cli {

// Each check returns "" for a good value, otherwise the reason, a phrase
// that names the value ("MEMORY 5: 0, 1 or 2").

// `text` is one of `allowed`, exactly.
std::string CheckChoice(const char* what, const std::string& text, const std::vector<std::string>& allowed,
                        const char* meaning);

// A counter: 1 to `maxDigits` decimal digits.
std::string CheckCounter(const char* what, const std::string& text, int maxDigits);

// A valid date DDMMYYYY.
std::string CheckDate(const char* what, const std::string& text);

// FIRST and LAST of one kind: both counters (`maxDigits`) or both dates, the
// first not after the last.
std::string CheckRange(bool dates, const std::string& first, const std::string& last, int maxDigits);

// A model name exactly as the model table holds it. The library takes a name
// that only begins a row's name as that row ("QT" is "QT510"): refused here.
std::string CheckModelName(const std::string& name);

// Ends the command with exit status 2 when `reason` is not empty, printing
// "kelvor COMMAND: REASON" and `hint` (when given) on standard error, or the
// JSON object of the refusal.
void RefuseIf(const std::string& reason, const char* hint = nullptr);

}  // namespace kelvor::cli
