// The soak: Open/Close cycles against simulated printers of both command
// families, with X readings, fiscal-memory readings, detail tapes, memory
// downloads and basic-software readings in between, while a second thread
// switches the printer's faults at random, also in the middle of a call.
// Every result must be one that its export may give for the model, no call may
// take longer than the waits of its exchanges and readings allow (on the
// library's own clock, which runs faster here), every file produced must
// verify unless its export reported failure, and afterwards the process must
// hold the descriptors and threads it held before.
//
// KELVOR_SOAK_CYCLES sets the length (the suite runs a short soak; scripts/soak
// a long one under the sanitizers). KELVOR_SOAK_SEED repeats a run's choices;
// the second thread's moments still vary with the machine.
#include <dirent.h>
#include <gtest/gtest.h>
#include <mbedtls/md5.h>
#include <mbedtls/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kelvor.h"
#include "kelvor_dec_standin.h"
#include "records/record_file.h"
#include "printer_sim.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "printer/printer_session.h"
#include "records/ead_form.h"
#include "signature/ead.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using sim::Fault;
using sim::Family;

constexpr int kShortCycles = 24;
// The library's clock runs this many times faster than real time. Its
// shortest pause is 10 ms, so every pause still lasts a whole real
// millisecond or more and none is stretched by the rounding of the clock.
constexpr uint32_t kClockSpeed = 10;
// What a call may take beyond its waits: the real work between them (a
// signature, a port opened, a thread started), which the fast clock
// multiplies too.
constexpr uint64_t kSlackMs = 300 * kClockSpeed;
constexpr const char* kPort = "COM1";
constexpr int kMaxFaultsReported = 20;

