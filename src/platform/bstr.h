// OLE strings for the database decoder: a pointer to NUL-terminated UTF-16 code
// units, preceded in memory by their length in bytes as a 32-bit integer. The
// library makes them from its Windows-1252 texts and frees them: on Windows
// through the system's OLE calls (from the ANSI code page), elsewhere itself.
#pragma once

#include <cstdint>

#include "kelvor_outside.h"

namespace kelvor {

using Bstr = KelvorBstr;

// The COM error of an allocation that found no memory.
inline constexpr int32_t kComOutOfMemory = static_cast<int32_t>(0x8007000E);

// A new OLE string of the Windows-1252 `text`. Throws ComError(kComOutOfMemory)
// when memory runs out, as making an OLE string argument does.
Bstr AllocBstr(const char* text);
// Frees an OLE string of AllocBstr; null is allowed.
void FreeBstr(Bstr text);
// The length in bytes before the code units.
uint32_t BstrByteLength(Bstr text);

// Owns one OLE string for as long as it lives.
class OwnedBstr {
 public:
  explicit OwnedBstr(const char* text) : text_(AllocBstr(text)) {}
  ~OwnedBstr() { FreeBstr(text_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  // The variable to pass by reference.
  Bstr* variable() { return &text_; }

 private:
  Bstr text_;
};

}  // namespace kelvor
