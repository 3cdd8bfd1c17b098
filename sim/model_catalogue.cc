// The simulator's catalogue: one row per model-table name. The defaults are
// invented answers of the right shape; tests that care about the text give
// their own in SimConfig.
#include <array>

#include "printer_sim.h"

namespace kelvor::sim {

namespace {

// Plain models answer the model query with the prefix that names them; the
// QT240E has no prefix of its own and answers as a QT240 does.
constexpr std::array<ModelInfo, 16> kModels = {{
    {"Nenhum", 0, false, Family::kNone, 0, "", ""},
    {"QT510", 1, true, Family::kFramed, 0xFF, "KV0510000000000510A1", "QT510"},
    {"QT510 USB", 1, true, Family::kFramed, 0xFF, "KV0511000000000511U1", "QT510 USB"},
    {"QT3300E", 2, true, Family::kFramed, 0xFF, "KV3300000000003300E1", "QT3300E"},
    {"QT3000", 3, false, Family::kPlain, 0x05, "30000001", ":100047"},
    {"QT270", 4, false, Family::kPlain, 0xFF, "27000001", ":10043\r"},
    {"QT240", 5, false, Family::kPlain, 0xFF, "240000000001", ":10044\r"},
    {"QT240E", 6, false, Family::kPlain, 0xFF, "240E0001", ":12051\r"},
    {"QT380", 8, false, Family::kPlain, 0x05, "38000001", ":13045\r"},
    {"QT260", 7, false, Family::kNone, 0, "", ""},
    {"QT910 A", 10, true, Family::kFramed, 0xFF, "KV0910000000000910A1", "QT910 A"},
    {"QT910 B", 11, true, Family::kFramed, 0xFF, "KV0910000000000910B1", "QT910 B"},
    {"QT910 C", 12, true, Family::kFramed, 0xFF, "KV0910000000000910C1", "QT910 C"},
    {"ORLA 1", 13, true, Family::kFramed, 0xFF, "KV0001000000000001O1", "ORLA 1"},
    {"ORLA 2", 14, true, Family::kFramed, 0xFF, "KV0002000000000002O2", "ORLA 2"},
    {"ORLA 3", 15, true, Family::kFramed, 0xFF, "KV0003000000000003O3", "ORLA 3"},
}};

}  // namespace

std::span<const ModelInfo> Models() { return kModels; }

const ModelInfo* FindModel(std::string_view name) {
  for (const ModelInfo& model : kModels) {
    if (model.name == name) return &model;
  }
  return nullptr;
}

}  // namespace kelvor::sim
