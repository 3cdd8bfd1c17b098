// What every backend of the platform layer shares: the installed Env and the
// last error of each thread.
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/thread_slot.h"

namespace kelvor {
namespace {

Env* gInstalled = nullptr;

ThreadInt& LastErrorSlot() {
  static ThreadInt slot;
  return slot;
}

}  // namespace

Env& Env::Current() { return gInstalled ? *gInstalled : System(); }

void Env::Install(Env* env) { gInstalled = env; }

std::unique_ptr<DynamicLibrary> Env::LoadLibrary(const char* name) { return DynamicLibrary::Load(name); }

int LastError() { return LastErrorSlot().Get(); }
void SetLastError(int error) { LastErrorSlot().Set(error); }

}  // namespace kelvor
