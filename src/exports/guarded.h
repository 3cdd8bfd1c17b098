// Nothing thrown inside the library may reach the host.
#pragma once

namespace kelvor {

// Runs `body`; an export that cannot finish because something was thrown
// answers `onFailure`.
template <typename Body>
int Guarded(int onFailure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

}  // namespace kelvor
