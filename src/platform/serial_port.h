// The serial side of the platform layer: port names to devices, exclusive
// opening, line settings from a mode text, and reads with the time-outs the
// serial link is built on. The Env hands out ports (Env::OpenSerialPort).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvor {

// What a port's line runs at, as a mode text describes it.
struct LineSettings {
  uint32_t baudRate = 9600;
  int dataBits = 8;    // 5 to 8
  char parity = 'N';   // N, E, O, M or S
  int stopBits = 1;    // 1 or 2 (a mode text's 1.5 counts as 2)
};

// Parses a mode text as the device-control builder of the other system does:
// the short form "9600,n,8,1" (the rate may be abbreviated, "96" for 9600, and
// a trailing ",x" or ",p" is taken) and the keyword form
// "baud=9600 parity=N data=8 stop=1" (to=, xon=, odsr=, octs=, dtr=, rts=,
// idsr= are accepted), either after an optional "COMn:". Fields the text does
// not give keep their value in *settings. False, with *settings unchanged, for
// a text it cannot read.
bool ParseModeText(std::string_view modeText, LineSettings* settings);

// Whether `name` is a serial port name: "COM" in any case, then at most two
// decimal digits ("COM", "com1", "COM12"; not "COM123", "COM1A").
bool IsSerialPortName(std::string_view name);

#if !defined(_WIN32)
// The device a port name stands for: the environment variable KELVOR_ + the
// upper-cased name when it is set, otherwise COMn is /dev/ttyS(n-1). Empty
// when the name stands for no device ("COM", COM0, or no port name at all).
std::string SerialDevicePath(std::string_view name);
#endif

enum class SerialRead {
  kData,    // *got bytes arrived (0 when the time-out passed with none)
  kWoken,   // Wake() was called; nothing was read
  kFailed,  // the line hung up or failed; LastError() says why
};

// An open serial port. Only one thread reads and one writes at a time; Wake()
// may come from any thread.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Applies the mode text as raw line settings: its rate, data bits, parity
  // and stop bits, no flow control, DTR and RTS raised. A text that cannot be
  // read leaves the rate and framing as they were and still applies the rest.
  // False when the device refused a setting.
  virtual bool Configure(const char* modeText) = 0;
  // Ends at once with what is buffered, otherwise with the first bytes that
  // arrive, otherwise with none after 500 ms of the Env's clock; ends at once
  // with kWoken when Wake() was called since the last read, also while it
  // waits. (On Windows the system's read stays under way for the next call;
  // closing the port cancels it.)
  virtual SerialRead Read(void* destination, uint32_t maximum, uint32_t* got) = 0;
  // Hands all bytes to the driver, waiting while its queue is full; false
  // when the line failed.
  virtual bool Write(const void* source, uint32_t count) = 0;
  virtual void Wake() = 0;
};

#if defined(_WIN32)
// Opens the port "\\.\" + name for exclusive, overlapped use: a port that is
// open already fails with ERROR_ACCESS_DENIED, a name that is no port name
// with ERROR_FILE_NOT_FOUND. nullptr on failure, LastError() set.
std::unique_ptr<SerialPort> OpenWin32SerialPort(const char* name);
// How many reads of closed ports the system has not yet ended (their buffers
// are kept until it has); 0 wherever a cancelled read ends at once.
size_t ParkedWin32SerialReads();
#else
// Opens the device of a port name for exclusive use, also against a process
// that runs as root: a port that is open already fails with EBUSY. A name that
// stands for no device fails with ENOENT. nullptr on failure, LastError() set.
std::unique_ptr<SerialPort> OpenPosixSerialPort(const char* name);
#endif

// The scheduling priority of the calling thread, and raising a thread's to one
// step above a given one. The step is asked for; where the system refuses it
// nothing changes, which is no failure.
int CurrentThreadPriority();
void RaiseCurrentThreadPriorityAbove(int priority);

}  // namespace kelvor