int64_t Setting(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

uint64_t SeedSetting() {
  const char* text = std::getenv("KELVOR_SOAK_SEED");
  if (text && *text) return std::strtoull(text, nullptr, 10);
  return std::random_device()() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// ---------------------------------------------------------------- the calls

enum class Export {
  kOpen, kClose, kXReading, kMemoryReading, kDetailTape, kDownloadMf, kDownloadMfd, kDownloadBoth, kBasicSoftware,
  kMfCopy, kCount
};
constexpr size_t kExports = static_cast<size_t>(Export::kCount);

const char* NameOf(Export e) {
  static constexpr const char* kNames[kExports] = {
      "Open", "Close", "ImprimeLeituraX", "ImprimeLeituraMemoriaFiscal", "ImprimeFitaDetalhe",
      "DownloadMemorias 0", "DownloadMemorias 1", "DownloadMemorias 2", "LeSoftwareBasico", "LeBinarioMF"};
  return kNames[static_cast<size_t>(e)];
}

// Every result the export may give.
const std::set<int>& ExportResults(Export e) {
  static const std::set<int> kOpen = {0, 1, 4, 5}, kClose = {0}, kReport = {0, 1, 3, 4}, kTape = {0, 1, 3, 4, 8},
                             kDownload = {0, 1, 3, 4, 8}, kSb = {0, 1, 2, 4, 5, 8}, kCopy = {0, 1, 3, 4};
  switch (e) {
    case Export::kOpen: return kOpen;
    case Export::kClose: return kClose;
    case Export::kXReading: case Export::kMemoryReading: return kReport;
    case Export::kDetailTape: return kTape;
    case Export::kBasicSoftware: return kSb;
    case Export::kMfCopy: return kCopy;
    default: return kDownload;
  }
}

// The results the export may give on a printer of `family` opened under its
// own model name. Only the framed family has a detail-tape memory (else 8)
// and a memory transfer (else an MF reading fails, 3); the plain family's
// model query can fail (4). A model without commands has no rate probe: Open
// fails (1), and so does the export that builds a session, which it leaves
// connected for the next one, which then finds no command (3). An MFD
// download without a serial session does nothing (0).
std::set<int> ModelResults(Export e, Family family) {
  if (e == Export::kClose) return {0};
  bool framed = family == Family::kFramed, plain = family == Family::kPlain;
  switch (e) {
    case Export::kOpen: return framed || plain ? std::set<int>{0, 1} : std::set<int>{1};
    case Export::kXReading: case Export::kMemoryReading:
      return framed || plain ? std::set<int>{0, 1, 3} : std::set<int>{1, 3};
    case Export::kDetailTape: return framed ? std::set<int>{0, 1, 3} : std::set<int>{1, 8};
    case Export::kDownloadMfd: return framed ? std::set<int>{0, 1, 3} : std::set<int>{0, 1, 8};
    case Export::kBasicSoftware: return framed ? std::set<int>{0, 1, 2, 5} : std::set<int>{1, 8};
    default: return framed ? std::set<int>{0, 1, 3} : plain ? std::set<int>{1, 3, 4} : std::set<int>{1, 3};
  }
}

// ---------------------------------------------------------------- the printers

struct PrinterChoice {
  const char* model;
  uint32_t baud;
};
// Both families, at rates early and late in their rate lists, and one model
// without commands.
constexpr PrinterChoice kPrinters[] = {
    {"QT510", 38400},   {"QT510 USB", 115200}, {"QT3300E", 9600},  {"QT910 B", 57600}, {"ORLA 3", 19200},
    {"ORLA 1", 230400}, {"QT3000", 9600},      {"QT270", 4800},    {"QT240", 9600},    {"QT240E", 2400},
    {"QT380", 1200},    {"QT260", 9600},
};

// What the soak knows of the printer behind the port while a call runs.
struct PrinterFacts {
  std::string model;
  Family family = Family::kNone;
  bool hasMfd = false;
  uint32_t baud = 0;
  size_t mfBytes = 0, sbBytes = 0, block = 1;
  std::vector<uint8_t> mfImage, sbImage;
};

// The simulator behind the port: replaced by the main thread between
// cycles, its faults switched by either thread.
class PrinterLine {
 public:
  ~PrinterLine() { ::unsetenv(Variable().c_str()); }

  bool Replace(const PrinterChoice& choice, std::mt19937_64& random, std::string* error) {
    sim::SimConfig config;
    config.model = choice.model;
    config.baud = choice.baud;
    // Mostly paced on the library's clock, so that answers trickle in as a
    // line delivers them; sometimes whole at once.
    config.timeScale = random() % 4 == 0 ? 0.0 : 1.0 / kClockSpeed;
    config.mfImageSize = 512 + random() % 12000;
    config.sbImageSize = 256 + random() % 6000;
    static constexpr size_t kBlocks[] = {64, 256, 1000, 4096};
    config.transferBlockSize = kBlocks[random() % std::size(kBlocks)];
    auto next = std::make_unique<sim::PrinterSim>(config);
    if (!next->Start(error)) return false;
    PrinterFacts facts;
    facts.model = choice.model;
    facts.family = next->Model().family;
    facts.hasMfd = next->Model().hasMfd;
    facts.baud = choice.baud;
    facts.mfBytes = next->MfImage().size();
    facts.sbBytes = next->SbImage().size();
    facts.block = config.transferBlockSize;
    facts.mfImage = next->MfImage();
    facts.sbImage = next->SbImage();
    ::setenv(Variable().c_str(), next->DevicePath().c_str(), 1);
    std::lock_guard lock(mutex_);
    sim_ = std::move(next);
    facts_ = std::move(facts);
    fault_ = Fault::kNone;
    return true;
  }

  void Release() {
    std::unique_ptr<sim::PrinterSim> gone;
    {
      std::lock_guard lock(mutex_);
      gone = std::move(sim_);
    }
  }

  void SetFault(const sim::FaultSpec& spec) {
    std::lock_guard lock(mutex_);
    if (sim_) sim_->SetFault(spec);
    fault_ = spec.fault;
  }

  Fault fault() {
    std::lock_guard lock(mutex_);
    return fault_;
  }

  bool HungUp() {
    std::lock_guard lock(mutex_);
    return !sim_ || sim_->HungUp();
  }

  // Forgets the traffic recorded so far; a long soak would pile it up.
  void ForgetTraffic() {
    std::lock_guard lock(mutex_);
    if (sim_) sim_->ClearReceived();
  }

  // The latest lines of traffic, for a report.
  std::string TrafficTail(size_t lines) {
    std::lock_guard lock(mutex_);
    if (!sim_) return "(no simulator)\n";
    auto traffic = sim_->Traffic();
    if (traffic.size() > lines) traffic.erase(traffic.begin(), traffic.end() - static_cast<std::ptrdiff_t>(lines));
    // A memory transfer is one long line: its start tells enough.
    for (auto& entry : traffic)
      if (entry.bytes.size() > 48) entry.bytes.resize(48);
    return sim::FormatTraffic(traffic);
  }

  // Main thread only: the facts change only in Replace, on that thread.
  const PrinterFacts& facts() const { return facts_; }

 private:
  static std::string Variable() { return std::string("KELVOR_") + kPort; }

  std::mutex mutex_;
  std::unique_ptr<sim::PrinterSim> sim_;
  PrinterFacts facts_;
  Fault fault_ = Fault::kNone;
};

// ---------------------------------------------------------------- faults

constexpr size_t kFaultKinds = 7;
const char* NameOf(Fault fault) {
  static constexpr const char* kNames[kFaultKinds] = {"none",    "silent",     "short", "late",
                                                      "garbage", "not in MIT", "hang-up"};
  return kNames[static_cast<size_t>(fault)];
}

// A fault as either thread switches it on: most strike after a few commands
// were spared, so that every step of an exchange meets them; a hang-up, which
// ends the simulator, is rare.
sim::FaultSpec RandomFault(std::mt19937_64& random) {
  static constexpr std::pair<Fault, int> kWeights[] = {
      {Fault::kNone, 30}, {Fault::kSilent, 12}, {Fault::kShortAnswer, 14}, {Fault::kLateAnswer, 14},
      {Fault::kGarbage, 14}, {Fault::kNotInMit, 14}, {Fault::kHangUp, 2}};
  int total = 0;
  for (const auto& [fault, weight] : kWeights) total += weight;
  int pick = static_cast<int>(random() % static_cast<uint64_t>(total));
  sim::FaultSpec spec;
  for (const auto& [fault, weight] : kWeights) {
    if (pick < weight) {
      spec.fault = fault;
      break;
    }
    pick -= weight;
  }
  spec.sparedCommands = static_cast<int>(random() % 8);
  spec.onProbe = random() % 6 == 0;
  spec.shortLength = random() % 2 ? -1 : static_cast<int>(random() % 24);
  spec.lateMs = random() % 5 == 0 ? 8000 : 50 + static_cast<int>(random() % 3000);
  return spec;
}

// The stand-in MFD reader's own failures, through its settings. Only the
// main thread changes the environment, between calls.
void ClearReaderFaults() {
  for (const char* name : {"KELVOR_MFDBIN_RESULT", "KELVOR_MFDBIN_NAME_RESULT", "KELVOR_MFDBIN_SKIP_PART"})
    ::unsetenv(name);
}

const char* SetReaderFault(std::mt19937_64& random) {
  ClearReaderFaults();
  switch (random() % 12) {
    case 0: {
      static constexpr const char* kResults[] = {"1", "2", "3", "4", "5", "6", "7", "50", "99"};
      ::setenv("KELVOR_MFDBIN_RESULT", kResults[random() % std::size(kResults)], 1);
      return "reader result";
    }
    case 1:
      ::setenv("KELVOR_MFDBIN_NAME_RESULT", "1", 1);
      return "reader name";
    case 2: {
      static constexpr const char* kParts[] = {"1", "2", "3"};
      ::setenv("KELVOR_MFDBIN_SKIP_PART", kParts[random() % 3], 1);
      return "reader part missing";
    }
    default:
      return nullptr;
  }
}

// A fault of the port itself, below the library's link: an open refused as
// busy, a read that fails as a hung-up line does, or a write that fails.
testing::Fault RandomPortFault(std::mt19937_64& random) {
  static constexpr testing::Op kOps[] = {testing::Op::kSerialOpen, testing::Op::kSerialRead, testing::Op::kSerialWrite};
  testing::Fault fault{.op = kOps[random() % 3], .pathPart = kPort};
  fault.error = fault.op == testing::Op::kSerialOpen ? EBUSY : EIO;
  fault.skip = static_cast<int>(random() % 10);
  fault.times = 1 + static_cast<int>(random() % 3);
  return fault;
}

// ---------------------------------------------------------------- reports

// The codes a download reports last when it fails, by its memory: the MF
// steps, the MFD steps, and the halves of both.
const std::set<std::string> kMfCodes = {"150", "1", "2", "87", "3", "87a", "4"};
const std::set<std::string> kMfdCodes = {"5", "6", "89"};
const std::set<std::string> kBothCodes = {"76", "77"};

// What is wrong with the reports of a call, "" when nothing: only the
// downloads report, a download that failed in a step reports that step last,
// one that succeeded reports nothing, and the box shown names the first code.
std::string JudgeReports(Export e, int result, const std::vector<std::string>& codes,
                         const std::vector<testing::CapturedMessage>& boxes) {
  auto last = codes.empty() ? std::string() : codes.back();
  switch (e) {
    case Export::kDownloadMf: case Export::kDownloadMfd: case Export::kDownloadBoth: {
      const std::set<std::string>& own =
          e == Export::kDownloadMf ? kMfCodes : e == Export::kDownloadMfd ? kMfdCodes : kBothCodes;
      bool reports = result == 3 || result == 4 || (e == Export::kDownloadBoth && result != 0);
      if (reports && !own.count(last)) return "its last report is \"" + last + "\", not one of its own";
      if (!reports && !codes.empty()) return "it reported \"" + last + "\" and gave " + std::to_string(result);
      break;
    }
    case Export::kMfCopy:
      if (result == 0 && !codes.empty()) return "it reported \"" + last + "\" and succeeded";
      if (!codes.empty() && !kMfCodes.count(last)) return "its last report is \"" + last + "\"";
      break;
    default:
      if (!codes.empty()) return "it reported \"" + last + "\", which it never does";
      break;
  }
  for (const testing::CapturedMessage& box : boxes) {
    if (box.text == "Coloque o ECF em MIT!") {
      if (e != Export::kDetailTape || result != 0) return "it showed the MIT box and gave " + std::to_string(result);
      continue;
    }
    std::string shown = codes.empty() ? "" : "Erro " + codes.front();
    if (codes.empty() || box.text.compare(0, shown.size(), shown) != 0 ||
        (box.text.size() > shown.size() && box.text[shown.size()] != ':'))
      return "it showed \"" + box.text + "\"";
  }
  return "";
}

// ---------------------------------------------------------------- waits

// Waits on the library's clock: their sum and the pauses they are made of.
struct Waits {
  uint64_t ms = 0;
  uint64_t pauses = 0;
  Waits operator+(const Waits& other) const { return {ms + other.ms, pauses + other.pauses}; }
  Waits operator*(uint64_t times) const { return {ms * times, pauses * times}; }
};

// `count` pauses of `ms` each.
constexpr Waits Pauses(uint64_t count, uint64_t ms) { return {count * ms, count}; }

// The rate detection: three tries a rate of the model's list.
Waits RateDetection(bool hasMfd) {
  static constexpr int32_t kLong[] = {38400, 9600, 230400, 115200, 57600, 19200, 4800, 2400, 1200};
  static constexpr int32_t kShort[] = {9600, 4800, 2400, 1200};
  Waits waits;
  for (int32_t rate : hasMfd ? std::span<const int32_t>(kLong) : std::span<const int32_t>(kShort))
    waits = waits + Pauses(3, static_cast<uint64_t>(std::max<int32_t>(500000 / rate, 55)));
  return waits;
}

constexpr Waits kIdentification = Pauses(99, 10);
constexpr uint64_t kPollMs = 30;

// The image's transfer on the line, framed in blocks: the time its bytes
// take at the printer's rate.
uint64_t TransferMs(size_t image, size_t block, uint32_t baud) {
  if (image == 0) return 0;
  size_t bytes = 15 + image + 5 * ((image + block - 1) / block) + 2;
  return bytes * 10 * 1000 / baud + 1;
}

// A decoder reading: at most 150 empty polls 200 ms apart, the polls while
// the image flows and while the reader waits for a byte that does not come,
// and the pauses after the last poll. How long the image flows is the
// reader's affair, so twice its time on the line is allowed, and a second.
Waits Reading(size_t image, const PrinterFacts& p, uint64_t readerTimeoutMs, uint64_t settleMs) {
  uint64_t transfer = p.family == Family::kFramed ? 2 * TransferMs(image, p.block, p.baud) + 1000 : 0;
  return Pauses(151 + (transfer + readerTimeoutMs) / 200 + 1, 200) + Pauses(1, 20) + Pauses(1, settleMs);
}

// The longest a call may wait, by its exchanges and readings. An export that
// finds no live printer session finds the printer's rate first; the MFD half
// of a download of both always does, as the MF half gave its session up.
Waits Limit(Export e, const PrinterFacts& p, uint64_t readerTimeoutMs, bool liveSession) {
  if (e == Export::kClose) return {};
  bool framed = p.family == Family::kFramed, plain = p.family == Family::kPlain;
  // A model without commands sends nothing and so waits for nothing; only
  // the decoder's reading waits.
  Waits detection = framed || plain ? RateDetection(p.hasMfd) : Waits{};
  Waits rate = liveSession && e != Export::kOpen ? Waits{} : detection;
  Waits exchange = framed || plain ? kIdentification : Waits{};
  Waits mf = rate + exchange * 3 + Reading(p.mfBytes, p, readerTimeoutMs, 1000);
  switch (e) {
    case Export::kOpen: return rate;
    case Export::kXReading: return rate + Pauses(framed ? 50 : plain ? 1000 : 0, kPollMs);
    case Export::kMemoryReading: return rate + Pauses(framed ? 50 : plain ? 800 : 0, kPollMs);
    case Export::kDetailTape:
      return framed ? rate + Pauses(200, kPollMs) * 2 + Pauses(1, 5000) + Pauses(1, 2000) + Pauses(2000, kPollMs)
                    : rate;
    case Export::kDownloadMf: case Export::kMfCopy: return mf;
    case Export::kDownloadMfd: return rate + exchange * 2;
    case Export::kDownloadBoth: return mf + detection + exchange * 2;
    case Export::kBasicSoftware: return rate + exchange + Reading(p.sbBytes, p, readerTimeoutMs, 3600);
    default: return {};
  }
}

// A call's time on the library's clock is its pauses and the work between
// them, which runs on the real clock and which the fast one multiplies; a
// pause may end late on a loaded machine. A real millisecond a pause and
// 300 real milliseconds a call are allowed for them. The pauses themselves
// are held to the waits exactly (see SoakEnv).
uint64_t AllowedMs(const Waits& limit) { return limit.ms + limit.pauses * kClockSpeed + kSlackMs; }

// The test Env, with the pauses of the calling thread added up: what the
// library asked to wait, on its own clock, however loaded the machine.
class SoakEnv : public testing::TestEnv {
 public:
  void SleepMs(uint32_t ms) override {
    if (std::this_thread::get_id() == caller_) paused_ = paused_ + Pauses(1, ms);
    TestEnv::SleepMs(ms);
  }
  // Counts the pauses of the calling thread from now on.
  void CountPauses() {
    caller_ = std::this_thread::get_id();
    paused_ = {};
  }
  Waits paused() const { return paused_; }

 private:
  std::thread::id caller_;
  Waits paused_;  // touched by the calling thread only
};

// ---------------------------------------------------------------- the process

struct ProcessHandles {
  std::multiset<std::string> descriptors;  // what each open descriptor holds
  std::multiset<std::string> threads;      // the names of the process's threads
};

ProcessHandles Handles() {
  ProcessHandles handles;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == ::dirfd(dir)) continue;
      // A regular file by its device and inode, not its name: another program
      // may rename a file this process holds (ctest its log, which the test
      // inherits) while the soak runs.
      struct stat status;
      if (::fstat(std::atoi(entry->d_name), &status) == 0 && S_ISREG(status.st_mode)) {
        handles.descriptors.insert(std::string(entry->d_name) + " file " + std::to_string(status.st_dev) + ":" +
                                   std::to_string(status.st_ino));
        continue;
      }
      char target[512];
      ssize_t n = ::readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof target - 1);
      handles.descriptors.insert(std::string(entry->d_name) + " " + (n > 0 ? std::string(target, n) : "?"));
    }
    ::closedir(dir);
  }
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::string comm = "?";
      if (FILE* in = std::fopen((std::string("/proc/self/task/") + entry->d_name + "/comm").c_str(), "r")) {
        char name[64] = {};
        if (std::fgets(name, sizeof name, in)) comm = std::string(name, std::strcspn(name, "\n"));
        std::fclose(in);
      }
      handles.threads.insert(comm);
    }
    ::closedir(dir);
  }
  return handles;
}

