// The database decoder stand-in laid out for a test, OLE strings as the
// library hands them to it, and readers of the stand-ins' call logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor_outside.h"

namespace kelvor::testing {

// The file that the outside library of the library name `dllName` ("KelvorD.dll") is on this system: the name
// itself on Windows, the shared object the loader takes for it on POSIX ("KelvorD.so").
std::string LibraryFileOf(const std::string& dllName);

// Lays the database decoder stand-in (./KelvorD.so, or KelvorD.dll, from `variant` in the build's lib folder) and
// the three templates into the current folder, as a deployment has them. Files already there are replaced by new
// ones, never written over, so that a decoder loaded from an earlier copy keeps its own.
void LayDbDecoder(const std::string& variant = LibraryFileOf("KelvorD.dll"));

// An OLE string made in the test: the length in bytes as a 32-bit integer (`prefix` when given, else the true
// one), then the code units of `text`, each byte the code unit of its value, and a NUL.
class TestBstr {
 public:
  explicit TestBstr(std::string_view text, std::optional<uint32_t> prefix = std::nullopt);
  TestBstr(const TestBstr&) = delete;
  TestBstr& operator=(const TestBstr&) = delete;
  // The variable to pass by reference.
  KelvorBstr* variable() { return &units_; }

 private:
  std::vector<char16_t> block_;
  KelvorBstr units_;
};

// The lines of a call log (KELVOR_DEC_LOG, KELVOR_DBDEC_LOG), each split at its TABs; none when there is no log.
std::vector<std::vector<std::string>> LogLines(const std::string& path);
// The lines of LogLines whose first field is `entry`.
std::vector<std::vector<std::string>> LogLinesOf(const std::string& path, const std::string& entry);

}  // namespace kelvor::testing
