// Calls that overlap: every export holds the library lock for its whole call,
// so a second call waits for the first to end, and the callbacks of a scan run
// inside the scan, one at a time (base/library_lock.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/memory_reading.h"
#include "records/record_file.h"
#include "kelvor.h"
#include "printer/report_commands.h"
#include "support/sim_port.h"
#include "records/ead_form.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Bytes = std::vector<uint8_t>;

// The printers whose Z reductions the test hands to the callback itself, and
// those of the payload files that the scanner stand-in hands over; each of
// them names RZ files of its own tag.
const std::string kCalledBack[] = {kSerial, "KV0510000000000111A1", "KV0510000000000222B2", "KV0510000000000333C3"};
const std::string kScanned[] = {"KV0510000000000444D4", "KV0510000000000555E5"};

Bytes ZPayload(const std::string& serial) {
  history::History h = history::MakeHistory(serial, "QT510");
  return history::EncodeZPayload(h, h.reductions.back());
}

// An RZ file is whole when it is one of `payloads` followed by one EAD record,
// the only one in it, which verifies. *tag gets the tag of that payload's
// printer.
::testing::AssertionResult WholeRzFile(const Bytes& bytes, const std::map<Bytes, std::string>& payloads,
                                       const std::string& pem, std::string* tag) {
  size_t records = 0;
  for (size_t at = 4; at + kEadLineSize <= bytes.size(); ++at)
    if (RecordLength(bytes.data() + at - 4) == kEadLineSize && IsEadLine(bytes.data() + at, kEadLineSize)) ++records;
  if (records != 1) return ::testing::AssertionFailure() << records << " EAD records";
  // With a record in it, the file holds at least one.
  const size_t contentSize = bytes.size() - 4 - kEadLineSize;
  const uint8_t* record = bytes.data() + contentSize;
  if (RecordLength(record) != kEadLineSize || !IsEadLine(record + 4, kEadLineSize))
    return ::testing::AssertionFailure() << "the EAD record does not end the file";
  Bytes content(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(contentSize));
  auto payload = payloads.find(content);
  if (payload == payloads.end())
    return ::testing::AssertionFailure() << "the EAD record follows " << contentSize << " bytes that are no payload";
  *tag = payload->second;
  return OpensslVerifies(pem, content, record + 4);
}

// Any other sealed file is whole when it ends in an EAD line that verifies
// over everything before it; in a dump, or its copy, the line is a record of
// its own.
::testing::AssertionResult EndsInItsSeal(const Bytes& bytes, const std::string& pem) {
  if (bytes.size() < kEadLineSize || !IsEadLine(bytes.data() + bytes.size() - kEadLineSize, kEadLineSize))
    return ::testing::AssertionFailure() << "it does not end in an EAD line";
  size_t signedSize = bytes.size() - kEadLineSize;
  if (signedSize >= 4 && RecordLength(bytes.data() + signedSize - 4) == kEadLineSize) signedSize -= 4;
  return OpensslVerifies(pem, Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(signedSize)),
                         bytes.data() + bytes.size() - kEadLineSize);
}

class OverlappingCallsTest : public TypeETest {
 protected:
  void SetUp() override {
    TypeETest::SetUp();
    WriteMfDump(kMfDump, "QT510");
    WriteMfdDump(kMfdDump);
    fs::create_directory("payloads");
    for (size_t i = 0; i < std::size(kScanned); ++i) {
      Bytes payload = ZPayload(kScanned[i]);
      WriteBytes("payloads/" + std::to_string(i) + ".bin", payload);
      payloads[payload] = kScanned[i].substr(kScanned[i].size() - 6);
    }
    for (const std::string& serial : kCalledBack) payloads[ZPayload(serial)] = serial.substr(serial.size() - 6);
    ::setenv("KELVOR_SCAN_PAYLOADS", (dir.path() + "/payloads").c_str(), 1);
    // The last printer opened: none behind COM0 until a test opens one.
    Session().portName = "COM0";
    Session().modelName = "QT510";
  }
  void TearDown() override {
    ::Close();
    for (const char* name : {"KELVOR_SCAN_PAYLOADS", "KELVOR_SCAN_ON_HOST"}) ::unsetenv(name);
    TypeETest::TearDown();
  }

  int CallBack(const Bytes& payload) {
    Bytes copy = payload;
    return ::ScanPDF417_CallBackFunc(copy.data(), static_cast<int>(copy.size()));
  }