std::string Difference(const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
  std::vector<std::string> gone, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::string text;
  for (const auto& g : gone) text += "  gone: " + g + "\n";
  for (const auto& a : added) text += "  added: " + a + "\n";
  return text;
}

// ---------------------------------------------------------------- files

struct Record {
  size_t at;  // offset of its length
  size_t size;
};

// The records of a record file; false when the walk does not end exactly at
// the end of the file.
bool Walk(const std::vector<uint8_t>& bytes, std::vector<Record>* records) {
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    size_t size = RecordLength(bytes.data() + at);
    if (size > bytes.size() - at - 4) return false;
    records->push_back({at, size});
    at += 4 + size;
  }
  return at == bytes.size();
}

enum class Verdict {
  kGood,      // whole, sealed, and its seals verify
  kUnsealed,  // cut short or without its seal: what a failed export may leave
  kBad,       // carries a seal that does not verify, or a sealed content that is wrong
};

struct Check {
  Verdict verdict;
  std::string why;
};

class Verifier {
 public:
  explicit Verifier(mbedtls_rsa_context* key) : key_(key) {}

  // Whether the EAD record `r` of `bytes` signs everything in front of it.
  bool Seals(const std::vector<uint8_t>& bytes, const Record& r) const {
    const uint8_t* line = bytes.data() + r.at + 4;
    if (r.size != kEadLineSize || !IsEadLine(line, r.size)) return false;
    uint8_t digest[16];
    mbedtls_md5_ret(bytes.data(), r.at, digest);
    return EadLineSigns(key_, digest, line);
  }

