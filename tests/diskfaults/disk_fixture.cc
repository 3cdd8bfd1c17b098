/*
 * Puts the library's exports on small, full or read-only file systems and judges the files they
 * leave behind. Arrange lays what an export reads, Run calls it, and SoundRun keeps the files of
 * an undisturbed run, which ExpectNothingTorn later holds a disturbed run's files against. Both
 * judge a sealed file by finding its EAD lines and verifying each over the bytes before it.
 * Arrange has to come before Run and SoundRun, because it also notes the input files that Clean
 * spares between runs. Mounts are remembered as they are made and detached before the rest of the
 * teardown.
 */
#include "diskfaults/disk_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "acquisition/memory_reading.h"
#include "kelvor.h"
#include "records/ead_form.h"
#include "support/library_state.h"
#include "support/type_e_fixture.h"
#include "z_barcode.h"

namespace kelvor::testing {
namespace {

namespace fs = std::filesystem;

// OutputFiles reads these folders and Clean empties them except for the inputs. The work folder is
// left out: Clean empties it whole and its files are not compared.
const std::string kOutputFolders[] = {kDumps, kTypeEFolder, kMirrors, kSbFolder, kMfFolder};
constexpr uint32_t kReadingSpeed = 100;

uint64_t PageSize() { return static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)); }

// Mount points are kept as absolute paths, so detaching them does not depend on the current folder
// at that time.
std::string Absolute(const std::string& folder) { return (fs::current_path() / folder).string(); }

// A tmpfs mounted and detached again on a fresh folder of the system's
// temporary folder: whether mounting works here at all.
bool ProbeMount(std::string* why) {
  std::string point = (fs::temp_directory_path() / "kelvor-mount-probe-XXXXXX").string();
  if (!::mkdtemp(point.data())) return *why = std::string("no probe folder: ") + std::strerror(errno), false;
  bool mounted = ::mount("kelvor-test", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4096") == 0;
  // Saved at once, since umount2 and rmdir may overwrite errno; it is used only when the mount
  // failed.
  int error = errno;
  if (mounted) ::umount2(point.c_str(), MNT_DETACH);
  ::rmdir(point.c_str());
  if (!mounted) *why = std::string("mount(2) of a tmpfs is refused here: ") + std::strerror(error);
  return mounted;
}

// Writes the digits of `first` from byte 2 and those of `last` from byte 11, leaving the other
// bytes zero: 101 and 103 fill bytes 2-4 and 11-13. Each field has room for nine digits; a longer
// `last` would run past the record.
std::vector<uint8_t> CrzInterval(int first, int last) {
  std::vector<uint8_t> record(20, 0);
  record[0] = 'C';
  std::string a = std::to_string(first), b = std::to_string(last);
  std::copy(a.begin(), a.end(), record.begin() + 2);
  std::copy(b.begin(), b.end(), record.begin() + 11);
  return record;
}

// An MF dump as a download writes it, its image cut by `cut` bytes.
void WriteMf(const std::vector<uint8_t>& interval, size_t cut) {
  std::vector<uint8_t> block(60, 0);
  const std::string model = "QT510";
  std::copy(model.begin(), model.end(), block.begin());
  std::copy(kSerial.begin(), kSerial.end(), block.begin() + 30);
  auto image = history::EncodeMfImage(PrinterHistory(model));
  // The image is shortened before it goes into its record, so this makes a smaller image rather
  // than a file torn at its end. A cut as large as the image or larger leaves one byte.
  image.resize(cut < image.size() ? image.size() - cut : 1);
  WriteBytes(kMfDump, RecordFile({block, interval, image}));
}

// Where the EAD lines of a file begin: "EAD" at the start of a line, or after
// a record length of 261. The last one may be cut short by the end of the
// file, down to that record length alone.
struct Spot {
  // Offset of the line's first byte, after the record length if there is one.
  size_t at;
  bool framed;
};

// Spots come out in ascending order, which SealsHold needs to take the last as the one that ends
// the file. The loop goes one step past the last byte, so that a record length with nothing behind
// it is still seen.
std::vector<Spot> EadSpots(const std::vector<uint8_t>& bytes) {
  std::vector<Spot> spots;
  const size_t size = bytes.size();
  for (size_t p = 0; p <= size; ++p) {
    bool framed = p >= 4 && RecordLength(bytes.data() + p - 4) == kEadLineSize;
    bool lineStart = p == 0 || bytes[p - 1] == '\n';
    if (p == size) {
      // A length of 261 with nothing after it is a seal cut at its first byte.
      if (framed) spots.push_back({p, true});
      break;
    }
    if (!framed && !lineStart) continue;
    // Near the end of the file fewer than three bytes are compared, so a line cut down to "E" or
    // "EA" counts as a spot and is later reported as cut, not overlooked as an unsealed file.
    size_t n = std::min<size_t>(3, size - p);
    if (std::memcmp(bytes.data() + p, "EAD", n) == 0) spots.push_back({p, framed});
  }
  return spots;
}

// The dumps and their copies, which lie right in their folders.
bool IsRecordFile(const std::string& name) {
  if (name.find('/') != name.rfind('/')) return false;
  auto endsWith = [&](const char* tail) { return name.ends_with(tail); };
  return (name.starts_with(kDumps + "/") && (endsWith(".MF") || endsWith(".MFD"))) ||
         (name.starts_with(kMfFolder + "/") && endsWith(".BIN"));
}

// Whether the records of `bytes` end exactly where the file ends.
bool WalksWhole(const std::vector<uint8_t>& bytes) {
  // Each record is a four-byte length and that many bytes: a length of 6 needs a file of 10 bytes,
  // and 9 fail. One to three bytes left over fail too, while an empty file passes.
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    size_t next = at + 4 + RecordLength(bytes.data() + at);
    if (next > bytes.size()) return false;
    at = next;
  }
  return at == bytes.size();
}

