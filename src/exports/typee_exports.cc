// The type-E exports. GeraRegistrosTipoE_linha has C++ linkage: hosts import
// it under the mangled name that carries its six character-pointer arguments.
#define KELVOR_BUILDING_LIBRARY
#include "exports/guarded.h"
#include "kelvor.h"
#include "typee/type_e.h"

DECODRETURN GeraRegistrosTipoE_linha(char* mfFile, char* mfdFile, char* memory, char* kind, char* first,
                                     char* last) {
  return static_cast<DECODRETURN>(
      kelvor::Guarded(3, [&] { return kelvor::GenerateTypeE(mfFile, mfdFile, memory, kind, first, last); }));
}

// The generation itself, not GeraRegistrosTipoE_linha: an export that called
// another would take the library lock a second time and wait for itself.
extern "C" int GeraRegistrosTipoE(char* mfFile, char* mfdFile, char* memory) {
  return kelvor::Guarded(3, [&] { return kelvor::GenerateTypeE(mfFile, mfdFile, memory, nullptr, nullptr, nullptr); });
}
