// OLE strings from the system: the ANSI code page's text converted by
// MultiByteToWideChar into a string of SysAllocStringLen.
#include "platform/windows_api.h"

#include <oleauto.h>

#include <climits>
#include <cstring>

#include "platform/bstr.h"

namespace kelvor {

static_assert(sizeof(char16_t) == sizeof(OLECHAR));

Bstr AllocBstr(const char* text) {
  size_t bytes = text ? std::strlen(text) : 0;
  if (bytes > INT_MAX) throw ComError(kComOutOfMemory);
  int length = static_cast<int>(bytes);
  int units = length ? ::MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0) : 0;
  if (length && units == 0) throw ComError(kComOutOfMemory);
  BSTR made = ::SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!made) throw ComError(kComOutOfMemory);
  if (units) ::MultiByteToWideChar(CP_ACP, 0, text, length, made, units);
  return reinterpret_cast<Bstr>(made);
}

void FreeBstr(Bstr text) { ::SysFreeString(reinterpret_cast<BSTR>(text)); }

uint32_t BstrByteLength(Bstr text) { return ::SysStringByteLen(reinterpret_cast<BSTR>(text)); }

}  // namespace kelvor
