// The one message box through which a failing step tells the user where it
// failed. Only the first report of the process is shown.
#pragma once

#include <string>
#include <vector>

#include "base/failure_codes.h"

namespace kelvor {

inline constexpr const char* kMessageCaption = "Trumoc Kelvor";
// What a box says when a file that an outside decoder should have written is
// not there (Windows-1252).
inline constexpr const char* kDecoderWroteNothing = "o decodificador n\xE3o gravou nada";

// Shows "Erro <code>" (with ": " and the system's text of the calling
// thread's last error when that is not 0) the first time it is called, and
// nothing afterwards. Returns the entry's result.
int ReportFailure(FailureCode code);

// As ReportFailure, for a place that passes on the failing step's own
// result: returns `result`.
int ReportFailure(PassedOnCode code, int result);

// As ReportFailure, with `what` after the code ("Erro <code>: <what>"; none
// when null), and the system's text of `error` after it when that is not 0:
// for a step whose failure the last error would misname.
int ReportFailureSaying(FailureCode code, const char* what, int error);

// Shows the box's text as an error box, bypassing the shown flag, and returns
// the entry's result.
int ShowErrorBox(ErrorBox box);

// Whether a report was shown already; tests put the flag back.
bool FailureShown();
void ResetFailureShownForTests();
// The code texts of the reports made since the flag was last put back, shown
// or not, oldest first (at most the first 32): a test follows a failure from
// the innermost step through its callers.
std::vector<std::string> ReportedCodesForTests();

}  // namespace kelvor
