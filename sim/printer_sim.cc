/*
 * Plays a printer on a pseudo-terminal with one worker thread that owns the line. Host bytes are
 * read from the master, cut into commands and answered through the protocol, and the answers are
 * queued with a start time and written at the pace of the line rate. Faults are applied when an
 * answer is made, while a wrong port rate garbles bytes as they cross the line. Other threads
 * reach the worker through state guarded by `mu`, a condition variable and a wake-up pipe. Start
 * must succeed before there is a line to talk on.
 */
#include "printer_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "line_settings.h"
#include "memory_images.h"
#include "protocol.h"

namespace kelvor::sim {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Bytes that mean nothing: never NUL, ':' or CR, so that nothing made of them
// can pass for an answer.
class Noise {
 public:
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // The set top bit confines results to 0x80 through 0xFF: low bits 0x3A, a ':', come out as
    // 0xBA.
    return static_cast<uint8_t>(0x80 | (state_ & 0x7F));
  }

 private:
  // Must not be zero, since xorshift maps zero to itself and each byte would then be 0x80.
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Merge keys of the traffic log: consecutive pieces with the same key (and
// the same direction, rate and noise flag) become one entry.
constexpr uint64_t kNoMerge = 0;
constexpr uint64_t kNoiseKey = 1;
constexpr uint64_t kUnknownKey = 2;
constexpr uint64_t kFirstAnswerKey = 16;

}  // namespace

struct PrinterSim::State {
  struct Outgoing {
    Bytes bytes;
    Clock::time_point start;
    size_t sent = 0;
    bool hangUpAfter = false;
    uint64_t key = kNoMerge;
    std::string note;
  };

  explicit State(SimConfig c) : config(std::move(c)) {}

  void Run();
  void ReadInput();
  void Parse(uint32_t rate);
  void Enqueue(Reply reply, const CommandSpec& command);
  void SendDue(Clock::time_point now);
  std::optional<Clock::time_point> NextDue() const;
  void HangUpNow();  // holds `mu`
  void Record(TrafficEntry::Direction direction, uint32_t rate, bool noise, std::span<const uint8_t> bytes,
              std::string note, uint64_t key);  // holds `mu`
  // The result does not matter: when the pipe is full, a wake-up is already waiting in it.
  void Wake() const {
    uint8_t b = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite, &b, 1);
  }
  Clock::duration Scaled(double seconds) const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * config.timeScale));
  }

  const SimConfig config;
  const ModelInfo* model = nullptr;
  std::string devicePath;
  Clock::duration byteTime{};

  // Owned by the worker once it runs; closed under `mu` so that Line() may
  // read the slave's settings from other threads.
  int master = -1;
  int slave = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  std::thread worker;

  MemoryImages images;  // set by Start, read-only after it

  // Worker only.
  std::optional<Protocol> protocol;
  Bytes input;
  std::deque<Outgoing> outgoing;
  bool writeBlocked = false;
  std::optional<Clock::time_point> hangUpSince;  // the half answer of kHangUp is out
  uint64_t nextAnswerKey = kFirstAnswerKey;
  Noise noise;

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  // Guarded by `mu`.
  bool stop = false;
  bool hangUpRequested = false;
  bool hungUp = false;
  FaultSpec fault;
  int spared = 0;
  // Answers not yet fully written, counted apart from `outgoing` because that queue belongs to the
  // worker and is not guarded by `mu`.
  size_t pending = 0;
  Bytes received;
  std::vector<Bytes> commands;
  std::vector<TrafficEntry> traffic;
  uint64_t lastKey = kNoMerge;
};

// Pacing may send an answer byte by byte; sharing one key, the pieces grow a single entry that
// keeps its first note. A change of rate in mid-answer starts a new entry.
void PrinterSim::State::Record(TrafficEntry::Direction direction, uint32_t rate, bool isNoise,
                               std::span<const uint8_t> bytes, std::string note, uint64_t key) {
  if (key != kNoMerge && key == lastKey && !traffic.empty()) {
    TrafficEntry& last = traffic.back();
    if (last.direction == direction && last.lineRate == rate && last.noise == isNoise) {
      last.bytes.insert(last.bytes.end(), bytes.begin(), bytes.end());
      return;
    }
  }
  traffic.push_back({direction, rate, isNoise, Bytes(bytes.begin(), bytes.end()), std::move(note)});
  lastKey = key;
}

