// Win32 serial ports: the port opened for overlapped I/O, the line set through
// its device-control block and time-outs, a read kept pending across calls,
// and the reader's quit request as a thread message.
#include "platform/windows_api.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/env.h"
#include "platform/serial_port.h"
#include "platform/system_errors.h"

namespace kelvor {
namespace {

constexpr uint32_t kReadTimeoutMs = 500;
// How long one turn of the reader waits for a read under way; the read's own
// time-out ends it sooner.
constexpr uint32_t kReaderWaitMs = 1200;
constexpr DWORD kQueueSize = 2048;
// Under Wine, see RunsOnWine().
constexpr DWORD kWineReadIntervalMs = 10;

// Wine's overlapped serial reads do not know the time-outs that make a read
// end at once with what is buffered (interval and multiplier MAXDWORD): such a
// read waits for its whole count, with no time-out at all. An interval
// time-out of a few milliseconds after the first byte, with the same total
// time-out, ends its reads nearly alike, and is what the port asks for there.
bool RunsOnWine() {
  static const bool wine = [] {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

bool Fail() {
  SetLastError(static_cast<int>(::GetLastError()));
  return false;
}

SerialRead Failed(DWORD error) {
  SetLastError(static_cast<int>(error));
  return SerialRead::kFailed;
}

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort(HANDLE port, HANDLE readEvent) : port_(port), readEvent_(readEvent) {}
  ~Win32SerialPort() override {
    // The system still writes into the buffer and the OVERLAPPED of a read
    // under way: it ends before either goes.
    if (pending_) {
      ::CancelIoEx(port_, &readOverlapped_);
      DWORD ignored = 0;
      ::GetOverlappedResult(port_, &readOverlapped_, &ignored, TRUE);
    }
    ::CloseHandle(port_);
    ::CloseHandle(readEvent_);
  }

  bool Configure(const char* modeText) override {
    bool ok = true;
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port_, &dcb)) ok = Fail();
    // A text the builder cannot read leaves the rate and framing as they were.
    ::BuildCommDCBA(modeText ? modeText : "", &dcb);
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.wReserved = 0;
    dcb.XonLim = 0;
    dcb.XoffLim = 0;
    if (!::SetCommState(port_, &dcb)) ok = Fail();

    // A read ends at once with what is buffered, otherwise with the first
    // bytes that arrive, otherwise empty after the constant; a write has no
    // time-out. The constant must stay above 0 for that.
    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0, sizeof timeouts);
    ::GetCommTimeouts(port_, &timeouts);
    DWORD constant = Env::Current().ScaleMs(kReadTimeoutMs);
    timeouts.ReadIntervalTimeout = RunsOnWine() ? kWineReadIntervalMs : MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = RunsOnWine() ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = constant > 0 ? constant : 1;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(port_, &timeouts)) ok = Fail();
    if (!::SetupComm(port_, kQueueSize, kQueueSize)) ok = Fail();
    return ok;
  }

  SerialRead Read(void* destination, uint32_t maximum, uint32_t* got) override {
    *got = 0;
    readerThread_.store(::GetCurrentThreadId(), std::memory_order_release);
    // The first look creates the thread's message queue; a quit request
    // posted before that is lost, and the link repeats it. The quit message
    // comes out after every other, which are of no use here.
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
      if (message.message == WM_QUIT) return SerialRead::kWoken;
    if (heldFrom_ < heldTo_) return Deliver(destination, maximum, got);

    if (!pending_) {
      std::memset(&readOverlapped_, 0, sizeof readOverlapped_);
      readOverlapped_.hEvent = readEvent_;
      DWORD want = maximum < sizeof buffer_ ? maximum : sizeof buffer_;
      DWORD n = 0;
      if (::ReadFile(port_, buffer_, want, &n, &readOverlapped_)) return Arrived(n, destination, maximum, got);
      DWORD error = ::GetLastError();
      if (error != ERROR_IO_PENDING) return Failed(error);
      pending_ = true;
    }
    DWORD waited = ::WaitForSingleObject(readEvent_, Env::Current().ScaleMs(kReaderWaitMs));
    if (waited == WAIT_TIMEOUT) return SerialRead::kData;  // the read stays under way
    if (waited != WAIT_OBJECT_0) return Failed(::GetLastError());
    DWORD n = 0;
    if (!::GetOverlappedResult(port_, &readOverlapped_, &n, FALSE)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return SerialRead::kData;
      // A read that ran into its time-out has ended with what it got; Wine
      // reports that as an error.
      if (error != ERROR_TIMEOUT) {
        pending_ = false;
        return Failed(error);
      }
    }
    pending_ = false;
    return Arrived(n, destination, maximum, got);
  }

  bool Write(const void* source, uint32_t count) override {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event) return Fail();
    auto* in = static_cast<const char*>(source);
    bool ok = true;
    for (uint32_t done = 0; ok && done < count;) {
      OVERLAPPED overlapped;
      std::memset(&overlapped, 0, sizeof overlapped);
      overlapped.hEvent = event;
      DWORD n = 0;
      if (!::WriteFile(port_, in + done, count - done, &n, &overlapped) &&
          (::GetLastError() != ERROR_IO_PENDING || !::GetOverlappedResult(port_, &overlapped, &n, TRUE))) {
        ok = Fail();
      } else if (n == 0) {
        SetLastError(ERROR_WRITE_FAULT);
        ok = false;
      }
      done += n;
    }
    ::CloseHandle(event);
    return ok;
  }

  void Wake() override {
    if (DWORD reader = readerThread_.load(std::memory_order_acquire)) ::PostThreadMessageA(reader, WM_QUIT, 0, 0);
  }

 private:
  // Bytes of a read that fit no longer into the caller's `maximum` are held
  // for the next calls.
  SerialRead Arrived(DWORD count, void* destination, uint32_t maximum, uint32_t* got) {
    heldFrom_ = 0;
    heldTo_ = count;
    return Deliver(destination, maximum, got);
  }

  SerialRead Deliver(void* destination, uint32_t maximum, uint32_t* got) {
    DWORD n = heldTo_ - heldFrom_ < maximum ? heldTo_ - heldFrom_ : maximum;
    std::memcpy(destination, buffer_ + heldFrom_, n);
    heldFrom_ += n;
    *got = n;
    return SerialRead::kData;
  }

  HANDLE port_;
  HANDLE readEvent_;
  // The read under way, which the reader thread alone touches.
  OVERLAPPED readOverlapped_{};
  bool pending_ = false;
  char buffer_[kQueueSize];
  DWORD heldFrom_ = 0, heldTo_ = 0;
  std::atomic<DWORD> readerThread_{0};
};

}  // namespace