// Every EAD line of a file whole and verifying over what stands before it
// (its record length aside), the last one ending the file; a record file
// whole from its first record to its last.
::testing::AssertionResult SealsHold(const std::string& name, const std::vector<uint8_t>& bytes,
                                     const std::string& pem) {
  auto spots = EadSpots(bytes);
  if (spots.empty()) return ::testing::AssertionFailure() << name << " carries no EAD line";
  if (IsRecordFile(name) && !WalksWhole(bytes))
    return ::testing::AssertionFailure() << name << " is cut inside a record";
  for (const Spot& spot : spots) {
    // The size is tested first, so that IsEadLine and the verification below do not read past the
    // end of a cut file.
    if (spot.at + kEadLineSize > bytes.size() || !IsEadLine(bytes.data() + spot.at, kEadLineSize))
      return ::testing::AssertionFailure() << name << " is cut inside the EAD line at byte " << spot.at << " of "
                                           << bytes.size();
    // A framed line at byte 1004 signs bytes 0 to 999, its length at 1000 to 1003 left out; an
    // unframed one signs all before it. A later line therefore covers the earlier ones as well.
    std::vector<uint8_t> signedPart(bytes.begin(), bytes.begin() + (spot.framed ? spot.at - 4 : spot.at));
    auto verified = OpensslVerifies(pem, signedPart, bytes.data() + spot.at);
    if (!verified) return verified << " (" << name << ", EAD line at byte " << spot.at << ")";
  }
  if (spots.back().at + kEadLineSize != bytes.size())
    return ::testing::AssertionFailure() << name << " goes on after its last EAD line";
  return ::testing::AssertionSuccess();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << outcome.result << " [";
  for (size_t i = 0; i < outcome.reported.size(); ++i) out << (i ? " > " : "") << outcome.reported[i];
  return out << "]";
}

bool CanMount(std::string* why) {
  // Worked out once per process, on the first call; an empty reason means that mounting works. The
  // namespace is set up before the probe, so the probe and the later mounts happen inside it.
  static const std::string reason = [] {
    if (::geteuid() != 0)
      return "the suite runs as user " + std::to_string(::geteuid()) +
             ": a full or read-only file system of its own is a tmpfs or bind mount, and mounting needs root";
    // In a mount namespace of the process's own (when it can still have one:
    // it must have a single thread), the mounts go with the process, also
    // when it is killed before a test detaches them.
    if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    std::string refused;
    return ProbeMount(&refused) ? std::string() : refused;
  }();
  *why = reason;
  return reason.empty();
}