// Queued answers are dropped, and `hungUp` both stops the worker and releases the threads waiting
// in HangUp and WaitUntilSent.
void PrinterSim::State::HangUpNow() {
  CloseFd(master);
  CloseFd(slave);
  outgoing.clear();
  pending = 0;
  hungUp = true;
  changed.notify_all();
}

void PrinterSim::State::Run() {
  for (;;) {
    {
      std::lock_guard lock(mu);
      if (stop || hungUp) return;
      if (hangUpRequested) {
        HangUpNow();
        return;
      }
    }
    // A blocked write waits for the line to drain, not for the clock.
    std::optional<Clock::time_point> due = writeBlocked ? std::nullopt : NextDue();
    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    if (due) {
      // An overdue time is clamped to zero, as ppoll rejects a negative timeout and that error
      // would end in a hang-up. Without a due time the null pointer waits indefinitely.
      auto wait = std::max(Clock::duration::zero(), *due - Clock::now());
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
      timeoutPtr = &timeout;
    }
    pollfd fds[2] = {{master, static_cast<short>(POLLIN | (writeBlocked ? POLLOUT : 0)), 0},
                     {wakeRead, POLLIN, 0}};
    int ready = ::ppoll(fds, 2, timeoutPtr, nullptr);
    if (ready < 0 && errno != EINTR) {
      std::lock_guard lock(mu);
      HangUpNow();
      return;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      uint8_t drain[64];
      // The pipe must be emptied, or the next poll would return at once; its read end is
      // non-blocking, so the loop ends when nothing is left.
      while (::read(wakeRead, drain, sizeof drain) > 0) {
      }
    }
    if (ready > 0 && (fds[0].revents & POLLOUT)) writeBlocked = false;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      ReadInput();
    } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
      // The kept slave descriptor should make this impossible; do not spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SendDue(Clock::now());
  }
}

// Judges the bytes by the port settings at the time of reading. At a wrong rate they are logged as
// noise, and a command begun earlier is dropped so that later good bytes start afresh.
void PrinterSim::State::ReadInput() {
  uint8_t buffer[4096];
  ssize_t n = ::read(master, buffer, sizeof buffer);
  if (n <= 0) return;
  std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
  LineSettings line = ReadLineSettings(slave);
  bool understood = LineMatches(line, config.baud);
  {
    std::lock_guard lock(mu);
    received.insert(received.end(), bytes.begin(), bytes.end());
    if (!understood) {
      if (!input.empty()) Record(TrafficEntry::Direction::kIn, line.rate, false, input, "incomplete", kNoMerge);
      Record(TrafficEntry::Direction::kIn, line.rate, true, bytes, "", kNoiseKey);
      changed.notify_all();
    }
  }
  if (!understood) {
    input.clear();
    return;
  }
  input.insert(input.end(), bytes.begin(), bytes.end());
  Parse(line.rate);
}

