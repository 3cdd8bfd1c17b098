// Inside the stand-in: the serial port of one line reading, the part of the
// reading that each system does its own way (line_port_posix.cc,
// line_port_win32.cc). The exchange itself is in line_reading.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What stops a reading: set once, seen at once by every wait of its port.
class LineStop {
 public:
  LineStop();
  ~LineStop();
  LineStop(const LineStop&) = delete;
  LineStop& operator=(const LineStop&) = delete;

  // False when the system gave no signal; a reading then fails at its start.
  bool ok() const;
  void Set();
  // The system's object: an eventfd on Linux, an event's HANDLE on Windows.
  intptr_t handle() const { return handle_; }

 private:
  intptr_t handle_;
};

// The port, taken for the reading alone: a port someone else holds, the host
// library included, cannot be had.
class LinePort {
 public:
  // Every wait gives up after `timeoutMs` without progress, or at once when
  // `stop` is set.
  LinePort(const LineStop& stop, int timeoutMs) : stop_(stop), timeoutMs_(timeoutMs) {}
  ~LinePort() { Close(); }
  LinePort(const LinePort&) = delete;
  LinePort& operator=(const LinePort&) = delete;

  // Opens the port that `name` ("COM1", upper-cased, "COM" and up to two
  // digits) names on this system, 8 data bits, no parity, one stop bit, no
  // flow control, at `rate` (a decimal text), with nothing left of what came
  // before. False when the name names no port here, the rate is none the
  // port takes, or the port cannot be had.
  bool Open(const std::string& name, const std::string& rate);
  // Writes all of the bytes; false when the line fails, the reading is
  // stopped or the line takes nothing for the time-out.
  bool Write(const uint8_t* bytes, size_t n);
  // Reads what the line has, 1 to `size` bytes, waiting at most the time-out
  // for the first; 0 when nothing came in time, the reading was stopped, or
  // the line failed or hung up.
  size_t ReadSome(uint8_t* buffer, size_t size);
  // Lets the port go; harmless when it is not open.
  void Close();

 private:
  const LineStop& stop_;
  const int timeoutMs_;
  intptr_t handle_ = -1;  // a descriptor, or a HANDLE; -1 when closed
};
