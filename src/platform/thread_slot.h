// Values that each thread holds for itself (the last system error, the COM
// count, the text of a failed library load).
//
// They live in keys of the thread library, not in thread_local variables: a
// host loads libkelvor.so at run time, and the thread-locals of such a library
// sit in blocks that the loader allocates on first use, which the leak checker
// of our sanitizer builds misreads now and then (it then scans a made-up range
// and crashes at exit). A key also gives the library nothing to leave behind
// when it is unloaded: the key goes with it, and no thread calls back into it.
// Kelvor.dll has them from the winpthreads library linked into it, which frees
// a thread's values when the thread ends as well.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

namespace kelvor {

// An int for each thread, 0 until the thread sets it. Kept in the key's own
// pointer, so nothing is allocated.
class ThreadInt {
 public:
  ThreadInt() : live_(::pthread_key_create(&key_, nullptr) == 0) {}
  ~ThreadInt() {
    if (live_) ::pthread_key_delete(key_);
    live_ = false;
  }
  ThreadInt(const ThreadInt&) = delete;
  ThreadInt& operator=(const ThreadInt&) = delete;

  int Get() const {
    if (!live_) return shared_;
    return static_cast<int>(reinterpret_cast<intptr_t>(::pthread_getspecific(key_)));
  }
  void Set(int value) {
    if (!live_)
      shared_ = value;  // no key to be had: one value for the whole process
    else
      ::pthread_setspecific(key_, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
  }

 private:
  pthread_key_t key_{};
  bool live_;
  int shared_ = 0;
};

// A text for each thread, empty until the thread sets it; freed when the
// thread ends.
class ThreadText {
 public:
  ThreadText() : live_(::pthread_key_create(&key_, &Free) == 0) {}
  ~ThreadText() {
    if (!live_) return;
    // The thread that unloads the library or ends the process frees its own
    // text; a thread still running keeps its few bytes, and never calls back.
    Free(::pthread_getspecific(key_));
    ::pthread_setspecific(key_, nullptr);
    ::pthread_key_delete(key_);
    live_ = false;
  }
  ThreadText(const ThreadText&) = delete;
  ThreadText& operator=(const ThreadText&) = delete;

  std::string Get() const {
    if (!live_) return {};
    auto* text = static_cast<std::string*>(::pthread_getspecific(key_));
    return text ? *text : std::string();
  }
  void Set(std::string value) {
    if (!live_) return;
    auto* text = static_cast<std::string*>(::pthread_getspecific(key_));
    if (text) {
      *text = std::move(value);
      return;
    }
    text = new std::string(std::move(value));
    if (::pthread_setspecific(key_, text) != 0) delete text;
  }

 private:
  static void Free(void* text) { delete static_cast<std::string*>(text); }

  pthread_key_t key_{};
  bool live_;
};

}  // namespace kelvor
