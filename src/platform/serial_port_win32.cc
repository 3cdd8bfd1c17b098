// Win32 serial ports: the port opened for overlapped I/O, the line set through
// its device-control block and time-outs, a read kept pending across calls,
// and the reader's wake-up as an event beside the read's.
#include "platform/windows_api.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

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
// How long a closing port waits for its cancelled read to end. Windows and
// Wine end it at once (windows/host/wine-serial.md); a driver that does not
// leaves the read parked instead of holding up the close.
constexpr DWORD kCancelWaitMs = 100;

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

// A read's OVERLAPPED, its event and its buffer, which the system writes into
// until the read has ended: they live apart from the port, so that a port
// whose cancelled read has not ended yet can close without them.
struct ReadBlock {
  OVERLAPPED overlapped{};
  HANDLE event = nullptr;
  char buffer[kQueueSize];
  ~ReadBlock() {
    if (event) ::CloseHandle(event);
  }
};

// Reads that were still under way when their port closed. Each goes once its
// event shows that the system is done with it: looked at whenever a port
// opens or closes. Those still under way when the process ends stay.
class ParkedReads {
 public:
  static ParkedReads& Get() {
    static ParkedReads* parked = new ParkedReads;  // never destroyed: a read may end after exit began
    return *parked;
  }
  void Park(std::unique_ptr<ReadBlock> block) {
    std::lock_guard<std::mutex> hold(mutex_);
    blocks_.push_back(std::move(block));
  }
  void FreeEnded() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(blocks_, [](const std::unique_ptr<ReadBlock>& block) {
      return ::WaitForSingleObject(block->event, 0) == WAIT_OBJECT_0;
    });
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return blocks_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<ReadBlock>> blocks_;
};

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort(HANDLE port, std::unique_ptr<ReadBlock> read, HANDLE wakeEvent)
      : port_(port), read_(std::move(read)), wakeEvent_(wakeEvent) {}
  ~Win32SerialPort() override {
    // The system still writes into the block of a read under way: the block
    // goes only once the read has ended. Windows and Wine end a cancelled
    // read at once; one that has not ended within kCancelWaitMs keeps its
    // block parked, and closing the handle cancels it once more.
    bool ended = true;
    if (pending_) {
      ::CancelIoEx(port_, &read_->overlapped);
      ended = ::WaitForSingleObject(read_->event, kCancelWaitMs) == WAIT_OBJECT_0;
    }
    ::CloseHandle(port_);
    ::CloseHandle(wakeEvent_);
    if (!ended) ParkedReads::Get().Park(std::move(read_));
    ParkedReads::Get().FreeEnded();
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
    // A wake-up since the last read ends this one at once; a read under way
    // stays so for the next call (or is cancelled when the port closes).
    if (::WaitForSingleObject(wakeEvent_, 0) == WAIT_OBJECT_0) return SerialRead::kWoken;
    if (heldFrom_ < heldTo_) return Deliver(destination, maximum, got);

    if (!pending_) {
      OVERLAPPED& overlapped = read_->overlapped;
      std::memset(&overlapped, 0, sizeof overlapped);
      overlapped.hEvent = read_->event;
      DWORD want = maximum < sizeof read_->buffer ? maximum : sizeof read_->buffer;
      DWORD n = 0;
      if (::ReadFile(port_, read_->buffer, want, &n, &overlapped)) return Arrived(n, destination, maximum, got);
      DWORD error = ::GetLastError();
      if (error != ERROR_IO_PENDING) return Failed(error);
      pending_ = true;
    }
    // The wake-up first: it wins when both are there, and the read's end is
    // taken by the next call.
    HANDLE events[2] = {wakeEvent_, read_->event};
    DWORD waited = ::WaitForMultipleObjects(2, events, FALSE, Env::Current().ScaleMs(kReaderWaitMs));
    if (waited == WAIT_TIMEOUT) return SerialRead::kData;  // the read stays under way
    if (waited == WAIT_OBJECT_0) return SerialRead::kWoken;
    if (waited != WAIT_OBJECT_0 + 1) return Failed(::GetLastError());
    DWORD n = 0;
    if (!::GetOverlappedResult(port_, &read_->overlapped, &n, FALSE)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return SerialRead::kData;
      // A read that ran into its time-out has ended with what it got; Wine
      // reports that as an error. One cancelled (the thread that issued it
      // ended, or the queue was purged) is an empty read, not a failed line.
      if (error != ERROR_TIMEOUT && error != ERROR_OPERATION_ABORTED) {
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

  // An auto-reset event: the wake-up lasts until a read takes it.
  void Wake() override { ::SetEvent(wakeEvent_); }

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
    std::memcpy(destination, read_->buffer + heldFrom_, n);
    heldFrom_ += n;
    *got = n;
    return SerialRead::kData;
  }

  HANDLE port_;
  // The read under way, which the reader thread alone touches until the port
  // closes.
  std::unique_ptr<ReadBlock> read_;
  bool pending_ = false;
  DWORD heldFrom_ = 0, heldTo_ = 0;
  HANDLE wakeEvent_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenWin32SerialPort(const char* name) {
  ParkedReads::Get().FreeEnded();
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
  auto read = std::make_unique<ReadBlock>();
  read->event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE wakeEvent = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!read->event || !wakeEvent) {
    Fail();
    if (wakeEvent) ::CloseHandle(wakeEvent);
    ::CloseHandle(port);
    return nullptr;
  }
  return std::make_unique<Win32SerialPort>(port, std::move(read), wakeEvent);
}

size_t ParkedWin32SerialReads() {
  ParkedReads::Get().FreeEnded();
  return ParkedReads::Get().Count();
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
