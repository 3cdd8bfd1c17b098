// Where the code of the core lives on disk, so that deployment files can be
// kept beside it. POSIX only; on Windows ModuleFolders() asks the loader.
#pragma once

#include <string>

namespace kelvor {

struct CodeLocation {
  std::string folder;      // absolute system path (UTF-8), without a closing "/"
  bool inProgram = false;  // the core is linked into the program, not into libkelvor.so
};

// The folder of the shared library that holds the core or, when the core is
// linked into the program itself (the kelvor command, a test), the program's
// folder. False when the system cannot say.
bool FindCodeLocation(CodeLocation* location);

}  // namespace kelvor
