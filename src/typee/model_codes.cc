#include "typee/model_codes.h"

#include <cstring>

namespace kelvor {
namespace {

struct ModelCodeRow {
  const char* name;
  int32_t code;
};

// "QT510 USB" stands before "QT510" so that the longer name wins.
constexpr ModelCodeRow kModelCodeTable[] = {
    {"Nenhum", 0},   {"QT510 USB", 1}, {"QT510", 1},   {"QT3300E", 2}, {"QT3000", 3},  {"QT270", 4},
    {"QT240", 5},    {"QT240E", 6},    {"QT380", 8},   {"QT260", 7},   {"QT910 A", 10}, {"QT910 B", 11},
    {"QT910 C", 12}, {"ORLA 1", 13},   {"ORLA 2", 14}, {"ORLA 3", 15},
};

}  // namespace

int32_t ModelCodeFromName(const char* text) {
  if (!text) return 0;
  for (const ModelCodeRow& row : kModelCodeTable)
    if (std::strncmp(text, row.name, std::strlen(row.name)) == 0) return row.code;
  return 0;
}

}  // namespace kelvor
