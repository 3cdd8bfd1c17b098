// Nothing thrown inside the library may reach the host, and no two calls into
// it overlap (base/library_lock.h).
#pragma once

#include "base/library_lock.h"

namespace kelvor {

// Runs `body` holding `Lock`: the library lock for every export, the
// callback's own lock for the scanner's callback; while one call holds the
// library lock, any other waits for it. An export that cannot finish because
// something was thrown answers `onFailure`.
template <typename Lock = LibraryLock, typename Body>
int Guarded(int onFailure, Body body) noexcept {
  try {
    Lock hold;
    return body();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace kelvor
