// The guard of the calls into the database decoder on Windows. The guard's
// frame carries a structured exception handler of its own, so that the system
// offers it an exception only after the frames of the call (the decoder's
// own handlers among them) have declined it, as it would offer a handler of
// the decoder's compiler in the caller's place. On an exception of that
// compiler's C++ the handler unwinds the frames between, as such a handler
// does, and resumes the guard's frame with "ended by it"; the guard's caller
// then throws ComError. Anything else it leaves alone.
//
// 32-bit x86 links frame handlers into a chain that the thread's information
// block starts; x64 finds them from the unwind tables of the code, so there
// the guard's frame is a small function of its own with its handler in its
// unwind data.
#include "platform/windows_api.h"

#include "platform/outside_call.h"

namespace kelvor::outside_call {
namespace {

// What the platform compiler's throw raises ("msc" in its low bytes).
constexpr DWORD kPlatformCxxException = 0xE06D7363;

bool Unwinding(const EXCEPTION_RECORD* record) {
  return (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
}

}  // namespace

#if defined(__i386__)

namespace {

// A frame's entry in the thread's chain of handlers, as the system reads it.
struct Registration {
  Registration* next;
  void* handler;
};

struct Guard {
  Registration registration;  // first: the system hands its address to the handler
  void* resume[5];            // for __builtin_setjmp
};

// The chain starts at the first word of the thread's information block, which
// fs addresses.
Registration* ChainTop() {
  Registration* top;
  asm volatile("movl %%fs:0, %0" : "=r"(top));
  return top;
}

void SetChain(Registration* top) { asm volatile("movl %0, %%fs:0" : : "r"(top) : "memory"); }

extern "C" EXCEPTION_DISPOSITION __cdecl KelvorGuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                            void*) {
  if (Unwinding(record) || record->ExceptionCode != kPlatformCxxException) return ExceptionContinueSearch;
  // The newer frames run their unwind handlers and leave the chain; the
  // guard's registration is then its top.
  ::RtlUnwind(frame, nullptr, record, nullptr);
  __builtin_longjmp(static_cast<Guard*>(frame)->resume, 1);
}

// Links the guard in for the length of the call. One of this library's C++
// exceptions leaves by unwinding, which takes the link out again.
__attribute__((noinline)) void CallLinked(Guard* guard, void (*body)(void*), void* context) {
  struct Unlink {
    Registration* outer;
    ~Unlink() { SetChain(outer); }
  } unlink{guard->registration.next};
  SetChain(&guard->registration);
  body(context);
}

}  // namespace

bool RunGuarded(void (*body)(void*), void* context) {
  Guard guard;
  guard.registration.handler = reinterpret_cast<void*>(&KelvorGuardHandler);
  guard.registration.next = ChainTop();
  if (__builtin_setjmp(guard.resume)) {
    SetChain(guard.registration.next);
    return false;
  }
  CallLinked(&guard, body, context);
  return true;
}

#elif defined(__x86_64__)

extern "C" {
// kelvor_guarded_call(body, context) calls body(context) and returns 1; when
// the handler ends the call it resumes at kelvor_guard_resume with 0.
int kelvor_guarded_call(void (*body)(void*), void* context);
extern char kelvor_guard_resume[];

__attribute__((used)) EXCEPTION_DISPOSITION kelvor_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                                  DISPATCHER_CONTEXT* dispatch) {
  if (Unwinding(record) || record->ExceptionCode != kPlatformCxxException) return ExceptionContinueSearch;
  // Unwinds the newer frames, each as its handler asks, and resumes the
  // guard's frame at the label with 0 in eax; it does not return.
  ::RtlUnwindEx(frame, kelvor_guard_resume, record, nullptr, dispatch->ContextRecord, dispatch->HistoryTable);
  return ExceptionContinueSearch;
}
}

// The frame: 40 bytes keep the stack aligned and give the callee its home
// area. The handler is offered exceptions only (@except), not unwinds.
asm(R"(
  .text
  .globl kelvor_guarded_call
  .globl kelvor_guard_resume
  .def kelvor_guarded_call; .scl 2; .type 32; .endef
  .seh_proc kelvor_guarded_call
kelvor_guarded_call:
  subq $40, %rsp
  .seh_stackalloc 40
  .seh_endprologue
  .seh_handler kelvor_guard_handler, @except
  movq %rcx, %rax
  movq %rdx, %rcx
  callq *%rax
  movl $1, %eax
kelvor_guard_resume:
  addq $40, %rsp
  ret
  .seh_endproc
)");

bool RunGuarded(void (*body)(void*), void* context) { return kelvor_guarded_call(body, context) != 0; }

#else
#error "the guard of the database decoder's calls knows x86 and x64 only"
#endif

}  // namespace kelvor::outside_call
