// The memory images a simulated printer holds, the same for every simulator
// of a model and identification, so that a test can compare what a download
// brought home with what the printer held. The fiscal memory and the Z
// reduction the printer prints tell the printer history of standins/history;
// the basic software is made up.
#ifndef KELVOR_SIM_MEMORY_IMAGES_H_
#define KELVOR_SIM_MEMORY_IMAGES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "printer_sim.h"

namespace kelvor::sim {

struct MemoryImages {
  std::vector<uint8_t> mf;        // the fiscal memory
  std::vector<uint8_t> sb;        // the basic software
  std::vector<uint8_t> zPayload;  // the packed latest Z reduction, as its barcode carries it
  size_t blockSize = 256;         // image bytes per transfer block
};

// The images of `model` in the sizes of `config`, for the identification the
// printer answers (config.identification, else the model's). All empty for a
// model outside the framed family, which has no transfer command and no
// detail-tape memory.
MemoryImages MakeMemoryImages(const ModelInfo& model, const SimConfig& config);

}  // namespace kelvor::sim

#endif  // KELVOR_SIM_MEMORY_IMAGES_H_
