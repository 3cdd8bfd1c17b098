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

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ParseNumber(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  *value = v;
  return true;
}

bool ParseParity(std::string_view text, char* parity) {
  if (text.size() != 1) return false;
  char p = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (p == '\0' || std::strchr("NEOMS", p) == nullptr) return false;
  *parity = p;
  return true;
}

bool ParseDataBits(std::string_view text, int* bits) {
  uint32_t v = 0;
  if (!ParseNumber(text, &v) || v < 5 || v > 8) return false;
  *bits = static_cast<int>(v);
  return true;
}

bool ParseStopBits(std::string_view text, int* bits) {
  if (text == "1") return *bits = 1, true;
  if (text == "1.5" || text == "2") return *bits = 2, true;
  return false;
}

// The short form's rate may be the first two digits of a standard rate.
uint32_t ShortFormRate(uint32_t value) {
  switch (value) {
    case 11: return 110;
    case 15: return 150;
    case 30: return 300;
    case 60: return 600;
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 19: return 19200;
    default: return value;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool ParseShortForm(std::string_view text, LineSettings* s) {
  std::string_view fields[5];
  size_t count = 0;
  while (count < 5) {
    size_t comma = text.find(',');
    fields[count++] = Trim(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (count == 5) return false;
  }
  uint32_t rate = 0;
  if (!ParseNumber(fields[0], &rate) || rate == 0) return false;
  s->baudRate = ShortFormRate(rate);
  if (count > 1 && !fields[1].empty() && !ParseParity(fields[1], &s->parity)) return false;
  if (count > 2 && !fields[2].empty() && !ParseDataBits(fields[2], &s->dataBits)) return false;
  if (count > 3 && !fields[3].empty() && !ParseStopBits(fields[3], &s->stopBits)) return false;
  if (count > 4) {
    // Flow control asked for here is overridden by the link anyway.
    std::string retry = Lower(fields[4]);
    if (retry != "x" && retry != "p" && !retry.empty()) return false;
  }
  return true;
}

bool ParseKeywordForm(std::string_view text, LineSettings* s) {
  bool any = false;
  while (!(text = Trim(text)).empty()) {
    size_t end = text.find_first_of(" \t");
    std::string_view item = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    size_t equals = item.find('=');
    if (equals == std::string_view::npos) return false;
    std::string key = Lower(item.substr(0, equals));
    std::string_view value = item.substr(equals + 1);
    if (key == "baud") {
      uint32_t rate = 0;
      if (!ParseNumber(value, &rate) || rate == 0) return false;
      s->baudRate = ShortFormRate(rate);
    } else if (key == "parity") {
      if (!ParseParity(value, &s->parity)) return false;
    } else if (key == "data") {
      if (!ParseDataBits(value, &s->dataBits)) return false;
    } else if (key == "stop") {
      if (!ParseStopBits(value, &s->stopBits)) return false;
    } else if (key == "to" || key == "xon" || key == "odsr" || key == "octs" || key == "idsr") {
      std::string v = Lower(value);
      if (v != "on" && v != "off") return false;
    } else if (key == "dtr" || key == "rts") {
      std::string v = Lower(value);
      if (v != "on" && v != "off" && v != "hs" && v != "tg") return false;
    } else {
      return false;
    }
    any = true;
  }
  return any;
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

bool ParseModeText(std::string_view modeText, LineSettings* settings) {
  std::string_view text = Trim(modeText);
  // An optional port prefix such as "COM1:" names no setting.
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (!IsSerialPortName(Trim(text.substr(0, colon)))) return false;
    text = Trim(text.substr(colon + 1));
  }
  LineSettings parsed = *settings;
  bool ok = text.find('=') != std::string_view::npos ? ParseKeywordForm(text, &parsed)
                                                      : ParseShortForm(text, &parsed);
  if (ok) *settings = parsed;
  return ok;
}

bool IsSerialPortName(std::string_view name) {
  if (name.size() < 3 || name.size() > 5) return false;
  if (Lower(name.substr(0, 3)) != "com") return false;
  for (char c : name.substr(3))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string SerialDevicePath(std::string_view name) {
  if (!IsSerialPortName(name)) return "";
  std::string variable = "KELVOR_";
  for (char c : name) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* device = std::getenv(variable.c_str()); device && *device) return device;
  uint32_t number = 0;
  if (!ParseNumber(name.substr(3), &number) || number == 0) return "";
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