// Each round returns to wait for more bytes, drops one unknown byte to look for a command start
// behind it, or answers one command and removes its bytes.
void PrinterSim::State::Parse(uint32_t rate) {
  for (;;) {
    Scan scan = protocol->Look(input);
    if (scan.kind == Scan::Kind::kIncomplete) return;
    if (scan.kind == Scan::Kind::kUnknown) {
      std::lock_guard lock(mu);
      Record(TrafficEntry::Direction::kIn, rate, false, std::span(input).first(1), "unknown", kUnknownKey);
      input.erase(input.begin());
      continue;
    }
    const CommandSpec& command = *scan.command;
    // A view into `input`, so these bytes may be erased only after the frame has been copied into
    // the log.
    std::span<const uint8_t> frame = std::span(input).first(command.length);
    FaultSpec spec;
    {
      std::lock_guard lock(mu);
      bool probe = command.kind == CommandKind::kRateProbe;
      if (fault.fault != Fault::kNone && (!probe || fault.onProbe)) {
        // With a spare count of 2, two commands pass and the third is the first to get the fault,
        // which then stays until SetFault is called. Probes exempted by `onProbe` use up no
        // spares.
        if (spared > 0) {
          --spared;
        } else {
          spec = fault;
        }
      }
    }
    const Fault applied = spec.fault;
    Reply reply = protocol->Answer(command, frame, applied == Fault::kNotInMit);
    std::string note = reply.note;

    Outgoing out;
    out.start = Clock::now();
    out.note = "answer";
    // An empty reply skips the faults; otherwise the short case would subtract from size zero and
    // the hang-up case would invent a byte.
    switch (reply.bytes.empty() ? Fault::kNone : applied) {
      case Fault::kSilent:
        reply.bytes.clear();
        note += " (kept silent)";
        break;
      case Fault::kShortAnswer: {
        // A negative length means all but the last byte: 12 bytes become 11. A length of 20 leaves
        // those 12 as they are, and 0 leaves nothing to queue.
        size_t keep = spec.shortLength < 0 ? reply.bytes.size() - 1
                                           : std::min(reply.bytes.size(), static_cast<size_t>(spec.shortLength));
        reply.bytes.resize(keep);
        out.note = "short answer";
        break;
      }
      case Fault::kLateAnswer:
        out.start += Scaled(spec.lateMs / 1000.0);
        out.note = "late answer";
        break;
      case Fault::kGarbage:
        for (uint8_t& b : reply.bytes) b = noise.Next();
        out.note = "garbage";
        break;
      case Fault::kHangUp:
        // Half rounded down, 9 bytes to 4, but at least one: an empty answer is not queued, so the
        // hang-up would not happen.
        reply.bytes.resize(std::max<size_t>(1, reply.bytes.size() / 2));
        out.hangUpAfter = true;
        out.note = "half an answer, then hang-up";
        break;
      default:
        break;
    }
    {
      // One step for the command and its queued answer, so that a waiter
      // who saw the command also sees the answer pending.
      std::lock_guard lock(mu);
      commands.emplace_back(frame.begin(), frame.end());
      Record(TrafficEntry::Direction::kIn, rate, false, frame, note, kNoMerge);
      if (!reply.bytes.empty()) {
        out.bytes = std::move(reply.bytes);
        out.key = nextAnswerKey++;
        outgoing.push_back(std::move(out));
        ++pending;
      }
      changed.notify_all();
    }
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(command.length));
  }
}

// A byte is due when its transmission would be complete. At 9600 baud and time scale 1 it takes
// about 1.04 ms, so with three sent the fourth is due about 4.17 ms after the start. A hang-up
// waiting for the host is checked every 2 ms.
std::optional<Clock::time_point> PrinterSim::State::NextDue() const {
  if (hangUpSince) return Clock::now() + std::chrono::milliseconds(2);
  if (outgoing.empty()) return std::nullopt;
  const Outgoing& front = outgoing.front();
  return front.start + byteTime * static_cast<long>(front.sent + 1);
}

