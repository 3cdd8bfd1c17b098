#include "printer/report_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/report_failure.h"
#include "base/session_values.h"
#include "platform/env.h"
#include "printer/printer_session.h"

namespace kelvor {
namespace {

// Every command is composed in an area of this size.
constexpr size_t kCommandArea = 20;
constexpr size_t kReplyArea = 20;
constexpr long kMaxCounter = 999999;

// Composes the command, its variant byte set, and the texts after it; false
// when they would not fit the command area.
bool Compose(const ReportCommand& command, char variant, const char* first, const char* last,
             uint8_t (&area)[kCommandArea], uint32_t* size) {
  size_t firstSize = first ? std::strlen(first) : 0, lastSize = last ? std::strlen(last) : 0;
  if (command.size + firstSize + lastSize > kCommandArea) return false;
  std::memcpy(area, command.bytes, command.size);
  if (command.variantByte == VariantByte::kVariant) area[command.size - 1] = static_cast<uint8_t>(variant);
  if (command.variantByte == VariantByte::kLetter) area[command.size - 1] = variant == '2' ? 'X' : 'x';
  uint32_t at = command.size;
  if (firstSize) std::memcpy(area + at, first, firstSize);
  at += static_cast<uint32_t>(firstSize);
  if (lastSize) std::memcpy(area + at, last, lastSize);
  *size = at + static_cast<uint32_t>(lastSize);
  return true;
}

// The decimal value of a text as the C library reads it, saturated.
long DecimalValue(const char* text) { return std::strtol(text, nullptr, 10); }

// A counter as the printer takes it: six digits with leading zeros. The
// printer's counters have six digits, so a counter outside 0 to 999999 (which
// would also overrun the command area) is refused.
bool CounterText(const char* text, char (&out)[7]) {
  if (!text) return false;
  long value = DecimalValue(text);
  if (value < 0 || value > kMaxCounter) return false;
  std::snprintf(out, sizeof out, "%06ld", value);
  return true;
}

// Rewrites both dates DDMMYYYY in place to DDMMYY: the seventh and eighth
// characters move to the fifth and sixth places. A text shorter than eight
// characters has no year to move, so neither is touched and false comes back.
bool RewriteDates(char* first, char* last) {
  if (!first || !last || std::strlen(first) < 8 || std::strlen(last) < 8) return false;
  for (char* text : {first, last}) {
    text[4] = text[6];
    text[5] = text[7];
    text[6] = '\0';
  }
  return true;
}

// Cuts the caller's text to six characters and writes its value as "%06d".
void DetailTapeCounter(char* text, char (&out)[7]) {
  if (std::strlen(text) > 6) text[6] = '\0';
  std::snprintf(out, sizeof out, "%06ld", DecimalValue(text));
}

PrintOutObserver& Observer() {
  static PrintOutObserver observer;
  return observer;
}

void TellWaiting(int wait) {
  if (Observer().waiting) Observer().waiting(wait);
}

// Tells the observer that the print-out has ended when it goes out of scope.
struct PrintOutScope {
  ~PrintOutScope() {
    if (Observer().finished) Observer().finished();
  }
};

}  // namespace

void SetPrintOutObserver(PrintOutObserver observer) { Observer() = std::move(observer); }

bool PrinterSession::PrintXReading() {
  const ReportCommand& command = model_->xReading;
  if (command.size == 0) return false;
  uint8_t area[kCommandArea];
  uint32_t size = 0;
  Compose(command, '\0', nullptr, nullptr, area, &size);
  SendCommand(area, size);
  return AwaitReply(command.need, command.polls);
}

bool PrinterSession::PrintFiscalMemoryReading(char variant, const char* first, const char* last) {
  const ReportCommand& command = model_->fiscalMemoryReading;
  if (command.size == 0) return false;
  uint8_t area[kCommandArea];
  uint32_t size = 0;
  if (!Compose(command, variant, first, last, area, &size)) return false;
  SendCommand(area, size);
  return AwaitReply(command.need, command.polls);
}

bool PrinterSession::PrintDetailTape(char rangeType, char* first, char* last) {
  if (model_->family != CommandFamily::kFramed || !first || !last) return false;
  Env& env = Env::Current();
  PrintOutScope printOut;

  static constexpr uint8_t kOpenTape[] = {0x1C, 'R', 0xC8, '0', '6', '6'};
  SendFramed(kOpenTape, sizeof kOpenTape);
  TellWaiting(1);
  if (!AwaitReply(21, 200)) return false;
  uint8_t reply[kReplyArea] = {};
  Read(reply, sizeof reply);

  // The printer's 14 bytes go back as a text: a zero byte among them ends it.
  uint8_t command[kCommandArea] = {0x1C, 'M', 0xC8};
  uint32_t size = 3;
  while (size < 17 && reply[size + 2] != 0) {
    command[size] = reply[size + 2];
    ++size;
  }
  SendFramed(command, size);
  TellWaiting(2);
  if (!AwaitReply(12, 200)) return false;
  // The bytes the first read left in the ring come first: the answer starts
  // at the second byte.
  std::memset(reply, 0, sizeof reply);
  Read(reply, sizeof reply);
  if (std::memcmp(reply + 1, ":01017", 6) == 0) {
    // The print-out counts as done: the export gives 0.
    ShowErrorBox(ErrorBox::kDetailTapeOutOfTechnicalMode);
    return true;
  }
  if (std::memcmp(reply + 1, ":00000", 6) != 0) return false;

  TellWaiting(3);
  env.SleepMs(5000);
  char firstText[7], lastText[7];
  DetailTapeCounter(first, firstText);
  DetailTapeCounter(last, lastText);
  uint8_t range[kCommandArea] = {0x1C, 'M', 0xD2, static_cast<uint8_t>(rangeType)};
  std::memcpy(range + 4, firstText, 6);
  std::memcpy(range + 10, lastText, 6);
  SendFramed(range, 16);
  TellWaiting(4);
  env.SleepMs(2000);
  if (!AwaitReply(11, 2000)) return false;
  std::memset(reply, 0, sizeof reply);
  Read(reply, sizeof reply);
  return std::memcmp(reply, ":00000", 6) == 0;
}

int PrintXReport() {
  int result = AcquirePrinterSession();
  if (result == 0) {
    PrinterSession& printer = *CurrentPrinter();
    result = !printer.connected() ? 1 : printer.PrintXReading() ? 0 : 3;
  }
  ReleasePrinterSession();
  return result;
}

int PrintFiscalMemoryReport(const char* kind, char* first, char* last) {
  int result = AcquirePrinterSession();
  if (result == 0) {
    PrinterSession& printer = *CurrentPrinter();
    if (!printer.connected()) {
      result = 1;
    } else {
      char selector = kind ? kind[0] : '\0';
      char variant = selector == 'C' || selector == 'D' ? '3' : '2';
      bool sent = false;
      if (selector == 'C' || selector == 'c') {
        char firstText[7], lastText[7];
        if (CounterText(first, firstText) && CounterText(last, lastText))
          sent = printer.PrintFiscalMemoryReading(variant, firstText, lastText);
      } else if (selector == 'D' || selector == 'd') {
        if (RewriteDates(first, last)) sent = printer.PrintFiscalMemoryReading(variant, first, last);
      }
      result = sent ? 0 : 3;
    }
  }
  ReleasePrinterSession();
  return result;
}

int PrintDetailTapeReport(const char* kind, char* first, char* last) {
  // The session is never released here: it stays for the next export or for
  // Close.
  int result = AcquirePrinterSession();
  if (result != 0) return result;
  PrinterSession& printer = *CurrentPrinter();
  if (!printer.hasMfd()) return 8;
  if (!printer.connected()) return 1;
  if (!kind) return 3;
  char wholeFirst[] = "000001", wholeLast[] = "999999";
  char rangeType = '2';
  switch (DecimalValue(kind)) {
    case 0:
      first = wholeFirst;
      last = wholeLast;
      break;
    case 1:
      if (!first || !last) return 3;
      break;
    case 2:
      if (!RewriteDates(first, last)) return 3;
      rangeType = '1';
      break;
    default:
      return 0;
  }
  return printer.PrintDetailTape(rangeType, first, last) ? 0 : 3;
}

}  // namespace kelvor
