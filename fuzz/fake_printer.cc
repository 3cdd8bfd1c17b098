/*
 * Plays a scripted printer behind a serial port. Advance moves the clock and passes each due piece
 * to Deliver, which blocks until the port's reader has drained it in Read and come back for more.
 * Write stamps each command with the clock, and script pieces that wait for a command are timed
 * from that stamp. The sleeping thread and the reader share all state under mutex_ and signal each
 * change through changed_.
 */
#include "fake_printer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/env.h"

namespace kelvor::fuzz {

std::vector<Piece> ReadScript(Input& in) {
  std::vector<Piece> script;
  while (in.left() > 0) {
    uint8_t control = in.Byte();
    Piece piece;
    piece.afterCommand = control & 0x80;
    piece.hangUp = control & 0x40;
    uint32_t steps = control & 0x3F;
    // The square gives fine steps for short delays and still reaches long ones: 1 gives 16 ms, 10
    // gives 1600 ms, 63 gives 63504 ms.
    piece.delayMs = steps * steps * 16;
    piece.bytes = std::string(in.Text());
    script.push_back(std::move(piece));
  }
  return script;
}

class FakePort final : public SerialPort {
 public:
  explicit FakePort(FakePrinter& printer) : p_(printer) {}
  // Closing must notify, or a Deliver still waiting for this port's reader would never return.
  ~FakePort() override {
    std::lock_guard lock(p_.mutex_);
    p_.open_ = false;
    p_.changed_.notify_all();
  }

  bool Configure(const char* modeText) override {
    std::lock_guard lock(p_.mutex_);
    p_.modes_.emplace_back(modeText ? modeText : "");
    return true;
  }

  SerialRead Read(void* destination, uint32_t maximum, uint32_t* got) override {
    *got = 0;
    std::unique_lock lock(p_.mutex_);
    // Back in a read: whatever the reader took before is in the ring now.
    p_.readerIdle_ = true;
    p_.changed_.notify_all();
    p_.changed_.wait(lock, [this] { return p_.woken_ || !p_.pending_.empty() || p_.hangingUp_; });
    p_.readerIdle_ = false;
    // A wake-up comes first, as the POSIX port looks at it first.
    if (p_.woken_) {
      p_.woken_ = false;
      return SerialRead::kWoken;
    }
    if (!p_.pending_.empty()) {
      // A short read leaves the rest pending, so Deliver keeps waiting: 10 bytes read 4 at a time
      // take three reads, and the fourth call releases it.
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(maximum, p_.pending_.size()));
      std::memcpy(destination, p_.pending_.data(), n);
      p_.pending_.erase(0, n);
      *got = n;
      return SerialRead::kData;
    }
    // Only a hang-up gets here, after pending bytes are drained. hangingUp_ stays set, so later
    // reads fail too unless a wake-up comes first.
    p_.dead_ = true;
    p_.changed_.notify_all();
    SetLastError(EIO);
    return SerialRead::kFailed;
  }

  bool Write(const void* source, uint32_t count) override {
    std::lock_guard lock(p_.mutex_);
    std::string bytes(static_cast<const char*>(source), count);
    bool probe = count == 3 && bytes[0] == 0x0D && bytes[1] == 0x1D;
    if (probe && p_.answerProbe_) {
      // The answer waits in immediate_ for the next Advance. The probe is logged as command 0 and
      // leaves sleptSinceWrite_ alone, so it starts no command.
      p_.immediate_.push_back(p_.probeAnswer_);
      p_.writes_.push_back({p_.opens_, 0, std::move(bytes)});
      return true;
    }
    // The first write after a sleep opens a command and later ones join it: two writes at 100 ms
    // are both command 1, and one after a 16 ms sleep is command 2 at 116.
    if (p_.sleptSinceWrite_) {
      p_.commandTimes_.push_back(p_.now_);
      p_.sleptSinceWrite_ = false;
    }
    p_.writes_.push_back({p_.opens_, static_cast<int>(p_.commandTimes_.size()), std::move(bytes)});
    return true;
  }

