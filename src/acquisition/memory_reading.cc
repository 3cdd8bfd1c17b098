#include "acquisition/memory_reading.h"

#include "acquisition/mfd_reader.h"
#include "base/acquisition_values.h"
#include "base/session_values.h"
#include "kelvor_outside.h"
#include "platform/env.h"

namespace kelvor {
namespace {

constexpr int kMaxEmptyPolls = 150;
constexpr uint32_t kPollPauseMs = 200;
constexpr uint32_t kFailurePauseMs = 20;
constexpr uint32_t kMfSettleMs = 1000;
constexpr int kMfDone = 99;

ReadingObserver& Observer() {
  static ReadingObserver observer;
  return observer;
}

}  // namespace

void SetReadingObserver(ReadingObserver observer) { Observer() = std::move(observer); }

ReadingScope::~ReadingScope() {
  if (Observer().finished) Observer().finished();
}

PollOutcome PollDecoderReading(int endStatus) {
  Env& env = Env::Current();
  // The decoder library says nothing of system errors: a failure here carries none.
  SetLastError(0);
  int emptyPolls = 0;
  for (;;) {
    int status = Kelvor_MFD_LeituraMFStatus();
    if (Observer().status) Observer().status(status);
    if (status == 0 && ++emptyPolls >= kMaxEmptyPolls) {
      Kelvor_MFD_FinalizaThread();
      return PollOutcome::kNoProgress;
    }
    // -1 is the decoder's failure; any other negative status can only be one
    // too, and must not keep the host polling for ever.
    if (status < 0) {
      env.SleepMs(kFailurePauseMs);
      Kelvor_MFD_FinalizaThread();
      return PollOutcome::kFailed;
    }
    env.SleepMs(kPollPauseMs);
    if (status >= endStatus) return PollOutcome::kDone;
  }
}

bool ReadMfImage() {
  ReadingScope reading;
  Kelvor_MFD_Inicia_Leitura_MF();
  if (PollDecoderReading(kMfDone) != PollOutcome::kDone) return false;
  // The decoder library is still finishing mf.bin.
  Env::Current().SleepMs(kMfSettleMs);
  return true;
}

bool ReadMemoryImage(const char* memory) {
  switch (memory ? memory[0] : '\0') {
    case '0': return ReadMfImage();
    case '1': return ReadMfdImage(Session().portName, Acquisition());
    default: return false;
  }
}

}  // namespace kelvor
