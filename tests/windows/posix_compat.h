// Force-included into the test files of the Windows build: the environment
// calls of POSIX that they make around the library, on the C runtime's own,
// which also sets the process environment that the DLLs read.
#pragma once

#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  // An empty value removes the variable on Windows; the tests read an empty
  // setting as an unset one.
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
