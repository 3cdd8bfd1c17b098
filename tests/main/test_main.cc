// The main of every test program. The suite must not depend on what a user
// keeps in the environment or beside the build: a test without a key of its
// own seals nothing, whatever key stands beside the library.
#include <gtest/gtest.h>

#include "support/no_key.h"

int main(int argc, char** argv) {
  kelvor::testing::UseNoSigningKey();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
