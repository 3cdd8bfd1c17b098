// What the fuzz targets share: the checks that end a run as a crash, files
// made from the input, and the Env every target runs under: files in a
// scratch folder of the process, the test Env's injected faults, message boxes
// kept per run, a clock that moves only when the code sleeps and a scripted
// printer behind every serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_printer.h"
#include "fuzz_input.h"
#include "support/test_env.h"

namespace kelvor::fuzz {

// Ends the run as a crash, with the failed check and a note.
[[noreturn]] void Fail(const char* file, int line, const char* check, const std::string& note);
#define FUZZ_CHECK(condition, note)                                                 \
  do {                                                                              \
    if (!(condition)) ::kelvor::fuzz::Fail(__FILE__, __LINE__, #condition, (note)); \
  } while (0)

// The content of a file a target makes from its input: taken as it stands
// when `expanded` is false; otherwise a series of pieces, each a length byte,
// that many bytes and a count byte c that repeats the piece c*c*c/16 more
// times, so that a short input can stand for a file of some megabytes (at
// most `limit` bytes).
std::string FileContent(Input& in, bool expanded, size_t limit);

// A fault from two bytes of input, on the calls whose path holds `pathPart`:
// none (for most values), or one call of a file operation failing (EIO or
// ENOSPC) after a few such calls went through.
std::optional<testing::Fault> FileFault(Input& in, const std::string& pathPart);

class FuzzEnv : public testing::TestEnv {
 public:
  // The one Env of the process, installed on first use.
  static FuzzEnv& Get();

  // Puts everything a run may have changed back: faults, message boxes, the
  // failure report's flag, the clock (to 0) and the printer line.
  void BeginRun();

  // A library path in the scratch folder.
  std::string Scratch(std::string_view name) const;
  void WriteFile(const std::string& path, std::string_view content);
  // The content of a file, and whether it exists.
  bool ReadFile(const std::string& path, std::string* content);
  void RemoveFile(const std::string& path);

  // The opens of a serial port in this run that an injected fault refused.
  int refusedPorts() const { return refusedPorts_; }
  // The texts of the boxes shown in this run.
  const std::vector<std::string>& shown() const { return shown_; }
  FakePrinter& printer() { return printer_; }

  uint64_t MonotonicMs() override;
  void SleepMs(uint32_t ms) override;
  uint32_t ScaleMs(uint32_t ms) override { return ms; }
  std::unique_ptr<SerialPort> OpenSerialPort(const char* name) override;
  void ShowMessage(const char* caption, const char* text, MessageKind kind) override;

 private:
  FuzzEnv();
  std::string folder_;
  std::mutex shownMutex_;
  std::vector<std::string> shown_;
  int refusedPorts_ = 0;
  FakePrinter printer_;
};

// The code texts of the failures reported in this run, oldest first.
std::vector<std::string> ReportedCodes();

}  // namespace kelvor::fuzz
