// The line reading's port on Windows, opened as the maker's library opens
// it: the port's own device (\\.\COM1), no sharing, overlapped reads and
// writes each waited for beside the stop's event.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <climits>

#include "line_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// A read ends once the line has kept silent this long after a byte: a burst
// of the printer's arrives in one piece, and a byte is never left waiting.
constexpr DWORD kByteGapMs = 20;
// Each wait of ours outlasts the port's own time-out by this much, so that
// the port ends a read with what it has; ours is the stop, and a backstop.
constexpr int kWaitMarginMs = 1000;

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The rate as the set-up gives it: decimal digits, not 0.
bool RateValue(const std::string& rate, DWORD* value) {
  if (rate.empty() || rate.size() > 7) return false;
  DWORD number = 0;
  for (char c : rate) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<DWORD>(c - '0');
  }
  *value = number;
  return number > 0;
}

// An overlapped operation's event, made for the one operation.
class Operation {
 public:
  Operation() { overlapped_.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~Operation() {
    if (overlapped_.hEvent) ::CloseHandle(overlapped_.hEvent);
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  bool ok() const { return overlapped_.hEvent != nullptr; }
  OVERLAPPED* overlapped() { return &overlapped_; }

  // The operation `started` began to its end, or to the deadline or the stop,
  // whichever comes first; `done` gets the bytes moved. An operation given up
  // is cancelled and waited for, so that it touches the buffer no more.
  bool Finish(HANDLE port, HANDLE stop, BOOL started, Clock::time_point deadline, DWORD* done) {
    *done = 0;
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
    if (!started) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      HANDLE waits[2] = {overlapped_.hEvent, stop};
      DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, left > 0 ? static_cast<DWORD>(left) : 0);
      if (woke != WAIT_OBJECT_0) {
        ::CancelIo(port);
        ::GetOverlappedResult(port, &overlapped_, done, TRUE);
        *done = 0;
        return false;
      }
    }
    return ::GetOverlappedResult(port, &overlapped_, done, FALSE) != 0;
  }

 private:
  OVERLAPPED overlapped_ = {};
};

bool Stopped(HANDLE stop) { return ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

}  // namespace

LineStop::LineStop() : handle_(reinterpret_cast<intptr_t>(::CreateEventA(nullptr, TRUE, FALSE, nullptr))) {}

LineStop::~LineStop() {
  if (handle_) ::CloseHandle(AsHandle(handle_));
}

bool LineStop::ok() const { return handle_ != 0; }

void LineStop::Set() { ::SetEvent(AsHandle(handle_)); }

// No sharing: a port the library still holds cannot be opened, and nobody
// opens it while the reading has it.
bool LinePort::Open(const std::string& name, const std::string& rate) {
  DWORD baud = 0;
  if (name.size() <= 3 || !RateValue(rate, &baud)) return false;
  HANDLE port = ::CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(port);
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) return false;
  std::string mode = "baud=" + rate + " parity=N data=8 stop=1 xon=off odsr=off octs=off dtr=on rts=on idsr=off";
  if (!::BuildCommDCBA(mode.c_str(), &dcb)) return false;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(port, &dcb)) return false;
  // A read ends with what came once the line keeps silent after a byte, or
  // after the time-out with nothing; a write after the time-out at most.
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = kByteGapMs;
  timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs_);
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(timeoutMs_);
  if (!::SetCommTimeouts(port, &timeouts)) return false;
  // Whatever came before the command is not the transfer.
  ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return true;
}

bool LinePort::Write(const uint8_t* bytes, size_t n) {
  HANDLE stop = AsHandle(stop_.handle());
  while (n > 0) {
    if (Stopped(stop)) return false;
    Operation operation;
    if (!operation.ok()) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_ + kWaitMarginMs);
    DWORD chunk = n > INT_MAX ? INT_MAX : static_cast<DWORD>(n), written = 0;
    BOOL started = ::WriteFile(AsHandle(handle_), bytes, chunk, nullptr, operation.overlapped());
    if (!operation.Finish(AsHandle(handle_), stop, started, deadline, &written) || written == 0) return false;
    bytes += written;
    n -= written;
  }
  return true;
}

size_t LinePort::ReadSome(uint8_t* buffer, size_t size) {
  HANDLE stop = AsHandle(stop_.handle());
  if (Stopped(stop)) return 0;
  Operation operation;
  if (!operation.ok()) return 0;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_ + kWaitMarginMs);
  DWORD chunk = size > INT_MAX ? INT_MAX : static_cast<DWORD>(size), got = 0;
  BOOL started = ::ReadFile(AsHandle(handle_), buffer, chunk, nullptr, operation.overlapped());
  // Nothing within the port's time-out ends the read empty.
  return operation.Finish(AsHandle(handle_), stop, started, deadline, &got) ? got : 0;
}

void LinePort::Close() {
  if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
}
