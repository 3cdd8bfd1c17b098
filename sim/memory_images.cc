#include "memory_images.h"

#include <algorithm>
#include <string>

#include "printer_history.h"

namespace kelvor::sim {

namespace {

// The framed family answers a 20-character identification.
constexpr size_t kIdentificationWidth = 20;

// `head`, then xorshift bytes seeded by it up to `size` (or `head` cut to
// `size`): every byte value turns up, frame bytes of the transfer included,
// so a reader that trips over them shows.
std::vector<uint8_t> MakeImage(std::vector<uint8_t> head, size_t size) {
  uint64_t state = 14695981039346656037ull;  // FNV-1a of the head
  for (uint8_t b : head) state = (state ^ b) * 1099511628211ull;
  std::vector<uint8_t> image = std::move(head);
  image.resize(std::min(image.size(), size));
  image.reserve(size);
  while (image.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    image.push_back(static_cast<uint8_t>(state >> 24));
  }
  return image;
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

MemoryImages MakeMemoryImages(const ModelInfo& model, const SimConfig& config) {
  MemoryImages images;
  images.blockSize = config.transferBlockSize;
  if (model.family != Family::kFramed) return images;
  std::string identification = config.identification;
  if (identification.empty()) identification = model.identification;
  history::History printer = history::MakeHistory(identification.substr(0, kIdentificationWidth), model.name);
  images.mf = MakeImage(history::EncodeMfImage(printer), config.mfImageSize);
  images.sb = MakeImage(Text("SB image of the simulated " + std::string(model.name) + "\n"), config.sbImageSize);
  images.zPayload = history::EncodeZPayload(printer, printer.reductions.back());
  return images;
}

}  // namespace kelvor::sim
