#include "memory_images.h"

#include <string>

namespace kelvor::sim {

namespace {

// A readable head naming the memory and the model, then xorshift bytes seeded
// by that head: every byte value turns up, frame bytes of the transfer
// included, so a reader that trips over them shows.
std::vector<uint8_t> MakeImage(const char* kind, const ModelInfo& model, size_t size) {
  std::string head = std::string(kind) + " image of the simulated " + std::string(model.name) + "\n";
  uint64_t state = 14695981039346656037ull;  // FNV-1a of the head
  for (char c : head) state = (state ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i) {
    if (i < head.size()) {
      image[i] = static_cast<uint8_t>(head[i]);
      continue;
    }
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    image[i] = static_cast<uint8_t>(state >> 24);
  }
  return image;
}

}  // namespace

MemoryImages MakeMemoryImages(const ModelInfo& model, const SimConfig& config) {
  MemoryImages images;
  images.blockSize = config.transferBlockSize;
  if (model.family != Family::kFramed) return images;
  images.mf = MakeImage("MF", model, config.mfImageSize);
  images.sb = MakeImage("SB", model, config.sbImageSize);
  return images;
}

}  // namespace kelvor::sim