  // The fourteen exports, each called one way, by name; `withoutPrinter` is
  // what each gives while no printer answers on the last port opened. They
  // are named from the global namespace: the functions of namespace kelvor
  // that they run have the same names, and hold no lock.
  struct Export {
    std::function<int()> call;
    int withoutPrinter;
  };
  const std::map<std::string, Export> exports = {
      {"Open", {[] {
                  std::string image = LibraryPathOf(kMfDump);
                  return ::Open(image.data(), "QT510");
                },
                0}},
      {"Close", {[] { return ::Close(); }, 0}},
      {"ImprimeLeituraX", {[] { return ::ImprimeLeituraX(); }, 1}},
      {"ImprimeLeituraMemoriaFiscal", {[] {
                                         char first[] = "1", last[] = "2";
                                         return ::ImprimeLeituraMemoriaFiscal("C", first, last);
                                       },
                                       1}},
      {"ImprimeFitaDetalhe", {[] {
                                char first[] = "", last[] = "";
                                return ::ImprimeFitaDetalhe("0", first, last);
                              },
                              1}},
      {"DownloadMemorias", {[] { return ::DownloadMemorias("0", "0", "", ""); }, 1}},
      {"LeSoftwareBasico", {[] { return ::LeSoftwareBasico(); }, 1}},
      {"LeBinarioMF", {[] { return ::LeBinarioMF(); }, 1}},
      {"GeraRegistrosTipoE", {[] {
                                std::string mf = LibraryPathOf(kMfDump), none, memory = "0";
                                return ::GeraRegistrosTipoE(mf.data(), none.data(), memory.data());
                              },
                              0}},
      {"GeraRegistrosTipoE_linha", {[] {
                                      std::string mfd = LibraryPathOf(kMfdDump), none, memory = "1";
                                      return static_cast<int>(::GeraRegistrosTipoE_linha(
                                          none.data(), mfd.data(), memory.data(), nullptr, nullptr, nullptr));
                                    },
                                    0}},
      {"GeraEspelhoLMF", {[] { return ::GeraEspelhoLMF(LibraryPathOf(kMfDump).c_str()); }, 0}},
      {"GeraEspelhos", {[] { return ::GeraEspelhos(LibraryPathOf(kMfdDump).c_str(), "0", "", ""); }, 0}},
      {"ScanPDF417_CallBackFunc", {[this] { return CallBack(ZPayload(kSerial)); }, 0}},
      {"LeituraRZ", {[] { return ::LeituraRZ(); }, 0}},
  };

  std::map<Bytes, std::string> payloads;  // every Z payload of the test, with its printer's tag
  std::unique_ptr<SimPort> port;
};

