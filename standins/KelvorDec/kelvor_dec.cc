// The stand-in decoder library: the set-up. The memory readings are in
// reading.cc, the decoding calls in decoding.cc, the text mirrors of the MF in
// mirror.cc.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "decoding.h"
#include "kelvor_dec_standin.h"
#include "kelvor_outside.h"
#include "reading.h"

namespace {

std::mutex gMutex;
bool gAnswerSet = false;
int32_t gAnswer = 1;
KelvorDecSetupCall gLast = {};

void Copy(char* out, size_t size, const char* text) {
  std::strncpy(out, text ? text : "", size - 1);
  out[size - 1] = '\0';
}

}  // namespace

extern "C" {

void KelvorDecStandIn_SetSetupAnswer(int32_t answer) {
  std::lock_guard lock(gMutex);
  gAnswerSet = true;
  gAnswer = answer;
}

KelvorDecSetupCall KelvorDecStandIn_LastSetup(void) {
  std::lock_guard lock(gMutex);
  return gLast;
}

void KelvorDecStandIn_Reset(void) {
  std::lock_guard lock(gMutex);
  gAnswerSet = false;
  gAnswer = 1;
  gLast = {};
  ResetReading();
  ResetDecoding();
}

int32_t Kelvor_Trumo_Setup(const char* port, const char* rate, const char* model) {
  std::lock_guard lock(gMutex);
  ++gLast.calls;
  Copy(gLast.port, sizeof gLast.port, port);
  Copy(gLast.rate, sizeof gLast.rate, rate);
  Copy(gLast.model, sizeof gLast.model, model);
  if (gAnswerSet) return gAnswer;
  const char* answer = std::getenv("KELVOR_DEC_SETUP_ANSWER");
  return answer && *answer ? static_cast<int32_t>(std::atoi(answer)) : 1;
}

}  // extern "C"