::testing::AssertionResult Mounts::Tmpfs(const std::string& folder, uint64_t bytes) {
  // The mount hides whatever the folder held until it is detached. `bytes` must not be 0, which
  // tmpfs takes as no limit. A folder that could not be created shows up as the mount's own
  // failure.
  std::string point = Absolute(folder);
  std::error_code ignored;
  fs::create_directories(point, ignored);
  std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("kelvor-test", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return ::testing::AssertionFailure() << "a tmpfs on " << point << ": " << std::strerror(errno);
  points_.push_back(point);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Mounts::ReadOnly(const std::string& folder) {
  std::string point = Absolute(folder);
  // Two steps, because Linux does not apply the read-only flag while making a bind mount: the
  // folder is first bound onto itself, then that mount alone is remounted read-only.
  if (::mount(point.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return ::testing::AssertionFailure() << "a bind of " << point << ": " << std::strerror(errno);
  // Noted before the second step, so that the bind is detached even if the remount fails.
  points_.push_back(point);
  if (::mount(nullptr, point.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return ::testing::AssertionFailure() << point << " read-only: " << std::strerror(errno);
  return ::testing::AssertionSuccess();
}

void Mounts::DetachAll() {
  // Last mounted goes first, since a later mount may lie on or below an earlier one. MNT_DETACH
  // lets go even of a mount with files still open.
  for (auto point = points_.rbegin(); point != points_.rend(); ++point) ::umount2(point->c_str(), MNT_DETACH);
  points_.clear();
}

::testing::AssertionResult LeaveFree(const std::string& folder, uint64_t blocks) {
  // Leaves exactly `blocks` free by means of a filler file, which Clean and OutputFiles pass over.
  // The old filler goes first, so the free space is counted without it and the function can be
  // called again with another number.
  const std::string filler = folder + "/" + kFillerName;
  ::unlink(filler.c_str());
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0)
    return ::testing::AssertionFailure() << folder << ": " << std::strerror(errno);
  // Also keeps the unsigned subtraction below from wrapping round.
  if (st.f_bavail < blocks)
    return ::testing::AssertionFailure() << "only " << st.f_bavail << " blocks free on " << folder << ", not "
                                         << blocks;
  // With 64 blocks of 4096 bytes free and 3 to leave, the filler takes 61 * 4096 = 249856 bytes.
  // When nothing is to be filled no file is made, as fallocate refuses a length of 0.
  if (uint64_t fill = (st.f_bavail - blocks) * st.f_frsize) {
    int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // fallocate claims real blocks, where merely setting the size would leave a hole that takes no
    // space. The error is kept before close can change errno.
    int error = fd < 0 || ::fallocate(fd, 0, 0, static_cast<off_t>(fill)) != 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    if (error) return ::testing::AssertionFailure() << "the filler of " << folder << ": " << std::strerror(error);
  }
  // Counted again, because the file system may have used blocks of its own for the filler.
  if (::statvfs(folder.c_str(), &st) != 0 || st.f_bavail != blocks)
    return ::testing::AssertionFailure() << folder << " has " << st.f_bavail << " blocks free, not " << blocks;
  return ::testing::AssertionSuccess();
}

void DiskFaultTest::SetUp() {
  ResetLibraryState();
  LayDbDecoder();
  env.SetNow({2026, 12, 21, 16, 5, 9});
  // The memory readings wait on a fast clock; the line exchanges on the real one.
  SetReadingObserver({[this](int) { env.SetClockSpeed(kReadingSpeed); }, [this] { env.SetClockSpeed(1); }});
  // SealsHold verifies with this public half, so the seals it checks must have been made with the
  // same test key.
  pem_ = PublicKeyPem(TestKey(1024));
}

void DiskFaultTest::TearDown() {
  // Mounts go first, so that the rest of the teardown works on the real folders. The session is
  // closed before the port it talks through is destroyed.
  mounts.DetachAll();
  CloseSession();
  port.reset();
  for (const char* name : {"KELVOR_MFDBIN_PART_SIZE", "KELVOR_SCAN_IMAGES"}) ::unsetenv(name);
  ResetLibraryState();
}

void DiskFaultTest::Arrange(Export e) {
  history::History h = PrinterHistory();
  const int firstCoo = h.reductions.front().coupons.front().coo;
  switch (e) {
    case Export::kDownloadMf:
    case Export::kDownloadMfd:
    case Export::kDownloadBoth:
    case Export::kBasicSoftware:
    case Export::kMfCopy: {
      ::setenv("KELVOR_MFDBIN_PART_SIZE", std::to_string(layout.mfdPartSize).c_str(), 1);
      // A printer of its own for every run: a reading that failed may have
      // left the last one in the middle of a transfer.
      CloseSession();
      port.reset();
      sim::SimConfig config = SimAt("QT510", 38400);
      config.identification = kSerial;
      config.mfImageSize = layout.mfImageSize;
      config.sbImageSize = layout.sbImageSize;
      port = std::make_unique<SimPort>(config, "COM1");
      char name[] = "COM1";
      // ASSERT leaves this function only; a caller has to check for a fatal failure itself before
      // going on to Run.
      ASSERT_EQ(OpenSession(name, "QT510"), 0);
      return;
    }
    case Export::kTypeEMf:
      WriteMf(CrzInterval(101, 101 + variant), 0);
      break;
    case Export::kMfMirror:
      WriteMf(CrzInterval(0, 0), static_cast<size_t>(variant) * 53);
      break;
    case Export::kTypeEMfd:
    case Export::kMfdMirror:
      WriteMfdDump(kMfdDump, firstCoo, firstCoo + variant);
      break;
    case Export::kTypeETdm: {
      // Three interval lengths for each starting number: variant 7 gives first 103 and last 104.
      // The MFD dump below takes the COO range of those same reductions, so that both halves cover
      // one stretch.
      int first = 101 + variant / 3, last = first + variant % 3;
      int64_t cooFirst = 0, cooLast = 0;
      history::CooInterval(h, {'C', first, last}, &cooFirst, &cooLast);
      WriteMf(CrzInterval(first, last), 0);
      WriteMfdDump(kMfdDump, static_cast<int>(cooFirst), static_cast<int>(cooLast));
      break;
    }
    case Export::kTypeERz:
      WriteBytes(kRzFile, history::EncodeZPayload(h, h.reductions[static_cast<size_t>(variant) % h.reductions.size()]));
      break;
    case Export::kScanCallback:
    case Export::kScan: {
      payload = history::EncodeZPayload(h, h.reductions.back());
      // Padding only lengthens; a layout size below the payload's own leaves it whole.
      if (layout.payloadSize > payload.size()) payload.resize(layout.payloadSize, 'p');
      if (e == Export::kScan) {
        std::string png = dir.path() + "/z.png", error;
        ASSERT_TRUE(sim::PrintPdf417Png(payload, png, &error)) << error;
        ::setenv("KELVOR_SCAN_IMAGES", png.c_str(), 1);
      }
      break;
    }
  }
  // Every output file present now counts as an input that Clean spares, so leftovers of an earlier
  // run should be cleaned away before arranging.
  inputs.clear();
  for (const auto& [name, bytes] : OutputFiles()) inputs.insert(name);
}

Outcome DiskFaultTest::Run(Export e) {
  ResetFailureShownForTests();
  // A reading that broke off may have left the clock fast, so each run starts at normal speed.
  env.SetClockSpeed(1);
  std::string mf = LibraryPathOf(mfInput), mfd = LibraryPathOf(mfdInput), rz = LibraryPathOf(rzInput);
  std::string none, zero = "0";
  // Hands out the string's own writable buffer, so the strings have to outlive the call.
  auto text = [](std::string& s) { return s.data(); };
  int result = -1;
  switch (e) {
    case Export::kDownloadMf: result = DownloadMemorias("0", "0", "", ""); break;
    case Export::kDownloadMfd: result = DownloadMemorias("1", "0", "", ""); break;
    case Export::kDownloadBoth: result = DownloadMemorias("2", "0", "", ""); break;
    case Export::kBasicSoftware: result = LeSoftwareBasico(); break;
    case Export::kMfCopy: result = LeBinarioMF(); break;
    case Export::kTypeEMf: result = GeraRegistrosTipoE(text(mf), text(none), text(zero)); break;
    case Export::kTypeEMfd: {
      std::string memory = "1", kind, first, last;
      result = GeraRegistrosTipoE_linha(text(none), text(mfd), text(memory), text(kind), text(first), text(last));
      break;
    }
    case Export::kTypeETdm: {
      std::string memory = "2", kind, first, last;
      result = GeraRegistrosTipoE_linha(text(mf), text(mfd), text(memory), text(kind), text(first), text(last));
      break;
    }
    case Export::kTypeERz: {
      std::string memory = "3";
      result = GeraRegistrosTipoE(text(none), text(rz), text(memory));
      break;
    }
    case Export::kMfMirror: result = GeraEspelhoLMF(mf.c_str()); break;
    case Export::kMfdMirror: result = GeraEspelhos(mfd.c_str(), "0", "", ""); break;
    case Export::kScanCallback:
      result = ScanPDF417_CallBackFunc(payload.data(), static_cast<int>(payload.size()));
      break;
    case Export::kScan: result = LeituraRZ(); break;
  }
  return {result, ReportedCodesForTests()};
}

void DiskFaultTest::Clean() {
  env.ClearFaults();
  std::error_code ignored;
  auto empty = [&](const std::string& folder, bool keepInputs) {
    // Paths are gathered first and removed afterwards, so that the folder does not change under
    // its iterator.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      if (entry.path().filename() == kFillerName) continue;
      // Only entries lying right in the folder are compared; a subfolder is removed with all it
      // holds.
      if (keepInputs && inputs.count(entry.path().generic_string())) continue;
      left.push_back(entry.path());
    }
    for (const auto& path : left) fs::remove_all(path, ignored);
  };
  for (const std::string& folder : kOutputFolders) empty(folder, true);
  empty(kWork, false);
  for (const char* folder : {"mfd", "bin"}) fs::remove_all(folder, ignored);
}

Files DiskFaultTest::OutputFiles() {
  Files files;
  std::error_code ignored;
  for (const std::string& folder : kOutputFolders) {
    // A folder that is missing or cannot be read ends the walk and adds no files, without
    // throwing.
    for (fs::recursive_directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
      if (!it->is_regular_file(ignored) || it->path().filename() == kFillerName) continue;
      files[it->path().generic_string()] = ReadBytes(it->path().string());
    }
  }
  return files;
}

void DiskFaultTest::SoundRun(Export e, Files* sound) {
  Clean();
  Outcome outcome = Run(e);
  // On failure `sound` stays untouched and must not be used for comparison.
  ASSERT_EQ(outcome, Outcome{}) << "a run on a sound disk";
  *sound = OutputFiles();
  for (const auto& [name, bytes] : *sound) {
    if (!EadSpots(bytes).empty()) {
      EXPECT_TRUE(SealsHold(name, bytes, pem_));
    }
  }
}

bool DiskFaultTest::SealCrossesAPage() {
  std::error_code error;
  uint64_t size = fs::file_size(NativePath(Acquisition().currentOutputPath), error);
  if (error || size < kEadLineSize) return false;
  // Takes the seal to be the last bytes of the current output. With pages of 4096 and a file of
  // 8300 bytes the line starts at 8039, byte 3943 of its page, and 3943 + 261 = 4204 crosses; in a
  // file of 8192 it ends exactly on the boundary and does not.
  uint64_t before = (size - kEadLineSize) % PageSize();
  return before + kEadLineSize > PageSize();
}

void DiskFaultTest::ExpectNothingTorn(const Files& sound) {
  // Goes through the files that exist now, so one that the sound run made and this run did not is
  // no failure here.
  for (const auto& [name, bytes] : OutputFiles()) {
    auto made = sound.find(name);
    if (made != sound.end() && made->second == bytes) continue;
    bool sealed = !EadSpots(bytes).empty();
    if (!sealed) {
      if (IsRecordFile(name)) {
        EXPECT_TRUE(WalksWhole(bytes)) << name << " is cut inside a record";
      }
      // A differing file without a seal is accepted if the sound one has a seal, since its absence
      // shows the file is unfinished. Where the sound file has none either, nothing would tell
      // them apart.
      if (made != sound.end() && EadSpots(made->second).empty())
        ADD_FAILURE() << name << " is not the file a sound run leaves (" << bytes.size() << " bytes, not "
                      << made->second.size() << "), and carries no seal that would tell";
      continue;
    }
    // The seal must hold even for a file the sound run did not make; where it did make one, any
    // difference under a seal is a failure, valid or not.
    EXPECT_TRUE(SealsHold(name, bytes, pem_));
    if (made != sound.end())
      ADD_FAILURE() << name << " is sealed but is not the file a sound run leaves (" << bytes.size()
                    << " bytes, not " << made->second.size() << "): a half-made file passes for a finished one";
  }
}

}  // namespace kelvor::testing
