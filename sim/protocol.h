// The printer's command set: how it splits what it hears into commands and
// what it answers to each. Knows nothing of time, lines or faults other than
// the one the dialogue itself carries (":01017").
#ifndef KELVOR_SIM_PROTOCOL_H_
#define KELVOR_SIM_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "memory_images.h"
#include "printer_sim.h"

namespace kelvor::sim {

enum class CommandKind {
  kRateProbe,
  kXReading,
  kFiscalMemoryReading,
  kModelQuery,
  kIdentification,
  kTapeSession,    // 1C 'R' C8 "066": the printer hands out a session token
  kTapeAuthorise,  // 1C 'M' C8 + token: the host hands it back
  kTapePrint,      // 1C 'M' D2 + range type + first + last
  // 1C 'R' D0 + 'M' (fiscal memory) or 'S' (basic software) + check byte.
  // The printer answers a 15-byte head, ':' + status "00000" + the image size
  // in 8 decimal digits + CR, then the image in blocks:
  //   02, block number (from 0, modulo 256), data length (2 bytes, high
  //   byte first), the data, the XOR of the number, length and data bytes;
  // and at last 03 and the XOR of every image byte. A memory it does not hold
  // (or an unknown letter) gets the head with status "00016", size 0, alone.
  kMemoryTransfer,
};

// A command the model understands: the bytes it starts with and its whole
// length, the XOR check byte of the framed family included. New commands
// (memory downloads) are new rows of the model's table.
struct CommandSpec {
  CommandKind kind;
  std::vector<uint8_t> prefix;
  size_t length;
  bool checked;  // ends with the XOR of the bytes before it
  const char* name;
};

struct Scan {
  enum class Kind {
    kIncomplete,  // the input may still become a command: wait for more
    kUnknown,     // the first byte starts no command: drop it
    kCommand,     // the first `length` bytes are a whole command
  };
  Kind kind = Kind::kIncomplete;
  const CommandSpec* command = nullptr;
};

struct Reply {
  std::vector<uint8_t> bytes;  // empty: the printer does not answer
  bool probe = false;
  std::string note;
};

class Protocol {
 public:
  // `identification` and `modelAnswer` as in SimConfig (empty: the model's).
  // `images` must outlive the protocol.
  Protocol(const ModelInfo& model, std::string identification, std::string modelAnswer,
           const MemoryImages& images);

  Scan Look(std::span<const uint8_t> input) const;

  // The answer to a whole command as Look found it. `notInMit` makes the
  // detail-tape authorisation answer ":01017". Advances the dialogue.
  Reply Answer(const CommandSpec& command, std::span<const uint8_t> frame, bool notInMit);

 private:
  Reply Framed(const CommandSpec& command, std::span<const uint8_t> frame, bool notInMit);
  Reply Plain(const CommandSpec& command, std::span<const uint8_t> frame);

  const ModelInfo& model_;
  const MemoryImages& images_;
  std::vector<CommandSpec> commands_;
  std::string identification_;  // cut or padded to the model's field width
  std::string modelAnswer_;     // the name field, or the whole plain answer
  // Detail-tape dialogue.
  uint64_t sessions_ = 0;
  std::string token_;  // the token handed out and not yet handed back
  bool authorised_ = false;
};

// The XOR of `bytes` (0 for none): the check byte of the framed family.
uint8_t CheckByte(std::span<const uint8_t> bytes);

}  // namespace kelvor::sim

#endif  // KELVOR_SIM_PROTOCOL_H_
