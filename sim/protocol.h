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
  Protocol(const ModelInfo& model, std::string identification, std::string modelAnswer);

  Scan Look(std::span<const uint8_t> input) const;

  // The answer to a whole command as Look found it. `notInMit` makes the
  // detail-tape authorisation answer ":01017". Advances the dialogue.
  Reply Answer(const CommandSpec& command, std::span<const uint8_t> frame, bool notInMit);

 private:
  Reply Framed(const CommandSpec& command, std::span<const uint8_t> frame, bool notInMit);
  Reply Plain(const CommandSpec& command, std::span<const uint8_t> frame);

  const ModelInfo& model_;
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