std::unique_ptr<SerialPort> OpenWin32SerialPort(const char* name) {
  if (!name || !IsSerialPortName(name)) {
    SetLastError(kErrorNotFound);
    return nullptr;
  }
  // The device namespace names every port, COM10 and above as well, which
  // the bare name does not.
  std::string device = std::string("\\\\.\\") + name;
  HANDLE port = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    Fail();
    return nullptr;
  }
  // Only a character device can be a serial port: a name mapped to a file
  // must not have the rate probe written into it.
  if (::GetFileType(port) != FILE_TYPE_CHAR) {
    ::CloseHandle(port);
    SetLastError(kErrorInvalidArgument);
    return nullptr;
  }
  HANDLE readEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!readEvent) {
    Fail();
    ::CloseHandle(port);
    return nullptr;
  }
  return std::make_unique<Win32SerialPort>(port, readEvent);
}

int CurrentThreadPriority() {
  int priority = ::GetThreadPriority(::GetCurrentThread());
  return priority == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : priority;
}

void RaiseCurrentThreadPriorityAbove(int priority) {
  // A step the system does not know (above THREAD_PRIORITY_HIGHEST) is refused
  // and changes nothing.
  ::SetThreadPriority(::GetCurrentThread(), priority + 1);
}

std::unique_ptr<SerialPort> Env::OpenSerialPort(const char* name) { return OpenWin32SerialPort(name); }

}  // namespace kelvor