  static bool IsEad(const std::vector<uint8_t>& bytes, const Record& r) {
    return r.size == kEadLineSize && IsEadLine(bytes.data() + r.at + 4, r.size);
  }

  // An MF dump: the printer block, the interval record, the image, the seal.
  Check MfDump(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& interval,
               const std::vector<uint8_t>& image) const {
    std::vector<Record> records;
    if (!Walk(bytes, &records)) return {Verdict::kUnsealed, "cut short inside a record"};
    if (records.empty() || !IsEad(bytes, records.back())) return {Verdict::kUnsealed, "no seal"};
    if (!Seals(bytes, records.back())) return {Verdict::kBad, "its EAD line does not verify"};
    if (records.size() != 4) return {Verdict::kBad, "sealed with " + std::to_string(records.size()) + " records"};
    auto payload = [&](size_t n) {
      const uint8_t* start = bytes.data() + records[n].at + 4;
      return std::vector<uint8_t>(start, start + records[n].size);
    };
    if (records[0].size != 60) return {Verdict::kBad, "a printer block of " + std::to_string(records[0].size)};
    if (payload(1) != interval) return {Verdict::kBad, "a wrong interval record"};
    if (payload(2) != image) return {Verdict::kBad, "an MF image that is not the printer's"};
    return {Verdict::kGood, ""};
  }

  // An MFD dump: three parts, the reader's seal and the download's seal.
  Check MfdDump(const std::vector<uint8_t>& bytes) const {
    std::vector<Record> records;
    if (!Walk(bytes, &records)) return {Verdict::kUnsealed, "cut short inside a record"};
    for (const Record& r : records)
      if (IsEad(bytes, r) && !Seals(bytes, r)) return {Verdict::kBad, "an EAD line that does not verify"};
    if (records.empty() || !IsEad(bytes, records.back())) return {Verdict::kUnsealed, "no seal"};
    if (records.size() == 4) return {Verdict::kUnsealed, "the reader's seal only"};
    if (records.size() != 5 || !IsEad(bytes, records[3]))
      return {Verdict::kBad, "sealed with " + std::to_string(records.size()) + " records"};
    for (size_t n = 0; n < 3; ++n)
      if (records[n].size == 0 || IsEad(bytes, records[n])) return {Verdict::kBad, "a missing part"};
    return {Verdict::kGood, ""};
  }

