// POSIX serial ports: termios for the line, poll() for the read time-outs and
// an eventfd as the wake-up of a waiting reader.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"

namespace kelvor {
namespace {

constexpr uint32_t kReadTimeoutMs = 500;

struct RateRow {
  uint32_t rate;
  speed_t speed;
};

constexpr RateRow kRates[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedOfRate(uint32_t rate, speed_t* speed) {
  for (const RateRow& row : kRates)
    if (row.rate == rate) return *speed = row.speed, true;
  return false;
}

uint32_t RateOfSpeed(speed_t speed) {
  for (const RateRow& row : kRates)
    if (row.speed == speed) return row.rate;
  return 0;
}

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~PosixSerialPort() override {
    ::close(wake_);
    // The exclusive mode belongs to the terminal, not to this descriptor: it
    // would outlive the close while anyone else holds the terminal open (a
    // pseudo-terminal's other side does) and shut out the next open.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // the lock goes with the descriptor
  }

  bool Configure(const char* modeText) override {
    struct termios t;
    if (::tcgetattr(fd_, &t) != 0) return Fail();
    LineSettings s;
    s.baudRate = RateOfSpeed(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
      case CS5: s.dataBits = 5; break;
      case CS6: s.dataBits = 6; break;
      case CS7: s.dataBits = 7; break;
      default: s.dataBits = 8; break;
    }
    s.parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & CMSPAR) ? ((t.c_cflag & PARODD) ? 'M' : 'S')
                                                                  : ((t.c_cflag & PARODD) ? 'O' : 'E');
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    ParseModeText(modeText ? modeText : "", &s);

    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[s.dataBits - 5];
    switch (s.parity) {
      case 'E': t.c_cflag |= PARENB; break;
      case 'O': t.c_cflag |= PARENB | PARODD; break;
      case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case 'S': t.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    bool ok = true;
    speed_t speed;
    if (SpeedOfRate(s.baudRate, &speed)) {
      ::cfsetispeed(&t, speed);
      ::cfsetospeed(&t, speed);
    } else {
      ok = false;
      SetLastError(EINVAL);
    }
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) ok = Fail();
    // A pseudo-terminal has no modem lines; that is no failure of the line.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIS, &lines);
    return ok;
  }

  SerialRead Read(void* destination, uint32_t maximum, uint32_t* got) override {
    *got = 0;
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int timeout = static_cast<int>(Env::Current().ScaleMs(kReadTimeoutMs));
    int ready;
    do {
      ready = ::poll(fds, 2, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return Failed(errno);
    if (ready == 0) return SerialRead::kData;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      ssize_t ignored = ::read(wake_, &count, sizeof count);
      (void)ignored;
      return SerialRead::kWoken;
    }
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(fd_, destination, maximum);
      if (n > 0) {
        *got = static_cast<uint32_t>(n);
        return SerialRead::kData;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return SerialRead::kData;
      // A terminal that polls readable and then reads nothing has hung up.
      return Failed(n < 0 ? errno : EIO);
    }
    return Failed(EIO);  // POLLHUP, POLLERR or POLLNVAL
  }

  bool Write(const void* source, uint32_t count) override {
    auto* in = static_cast<const char*>(source);
    uint32_t done = 0;
    while (done < count) {
      ssize_t n = ::write(fd_, in + done, count - done);
      if (n > 0) {
        done += static_cast<uint32_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return Fail();
      // The driver's queue is full: wait until it drains, or the line fails.
      struct pollfd out = {fd_, POLLOUT, 0};
      if (::poll(&out, 1, -1) < 0 && errno != EINTR) return Fail();
      if (out.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        SetLastError(EIO);
        return false;
      }
    }
    return true;
  }

  void Wake() override {
    uint64_t one = 1;
    ssize_t ignored = ::write(wake_, &one, sizeof one);
    (void)ignored;
  }

 private:
  static bool Fail() {
    SetLastError(errno);
    return false;
  }
  static SerialRead Failed(int error) {
    SetLastError(error);
    return SerialRead::kFailed;
  }

  int fd_;
  int wake_;
};

}  // namespace

std::string SerialDevicePath(std::string_view name) {
  if (!IsSerialPortName(name)) return "";
  std::string variable = "KELVOR_";
  for (char c : name) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* device = std::getenv(variable.c_str()); device && *device) return device;
  uint32_t number = 0;
  for (char c : name.substr(3)) number = number * 10 + static_cast<uint32_t>(c - '0');  // at most two digits
  if (number == 0) return "";
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::unique_ptr<SerialPort> OpenPosixSerialPort(const char* name) {
  std::string device = SerialDevicePath(name ? name : "");
  if (device.empty()) {
    SetLastError(ENOENT);
    return nullptr;
  }
  // The wake-up first: once the terminal is exclusive, no step may fail
  // without giving that up again.
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    SetLastError(errno);
    return nullptr;
  }
  // Only a terminal is a serial port: a setting that names a file or some
  // other device must not have the rate probe written into it. The path is
  // looked at before it is opened (opening some devices does something of
  // itself), the open descriptor once more after.
  struct stat named;
  if (::stat(device.c_str(), &named) == 0 && !S_ISCHR(named.st_mode)) {
    ::close(wake);
    SetLastError(ENOTTY);
    return nullptr;
  }
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(errno);
    ::close(wake);
    return nullptr;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    ::close(wake);
    SetLastError(ENOTTY);
    return nullptr;
  }
  // The terminal's exclusive mode keeps out other users but not root; the
  // lock keeps out every opener that asks for it, this layer's included.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    ::close(wake);
    SetLastError(error);
    return nullptr;
  }
  ::ioctl(fd, TIOCEXCL);
  return std::make_unique<PosixSerialPort>(fd, wake);
}

int CurrentThreadPriority() {
  errno = 0;
  int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  return errno ? 0 : -nice;
}

void RaiseCurrentThreadPriorityAbove(int priority) {
  // A higher priority is a lower nice value; the call may be refused.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -(priority + 1));
}

std::unique_ptr<SerialPort> Env::OpenSerialPort(const char* name) { return OpenPosixSerialPort(name); }

}  // namespace kelvor
