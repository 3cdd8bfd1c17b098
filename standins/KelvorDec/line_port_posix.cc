// The line reading's port on Linux: a terminal device, locked for the
// reading, waited on with poll beside the stop's eventfd.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "line_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// The device naming of the platform's serial ports, written again here: this
// library plays the maker's decoder, which shares no code with ours.
// KELVOR_<NAME> when it is set, else COMn is /dev/ttySn-1; "" for a name
// that names no device.
std::string DevicePath(const std::string& name) {
  if (const char* device = std::getenv(("KELVOR_" + name).c_str()); device && *device) return device;
  int number = name.size() > 3 ? std::atoi(name.c_str() + 3) : 0;
  return number > 0 ? "/dev/ttyS" + std::to_string(number - 1) : "";
}

bool SpeedOf(const std::string& rate, speed_t* speed) {
  static const struct {
    const char* text;
    speed_t speed;
  } kRates[] = {
      {"110", B110},       {"300", B300},         {"600", B600},         {"1200", B1200},
      {"2400", B2400},     {"4800", B4800},       {"9600", B9600},       {"19200", B19200},
      {"38400", B38400},   {"57600", B57600},     {"115200", B115200},   {"230400", B230400},
      {"460800", B460800}, {"921600", B921600},
  };
  for (const auto& row : kRates) {
    if (rate == row.text) {
      *speed = row.speed;
      return true;
    }
  }
  return false;
}

// Waits for `events` on the port with the time-out, giving up at once when
// the reading is stopped or the line hangs up.
bool Wait(int fd, int stop, int timeoutMs, short events) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || fds[1].revents) return false;
    if (fds[0].revents & events) return true;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
  }
}

}  // namespace

LineStop::LineStop() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LineStop::~LineStop() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool LineStop::ok() const { return handle_ >= 0; }

void LineStop::Set() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(static_cast<int>(handle_), &one, sizeof one);
}

// The lock keeps out every opener that asks for one, the library included,
// and tells us when the library still holds the port.
bool LinePort::Open(const std::string& name, const std::string& rate) {
  std::string device = DevicePath(name);
  speed_t speed = B0;
  if (device.empty() || !SpeedOf(rate, &speed)) return false;
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  // Whatever came before the command is not the transfer.
  ::tcflush(fd, TCIOFLUSH);
  return true;
}

bool LinePort::Write(const uint8_t* bytes, size_t n) {
  int fd = static_cast<int>(handle_);
  while (n > 0) {
    if (!Wait(fd, static_cast<int>(stop_.handle()), timeoutMs_, POLLOUT)) return false;
    ssize_t written = ::write(fd, bytes, n);
    if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (written > 0) {
      bytes += written;
      n -= static_cast<size_t>(written);
    }
  }
  return true;
}

size_t LinePort::ReadSome(uint8_t* buffer, size_t size) {
  int fd = static_cast<int>(handle_);
  for (;;) {
    if (!Wait(fd, static_cast<int>(stop_.handle()), timeoutMs_, POLLIN)) return 0;
    ssize_t got = ::read(fd, buffer, size);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return got > 0 ? static_cast<size_t>(got) : 0;  // 0: hung up
  }
}

void LinePort::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // the lock goes with the descriptor
  handle_ = -1;
}
