#include "base/library_lock.h"

#include <mutex>

namespace kelvor {
namespace {

struct Locks {
  std::mutex library;
  std::mutex window;
  bool windowOpen = false;  // under `window`
};

// Made on first use, as the session values are: loading runs nothing, and the
// threads library of Kelvor.dll makes a mutex only at run time.
Locks& TheLocks() {
  static Locks locks;
  return locks;
}

}  // namespace

LibraryLock::LibraryLock() { TheLocks().library.lock(); }

LibraryLock::~LibraryLock() { TheLocks().library.unlock(); }

CallbackWindow::CallbackWindow() {
  Locks& locks = TheLocks();
  std::lock_guard hold(locks.window);
  locks.windowOpen = true;
}

CallbackWindow::~CallbackWindow() {
  Locks& locks = TheLocks();
  std::lock_guard hold(locks.window);
  locks.windowOpen = false;
}

CallbackLock::CallbackLock() {
  Locks& locks = TheLocks();
  locks.window.lock();
  inWindow_ = locks.windowOpen;
  if (inWindow_) return;
  // Never wait for the library lock holding the window mutex: the scan that
  // holds the library lock takes the window mutex to close its window.
  locks.window.unlock();
  locks.library.lock();
}

CallbackLock::~CallbackLock() {
  Locks& locks = TheLocks();
  if (inWindow_)
    locks.window.unlock();
  else
    locks.library.unlock();
}

}  // namespace kelvor
