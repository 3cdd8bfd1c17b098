// The printer's side of the serial line: a simulated fiscal printer on a
// pseudo-terminal, for the library's tests and for the demo.
//
// A PrinterSim owns the master side of a pseudo-terminal and emulates one
// model of the model table. The library opens DevicePath() as its serial
// port. The simulator reads the line settings the library put on the port and
// understands the library only while the port's rate is its own; anything
// heard at another rate is noise: recorded, never answered. (A pseudo-terminal
// keeps 8 data bits and no parity whatever is asked of it, so those cannot
// differ.) Its answers go out paced at its own rate (ten bit times per
// byte), and bytes sent while the port is set differently arrive garbled.
//
// The framed family also holds two memory images, its fiscal memory (MF) and
// its basic software (SB), and hands either out on the memory-transfer
// command (see protocol.h for the bytes), paced like every answer. Its fiscal
// memory and the Z reduction it prints tell the printer history of
// standins/history for its identification and model, the one the stand-in
// MFD reader tells too.
//
// Every byte received is recorded. Faults (silence, short, late or garbage
// answers, ":01017" in the detail-tape dialogue, a hang-up in the middle of an
// exchange) can be switched on at any time from any thread.
//
// The simulator depends on the standard library, POSIX and the printer
// history only.
#ifndef KELVOR_SIM_PRINTER_SIM_H_
#define KELVOR_SIM_PRINTER_SIM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::sim {

// How a model speaks: framed commands (1C ..., XOR check byte), plain
// commands (1B ..., no check byte), or no command at all.
enum class Family { kNone, kFramed, kPlain };

// One row of the simulator's catalogue, one per model-table name.
struct ModelInfo {
  std::string_view name;  // exactly as in the model table, e.g. "QT510 USB"
  int code;               // the model code, 0 to 15
  bool hasMfd;
  Family family;
  // The rate probe the model answers: 0x05 or 0xFF as its third byte
  // (0D 1D 05 / 0D 1D FF); 0 for a model without commands.
  uint8_t probeLastByte;
  // Default identification text: 20 characters for the framed family, 8 for
  // the plain models (12 for code 5).
  std::string_view identification;
  // Default model-query answer: the 20-character name field for the framed
  // family, the 7-byte answer to 1B C3 for the plain family.
  std::string_view modelAnswer;
};

// The sixteen models, in model-table order.
std::span<const ModelInfo> Models();
// The row whose name equals `name` exactly; nullptr when there is none.
const ModelInfo* FindModel(std::string_view name);

enum class Fault {
  kNone,
  kSilent,       // hears and records, answers nothing
  kShortAnswer,  // sends only the first bytes of the answer
  kLateAnswer,   // sends the whole answer after a delay
  kGarbage,      // sends as many bytes as the answer has, none of them meaningful
  kNotInMit,     // answers ":01017" to the second exchange of the detail-tape dialogue
  // Sends half of the answer and hangs up the line once the host has read
  // it (a hang-up throws away unread bytes), or a second later at the most.
  kHangUp,
};

// A fault and when it strikes. It applies to the commands heard after
// SetFault, once `sparedCommands` of them have been answered normally; rate
// probes are spared (and not counted) unless `onProbe` is set, so that a
// faulty printer can still be found at its rate.
struct FaultSpec {
  Fault fault = Fault::kNone;
  int sparedCommands = 0;
  bool onProbe = false;
  // kShortAnswer: the number of bytes sent; -1 sends all but the last one.
  int shortLength = -1;
  // kLateAnswer: the delay before the answer, in the simulator's time (see
  // SimConfig::timeScale). The default is later than the probe, the
  // identification queries and the framed X reading wait.
  int lateMs = 2000;
};

