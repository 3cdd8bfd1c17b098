// A serial port with a reader thread that moves every byte arriving on it into
// a receive ring, and the write path. The link knows nothing of the printer's
// protocol: callers write a command, watch BytesWaiting() and Read() the reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/serial_port.h"
#include "printer/byte_ring.h"

namespace kelvor {

inline constexpr const char* kDefaultModeText = "9600,n,8,1";
inline constexpr uint32_t kDefaultRingCapacity = 1024;

// All operations belong to one thread, the one that owns the link; only the
// reader thread runs beside it.
class SerialLink {
 public:
  // Nothing is opened without a port name. With one, OpenPort runs at once;
  // its outcome shows in lastOpenError() and IsOpen(). No mode text means
  // kDefaultModeText, a capacity of 0 means kDefaultRingCapacity.
  SerialLink(const char* portName, const char* modeText, uint32_t ringCapacity);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Closes the port if it is open, then opens `portName` with `modeText` (or
  // the link's current mode text when none) and a new, empty ring of
  // `ringCapacity` bytes, and starts the reader. The results of the line
  // settings are not examined. False when no port name is given (nothing
  // changes) or the port cannot be opened (lastOpenError() says why).
  bool OpenPort(const char* portName, const char* modeText, uint32_t ringCapacity);
  // Stops the reader, closes the port and destroys the ring; harmless when
  // closed.
  void ClosePort();
  // Hands the bytes to the driver; false only when the port is closed. A
  // write that fails otherwise shows only as a missing reply.
  bool Write(const void* bytes, uint32_t count);
  // Takes up to `maximum` bytes out of the ring without waiting.
  uint32_t Read(void* destination, uint32_t maximum);
  uint32_t BytesWaiting() const;

  int lastOpenError() const { return lastOpenError_; }
  bool IsOpen() const { return port_ != nullptr; }
  const std::string& modeText() const { return modeText_; }
  // Whether the reader thread still reads; it ends by itself when the line
  // hangs up, and the link stays open but deaf until ClosePort.
  bool ReaderListening() const { return listening_.load(std::memory_order_acquire); }

 private:
  void ReaderLoop(int openerPriority);

  std::string portName_;
  std::unique_ptr<SerialPort> port_;
  std::thread reader_;
  std::future<void> readerEnded_;
  std::string modeText_;
  uint32_t ringCapacity_;
  std::unique_ptr<ByteRing> ring_;
  // Of the 2048 bytes, each read uses the first 1200.
  uint8_t readBuffer_[2048];
  std::atomic<bool> quit_{false};
  std::atomic<bool> listening_{false};
  uint32_t lastReadCount_ = 0;
  int lastOpenError_ = 0;
};

}  // namespace kelvor