 private:
  mbedtls_rsa_context* key_;
};

std::vector<uint8_t> IntervalRecordOf(const std::string& kind, const std::string& first, const std::string& last) {
  std::vector<uint8_t> record(20, 0);
  if (!kind.empty()) record[0] = static_cast<uint8_t>(kind[0]);
  std::copy_n(first.begin(), std::min<size_t>(first.size(), 8), record.begin() + 2);
  std::copy_n(last.begin(), std::min<size_t>(last.size(), 8), record.begin() + 11);
  return record;
}

const char* const kOutputFolders[] = {"Arquivos Binários", "Arquivos SB", "Arquivos MF"};

std::set<std::string> OutputFiles() {
  std::set<std::string> files;
  for (const char* folder : kOutputFolders) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error))
      if (it->is_regular_file()) files.insert(it->path().string());
  }
  return files;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------- figures

struct ExportFigures {
  int calls = 0;
  std::map<int, int> results;
  uint64_t longestMs = 0;
  // The call that came nearest its limit: its time, its limit, the share.
  uint64_t nearestMs = 0, nearestLimitMs = 0;
  double nearestShare = 0;
  double pausedShare = 0;  // the largest share of its waits that a call paused
};

struct Figures {
  int cycles = 0;
  std::array<ExportFigures, kExports> exports;
  std::array<std::atomic<int>, kFaultKinds> switched{};
  std::atomic<int> switchedDuringCalls{0};
  std::atomic<int> switchedBetweenCalls{0};
  std::atomic<int> portFaults{0};
  int readerFaults = 0, printers = 0;
  int cleanCalls = 0, cleanFailures = 0;
  int produced = 0, verified = 0, reportedFailed = 0, opensslChecked = 0;
  size_t descriptorsBefore = 0, descriptorsAfter = 0, threadsBefore = 0, threadsAfter = 0;
  double wallSeconds = 0;

  void Print(uint64_t seed) const {
    std::printf("\nsoak figures (seed %llu)\n", static_cast<unsigned long long>(seed));
    std::printf("  cycles: %d on %d simulated printers, library clock %ux\n", cycles, printers, kClockSpeed);
    std::printf("  %-28s %6s  %-36s %s\n", "export", "calls", "results seen (result x count)",
                "longest; nearest its limit: time / limit (library ms); paused at most");
    for (size_t i = 0; i < kExports; ++i) {
      const ExportFigures& f = exports[i];
      std::string results;
      for (const auto& [result, count] : f.results)
        results += std::to_string(result) + "x" + std::to_string(count) + " ";
      std::printf("  %-28s %6d  %-36s %llu; %llu / %llu (%.0f%%); %.0f%%\n", NameOf(static_cast<Export>(i)),
                  f.calls, results.c_str(), static_cast<unsigned long long>(f.longestMs),
                  static_cast<unsigned long long>(f.nearestMs), static_cast<unsigned long long>(f.nearestLimitMs),
                  f.nearestShare * 100, f.pausedShare * 100);
    }
    int total = 0;
    std::string kinds;
    for (size_t k = 0; k < kFaultKinds; ++k) {
      total += switched[k];
      kinds += std::string(NameOf(static_cast<Fault>(k))) + " " + std::to_string(switched[k].load()) + ", ";
    }
    std::printf("  faults switched: %d (%d while a call ran, %d between calls): %s\n", total,
                switchedDuringCalls.load(), switchedBetweenCalls.load(), kinds.substr(0, kinds.size() - 2).c_str());
    std::printf("  port faults set (busy, failed read, failed write): %d; MFD reader faults set: %d\n",
                portFaults.load(), readerFaults);
    std::printf("  calls without any fault: %d, of which failed: %d\n", cleanCalls, cleanFailures);
    std::printf("  files produced: %d, verified: %d (%d of them by openssl too), reported failed: %d\n", produced,
                verified, opensslChecked, reportedFailed);
    std::printf("  descriptors before/after: %zu/%zu, threads before/after: %zu/%zu\n", descriptorsBefore,
                descriptorsAfter, threadsBefore, threadsAfter);
    std::printf("  wall time: %.1f s\n", wallSeconds);
    std::fflush(stdout);
  }
};

// ---------------------------------------------------------------- the run

class Soak {
 public:
  Soak(int cycles, uint64_t seed) : cycles_(cycles), seed_(seed), random_(seed), verifier_(testing::TestKey(1024)) {}

