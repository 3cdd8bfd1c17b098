#include "session/session_values.h"

#include "platform/env.h"

namespace kelvor {

SessionValues& Session() {
  // The POSIX Env is made first so that it outlives the values: a printer
  // session still live when the process ends closes its port through it.
  Env::Posix();
  static SessionValues values;
  return values;
}

}  // namespace kelvor
