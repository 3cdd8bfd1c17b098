#include "session/report_failure.h"

#include <string>

#include "platform/env.h"
#include "platform/text.h"

namespace kelvor {
namespace {

bool gShown = false;
constexpr size_t kMessageCapacity = 128;

}  // namespace

int ReportFailure(const char* codeText, int result) {
  if (gShown) return result;
  gShown = true;
  int error = LastError();
  std::string message = "Erro ";
  message += codeText ? codeText : "";
  if (error != 0) {
    message += ": ";
    message += ErrorText(error);
  }
  char text[kMessageCapacity];
  CopyText(text, sizeof text, message);
  Env::Current().ShowMessage(kMessageCaption, text, MessageKind::kWarning);
  return result;
}

void ShowErrorBox(const char* text) { Env::Current().ShowMessage(kMessageCaption, text, MessageKind::kError); }

bool FailureShown() { return gShown; }
void ResetFailureShownForTests() { gShown = false; }

}  // namespace kelvor
