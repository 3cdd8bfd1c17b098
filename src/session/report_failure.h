// The one message box through which a failing step tells the user where it
// failed. Only the first report of the process is shown.
#pragma once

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

}  // namespace kelvor