struct SimConfig {
  std::string model = "QT510";  // a model-table name, matched exactly
  uint32_t baud = 9600;         // the printer's own line rate
  // Empty: the model's default. Otherwise padded with blanks or cut to the
  // model's field width (20, 12 or 8 characters). It may hold NUL bytes.
  std::string identification;
  // Empty: the model's default. Framed family: the 20-character name field;
  // plain family: the answer to 1B C3, cut or completed to 7 bytes (a CR,
  // then '0's).
  std::string modelAnswer;
  // Multiplies every time of the simulator (byte pacing, late answers): 1 is
  // real time, 0.01 matches a library clock that runs a hundred times faster.
  double timeScale = 1.0;
  // Sizes of the memory images of a framed-family model, in bytes (at most
  // 99999999). The MF image is the history's, cut to the size or followed by
  // made-up bytes; the SB image is made up. Both are the same for every
  // simulator of the model and identification; a longer image starts with the
  // bytes of a shorter one. 0: the printer has nothing to send and refuses
  // the transfer.
  size_t mfImageSize = 8192;
  size_t sbImageSize = 4096;
  // Image bytes per block of a transfer, 1 to 65535.
  size_t transferBlockSize = 256;
};

// The port's line settings as the library left them.
struct LineSettings {
  uint32_t rate = 0;  // 0: unknown (or hung up)
  int dataBits = 0;   // always 8 on a pseudo-terminal
  char parity = 'n';  // 'n', 'e' or 'o'; always 'n' on a pseudo-terminal
  int stopBits = 1;
  bool raw = false;          // no line editing, echo, signals or byte translation
  bool flowControl = false;  // hardware or software flow control is on
};

// One piece of the recorded traffic, in the order it crossed the line.
struct TrafficEntry {
  enum class Direction { kIn, kOut };
  Direction direction;
  uint32_t lineRate;  // the port's rate when the bytes crossed
  bool noise;         // heard or sent while the port's rate was not the printer's
  std::vector<uint8_t> bytes;
  std::string note;  // what the printer made of it ("X reading", "bad check byte", ...)
};

// Hex lines of the traffic, one per entry, e.g.
//   "in  9600   1C 46 EB 30 81  X reading"
//   "out 9600   3A 30 30 ...  answer"
std::string FormatTraffic(const std::vector<TrafficEntry>& traffic);

class PrinterSim {
 public:
  explicit PrinterSim(SimConfig config);
  ~PrinterSim();  // stops the simulator and closes the pseudo-terminal
  PrinterSim(const PrinterSim&) = delete;
  PrinterSim& operator=(const PrinterSim&) = delete;

  // Opens the pseudo-terminal and starts answering. False with a reason in
  // `*error` (when given) for an unknown model, an unsupported rate or a
  // failing system call.
  bool Start(std::string* error);

  // The slave device to open as the serial port (e.g. "/dev/pts/3"); empty
  // before Start.
  const std::string& DevicePath() const;
  // The emulated model; the "Nenhum" row until a successful Start.
  const ModelInfo& Model() const;
  // The memory images the memory-transfer command sends: empty before a
  // successful Start and for models outside the framed family.
  const std::vector<uint8_t>& MfImage() const;
  const std::vector<uint8_t>& SbImage() const;
  // The latest Z reduction of the printer's history, packed as the printer
  // prints it in its barcode (an RZ file carries these bytes): empty before
  // a successful Start and for models outside the framed family.
  std::vector<uint8_t> ZPayload() const;

  void SetFault(Fault fault);
  void SetFault(const FaultSpec& spec);

  // Every byte received, noise included, in arrival order.
  std::vector<uint8_t> Received() const;
  // Every whole command heard at the printer's line rate, exactly as it
  // came (check byte included), whether or not it was answered; rate probes
  // included.
  std::vector<std::vector<uint8_t>> Commands() const;
  std::vector<TrafficEntry> Traffic() const;
  // Forgets what Received, Commands and Traffic hold.
  void ClearReceived();

  // The rate the port is set to now; 0 when unknown or hung up.
  uint32_t LineRate() const;
  LineSettings Line() const;

  // Hangs up the line now: the library's reads and writes on the port fail
  // or see the hang-up. The simulator cannot be started again.
  void HangUp();
  bool HungUp() const;

  // Waits up to `ms` real milliseconds until Commands() holds at least `n`
  // commands; true when it does.
  bool WaitForCommands(size_t n, int ms) const;
  // Waits up to `ms` real milliseconds until no answer is queued or being
  // sent (late answers included); true when none is.
  bool WaitUntilSent(int ms) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelvor::sim

#endif  // KELVOR_SIM_PRINTER_SIM_H_