void PrinterSim::State::SendDue(Clock::time_point now) {
  if (hangUpSince) {
    // A hang-up throws away what the host has not read yet, so the line dies
    // only once the host took the half answer (or had its chance to).
    int unread = 0;
    auto waited = now - *hangUpSince;
    bool taken = ::ioctl(slave, FIONREAD, &unread) == 0 && unread == 0;
    // Waits at least 10 ms even if the queue looks empty, and at most about a second if the host
    // does not read or the ioctl fails.
    if ((taken && waited >= std::chrono::milliseconds(10)) || waited >= std::chrono::seconds(1)) {
      std::lock_guard lock(mu);
      HangUpNow();
    }
    return;
  }
  while (!outgoing.empty() && !writeBlocked) {
    Outgoing& front = outgoing.front();
    if (now < front.start) return;
    size_t due = front.bytes.size();
    // Counts whole byte times since the start, so a late wake-up catches up in one write: 5 ms at
    // 1.04 ms per byte make 4 due. A zero byte time must skip the division and makes the whole
    // answer due.
    if (byteTime > Clock::duration::zero()) {
      due = std::min(due, static_cast<size_t>((now - front.start) / byteTime));
    }
    if (due > front.sent) {
      // What the host hears depends on its port setting at the moment the
      // bytes arrive, not on the one the command came in at.
      LineSettings line = ReadLineSettings(slave);
      bool garbled = !LineMatches(line, config.baud);
      Bytes piece(front.bytes.begin() + static_cast<std::ptrdiff_t>(front.sent),
                  front.bytes.begin() + static_cast<std::ptrdiff_t>(due));
      // Only the copy is garbled, so the rest of the answer arrives intact if the host corrects
      // its rate.
      if (garbled) {
        for (uint8_t& b : piece) b = noise.Next();
      }
      ssize_t n = ::write(master, piece.data(), piece.size());
      if (n < 0) {
        // Nothing was taken, so `sent` stays and the same stretch is tried again once poll reports
        // room.
        if (errno == EAGAIN || errno == EWOULDBLOCK) writeBlocked = true;
        return;
      }
      front.sent += static_cast<size_t>(n);
      std::lock_guard lock(mu);
      Record(TrafficEntry::Direction::kOut, line.rate, garbled, std::span(piece).first(static_cast<size_t>(n)),
             garbled ? front.note + ", garbled: the port is at another rate" : front.note, front.key);
    }
    if (front.sent < front.bytes.size()) return;
    // The answer stays queued and `pending` counted until HangUpNow, so WaitUntilSent also waits
    // for the hang-up.
    if (front.hangUpAfter) {
      hangUpSince = now;
      return;
    }
    outgoing.pop_front();
    std::lock_guard lock(mu);
    if (pending > 0) --pending;
    changed.notify_all();
    // The next answer is paced from now: the printer sends one at a time.
    if (!outgoing.empty()) outgoing.front().start = std::max(outgoing.front().start, now);
  }
}

PrinterSim::PrinterSim(SimConfig config) : state_(std::make_unique<State>(std::move(config))) {}

// The worker may be asleep in poll without a timeout, so it needs both the flag and the wake-up.
// It is joined before the descriptors are closed because it uses them without a lock; answers
// still queued are lost.
PrinterSim::~PrinterSim() {
  {
    std::lock_guard lock(state_->mu);
    state_->stop = true;
  }
  if (state_->worker.joinable()) {
    state_->Wake();
    state_->worker.join();
  }
  CloseFd(state_->master);
  CloseFd(state_->slave);
  CloseFd(state_->wakeRead);
  CloseFd(state_->wakeWrite);
}

// Checks the configuration before opening the terminal and starts the thread last, so the worker
// finds what it needs already set.
bool PrinterSim::Start(std::string* error) {
  State& s = *state_;
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    CloseFd(s.master);
    CloseFd(s.slave);
    CloseFd(s.wakeRead);
    CloseFd(s.wakeWrite);
    s.devicePath.clear();
    s.images = {};
    return false;
  };
  if (s.worker.joinable() || s.hungUp) return fail("the simulator was started already");
  s.model = FindModel(s.config.model);
  if (!s.model) return fail("unknown model \"" + s.config.model + "\"");
  if (!IsStandardRate(s.config.baud)) return fail("unsupported line rate " + std::to_string(s.config.baud));
  // Written as a negated comparison so that NaN is refused too.
  if (!(s.config.timeScale >= 0)) return fail("the time scale must not be negative");
  // The transfer's head carries the size in eight digits, a block its length in two bytes.
  constexpr size_t kMaxImage = 99999999;
  if (s.config.mfImageSize > kMaxImage || s.config.sbImageSize > kMaxImage) return fail("memory image too large");
  if (s.config.transferBlockSize < 1 || s.config.transferBlockSize > 65535)
    return fail("the transfer block size must be 1 to 65535");
  // Ten bit times per byte, as for a start bit, eight data bits and a stop bit. The rate check
  // above keeps zero out of the division.
  s.byteTime = s.Scaled(10.0 / s.config.baud);
  s.images = MakeMemoryImages(*s.model, s.config);
  s.protocol.emplace(*s.model, s.config.identification, s.config.modelAnswer, s.images);

  s.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s.master < 0) return fail(SystemError("posix_openpt"));
  if (::grantpt(s.master) != 0) return fail(SystemError("grantpt"));
  if (::unlockpt(s.master) != 0) return fail(SystemError("unlockpt"));
  char name[128];
  if (::ptsname_r(s.master, name, sizeof name) != 0) return fail(SystemError("ptsname_r"));
  s.devicePath = name;
  // Held for the simulator's whole life: the master then never sees the
  // hang-up of a last close while the library reopens the port between
  // rates, and the port's settings stay readable. Never locked.
  s.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s.slave < 0) return fail(SystemError("open of the slave"));
  // A blocking write would hold the worker, deaf to Wake, when the host stops reading and the
  // terminal's buffer is full.
  int flags = ::fcntl(s.master, F_GETFL);
  if (flags < 0 || ::fcntl(s.master, F_SETFL, flags | O_NONBLOCK) != 0) return fail(SystemError("fcntl"));
  int wake[2];
  // Non-blocking at both ends: the draining loop must end on an empty pipe, and HangUp writes
  // while holding `mu`.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(SystemError("pipe2"));
  s.wakeRead = wake[0];
  s.wakeWrite = wake[1];
  s.worker = std::thread([&s] { s.Run(); });
  return true;
}

