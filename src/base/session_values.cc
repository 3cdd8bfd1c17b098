/*
 * Hands out one function-local static, so callers share the same session.
 */
#include "base/session_values.h"

namespace kelvor {

SessionValues& Session() {
  static SessionValues values;
  return values;
}

}  // namespace kelvor