TEST_F(OverlappingCallsTest, EveryExportWaitsForTheCallInsideTheLibrary) {
  SettingsFiles key(TestKey(1024));
  ASSERT_EQ(exports.size(), 14u);
  struct Row {
    const char* inside;  // the call that holds the library
    std::string call;
    Fault heldAt;  // where it is held until let go
    bool scanOnHost = false;
  } rows[] = {
      {"an export", "GeraEspelhoLMF", {.op = Op::kOpen, .pathPart = "20261220_213005.MF"}},
      {"a callback outside a scan", "ScanPDF417_CallBackFunc", {.op = Op::kCopy, .pathPart = ".RZ"}},
      {"a scan's callback on the scanner's thread", "LeituraRZ", {.op = Op::kCopy, .pathPart = ".RZ"}},
      {"a scan's callback on the scan's own thread", "LeituraRZ", {.op = Op::kCopy, .pathPart = ".RZ"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.inside);
    Mark();
    if (row.scanOnHost) ::setenv("KELVOR_SCAN_ON_HOST", "1", 1);
    std::promise<void> held;
    std::latch letGo(1);
    env.Before(row.heldAt, [&] {
      held.set_value();
      letGo.wait();
    });
    int insideResult = -1;
    std::thread inside([&] { insideResult = exports.at(row.call).call(); });
    if (held.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << row.call << " never came to where it is held";
      letGo.count_down();
      inside.join();
      continue;
    }

    std::map<std::string, int> results;
    std::map<std::string, std::atomic<bool>> returned;
    for (const auto& [name, e] : exports) results[name] = -1, returned[name] = false;
    // From here on the maps are only read, and each thread writes its own values.
    std::vector<std::thread> others;
    for (const auto& [name, e] : exports)
      others.emplace_back([&, &name = name, &e = e] {
        results.at(name) = e.call();
        returned.at(name) = true;
      });
    // Long enough for any of them to end, had it started.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string early;
    for (const auto& [name, done] : returned)
      if (done) early += " " + name;
    EXPECT_EQ(early, "") << "returned while the library was held";

    letGo.count_down();
    inside.join();
    for (std::thread& other : others) other.join();
    EXPECT_EQ(insideResult, 0) << Shown();
    for (const auto& [name, e] : exports) EXPECT_EQ(results.at(name), e.withoutPrinter) << name;
    ::unsetenv("KELVOR_SCAN_ON_HOST");
  }
}

TEST_F(OverlappingCallsTest, ManyThreadsAtOnceLeaveEveryFileWhole) {
  SettingsFiles key(TestKey(1024));
  sim::SimConfig printer = SimAt("QT510", 38400);
  printer.identification = kSerial;
  port = std::make_unique<SimPort>(printer, "COM1");
  char name[] = "COM1";
  ASSERT_EQ(::Open(name, "QT510"), 0);
  // The rates are found on the real clock; the readings' and the detail
  // tape's long waits pass a hundred times faster. The calls run one at a
  // time, so none waits on the clock that another sped up.
  SetReadingObserver({[this](int) { env.SetClockSpeed(100); }, [this] { env.SetClockSpeed(1); }});
  SetPrintOutObserver({[this](int) { env.SetClockSpeed(100); }, [this] { env.SetClockSpeed(1); }});

  // Eight threads hand Z reductions to the callback, two threads to each
  // printer at a time, while four others run every other export.
  const std::vector<std::vector<std::string>> others = {
      {"LeituraRZ", "LeituraRZ"},
      {"Open", "Close", "Open", "Close"},
      {"GeraRegistrosTipoE", "GeraRegistrosTipoE_linha", "GeraEspelhoLMF", "GeraEspelhos", "GeraRegistrosTipoE",
       "GeraEspelhoLMF"},
      // LeBinarioMF's download names its dump as DownloadMemorias's does, in
      // the same second of the test's clock: it goes first, and deletes it.
      {"ImprimeLeituraX", "ImprimeLeituraMemoriaFiscal", "ImprimeFitaDetalhe", "LeBinarioMF", "LeSoftwareBasico",
       "DownloadMemorias"},
  };
  constexpr size_t kCallbackThreads = 8;
  std::latch start(kCallbackThreads + others.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kCallbackThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (size_t i = 0; i < 3; ++i) {
        const std::string& serial = kCalledBack[(t + i) % std::size(kCalledBack)];
        EXPECT_EQ(CallBack(ZPayload(serial)), 0) << serial;
      }
    });
  for (const auto& calls : others)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (const std::string& call : calls) EXPECT_EQ(exports.at(call).call(), 0) << call;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(env.Messages().size(), 0u) << Shown();

  // Every file the calls sealed, by folder: an RZ file for each printer, the
  // type-E files of the two dumps and of each RZ file, the two mirrors, the
  // fiscal-memory dump and its copy.
  const std::string pem = PublicKeyPem(TestKey(1024));
  const std::map<std::string, size_t> sealed = {
      {"Arquivos Binários", 6 + 1}, {"Arquivos TXT Formatados", 2 + 6}, {"Arquivos TXT Espelho", 2},
      {"Arquivos MF", 1}};
  std::vector<std::string> rzTags;
  for (const auto& [folder, count] : sealed) {
    size_t judged = 0;
    for (const auto& entry : fs::directory_iterator(FsPath(folder))) {
      const std::string file = folder + "/" + entry.path().filename().string();
      if (file == kMfDump || file == kMfdDump) continue;  // the inputs
      SCOPED_TRACE(file);
      ++judged;
      const Bytes bytes = ReadBytes(file);
      if (!file.ends_with(".RZ")) {
        EXPECT_TRUE(EndsInItsSeal(bytes, pem));
        continue;
      }
      std::string tag;
      EXPECT_TRUE(WholeRzFile(bytes, payloads, pem, &tag));
      EXPECT_TRUE(entry.path().filename().string().starts_with(tag)) << tag;
      rzTags.push_back(tag);
    }
    EXPECT_EQ(judged, count) << folder;
  }
  std::sort(rzTags.begin(), rzTags.end());
  EXPECT_EQ(rzTags, (std::vector<std::string>{"0111A1", "0222B2", "0333C3", "0444D4", "0510A1", "0555E5"}));
}

}  // namespace
}  // namespace kelvor
