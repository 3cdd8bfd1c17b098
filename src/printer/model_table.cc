/*
 * Holds the fixed list of models and answers two questions on it: which row a name means, and
 * which command family a code belongs to. The code in the row found is what links the two.
 */
#include "printer/model_table.h"

#include <cstring>

namespace kelvor {

// QT380 and QT260 carry the codes 8 and 7 in this order; no row has code 9.
const ModelRow kModelTable[kModelCount] = {
    {"Nenhum", false, 0},  {"QT510", true, 1},    {"QT510 USB", true, 1}, {"QT3300E", true, 2},
    {"QT3000", false, 3},  {"QT270", false, 4},   {"QT240", false, 5},    {"QT240E", false, 6},
    {"QT380", false, 8},   {"QT260", false, 7},   {"QT910 A", true, 10},  {"QT910 B", true, 11},
    {"QT910 C", true, 12}, {"ORLA 1", true, 13},  {"ORLA 2", true, 14},   {"ORLA 3", true, 15},
};

const ModelRow* FindModel(const char* name) {
  if (!name) return nullptr;
  size_t length = std::strlen(name);
  // Table order decides between several matches: "QT3" yields QT3300E, not QT3000. A name longer
  // than the row's fails at the row's NUL.
  for (const ModelRow& row : kModelTable)
    if (std::strncmp(name, row.name, length) == 0) return &row;
  return nullptr;
}

CommandFamily FamilyOfCode(int32_t code) {
  switch (code) {
    case 1: case 2: case 10: case 11: case 12: case 13: case 14: case 15:
      return CommandFamily::kFramed;
    case 3: case 4: case 5: case 6: case 8:
      return CommandFamily::kPlain;
    default:
      return CommandFamily::kNone;
  }
}

}  // namespace kelvor