const std::string& PrinterSim::DevicePath() const { return state_->devicePath; }

// Falls back to the first catalogue row until Start has found the model.
const ModelInfo& PrinterSim::Model() const { return state_->model ? *state_->model : Models().front(); }

const std::vector<uint8_t>& PrinterSim::MfImage() const { return state_->images.mf; }

const std::vector<uint8_t>& PrinterSim::SbImage() const { return state_->images.sb; }

std::vector<uint8_t> PrinterSim::ZPayload() const { return state_->images.zPayload; }

void PrinterSim::SetFault(Fault fault) { SetFault(FaultSpec{.fault = fault}); }

// Also restarts the spare count, with a negative one taken as 0. Answers already queued keep the
// fault they were made with.
void PrinterSim::SetFault(const FaultSpec& spec) {
  std::lock_guard lock(state_->mu);
  state_->fault = spec;
  state_->spared = std::max(0, spec.sparedCommands);
}

std::vector<uint8_t> PrinterSim::Received() const {
  std::lock_guard lock(state_->mu);
  return state_->received;
}

std::vector<std::vector<uint8_t>> PrinterSim::Commands() const {
  std::lock_guard lock(state_->mu);
  return state_->commands;
}

std::vector<TrafficEntry> PrinterSim::Traffic() const {
  std::lock_guard lock(state_->mu);
  return state_->traffic;
}

// An answer still being sent continues as a new entry in the emptied log; the fault and the
// pending answers are untouched.
void PrinterSim::ClearReceived() {
  std::lock_guard lock(state_->mu);
  state_->received.clear();
  state_->commands.clear();
  state_->traffic.clear();
  state_->lastKey = kNoMerge;
}

// The lock keeps the worker from closing the slave during the read. Before Start and after a
// hang-up the descriptor is -1, which reads as rate 0.
LineSettings PrinterSim::Line() const {
  std::lock_guard lock(state_->mu);
  return ReadLineSettings(state_->slave);
}

uint32_t PrinterSim::LineRate() const { return Line().rate; }

// Returns once the line is dead. A running worker does the closing itself because it may be
// polling the descriptors. Unlike the hang-up fault, this does not wait for the host to read.
void PrinterSim::HangUp() {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  if (s.hungUp) return;
  if (!s.worker.joinable()) {
    s.HangUpNow();
    return;
  }
  s.hangUpRequested = true;
  s.Wake();
  s.changed.wait(lock, [&] { return s.hungUp; });
}

bool PrinterSim::HungUp() const {
  std::lock_guard lock(state_->mu);
  return state_->hungUp;
}

// Counts from construction or the last ClearReceived. False means the time ran out; a hang-up does
// not cut the wait short.
bool PrinterSim::WaitForCommands(size_t n, int ms) const {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  return s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.commands.size() >= n; });
}

// True at once when nothing is queued, even before the first command, so wait for the command
// first. A hang-up also counts as done.
bool PrinterSim::WaitUntilSent(int ms) const {
  State& s = *state_;
  std::unique_lock lock(s.mu);
  return s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.pending == 0 || s.hungUp; });
}

}  // namespace kelvor::sim
