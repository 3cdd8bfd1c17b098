// The one message box through which a failing step tells the user where it
// failed. Only the first report of the process is shown.
#pragma once

#include <string>
#include <vector>

namespace kelvor {

inline constexpr const char* kMessageCaption = "Trumoc Kelvor";

// Shows "Erro <codeText>" (with ": " and the system's text of the calling
// thread's last error when that is not 0) the first time it is called, and
// nothing afterwards. Always returns `result`.
int ReportFailure(const char* codeText, int result);

// Shows `text` as an error box, bypassing the shown flag.
void ShowErrorBox(const char* text);

// Whether a report was shown already; tests put the flag back.
bool FailureShown();
void ResetFailureShownForTests();
// The code texts of the reports made since the flag was last put back, shown
// or not, oldest first (at most the first 32): a test follows a failure from
// the innermost step through its callers.
std::vector<std::string> ReportedCodesForTests();

}  // namespace kelvor