  void Run() {
    auto wallStart = std::chrono::steady_clock::now();
    env_.SetClockSpeed(kClockSpeed);
    KelvorDecStandIn_Reset();
    ProcessHandles before = Handles();
    figures_.descriptorsBefore = before.descriptors.size();
    figures_.threadsBefore = before.threads.size();

    std::thread switcher([this, seed = seed_ ^ 0x9E3779B97F4A7C15ull] { SwitchFaults(seed); });
    for (int cycle = 0; cycle < cycles_ && faults_ < kMaxFaultsReported; ++cycle) {
      cycle_ = cycle;
      Cycle();
      figures_.cycles = cycle + 1;
    }
    {
      std::lock_guard lock(stopMutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    switcher.join();
    env_.ClearFaults();
    Call(Export::kClose, [] { return ::Close(); });
    line_.Release();
    ClearReaderFaults();
    // The decoder stand-in keeps its latest reading (its thread ended, its
    // wake-up descriptor open) until the next one starts, as the maker's
    // library may; that is not the library's to give back.
    KelvorDecStandIn_Reset();

    ProcessHandles after = Handles();
    figures_.descriptorsAfter = after.descriptors.size();
    figures_.threadsAfter = after.threads.size();
    EXPECT_EQ(before.descriptors, after.descriptors) << "descriptors left open or closed by the soak:\n"
                                                     << Difference(before.descriptors, after.descriptors);
    EXPECT_EQ(before.threads, after.threads) << "threads left behind or gone:\n"
                                             << Difference(before.threads, after.threads);
    figures_.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    figures_.Print(seed_);
  }

 private:
  // One Open, a few calls, and mostly a Close.
  void Cycle() {
    if (line_.HungUp() || random_() % 6 == 0) NewPrinter();
    line_.ForgetTraffic();
    if (random_() % 2) SwitchFault(random_, false);
    KelvorDecStandIn_SetLineTimeout(ReaderTimeoutRealMs());
    if (const char* fault = SetReaderFault(random_)) {
      ++figures_.readerFaults;
      lastReaderFault_ = fault;
    } else {
      lastReaderFault_ = "";
    }

    char port[] = "com1";
    if (random_() % 2) std::copy_n(kPort, 5, port);
    std::string model = line_.facts().model;
    Call(Export::kOpen, [&] { return ::Open(port, model.c_str()); });
    int calls = 1 + static_cast<int>(random_() % 3);
    for (int i = 0; i < calls; ++i) {
      if (random_() % 3 == 0) SwitchFault(random_, false);
      SomeCall();
    }
    // Now and then the next Open closes the session itself, or a call comes
    // after Close, on the port of the last Open.
    if (random_() % 8 != 0) Call(Export::kClose, [] { return ::Close(); });
    if (random_() % 8 == 0) SomeCall();
  }

  void NewPrinter() {
    line_.Release();
    const PrinterChoice& choice = kPrinters[random_() % std::size(kPrinters)];
    std::string error;
    ASSERT_TRUE(line_.Replace(choice, random_, &error)) << choice.model << ": " << error;
    ++figures_.printers;
  }

  // How long the decoder stand-in waits for the printer's next byte, in real
  // milliseconds: mostly less than the 150 empty polls last, sometimes more,
  // so that both the reader's failure and the library's giving up are met.
  uint64_t ReaderTimeoutRealMs() {
    readerTimeoutRealMs_ = random_() % 5 == 0 ? 4000 : 200 + random_() % 600;
    return readerTimeoutRealMs_;
  }

  void SwitchFault(std::mt19937_64& random, bool duringCall) {
    sim::FaultSpec spec = RandomFault(random);
    line_.SetFault(spec);
    ++figures_.switched[static_cast<size_t>(spec.fault)];
    if (duringCall) {
      ++figures_.switchedDuringCalls;
    } else {
      ++figures_.switchedBetweenCalls;
    }
    ++switches_;
  }

  // The second thread: a new fault every few real milliseconds, and a look at
  // the call that runs, which must not have hung.
  void SwitchFaults(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::unique_lock lock(stopMutex_);
    while (!stop_) {
      auto pause = std::chrono::milliseconds(5 + random() % 250);
      if (stopped_.wait_for(lock, pause, [this] { return stop_; })) break;
      lock.unlock();
      bool during;
      {
        std::lock_guard watch(watchMutex_);
        during = watching_;
      }
      if (random() % 6 == 0) {
        env_.ClearFaults();
        env_.AddFault(RandomPortFault(random));
        ++figures_.portFaults;
      } else {
        SwitchFault(random, during);
      }
      WatchForHang();
      lock.lock();
    }
  }

  // A call far past its limit has hung: say what it was and end the process,
  // since it would never return to be judged.
  void WatchForHang() {
    std::lock_guard watch(watchMutex_);
    if (!watching_) return;
    uint64_t took = env_.MonotonicMs() - watchStart_;
    if (took <= 2 * watchAllowed_ + 60000) return;
    std::fprintf(stderr, "soak: seed %llu, cycle %d: %s on %s has run %llu library ms (allowed %llu): hung\n%s",
                 static_cast<unsigned long long>(seed_), cycle_.load(), watchWhat_.c_str(), watchModel_.c_str(),
                 static_cast<unsigned long long>(took), static_cast<unsigned long long>(watchAllowed_),
                 line_.TrafficTail(20).c_str());
    std::fflush(stderr);
    std::abort();
  }

  void SomeCall() {
    static constexpr std::pair<Export, int> kWeights[] = {
        {Export::kXReading, 3},    {Export::kMemoryReading, 3},  {Export::kDetailTape, 2},
        {Export::kDownloadMf, 3},  {Export::kDownloadMfd, 3},    {Export::kDownloadBoth, 2},
        {Export::kBasicSoftware, 2}, {Export::kMfCopy, 1}};
    int total = 0;
    for (const auto& [e, weight] : kWeights) total += weight;
    int pick = static_cast<int>(random_() % static_cast<uint64_t>(total));
    Export chosen = Export::kXReading;
    for (const auto& [e, weight] : kWeights) {
      if (pick < weight) {
        chosen = e;
        break;
      }
      pick -= weight;
    }
    switch (chosen) {
      case Export::kXReading: Call(chosen, [] { return ::ImprimeLeituraX(); }); break;
      case Export::kMemoryReading: MemoryReading(); break;
      case Export::kDetailTape: DetailTape(); break;
      case Export::kDownloadMf: Download(chosen, "0"); break;
      case Export::kDownloadMfd: Download(chosen, "1"); break;
      case Export::kDownloadBoth: Download(chosen, "2"); break;
      case Export::kBasicSoftware: Call(chosen, [] { return ::LeSoftwareBasico(); }); break;
      case Export::kMfCopy: Call(chosen, [] { return ::LeBinarioMF(); }); break;
      default: break;
    }
  }

  template <size_t N>
  const char* Pick(const char* const (&texts)[N]) {
    return texts[random_() % N];
  }

  static constexpr const char* kCounters[] = {"1", "25", "000100", "999999", "1234567", ""};
  static constexpr const char* kDates[] = {"01022010", "28022010", "1502201", "31122025"};

  void MemoryReading() {
    static constexpr const char* kKinds[] = {"C", "c", "D", "d", "x"};
    const char* kind = Pick(kKinds);
    bool dates = kind[0] == 'D' || kind[0] == 'd';
    char first[16], last[16];
    std::snprintf(first, sizeof first, "%s", dates ? Pick(kDates) : Pick(kCounters));
    std::snprintf(last, sizeof last, "%s", dates ? Pick(kDates) : Pick(kCounters));
    arguments_ = Arguments({kind, first, last});
    Call(Export::kMemoryReading, [&] { return ::ImprimeLeituraMemoriaFiscal(kind, first, last); });
  }

  void DetailTape() {
    static constexpr const char* kKinds[] = {"0", "1", "2", "5"};
    const char* kind = Pick(kKinds);
    char first[16], last[16];
    std::snprintf(first, sizeof first, "%s", kind[0] == '2' ? Pick(kDates) : Pick(kCounters));
    std::snprintf(last, sizeof last, "%s", kind[0] == '2' ? Pick(kDates) : Pick(kCounters));
    arguments_ = Arguments({kind, first, last});
    Call(Export::kDetailTape, [&] { return ::ImprimeFitaDetalhe(kind, first, last); });
  }

  void Download(Export e, const char* memory) {
    static constexpr const char* kKinds[] = {"0", "1", "2", "3", ""};
    static constexpr const char* kEnds[] = {"", "1", "12", "345", "01022010", "2802201012"};
    interval_ = {Pick(kKinds), Pick(kEnds), Pick(kEnds)};
    arguments_ = Arguments({interval_[0], interval_[1], interval_[2]});
    const auto& [kind, first, last] = interval_;
    Call(e, [&] { return ::DownloadMemorias(memory, kind.c_str(), first.c_str(), last.c_str()); });
  }

  static std::string Arguments(std::initializer_list<std::string> texts) {
    std::string line = " (";
    for (const std::string& text : texts) line += "\"" + text + "\" ";
    line.back() = ')';
    return line;
  }

  // Runs one export and judges what it did.
  template <typename Body>
  void Call(Export e, Body body) {
    const PrinterFacts& printer = line_.facts();
    Waits waits = Limit(e, printer, readerTimeoutRealMs_ * kClockSpeed, CurrentPrinter() != nullptr);
    uint64_t limit = waits.ms, allowed = AllowedMs(waits);
    bool serial = Session().connectionMode == kSerialPrinter;
    std::set<std::string> before = OutputFiles();
    NextSecond();
    int switchesBefore = switches_.load();
    ResetFailureShownForTests();
    size_t boxesBefore = env_.Messages().size();
    int portFaults = figures_.portFaults.load();
    bool clean = line_.fault() == Fault::kNone && lastReaderFault_.empty() && !line_.HungUp() &&
                 portFaults == portFaultsSeen_;
    {
      std::lock_guard watch(watchMutex_);
      watching_ = true;
      watchWhat_ = NameOf(e);
      watchModel_ = printer.model;
      watchAllowed_ = allowed;
      watchStart_ = env_.MonotonicMs();
    }
    env_.CountPauses();
    uint64_t start = env_.MonotonicMs();
    int result = body();
    uint64_t took = env_.MonotonicMs() - start;
    {
      std::lock_guard watch(watchMutex_);
      watching_ = false;
    }
    clean = clean && switches_.load() == switchesBefore && figures_.portFaults.load() == portFaults;
    portFaultsSeen_ = figures_.portFaults.load();
    if (clean && e != Export::kClose) {
      ++figures_.cleanCalls;
      if (result != 0) ++figures_.cleanFailures;
    }

    ExportFigures& f = figures_.exports[static_cast<size_t>(e)];
    ++f.calls;
    ++f.results[result];
    double share = limit ? static_cast<double>(took) / static_cast<double>(limit) : 0;
    f.longestMs = std::max(f.longestMs, took);
    if (share >= f.nearestShare) {
      f.nearestShare = share;
      f.nearestMs = took;
      f.nearestLimitMs = limit;
    }
    std::string what = std::string(NameOf(e)) + " on " + printer.model + " at " + std::to_string(printer.baud);
    if (verbose_) {
      std::string faults = clean ? "no fault" : std::string("fault now ") + NameOf(line_.fault());
      if (!lastReaderFault_.empty()) faults += ", MFD " + lastReaderFault_;
      std::printf("cycle %d: %s%s gave %d in %llu library ms (limit %llu), %s\n", cycle_.load(), what.c_str(),
                  arguments_.c_str(), result, static_cast<unsigned long long>(took),
                  static_cast<unsigned long long>(limit), faults.c_str());
    }
    arguments_.clear();
    if (!ExportResults(e).count(result)) Report(what + " gave " + std::to_string(result) + ", no result of its export");
    else if (!ModelResults(e, printer.family).count(result))
      Report(what + " gave " + std::to_string(result) + ", which that model cannot give");
    auto boxes = env_.Messages();
    boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore));
    if (std::string why = JudgeReports(e, result, ReportedCodesForTests(), boxes); !why.empty())
      Report(what + ": " + why);
    // A reading of the MFD reader that failed cannot end in a sealed dump.
    bool readerFailed = !lastReaderFault_.empty() && serial && printer.family == Family::kFramed;
    if (readerFailed && (e == Export::kDownloadMfd || e == Export::kDownloadBoth) && result == 0)
      Report(what + " succeeded though the MFD reader failed (" + lastReaderFault_ + ")");
    Waits paused = env_.paused();
    if (limit) f.pausedShare = std::max(f.pausedShare, static_cast<double>(paused.ms) / static_cast<double>(limit));
    if (paused.ms > waits.ms)
      Report(what + " paused " + std::to_string(paused.ms) + " library ms in " + std::to_string(paused.pauses) +
             " pauses: its waits are " + std::to_string(waits.ms) + " ms");
    if (took > allowed)
      Report(what + " took " + std::to_string(took) + " library ms: its waits are " + std::to_string(limit) +
             " ms in " + std::to_string(waits.pauses) + " pauses, and " + std::to_string(allowed) + " ms are allowed");
    if (fs::exists("mfd") || fs::exists("bin")) {
      Report(what + " left the MFD reader's folders behind");
      fs::remove_all("mfd");
      fs::remove_all("bin");
    }
    JudgeFiles(e, what, result, serial, before);
  }

