#include "typee/db_decoder.h"

#include <memory>

#include "base/report_failure.h"
#include "base/typee_values.h"
#include "platform/bstr.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/outside_call.h"

namespace kelvor {
namespace {

struct Loader {
  std::unique_ptr<DynamicLibrary> module;
  bool setUp = false;
  decltype(&SetupDecoder) setup = nullptr;
  DbDecoderCalls calls;
  // The set-up's variables and text belong to the loader for as long as the
  // decoder is loaded: it may keep what it was handed.
  int32_t one = 1, zero = 0, hasWindow = 0, otherZero = 0, window = 0;
  Bstr setupText = nullptr;

  ~Loader() { FreeBstr(setupText); }
};

// The decoder stays loaded to the end of the process, or until a host
// unloads this library: nothing of it may outlive the library's own memory.
Loader& State() {
  static Loader loader;
  return loader;
}

bool Resolve(Loader& loader) {
  auto module = Env::Current().LoadLibrary(kDbDecoderLibrary);
  if (!module) return ReportFailure(FailureCode::kDbDecoderNotLoaded), false;
  auto* setup = module->Find<decltype(SetupDecoder)>("SetupDecoder");
  auto* decodeMfd = module->Find<std::remove_pointer_t<decltype(DbDecoderCalls::decodeMfd)>>("DecodificaMFD");
  auto* decodeRz = module->Find<std::remove_pointer_t<decltype(DbDecoderCalls::decodeRz)>>("DecodificaRZ");
  auto* convert = module->Find("ConverteArquivoBanco");
  // A decoder without one of its entry points is no decoder to use.
  if (!setup || !decodeMfd || !decodeRz || !convert) {
    SetLastError(0);
    return ReportFailure(FailureCode::kDbDecoderNotLoaded), false;
  }
  loader.setup = setup;
  loader.calls = {decodeMfd, decodeRz};
  loader.module = std::move(module);
  return true;
}

}  // namespace

bool LoadDbDecoder() {
  Loader& loader = State();
  if (loader.module && loader.setUp) return true;
  if (!loader.module) {
    ComInitialize();
    if (!Resolve(loader)) return false;
  }
  if (!loader.setupText) loader.setupText = AllocBstr(kDbDecoderSetupText);
  void* window = TypeE().decoderWindow;
  loader.one = 1;
  loader.zero = 0;
  loader.otherZero = 0;
  loader.hasWindow = window ? 1 : 0;
  // The decoder takes the window as a 32-bit value, as window handles are.
  loader.window = static_cast<int32_t>(reinterpret_cast<uintptr_t>(window));
  int32_t result = 0;
  // A failed set-up shows what the decoder itself left.
  ClearOutsideError();
  try {
    result = CallDatabaseDecoder([&] {
      return loader.setup(&loader.one, &loader.zero, &loader.zero, &loader.zero, &loader.zero, &loader.hasWindow,
                          &loader.setupText, &loader.otherZero, &loader.window);
    });
  } catch (const ComError&) {
    loader.setUp = true;
    return true;
  }
  if ((result & 0xFF) == 0) {
    TakeOutsideError();
    return ReportFailure(FailureCode::kDbDecoderSetUpRefused), false;
  }
  loader.setUp = true;
  return true;
}

const DbDecoderCalls& DbDecoder() { return State().calls; }

void ResetDbDecoderForTests() {
  Loader& loader = State();
  loader.module.reset();
  loader.setUp = false;
  loader.setup = nullptr;
  loader.calls = {};
  FreeBstr(loader.setupText);
  loader.setupText = nullptr;
}

}  // namespace kelvor
