/*
 * Hands a failing step's result back to its caller and shows the user a warning box for the first
 * failure alone. The ReportFailure forms look up the code's text and result and pass them to
 * Report, which notes the code and then consults the shown flag. ShowErrorBox touches neither the
 * flag nor the list.
 */
#include "base/report_failure.h"

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/text.h"

namespace kelvor {
namespace {

bool gShown = false;
constexpr size_t kMessageCapacity = 128;
constexpr size_t kKeptCodes = 32;

// Like the shown flag, kept without a lock: reports come one call at a time.
std::vector<std::string>& Reported() {
  static std::vector<std::string> codes;
  return codes;
}

}  // namespace

namespace {

int Report(const char* codeText, int result, const char* what, int error) {
  // Noted before the flag is checked, so failures without a box are listed too. Once 32 codes are
  // held, later ones are dropped.
  if (Reported().size() < kKeptCodes) Reported().emplace_back(codeText ? codeText : "");
  if (gShown) return result;
  // Set before the box opens, so a report made while it is up returns without a second box.
  gShown = true;
  std::string message = "Erro ";
  message += codeText ? codeText : "";
  if (what) {
    message += ": ";
    message += what;
  }
  if (error != 0) {
    message += ": ";
    message += ErrorText(error);
  }
  char text[kMessageCapacity];
  CopyText(text, sizeof text, message);
  Env::Current().ShowMessage(kMessageCaption, text, MessageKind::kWarning);
  return result;
}

}  // namespace

int ReportFailure(FailureCode code) {
  const FailureReport row = ReportOf(code);
  return Report(row.code, row.result, nullptr, LastError());
}

int ReportFailure(PassedOnCode code, int result) { return Report(ReportOf(code).code, result, nullptr, LastError()); }

int ReportFailureSaying(FailureCode code, const char* what, int error) {
  const FailureReport row = ReportOf(code);
  return Report(row.code, row.result, what, error);
}

int ShowErrorBox(ErrorBox box) {
  const FailureReport row = ReportOf(box);
  Env::Current().ShowMessage(kMessageCaption, row.code, MessageKind::kError);
  return row.result;
}

bool FailureShown() { return gShown; }
void ResetFailureShownForTests() {
  gShown = false;
  Reported().clear();
}

std::vector<std::string> ReportedCodesForTests() { return Reported(); }

}  // namespace kelvor