  // Every file the call produced must verify, unless the call failed; and a
  // failed call must not leave a file whose seal lies.
  void JudgeFiles(Export e, const std::string& what, int result, bool serial, const std::set<std::string>& before) {
    std::set<std::string> after = OutputFiles();
    std::vector<std::string> made;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
    const PrinterFacts& printer = line_.facts();
    int dumps = 0, mfdDumps = 0, sbFiles = 0, copies = 0;
    for (const std::string& path : made) {
      ++figures_.produced;
      std::vector<uint8_t> bytes = testing::ReadBytes(path);
      Check check{Verdict::kBad, "a file no export of the soak makes"};
      bool mfFile = false;
      if (path.starts_with("Arquivos Binários/") && EndsWith(path, ".MF")) {
        ++dumps;
        mfFile = true;
        // LeBinarioMF downloads with its own interval.
        const auto& [kind, first, last] = e == Export::kMfCopy ? kCopyInterval : interval_;
        check = verifier_.MfDump(bytes, IntervalRecordOf(kind, first, last), printer.mfImage);
      } else if (path.starts_with("Arquivos Binários/") && EndsWith(path, ".MFD")) {
        ++mfdDumps;
        check = verifier_.MfdDump(bytes);
      } else if (path.starts_with("Arquivos SB/") && EndsWith(path, "BIN")) {
        ++sbFiles;
        check = bytes == printer.sbImage ? Check{Verdict::kGood, ""} : Check{Verdict::kUnsealed, "not the SB image"};
      } else if (path.starts_with("Arquivos MF/") && EndsWith(path, ".BIN")) {
        ++copies;
        mfFile = true;
        check = verifier_.MfDump(bytes, IntervalRecordOf(kCopyInterval[0], "", ""), printer.mfImage);
      }
      if (check.verdict == Verdict::kGood) {
        ++figures_.verified;
        if (mfFile ? verifiedMf_++ % 40 == 0 : verifiedMfd_++ % 40 == 0) OpensslCheck(path, bytes);
      } else if (result != 0 && check.verdict == Verdict::kUnsealed) {
        ++figures_.reportedFailed;
      } else {
        Report(what + " gave " + std::to_string(result) + " and left " + path + ": " + check.why);
      }
      std::error_code ignored;
      fs::remove(path, ignored);
    }
    if (result != 0) {
      if (e == Export::kMfCopy && dumps > 0) Report(what + " failed and left its dump file behind");
      return;
    }
    // What a successful call makes: the MFD only on a serial session.
    int wantDumps = 0, wantMfd = 0, wantSb = 0, wantCopies = 0;
    switch (e) {
      case Export::kDownloadMf: wantDumps = 1; break;
      case Export::kDownloadMfd: wantMfd = serial; break;
      case Export::kDownloadBoth: wantDumps = 1, wantMfd = serial; break;
      case Export::kBasicSoftware: wantSb = 1; break;
      case Export::kMfCopy: wantCopies = 1; break;
      default: break;
    }
    if (dumps != wantDumps || mfdDumps != wantMfd || sbFiles != wantSb || copies != wantCopies)
      Report(what + " succeeded with " + std::to_string(made.size()) + " new files, not what it makes");
  }

