// The printer's side of the serial line, played from a script the fuzzer's
// input makes: pieces of bytes that arrive when the script says, on the clock
// of the fuzz Env, which moves only when the library sleeps. A piece that
// falls due during a sleep is handed to the port's reader, and the sleep ends
// only once the reader has put it into the link's ring, so that a run does
// the same whatever the threads' timing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/serial_port.h"

namespace kelvor::fuzz {

struct Piece {
  uint32_t delayMs = 0;
  // The delay counts from the next command the library writes (one not yet
  // taken by an earlier piece) instead of from the previous piece.
  bool afterCommand = false;
  // The line hangs up instead of bringing bytes.
  bool hangUp = false;
  std::string bytes;
};

// Pieces until the input ends, each a control byte (bit 7 afterCommand, bit 6
// hangUp, bits 0 to 5 a delay of n*n*16 ms) and a length byte with its bytes.
std::vector<Piece> ReadScript(Input& in);

// What the library wrote: each Write call of a port, with the port's number
// (from 1, in the order they were opened) and the command it belongs to. A
// command is the writes between two sleeps.
struct WrittenBytes {
  int port = 0;
  int command = 0;
  std::string bytes;
};

class FakePrinter {
 public:
  // Starts a run: no port open, the clock at 0. When `answerProbe` is set,
  // every rate probe written (0D 1D xx) is answered at once with a probe
  // answer, which is no command for the script.
  void Reset(std::vector<Piece> script, bool answerProbe);

  // A port for any serial port name; EBUSY while another is open, as a real
  // port is exclusive.
  std::unique_ptr<SerialPort> Open(const char* name);
  uint64_t now();
  // Moves the clock on and delivers what falls due.
  void Advance(uint32_t ms);

  std::vector<WrittenBytes> writes();
  // The mode texts the ports were configured with, in order.
  std::vector<std::string> modes();
  int opens();
  bool portOpen();
  // The bytes handed to the port opened last.
  std::string delivered();

 private:
  friend class FakePort;
  struct Due {
    uint64_t at;
    const Piece* piece;
  };
  void Deliver(std::unique_lock<std::mutex>& lock, const Piece& piece);
  bool NextDue(Due* due);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Piece> script_;
  size_t next_ = 0;
  bool nextResolved_ = false;
  uint64_t nextAt_ = 0;
  uint64_t cursor_ = 0;
  std::vector<uint64_t> commandTimes_;
  size_t commandsTaken_ = 0;
  bool sleptSinceWrite_ = true;
  bool answerProbe_ = false;
  std::vector<Piece> immediate_;
  Piece probeAnswer_;
  uint64_t now_ = 0;

  std::vector<WrittenBytes> writes_;
  std::vector<std::string> modes_;
  int opens_ = 0;
  std::string delivered_;

  // The open port's line.
  bool open_ = false;
  std::string pending_;
  bool woken_ = false;
  bool hangingUp_ = false;
  bool dead_ = false;
  bool readerIdle_ = false;
};

}  // namespace kelvor::fuzz
