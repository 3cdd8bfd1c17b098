// Inside the stand-in: a memory reading over the serial line, as the maker's
// library does it, in a thread of its own. The thread opens the port itself
// (taking it exclusively, so a port that someone still holds makes the
// reading fail), sends the printer the memory-transfer command, receives the
// image block by block into the work folder and closes the port again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "line_port.h"

struct LineReadingSetup {
  std::string port;  // as Kelvor_Trumo_Setup received it, e.g. "COM1"
  std::string rate;  // decimal text, e.g. "38400"
  bool sb = false;   // the basic software instead of the fiscal memory
  // How long the printer may keep silent, at the start or in the middle of
  // the transfer, before the reading fails.
  int timeoutMs = 5000;
};

class LineReading {
 public:
  // Starts the thread at once.
  explicit LineReading(LineReadingSetup setup);
  // Stop().
  ~LineReading();
  LineReading(const LineReading&) = delete;
  LineReading& operator=(const LineReading&) = delete;

  // 0 before the first image byte, 1 to 98 by the share of the image
  // received, 99 (MF) or 100 (SB) once the image file is complete and the
  // port closed; -1 when the reading failed or was stopped before its end.
  int32_t Status() const { return status_.load(); }

  // Wakes the thread and waits for its end. The port is closed afterwards,
  // and an image file left incomplete is removed. Harmless when the reading
  // has ended already, and twice.
  void Stop();

 private:
  void Run();
  int32_t Read();

  const LineReadingSetup setup_;
  std::atomic<int32_t> status_{0};
  LineStop stop_;  // set by Stop
  std::thread thread_;
};
