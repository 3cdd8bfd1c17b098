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

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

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

// The port's name upper-cased, as the maker's library takes it: "COM" and
// up to two digits; "" for any other name.
std::string PortName(const std::string& port) {
  std::string name;
  for (char c : port) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.size() < 3 || name.size() > 5 || name.compare(0, 3, "COM") != 0) return "";
  for (size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return "";
  return name;
}

// Exactly the bytes asked for, in pieces as the line gives them.
class LineInput {
 public:
  explicit LineInput(LinePort* port) : port_(port) {}

  bool Read(uint8_t* out, size_t n) {
    while (n > 0) {
      if (at_ == filled_) {
        filled_ = port_->ReadSome(buffer_, sizeof buffer_);
        at_ = 0;
        if (filled_ == 0) return false;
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
  LinePort* const port_;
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
  thread_ = std::thread([this] { Run(); });
}

LineReading::~LineReading() { Stop(); }

void LineReading::Stop() {
  if (!thread_.joinable()) return;
  stop_.Set();
  thread_.join();
}

void LineReading::Run() { status_ = Read(); }

int32_t LineReading::Read() {
  const char* path = setup_.sb ? "Arquivos de Trabalho/SwSB.bin" : "Arquivos de Trabalho/mf.bin";
  // A failed reading must not leave the image of an earlier one behind.
  std::remove(path);
  if (!stop_.ok()) return kFailed;
  std::string name = PortName(setup_.port);
  if (name.empty()) return kFailed;
  LinePort port(stop_, setup_.timeoutMs);
  if (!port.Open(name, setup_.rate)) return kFailed;
  LineInput line(&port);

  uint8_t command[5] = {0x1C, 'R', 0xD0, static_cast<uint8_t>(setup_.sb ? 'S' : 'M'), 0};
  command[4] = Xor(command, 4);
  if (!port.Write(command, sizeof command)) return kFailed;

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
