#include "printer/printer_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/session_values.h"
#include "platform/env.h"
#include "base/session_values.h"
#include "printer/model_table.h"

namespace kelvor {
namespace {

constexpr int kProbeTries = 3;
constexpr uint32_t kProbeAnswerSize = 14;
constexpr uint32_t kProbeReadSize = 40;
constexpr uint32_t kPollMs = 30;

// The probe's answer: a ':', twelve further bytes and a CR, read as text.
bool IsProbeAnswer(const uint8_t* bytes, uint32_t count) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, count));
  if (!end) end = bytes + count;
  const uint8_t* colon = std::find(bytes, end, ':');
  if (colon == end) return false;
  const uint8_t* cr = std::find(colon, end, '\r');
  return cr != end && cr - colon == 13;
}

}  // namespace

PrinterSession::PrinterSession(const char* portName, const char* modeText, uint32_t ringCapacity) {
  if (portName && *portName) {
    link_ = std::make_unique<SerialLink>(portName, modeText, ringCapacity);
    connected_ = link_->lastOpenError() == 0;
  }
}

bool PrinterSession::LookUpModel(const char* name) {
  const ModelRow* row = FindModel(name);
  if (!row) return false;
  model_ = row;
  return true;
}

int32_t PrinterSession::DetectBaudRate(const char* portName) {
  if (!portName || !*portName || !link_) return 0;
  baudRate_ = 0;
  Env& env = Env::Current();
  for (int32_t rate : model_->lineRates) {
    char mode[48];
    std::snprintf(mode, sizeof mode, "baud=%d parity=N data=8 stop=1", static_cast<int>(rate));
    if (!link_->OpenPort(portName, mode, kSessionRingCapacity)) {
      // The link is closed now; a session that stayed "connected" would send
      // its next commands into nothing.
      connected_ = false;
      return 0;
    }
    connected_ = true;
    if (!model_->rateProbe) return 0;
    link_->Write(model_->rateProbe, 3);
    for (int attempt = 0; attempt < kProbeTries; ++attempt) {
      env.SleepMs(static_cast<uint32_t>(std::max<int32_t>(500000 / rate, 55)));
      if (link_->BytesWaiting() < kProbeAnswerSize) continue;
      uint8_t answer[kProbeReadSize] = {};
      uint32_t got = link_->Read(answer, kProbeReadSize);
      if (IsProbeAnswer(answer, got)) {
        baudRate_ = rate;
        return rate;
      }
    }
    link_->ClosePort();
    connected_ = false;
  }
  return 0;
}

void PrinterSession::Disconnect() {
  if (link_) link_->ClosePort();
  connected_ = false;
}

void PrinterSession::SendFramed(const uint8_t* bytes, uint32_t count) {
  uint8_t check = 0;
  // For the bytes 1C 52 C8 30 38 31 the check byte is BF.
  for (uint32_t i = 0; i < count; ++i) check ^= bytes[i];
  if (!link_) return;
  link_->Write(bytes, count);
  link_->Write(&check, 1);
}

// Each poll sleeps before it looks, so 10 polls take about 300 ms at most. The closing test also
// covers `polls` 0, which looks once without a pause. Without a link the count is 0, and any
// `need` above that fails.
bool PrinterSession::AwaitReply(uint32_t need, uint32_t polls) {
  auto waiting = [this] { return link_ ? link_->BytesWaiting() : 0u; };
  Env& env = Env::Current();
  for (uint32_t poll = 0; poll < polls; ++poll) {
    env.SleepMs(kPollMs);
    if (waiting() >= need) break;
  }
  return waiting() >= need;
}

uint32_t PrinterSession::Read(void* destination, uint32_t maximum) {
  return link_ ? link_->Read(destination, maximum) : 0;
}

void PrinterSession::SendCommand(const uint8_t* bytes, uint32_t count) {
  if (model_->family == CommandFamily::kFramed) {
    SendFramed(bytes, count);
  } else if (link_) {
    link_->Write(bytes, count);
  }
}

std::unique_ptr<PrinterSession>& CurrentPrinter() {
  // The system's Env is made first so that it outlives the slot: a printer
  // session still live when the process ends closes its port through it.
  Env::System();
  static std::unique_ptr<PrinterSession> printer;
  return printer;
}

int AcquirePrinterSession() {
  const SessionValues& session = Session();
  std::unique_ptr<PrinterSession>& printer = CurrentPrinter();
  if (!printer) {
    printer = std::make_unique<PrinterSession>(session.portName.c_str(), nullptr, kSessionRingCapacity);
    if (!printer->LookUpModel(session.modelName.c_str())) return 4;
    if (printer->DetectBaudRate(session.portName.c_str()) == 0) return 1;
  }
  if (!printer->LookUpModel(session.modelName.c_str())) return 4;
  return 0;
}

void ReleasePrinterSession() {
  std::unique_ptr<PrinterSession>& printer = CurrentPrinter();
  if (!printer) return;
  printer->Disconnect();
  printer.reset();
}

}  // namespace kelvor
