// The printer models the library knows, with their model code and whether they
// have a detail-tape memory (MFD). The code selects the command family.
#pragma once

#include <cstdint>

namespace kelvor {

struct ModelRow {
  const char* name;
  bool hasMfd;
  int32_t code;
};

inline constexpr int kModelCount = 16;
extern const ModelRow kModelTable[kModelCount];

// The first row, in table order, whose name begins with `name` (compared
// case-sensitively over the length of `name`); nullptr when none does. So the
// empty name finds "Nenhum" and "QT510" finds "QT510" before "QT510 USB".
const ModelRow* FindModel(const char* name);

enum class CommandFamily {
  kFramed,  // 1C commands followed by a check byte: codes 1, 2, 10 to 15
  kPlain,   // 1B commands as they are: codes 3, 4, 5, 6, 8
  kNone,    // no printer command: 0, 7, 9 and any other code
};

CommandFamily FamilyOfCode(int32_t code);

}  // namespace kelvor