  void Wake() override {
    std::lock_guard lock(p_.mutex_);
    p_.woken_ = true;
    p_.changed_.notify_all();
  }

 private:
  FakePrinter& p_;
};

void FakePrinter::Reset(std::vector<Piece> script, bool answerProbe) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
  next_ = 0;
  nextResolved_ = false;
  nextAt_ = cursor_ = now_ = 0;
  commandTimes_.clear();
  commandsTaken_ = 0;
  sleptSinceWrite_ = true;
  answerProbe_ = answerProbe;
  immediate_.clear();
  probeAnswer_.bytes = ":000000000000\r";
  writes_.clear();
  modes_.clear();
  opens_ = 0;
  delivered_.clear();
}

std::unique_ptr<SerialPort> FakePrinter::Open(const char* name) {
  std::lock_guard lock(mutex_);
  if (SerialDevicePath(name ? name : "").empty()) {
    SetLastError(ENOENT);
    return nullptr;
  }
  if (open_) {
    SetLastError(EBUSY);
    return nullptr;
  }
  open_ = true;
  ++opens_;
  pending_.clear();
  delivered_.clear();
  woken_ = hangingUp_ = dead_ = readerIdle_ = false;
  return std::make_unique<FakePort>(*this);
}

uint64_t FakePrinter::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakePrinter::Advance(uint32_t ms) {
  std::unique_lock lock(mutex_);
  now_ += ms;
  sleptSinceWrite_ = true;
  for (;;) {
    if (!immediate_.empty()) {
      // Moved out first, because Deliver releases the mutex while it waits and a Write may then
      // grow immediate_.
      Piece piece = std::move(immediate_.front());
      immediate_.erase(immediate_.begin());
      Deliver(lock, piece);
      continue;
    }
    if (next_ >= script_.size()) return;
    const Piece& piece = script_[next_];
    if (!nextResolved_) {
      uint64_t from = cursor_;
      if (piece.afterCommand) {
        if (commandsTaken_ >= commandTimes_.size()) return;  // until the library writes its next command
        // Taken once per piece, which nextResolved_ ensures across sleeps. With the cursor at 500,
        // a command at 300 and a delay of 16, the piece is due at 516.
        from = std::max(from, commandTimes_[commandsTaken_++]);
      }
      nextAt_ = from + piece.delayMs;
      nextResolved_ = true;
    }
    if (nextAt_ > now_) return;
    // Counting on from the due time, not from now_, keeps the schedule independent of sleep
    // lengths: delays of 16 and 64 fall due at 16 and 80 even within one 100 ms sleep.
    cursor_ = nextAt_;
    nextResolved_ = false;
    ++next_;
    Deliver(lock, piece);
  }
}

void FakePrinter::Deliver(std::unique_lock<std::mutex>& lock, const Piece& piece) {
  // Nobody listens on a closed port or a line that hung up: the bytes are lost.
  if (!open_ || dead_) return;
  if (piece.hangUp) {
    hangingUp_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return dead_ || !open_; });
    return;
  }
  if (piece.bytes.empty()) return;
  pending_ += piece.bytes;
  delivered_ += piece.bytes;
  changed_.notify_all();
  // An empty pending_ is not enough: the reader may still be handling the bytes until its next
  // Read sets readerIdle_.
  changed_.wait(lock, [this] { return (pending_.empty() && readerIdle_) || !open_ || dead_; });
}

std::vector<WrittenBytes> FakePrinter::writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<std::string> FakePrinter::modes() {
  std::lock_guard lock(mutex_);
  return modes_;
}

int FakePrinter::opens() {
  std::lock_guard lock(mutex_);
  return opens_;
}

bool FakePrinter::portOpen() {
  std::lock_guard lock(mutex_);
  return open_;
}

std::string FakePrinter::delivered() {
  std::lock_guard lock(mutex_);
  return delivered_;
}

}  // namespace kelvor::fuzz
