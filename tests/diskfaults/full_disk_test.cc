// Every producing export on a full file system: a small tmpfs on the folder it
// writes into, filled so that a few pages stay free, for every count of free
// pages from none up to the first that lets the export finish. The inputs
// are laid out so that the page ends fall inside each step of the output: a
// copy, a record, the EAD line, the temporary file, the rename.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "diskfaults/disk_fixture.h"
#include "platform/env.h"

namespace kelvor::testing {
namespace {

constexpr uint64_t kDiskBytes = 1u << 20;
// More pages than any export here needs.
constexpr uint64_t kMostPages = 96;
constexpr int kMostVariants = 90;

struct Sweep {
  const char* name;
  Export exportUnderTest;
  std::string disk;  // the folder the tmpfs goes on
  // Every outcome the sweep must meet; it meets no other failure.
  std::vector<Outcome> strikes;
  Layout layout = {};
  // When set, the disk is filled just before this call, not before the export.
  std::optional<Fault> fillAt = std::nullopt;
  // The input's variant is picked so that the seal of the export's file lies
  // across the end of a page.
  bool sealAcrossAPage = false;
};

std::ostream& operator<<(std::ostream& out, const Sweep& sweep) { return out << sweep.name; }

class FullDiskTest : public DiskFaultTest, public ::testing::WithParamInterface<Sweep> {};

TEST_P(FullDiskTest, EveryStepMeetsTheFullDisk) {
  const Sweep& sweep = GetParam();
  std::string why;
  if (!CanMount(&why)) GTEST_SKIP() << why;
  layout = sweep.layout;
  for (variant = 0;; ++variant) {
    ASSERT_LT(variant, kMostVariants) << "no input seals its file across the end of a page";
    ASSERT_NO_FATAL_FAILURE(Arrange(sweep.exportUnderTest));
    if (!sweep.sealAcrossAPage) break;
    Clean();
    if (Run(sweep.exportUnderTest).result == 0 && SealCrossesAPage()) break;
  }
  Files sound;
  ASSERT_NO_FATAL_FAILURE(SoundRun(sweep.exportUnderTest, &sound));
  ASSERT_TRUE(mounts.Tmpfs(sweep.disk, kDiskBytes));

  std::vector<Outcome> met;
  for (uint64_t pages = 0;; ++pages) {
    ASSERT_LT(pages, kMostPages) << "the export never finished";
    SCOPED_TRACE(std::to_string(pages) + " pages free");
    Clean();
    ASSERT_NO_FATAL_FAILURE(Arrange(sweep.exportUnderTest));
    if (sweep.fillAt) {
      std::filesystem::remove(sweep.disk + "/" + kFillerName);
      env.Before(*sweep.fillAt, [&] { EXPECT_TRUE(LeaveFree(sweep.disk, pages)); });
    } else {
      ASSERT_TRUE(LeaveFree(sweep.disk, pages));
    }
    Outcome outcome = Run(sweep.exportUnderTest);
    ExpectNothingTorn(sound);
    if (outcome.result == 0) {
      EXPECT_EQ(outcome, Outcome{});
      break;
    }
    EXPECT_NE(std::find(sweep.strikes.begin(), sweep.strikes.end(), outcome), sweep.strikes.end())
        << "an outcome the export does not give for a step: " << outcome;
    met.push_back(outcome);
  }
  for (const Outcome& strike : sweep.strikes)
    EXPECT_NE(std::find(met.begin(), met.end(), strike), met.end()) << "no free space struck " << strike;
}

// Appends to the file whose path holds `part`; `skip` of them are let through.
Fault AppendTo(const std::string& part, int skip) {
  return {.op = Op::kOpen, .pathPart = part, .skip = skip, .anyMode = false, .mode = FileMode::kAppend};
}

// The outcomes are those that the export's own failure table gives for the
// step that the full disk strikes, after the codes of the steps inside it.
const Sweep kSweeps[] = {
    // The dump: its interval record, the image while it is copied in, the
    // copy beside it that puts the printer block in front (the rename from
    // the work folder crosses file systems), and its seal once the old dump
    // is gone.
    {"DownloadMf", Export::kDownloadMf, kDumps, {{3, {"56", "87"}}, {3, {"57", "61", "3"}}, {3, {"87a"}}}},
    {"DownloadMfSeal", Export::kDownloadMf, kDumps, {{3, {"57", "4"}}}, {}, AppendTo(".MF", 2)},
    // The decoder's mf.bin, then the temporary file: its block record, then
    // the dump copied after it.
    {"DownloadMfWork", Export::kDownloadMf, kWork, {{3, {"2"}}, {3, {"56", "87a"}}, {3, {"57", "61", "87a"}}}},
    // The first part's record, the second part inside its record, then the
    // seal over all four records (parts of 2608 bytes) or the one over the
    // three parts (2700 bytes).
    {"DownloadMfd", Export::kDownloadMfd, kDumps, {{3, {"56", "61", "6"}}, {3, {"57", "61", "6"}}, {3, {"57", "89"}}}},
    {"DownloadMfdPartsSeal", Export::kDownloadMfd, kDumps,
     {{3, {"56", "61", "6"}}, {3, {"57", "61", "6"}}, {3, {"57", "6"}}}, {.mfdPartSize = 2700}},
    {"DownloadBoth", Export::kDownloadBoth, kDumps,
     {{3, {"56", "87", "76"}}, {3, {"57", "61", "3", "76"}}, {3, {"87a", "76"}}, {3, {"57", "61", "6", "77"}},
      {3, {"57", "89", "77"}}}},
    // The copy of SwSB.bin.
    {"BasicSoftware", Export::kBasicSoftware, kSbFolder, {{5, {}}}},
    // The copy of the dump, which reports nothing of its own.
    {"MfCopy", Export::kMfCopy, kMfFolder, {{3, {}}}},
    // The copy of the assembled file, its seal; in the work folder the
    // image, the decoder's E-files, the assembled file.
    {"TypeEMf", Export::kTypeEMf, kTypeEFolder, {{5, {"83a"}}, {5, {"57", "83b"}}}, {}, std::nullopt, true},
    {"TypeEMfWork", Export::kTypeEMf, kWork, {{5, {"71", "73"}}, {3, {"8"}}, {3, {"9"}}}},
    // The copy of Ato.txt, its seal; in the work folder the two parts, their
    // copies and the templates' in the decoder's tree, what the decoder writes.
    {"TypeEMfd", Export::kTypeEMfd, kTypeEFolder, {{5, {"18"}}, {5, {"57", "84"}}}, {}, std::nullopt, true},
    {"TypeEMfdWork", Export::kTypeEMfd, kWork,
     {{5, {"71", "74"}}, {5, {"71", "75"}}, {5, {"14"}}, {5, {"15"}}, {5, {"16"}}, {5, {"17"}}, {3, {"23b"}}}},
    // The MF run's file, the MFD run's, the merged file, its seal.
    {"TypeETdm", Export::kTypeETdm, kTypeEFolder,
     {{3, {"83a", "81"}}, {3, {"18", "82"}}, {5, {"30"}}, {5, {"57", "85"}}}, {}, std::nullopt, true},
    // In the work folder, once the MF run is done: the working copy of the
    // MFD dump, then the MFD run on it.
    {"TypeETdmWorkingCopy", Export::kTypeETdm, kWork,
     {{3, {"90"}}, {3, {"71", "74", "82"}}, {3, {"71", "75", "82"}}, {3, {"14", "82"}}, {3, {"15", "82"}},
      {3, {"16", "82"}}, {3, {"17", "82"}}, {3, {"23b", "82"}}},
     {}, Fault{.op = Op::kCopy, .pathPart = "\\tdm\\"}},
    // The copy of AtoCotep_Z.txt (whose seal fits in its last page); the
    // templates' copies and what the decoder writes.
    {"TypeERz", Export::kTypeERz, kTypeEFolder, {{5, {"46"}}}},
    {"TypeERzWork", Export::kTypeERz, kWork, {{5, {"44"}}, {5, {"45"}}, {3, {"954"}}}},
    // The conversion's mirror, its seal; the image in the work folder.
    {"MfMirror", Export::kMfMirror, kMirrors, {{3, {"8"}}, {3, {"57", "91"}}}, {}, std::nullopt, true},
    {"MfMirrorWork", Export::kMfMirror, kWork, {{5, {"71", "173"}}}},
    // The copy of mfd.txt, its seal; the parts, their copies, the templates',
    // what the decoder writes.
    {"MfdMirror", Export::kMfdMirror, kMirrors, {{5, {"54"}}, {3, {"57", "92"}}}, {}, std::nullopt, true},
    {"MfdMirrorWork", Export::kMfdMirror, kWork,
     {{3, {"71", "48"}}, {3, {"71", "49"}}, {5, {"50"}}, {5, {"51"}}, {5, {"52"}}, {5, {"53"}}, {5, {"54"}}}},
    // The copy of rz.bin into the RZ file, its seal (a payload of 4000
    // bytes); rz.bin, the unpacking, the type-E run; the type-E file.
    {"ScanCallback", Export::kScanCallback, kDumps, {{5, {"82"}}, {3, {"57", "90"}}}, {.payloadSize = 4000}},
    {"ScanCallbackWork", Export::kScanCallback, kWork,
     {{5, {"278"}}, {5, {"79"}}, {3, {"45", "91"}}, {3, {"954", "91"}}}},
    {"ScanCallbackTypeE", Export::kScanCallback, kTypeEFolder, {{3, {"46", "91"}}}},
    // A scan whose one callback fails is 3, whatever the callback gave.
    {"Scan", Export::kScan, kDumps, {{3, {"82"}}}},
    {"ScanTypeE", Export::kScan, kTypeEFolder, {{3, {"46", "91"}}}},
};

// A decoder that the full disk stops writes nothing. The box says so, with the
// error the decoder left, not the "no such file" of the library's own look
// for what it should have written.
TEST_F(DiskFaultTest, ADecoderThatTheFullDiskStopsIsSaidToHaveWrittenNothing) {
  std::string why;
  if (!CanMount(&why)) GTEST_SKIP() << why;
  struct Row {
    const char* name;
    Export exportUnderTest;
    Fault fillAt;  // the library's last call before the decoder's
    const char* code;
  } rows[] = {
      {"the MFD mirror's text", Export::kMfdMirror, {.op = Op::kDelete, .pathPart = "mfd.txt"}, "54"},
      {"the unpacked Z reduction", Export::kScanCallback, {.op = Op::kDelete, .pathPart = "ReducaoZ\\mfd2.bin"},
       "79"},
  };
  ASSERT_TRUE(mounts.Tmpfs(kWork, kDiskBytes));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clean();
    ASSERT_NO_FATAL_FAILURE(Arrange(row.exportUnderTest));
    std::filesystem::remove(kWork + "/" + kFillerName);
    env.Before(row.fillAt, [&] { EXPECT_TRUE(LeaveFree(kWork, 0)); });
    const size_t before = env.Messages().size();
    EXPECT_EQ(Run(row.exportUnderTest), (Outcome{5, {row.code}}));
    auto messages = env.Messages();
    ASSERT_GT(messages.size(), before);
    EXPECT_EQ(messages[before].text,
              std::string("Erro ") + row.code + ": o decodificador n\xE3o gravou nada: " + ErrorText(ENOSPC));
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, FullDiskTest, ::testing::ValuesIn(kSweeps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::testing