  void OpensslCheck(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::vector<Record> records;
    if (!Walk(bytes, &records) || records.empty()) return;
    const Record& seal = records.back();
    std::vector<uint8_t> content(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(seal.at));
    ::testing::AssertionResult verified = testing::OpensslVerifies(publicPem_, content, bytes.data() + seal.at + 4);
    if (!verified) Report(path + " verifies here but not with openssl: " + verified.message());
    ++figures_.opensslChecked;
  }

  void Report(const std::string& what) {
    ++faults_;
    ADD_FAILURE() << "seed " << seed_ << ", cycle " << cycle_.load() << ": " << what << "\n  printer fault "
                  << NameOf(line_.fault()) << (lastReaderFault_.empty() ? "" : ", MFD ") << lastReaderFault_
                  << "\n  latest traffic:\n"
                  << line_.TrafficTail(12);
  }

  // Every call has a second of its own, so that no two files are named alike.
  void NextSecond() {
    std::time_t t = 1798761600 + seconds_++;  // 2027-01-01 00:00:00 UTC
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    env_.SetNow({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
  }

  const int cycles_;
  const uint64_t seed_;
  // KELVOR_SOAK_VERBOSE=1: a line for every call.
  const bool verbose_ = Setting("KELVOR_SOAK_VERBOSE", 0) != 0;
  std::mt19937_64 random_;
  testing::ScratchDir dir_;
  SoakEnv env_;
  testing::SettingsFiles key_{testing::TestKey(1024)};
  const std::string publicPem_ = testing::PublicKeyPem(testing::TestKey(1024));
  Verifier verifier_;
  PrinterLine line_;
  Figures figures_;
  std::array<std::string, 3> interval_;  // of the latest download
  const std::array<std::string, 3> kCopyInterval = {"3", "", ""};
  std::string lastReaderFault_;
  std::string arguments_;  // of the call being made, for the verbose line
  uint64_t readerTimeoutRealMs_ = 0;
  int64_t seconds_ = 0;
  int faults_ = 0;
  int portFaultsSeen_ = 0;  // port faults set up to the end of the latest call
  int verifiedMf_ = 0, verifiedMfd_ = 0;
  std::atomic<int> cycle_{0};
  std::atomic<int> switches_{0};

  std::mutex stopMutex_;
  std::condition_variable stopped_;
  bool stop_ = false;

  std::mutex watchMutex_;
  bool watching_ = false;
  std::string watchWhat_, watchModel_;
  uint64_t watchStart_ = 0, watchAllowed_ = 0;
};

TEST(SoakTest, OpenCloseCyclesUnderSwitchedPrinterFaults) {
  int cycles = static_cast<int>(Setting("KELVOR_SOAK_CYCLES", kShortCycles));
  uint64_t seed = SeedSetting();
  std::printf("soak: %d cycles, seed %llu (KELVOR_SOAK_SEED=%llu repeats its choices)\n", cycles,
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  Soak(cycles, seed).Run();
}

}  // namespace
}  // namespace kelvor
