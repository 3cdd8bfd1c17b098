// The signing-key settings of a test that brought no key: both name files that
// cannot exist, so that nothing a user keeps beside the build or in the
// environment reaches a test.
#pragma once

#include <cstdlib>

namespace kelvor::testing {

inline void UseNoSigningKey() {
  ::setenv("KELVOR_SIGNING_KEY_BLOB", "/nonexistent/kelvor-tests/SigningKeyBlob.bin", 1);
  ::setenv("KELVOR_SIGNING_KEY_WRAP", "/nonexistent/kelvor-tests/SigningKeyWrapKey.bin", 1);
}

}  // namespace kelvor::testing
