// The printer's memory-transfer exchange, seen from the host:
//   host:    1C 52 D0 m c        m 'M' fiscal memory or 'S' basic software,
//                                c the XOR of the four bytes before it
//   printer: ':' sssss nnnnnnnn CR   status "00000" and the image size in
//                                    eight decimal digits
//            02 q hh ll data x   per block: its number q (from 0, modulo
//                                256), the data length high byte first, the
//                                data, x the XOR of q, hh, ll and the data
//            03 x                x the XOR of every image byte
#include "line_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kMfDone = 99;
constexpr int32_t kSbDone = 100;
constexpr int32_t kFailed = -1;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr size_t kHeadLength = 15;

uint8_t Xor(const uint8_t* bytes, size_t n, uint8_t start = 0) {
  for (size_t i = 0; i < n; ++i) start ^= bytes[i];
  return start;
}

// The device naming of the platform's serial ports, written again here: this
// library plays the maker's decoder, which shares no code with ours.
// KELVOR_<PORT> when it is set, else COMn is /dev/ttySn-1; "" for a name
// that names no device.
std::string DevicePath(const std::string& port) {
  std::string name;
  for (char c : port) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.size() < 3 || name.size() > 5 || name.compare(0, 3, "COM") != 0) return "";
  for (size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return "";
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

// The port, taken for the reading alone: the lock keeps out every opener
// that asks for one, the library included, and tells us when the library
// still holds it.
class Port {
 public:
  bool Open(const std::string& device, speed_t speed) {
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
    // Whatever came before the command is not the transfer.
    ::tcflush(fd_, TCIOFLUSH);
    return true;
  }
  ~Port() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
    fd_ = -1;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The bytes of the line, waited for with the time-out since the latest byte,
// and given up at once when the reading is stopped or the line hangs up.
class LineInput {
 public:
  LineInput(int fd, int wake, int timeoutMs) : fd_(fd), wake_(wake), timeoutMs_(timeoutMs) {}

  bool Write(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      if (!Wait(POLLOUT)) return false;
      ssize_t written = ::write(fd_, bytes, n);
      if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (written > 0) {
        bytes += written;
        n -= static_cast<size_t>(written);
      }
    }
    return true;
  }

  bool Read(uint8_t* out, size_t n) {
    while (n > 0) {
      if (at_ == filled_) {
        if (!Wait(POLLIN)) return false;
        ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return false;  // hung up
        at_ = 0;
        filled_ = static_cast<size_t>(got);
      }
      size_t take = std::min(n, filled_ - at_);
      std::memcpy(out, buffer_ + at_, take);
      at_ += take;
      out += take;
      n -= take;
    }
    return true;
  }

 private:
  bool Wait(short events) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
      int ready = ::poll(fds, 2, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents) return false;
      if (fds[0].revents & events) return true;
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    }
  }

  const int fd_, wake_, timeoutMs_;
  uint8_t buffer_[4096];
  size_t at_ = 0, filled_ = 0;
};

// The image file: removed again unless the whole image went into it.
class ImageFile {
 public:
  explicit ImageFile(const char* path) : path_(path), file_(std::fopen(path, "wb")) {}
  ~ImageFile() {
    if (file_) std::fclose(file_);
    if (!complete_) std::remove(path_);
  }
  bool ok() const { return file_ != nullptr; }
  bool Write(const uint8_t* bytes, size_t n) { return std::fwrite(bytes, 1, n, file_) == n; }
  bool Finish() {
    FILE* file = std::exchange(file_, nullptr);
    complete_ = std::fclose(file) == 0;
    return complete_;
  }

 private:
  const char* path_;
  FILE* file_;
  bool complete_ = false;
};

// A share of 1 to 98: 0 means nothing yet, 99 and 100 are the end values.
int32_t Progress(size_t received, size_t size) {
  size_t share = size == 0 ? 98 : received * 98 / size;
  return static_cast<int32_t>(share < 1 ? 1 : share > 98 ? 98 : share);
}

}  // namespace

LineReading::LineReading(LineReadingSetup setup) : setup_(std::move(setup)) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

LineReading::~LineReading() {
  Stop();
  if (wake_ >= 0) ::close(wake_);
}

void LineReading::Stop() {
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  thread_.join();
}

void LineReading::Run() { status_ = Read(); }

int32_t LineReading::Read() {
  const char* path = setup_.sb ? "Arquivos de Trabalho/SwSB.bin" : "Arquivos de Trabalho/mf.bin";
  // A failed reading must not leave the image of an earlier one behind.
  std::remove(path);
  if (wake_ < 0) return kFailed;
  std::string device = DevicePath(setup_.port);
  speed_t speed = B0;
  if (device.empty() || !SpeedOf(setup_.rate, &speed)) return kFailed;
  Port port;
  if (!port.Open(device, speed)) return kFailed;
  LineInput line(port.fd(), wake_, setup_.timeoutMs);

  uint8_t command[5] = {0x1C, 'R', 0xD0, static_cast<uint8_t>(setup_.sb ? 'S' : 'M'), 0};
  command[4] = Xor(command, 4);
  if (!line.Write(command, sizeof command)) return kFailed;

  uint8_t head[kHeadLength];
  if (!line.Read(head, sizeof head)) return kFailed;
  if (head[0] != ':' || std::memcmp(head + 1, "00000", 5) != 0 || head[14] != '\r') return kFailed;
  size_t size = 0;
  for (size_t i = 6; i < 14; ++i) {
    if (head[i] < '0' || head[i] > '9') return kFailed;
    size = size * 10 + (head[i] - '0');
  }

  ImageFile image(path);
  if (!image.ok()) return kFailed;
  uint8_t whole = 0;
  std::vector<uint8_t> data(65535);
  uint8_t number = 0;
  for (size_t received = 0; received < size; ++number) {
    uint8_t frame[4];
    if (!line.Read(frame, sizeof frame) || frame[0] != kStx || frame[1] != number) return kFailed;
    size_t length = static_cast<size_t>(frame[2]) << 8 | frame[3];
    if (length == 0 || length > size - received) return kFailed;
    uint8_t check = 0;
    if (!line.Read(data.data(), length) || !line.Read(&check, 1)) return kFailed;
    if (Xor(data.data(), length, Xor(frame + 1, 3)) != check) return kFailed;
    if (!image.Write(data.data(), length)) return kFailed;
    whole = Xor(data.data(), length, whole);
    received += length;
    status_ = Progress(received, size);
  }
  uint8_t end[2];
  if (!line.Read(end, sizeof end) || end[0] != kEtx || end[1] != whole) return kFailed;
  // Free for the library before it hears that the reading is done.
  port.Close();
  if (!image.Finish()) return kFailed;
  return setup_.sb ? kSbDone : kMfDone;
}
