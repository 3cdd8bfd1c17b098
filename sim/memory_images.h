// The memory images a simulated printer holds: made-up bytes, the same for
// every simulator of a model, so that a test can compare what a download
// brought home with what the printer held.
#ifndef KELVOR_SIM_MEMORY_IMAGES_H_
#define KELVOR_SIM_MEMORY_IMAGES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "printer_sim.h"

namespace kelvor::sim {

struct MemoryImages {
  std::vector<uint8_t> mf;  // the fiscal memory
  std::vector<uint8_t> sb;  // the basic software
  size_t blockSize = 256;   // image bytes per transfer block
};

// The images of `model` in the sizes of `config`; both empty for a model
// outside the framed family, which has no transfer command.
MemoryImages MakeMemoryImages(const ModelInfo& model, const SimConfig& config);

}  // namespace kelvor::sim

#endif  // KELVOR_SIM_MEMORY_IMAGES_H_
