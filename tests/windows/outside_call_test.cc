// Checks the guard of the database decoder's calls (platform/outside_call.h)
// on Windows: the exception that the platform compiler's `throw` raises
// becomes ComError in the caller's frame and ends the call there; the guard
// works again afterwards, on any thread, and nested; a handler deeper than the
// guard is asked first; this library's own C++ exceptions pass through it as
// themselves; any other structured exception passes on untouched.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/outside_call.h"

namespace kelvor {
namespace {

// Raises what the platform compiler's `throw` raises: its exception code, not
// continuable, with the magic number and the thrown object (no type record).
void ThrowAsThePlatformCompilerDoes() {
  static int thrownObject = 0;
  ULONG_PTR arguments[3] = {0x19930520, reinterpret_cast<ULONG_PTR>(&thrownObject), 0};
  ::RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 3, arguments);
}

#if defined(__i386__)
void* HandlerChain() {
  void* top;
  asm volatile("movl %%fs:0, %0" : "=r"(top));
  return top;
}
#endif

TEST(OutsideCallTest, ThePlatformCompilersExceptionBecomesComError) {
#if defined(__i386__)
  void* chain = HandlerChain();
#endif
  for (int round = 0; round < 100; ++round) {
    bool ranOn = false;
    try {
      CallDatabaseDecoder([&] {
        ThrowAsThePlatformCompilerDoes();
        ranOn = true;
        return 1;
      });
      ADD_FAILURE() << "no ComError in round " << round;
    } catch (const ComError& error) {
      EXPECT_EQ(error.code(), kComErrorUnspecified);
    }
    EXPECT_FALSE(ranOn) << "the call went on after the exception";
    EXPECT_EQ(CallDatabaseDecoder([] { return 42; }), 42) << "the next call, round " << round;
#if defined(__i386__)
    ASSERT_EQ(HandlerChain(), chain) << "the thread's handler chain was left changed";
#endif
  }
  int calls = 0;
  CallDatabaseDecoder([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(CallDatabaseDecoder([] { ThrowAsThePlatformCompilerDoes(); }), ComError);
}

TEST(OutsideCallTest, WorksOnEveryThread) {
  int caught = 0;
  std::thread other([&] {
    for (int round = 0; round < 10; ++round) {
      try {
        CallDatabaseDecoder([] {
          ThrowAsThePlatformCompilerDoes();
          return 0;
        });
      } catch (const ComError&) {
        ++caught;
      }
    }
  });
  other.join();
  EXPECT_EQ(caught, 10);
}

TEST(OutsideCallTest, TheDeepestHandlerIsAskedFirst) {
  // The inner guard stands for a handler of the decoder's own: it takes the
  // exception, and the call of the outer guard goes on.
  bool innerCaught = false;
  int result = CallDatabaseDecoder([&] {
    try {
      CallDatabaseDecoder([] {
        ThrowAsThePlatformCompilerDoes();
        return 0;
      });
    } catch (const ComError&) {
      innerCaught = true;
    }
    return 5;
  });
  EXPECT_TRUE(innerCaught);
  EXPECT_EQ(result, 5);
}

TEST(OutsideCallTest, OwnExceptionsPassThroughAsThemselves) {
  try {
    CallDatabaseDecoder([]() -> int { throw std::runtime_error("own"); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "own");
  }
  // A decoder built with this compiler throws ComError itself, code and all.
  try {
    CallDatabaseDecoder([]() -> int { throw ComError(0x80070057); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const ComError& error) {
    EXPECT_EQ(error.code(), static_cast<int32_t>(0x80070057));
  }
  EXPECT_EQ(CallDatabaseDecoder([] { return 3; }), 3);
}

LONG gSeenCode = 0;
int gSeenTimes = 0;

LONG WINAPI Observe(EXCEPTION_POINTERS* exception) {
  gSeenCode = static_cast<LONG>(exception->ExceptionRecord->ExceptionCode);
  ++gSeenTimes;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(OutsideCallTest, OtherStructuredExceptionsPassOn) {
  // An exception that nobody handles reaches the process's filter, which lets
  // the raise return; the guard must neither take it nor end the call.
  LPTOP_LEVEL_EXCEPTION_FILTER earlier = ::SetUnhandledExceptionFilter(Observe);
  gSeenTimes = 0;
  int result = -1;
  EXPECT_NO_THROW(result = CallDatabaseDecoder([] {
                    ::RaiseException(0xE0000001, 0, 0, nullptr);
                    return 9;
                  }));
  ::SetUnhandledExceptionFilter(earlier);
  EXPECT_EQ(result, 9);
  EXPECT_EQ(gSeenTimes, 1);
  EXPECT_EQ(static_cast<DWORD>(gSeenCode), 0xE0000001u);
}

}  // namespace
}  // namespace kelvor
