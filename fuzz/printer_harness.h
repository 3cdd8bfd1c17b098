// What the printer targets share: the model a run talks to, the caller's
// texts as buffers of their exact size, and the checks on what the library
// wrote to the line.
#pragma once

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_printer.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "base/session_values.h"
#include "printer/model_table.h"

namespace kelvor::fuzz {

// A model name from one byte: a row of the model table, mostly; otherwise a
// text of the input, which may match a row by its beginning or none.
inline std::string ModelName(Input& in) {
  uint8_t which = in.Byte();
  if (which < 240) return kModelTable[which % kModelCount].name;
  std::string_view text = in.Text();
  return std::string(text.substr(0, text.find('\0')));
}

// From one byte: for a few values, the open of a serial port that fails as
// one that someone else holds (EBUSY), after that many opens went through.
inline void AddPortFault(Input& in) {
  uint8_t after = in.Byte();
  if (after >= 1 && after <= 12) FuzzEnv::Get().AddFault({testing::Op::kSerialOpen, "", EBUSY, after - 1, 1});
}

// A writable C text of the input in a buffer of exactly its size, so that a
// byte written past its NUL is caught.
class CallerText {
 public:
  explicit CallerText(std::string_view text)
      : original_(text.substr(0, text.find('\0'))), buffer_(new char[original_.size() + 1]) {
    std::memcpy(buffer_.get(), original_.c_str(), original_.size() + 1);
  }
  char* get() { return buffer_.get(); }
  std::string now() const { return buffer_.get(); }
  const std::string& original() const { return original_; }

 private:
  std::string original_;
  std::unique_ptr<char[]> buffer_;
};

// The start of a run of a report export, read from the input in this order:
// the model, a flags byte (bit 0 goes to the printer's script), the caller's
// three texts, a port fault and the printer's script. The session then names
// the model on COM1; `row` is its model-table row, if any.
struct ReportRun {
  explicit ReportRun(Input& in)
      : model(ModelName(in)), flags(in.Byte()), kind(in.Text()), first(in.Text()), last(in.Text()) {
    FuzzEnv& env = FuzzEnv::Get();
    env.BeginRun();
    AddPortFault(in);
    env.printer().Reset(ReadScript(in), flags & 1);
    Session().portName = "COM1";
    Session().modelName = model;
    row = FindModel(model.c_str());
  }

  std::string model;
  uint8_t flags;
  CallerText kind, first, last;
  const ModelRow* row = nullptr;
};

// The writes after the rate probes, that is the commands of the dialogue.
inline std::vector<std::string> CommandWrites(const std::vector<WrittenBytes>& writes) {
  std::vector<std::string> commands;
  for (const WrittenBytes& w : writes) {
    bool probe = w.bytes.size() == 3 && w.bytes[0] == 0x0D && w.bytes[1] == 0x1D;
    if (!probe) commands.push_back(w.bytes);
  }
  return commands;
}

// A framed model writes each command and then its check byte, the XOR of the
// command's bytes; a plain model writes each command as one write starting
// with 1B. Gives the commands without their check bytes.
inline std::vector<std::string> Commands(const std::vector<WrittenBytes>& writes, CommandFamily family) {
  std::vector<std::string> raw = CommandWrites(writes), commands;
  if (family == CommandFamily::kFramed) {
    FUZZ_CHECK(raw.size() % 2 == 0, "a framed command without its check byte");
    for (size_t i = 0; i < raw.size(); i += 2) {
      uint8_t check = 0;
      for (char c : raw[i]) check ^= static_cast<uint8_t>(c);
      FUZZ_CHECK(raw[i].size() > 1 && raw[i][0] == '\x1C', "a framed command that does not start with 1C");
      FUZZ_CHECK(raw[i + 1].size() == 1 && static_cast<uint8_t>(raw[i + 1][0]) == check, "a wrong check byte");
      commands.push_back(raw[i]);
    }
    return commands;
  }
  for (const std::string& command : raw)
    FUZZ_CHECK(family == CommandFamily::kPlain && command.size() > 1 && command[0] == '\x1B',
               "a command the model's family does not send");
  return raw;
}

}  // namespace kelvor::fuzz
