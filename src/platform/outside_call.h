// Calls into the database decoder. Its maker builds it with the platform's own
// compiler, whose C++ exceptions (its COM error among them) leave it on Windows
// as structured exceptions of code 0xE06D7363, which this library's C++ cannot
// catch by type. The guard takes such an exception at the frame of the call, as
// a handler of the decoder's own compiler there would, and makes it a ComError
// in the caller's frame. On POSIX the decoder throws ComError itself, and the
// guard only calls.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kelvor_outside.h"

namespace kelvor {

// The code of a COM error that came out as a structured exception. Its own
// code lies in the decoder's exception object, which is not read: nothing
// tells that the object is sound.
inline constexpr int32_t kComErrorUnspecified = static_cast<int32_t>(0x80004005);  // E_FAIL

#if defined(_WIN32)
namespace outside_call {
// Runs body(context). False when an exception of the platform compiler's C++
// left it: the frames between were unwound, as the handlers in them asked.
// Every other exception passes on untouched, this library's C++ ones too.
bool RunGuarded(void (*body)(void*), void* context);
}  // namespace outside_call
#endif

// Calls `call` (a call into the database decoder, with a result that is a
// number or nothing) and passes on its result; throws ComError when the
// decoder's COM error ended it.
template <typename F>
auto CallDatabaseDecoder(F call) -> decltype(call()) {
  using Result = decltype(call());
  static_assert(std::is_void_v<Result> || std::is_arithmetic_v<Result>, "a decoder call gives a number or nothing");
#if defined(_WIN32)
  struct Call {
    F& call;
    std::conditional_t<std::is_void_v<Result>, int, Result> result{};
  } state{call};
  // Nothing in the body has to be unwound: the guard may leave it at any
  // point.
  auto body = [](void* context) {
    auto* s = static_cast<Call*>(context);
    if constexpr (std::is_void_v<Result>)
      s->call();
    else
      s->result = s->call();
  };
  if (!outside_call::RunGuarded(body, &state)) throw ComError(kComErrorUnspecified);
  if constexpr (!std::is_void_v<Result>) return state.result;
#else
  return call();
#endif
}

}  // namespace kelvor
