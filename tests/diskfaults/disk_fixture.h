// What the disk-fault tests share: file systems of their own mounted on the
// library's folders (a small tmpfs to fill, a folder made read-only), the
// exports that produce files, each laid out with its inputs and called once a
// run, and the judge of what a failed run leaves in the output folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/sim_port.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/type_e_fixture.h"

namespace kelvor::testing {

// The library's top folders as they stand on the disk.
inline const std::string kDumps = "Arquivos Binários";
inline const std::string kWork = "Arquivos de Trabalho";
inline const std::string kTypeEFolder = "Arquivos TXT Formatados";
inline const std::string kMirrors = "Arquivos TXT Espelho";
inline const std::string kSbFolder = "Arquivos SB";
inline const std::string kMfFolder = "Arquivos MF";

// The exports that produce files, each called one way.
enum class Export {
  kDownloadMf,     // DownloadMemorias "0"
  kDownloadMfd,    // DownloadMemorias "1"
  kDownloadBoth,   // DownloadMemorias "2"
  kBasicSoftware,  // LeSoftwareBasico
  kMfCopy,         // LeBinarioMF
  kTypeEMf,        // GeraRegistrosTipoE, memory "0"
  kTypeEMfd,       // GeraRegistrosTipoE_linha, memory "1"
  kTypeETdm,       // GeraRegistrosTipoE_linha, memory "2"
  kTypeERz,        // GeraRegistrosTipoE, memory "3"
  kMfMirror,       // GeraEspelhoLMF
  kMfdMirror,      // GeraEspelhos
  kScanCallback,   // ScanPDF417_CallBackFunc, called as the scanner would
  kScan,           // LeituraRZ, through the scanner stand-in
};

// What one call gave: its result and every failure report, innermost first.
struct Outcome {
  int result = 0;
  std::vector<std::string> reported;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// The files below the output folders (the work folder is none), by their
// paths from the current folder.
using Files = std::map<std::string, std::vector<uint8_t>>;

// Whether this process may mount file systems; *why says why not. The first
// call moves the process into a mount namespace of its own when it can.
bool CanMount(std::string* why);

// File systems mounted on folders of the current folder (fresh folders of the
// test's own scratch folder, so that parallel tests never meet), detached
// when the object goes or DetachAll is called, also after a failed test.
class Mounts {
 public:
  Mounts() = default;
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;
  ~Mounts() { DetachAll(); }

  // A tmpfs of `bytes` on `folder`, made when missing.
  ::testing::AssertionResult Tmpfs(const std::string& folder, uint64_t bytes);
  // `folder` read-only where it stands, with what it holds: the folder bound
  // onto itself, the bind remounted read-only.
  ::testing::AssertionResult ReadOnly(const std::string& folder);
  void DetachAll();

 private:
  std::vector<std::string> points_;  // absolute, in mount order
};

// Fills the file system of `folder` with the file kFillerName in it, so that
// `blocks` of its blocks stay free (a tmpfs counts whole pages).
inline const std::string kFillerName = "kelvor-filler";
::testing::AssertionResult LeaveFree(const std::string& folder, uint64_t blocks);

// Sizes that lay the pages of a full disk where a test wants them: the MF and
// SB images of the simulated printer, each of the three MFD parts that the
// MFD reader writes, and the RZ payload the callback is handed (its packed
// bytes carry their own length, so padding after them is ignored; 0: none).
// With these, 8096 bytes stand before the seal of an MF dump and 8101 before
// the last seal of an MFD dump: both seals run across the end of a page.
struct Layout {
  uint32_t mfImageSize = 8004;
  uint32_t sbImageSize = 6000;
  uint32_t mfdPartSize = 2608;
  uint32_t payloadSize = 0;
};

// The exports laid out in a scratch folder: the database decoder and its
// templates in it, a signing key, the printer simulated where the export
// reaches the printer, the inputs made from the invented printer history.
class DiskFaultTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lays the inputs of `e` (replacing earlier ones) and, for an export that
  // reaches the printer, opens a session on a simulated printer of its own.
  void Arrange(Export e);
  // One call of `e`, with the failure reports counted afresh.
  Outcome Run(Export e);
  // Takes away what runs left: the files of the output folders that Arrange
  // did not lay, the work folder's content, the MFD reader's folders.
  void Clean();
  // A run of `e` on the disk as it stands, which must succeed; *sound gets
  // what it leaves in the output folders, every EAD line of it verified.
  void SoundRun(Export e, Files* sound);
  // Whether the seal of the latest run's file (CurrentOutputPath) lies
  // across the end of a page, so that a full tmpfs can strike inside it.
  bool SealCrossesAPage();
  // The judge of a failed run: every file in the output folders is the one a
  // sound run leaves, or carries no EAD line at all, or (when a sound run
  // leaves none of its name) verifies as a whole. A sealed file that is not
  // the sound run's passes a half-made file for a finished one; a file that a
  // sound run leaves unsealed must be that very file or absent; a dump is
  // never cut inside a record.
  void ExpectNothingTorn(const Files& sound);

  // Set before Arrange: the sizes, and the variant of a type-E or mirror
  // input (inputs whose files come out of different lengths).
  Layout layout;
  int variant = 0;

  // The inputs that Run hands the export, as paths of the scratch folder.
  std::string mfInput = kMfDump, mfdInput = kMfdDump, rzInput = kRzFile;

  ScratchDir dir;
  TestEnv env;
  SettingsFiles key{TestKey(1024)};
  Mounts mounts;
  std::unique_ptr<SimPort> port;
  std::vector<uint8_t> payload;  // what the callback is handed
  std::set<std::string> inputs;  // files of the output folders that Arrange laid

 private:
  Files OutputFiles();
  std::string pem_;
};

// Where the files of the exports go: the names a run on 21 December 2026 at
// 16:05:09 gives to a printer whose identification ends in 0510A1.
inline const std::string kStampNow = "_20261221_160509.";
inline const std::string kMfDumpMade = kDumps + "/0510A1" + kStampNow + "MF";
inline const std::string kMfdDumpMade = kDumps + "/0510A1" + kStampNow + "MFD";
inline const std::string kSbMade = kSbFolder + "/SB0510A1" + kStampNow + "BIN";
inline const std::string kMfCopyMade = kMfFolder + "/MF0510A1" + kStampNow + "BIN";
inline const std::string kRzMade = kDumps + "/0510A1" + kStampNow + "RZ";
inline std::string TypeEMade(const char* kind) { return kTypeEFolder + "/" + kind + "0510A1" + kStampNow + "TXT"; }
inline std::string MirrorMade(const char* kind) { return kMirrors + "/E" + kind + "0510A1" + kStampNow + "TXT"; }

}  // namespace kelvor::testing
