// Every producing export against the other faults of a real file system: a
// folder it writes into that is read-only (a bind mount remounted read-only,
// since root ignores permission bits), a folder standing where its output, a
// temporary file or a work file goes, and a file removed between the step
// that made or checked it and the step that reads it.
#include <gtest/gtest.h>

#include <filesystem>

#include "diskfaults/disk_fixture.h"
#include "support/type_e_fixture.h"

namespace kelvor::testing {
namespace {

namespace fs = std::filesystem;

// Runs one export repeatedly in a scratch folder, spoiling one path before or during each run, and
// compares the result code and the reported codes with a table. The table holds one ExportHarms
// for each export, and each becomes one parameterized test that walks its harms in order. A sound
// run comes first and gives the files that every later failed run is judged against. Each round
// then cleans, lays the inputs again, applies its harm, runs, judges and undoes the harm. That
// order matters because the rounds share the scratch folder, and a read-only mount left standing
// would block the next round's cleaning.
enum class HarmKind { kReadOnly, kFolder, kRemoved };

// One row of the table, filled by position, so the order of the fields is part of the table's
// format. The fault comes last because rows of the first two kinds leave it out, and the test
// reads it for kRemoved alone.
struct Harm {
  // Goes into the failure trace and not into a test name, so spaces and apostrophes are allowed
  // here.
  const char* name;
  HarmKind kind;
  // The folder made read-only; the path where a folder stands (one that
  // holds a file, so that nobody takes it for an empty one and removes it);
  // the file removed.
  std::string path;
  // The result, then the reported codes, innermost first. {3, {"55", "87a"}} means that the call
  // returns 3 after an inner step reported 55 and the step around it 87a; {5, {}} means a result
  // of 5 with no report.
  Outcome outcome;
  Fault before = {};  // kRemoved: the call that the file goes just before
};

// The parameter of one test. The harms of an export sit together in it so that they share a single
// sound run instead of making one each.
struct ExportHarms {
  // Becomes the last part of the test's name, so it must be unique in the table and hold letters,
  // digits or underscores, as GoogleTest demands.
  const char* name;
  Export exportUnderTest;
  std::vector<Harm> harms;
};

// GoogleTest prints a parameter through this operator; without it the listing and the failure
// messages would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ExportHarms& harms) { return out << harms.name; }

// DiskFaultTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FolderFaultTest : public DiskFaultTest, public ::testing::WithParamInterface<ExportHarms> {};

TEST_P(FolderFaultTest, EachFaultGivesTheCodeOfItsStep) {
  const ExportHarms& param = GetParam();
  std::string whyNoMount;
  // Asked before anything is mounted, because the first call may move the process into its own
  // mount namespace. A refusal is kept rather than acted on here, since the folder and removal
  // harms need no mount.
  const bool canMount = CanMount(&whyNoMount);
  ASSERT_NO_FATAL_FAILURE(Arrange(param.exportUnderTest));
  Files sound;
  // Must come before the first harm: the files it collects are the measure for every round below.
  // The macro is needed because a fatal failure inside a helper ends the helper, not this test.
  ASSERT_NO_FATAL_FAILURE(SoundRun(param.exportUnderTest, &sound));
  // Remembered until the end, since GTEST_SKIP returns from the test at once and would drop the
  // harms that can still run.
  bool skipped = false;
  for (const Harm& harm : param.harms) {
    SCOPED_TRACE(harm.name);
    // Goes before Arrange and before the harm: it deletes in the very folders that a read-only
    // mount would close.
    Clean();
    // Lays the inputs anew each round, because a harm may have removed one of them: the rows on
    // kMfDump and kMfdDump delete the export's own input.
    ASSERT_NO_FATAL_FAILURE(Arrange(param.exportUnderTest));
    // Selects the overload of remove_all that does not throw, so that tidying up cannot end the
    // test with an exception.
    std::error_code ignored;
    switch (harm.kind) {
      case HarmKind::kReadOnly:
        if (!canMount) {
          skipped = true;
          // Leaves the switch and goes on to the next harm, so the export is not run against a
          // folder that is still writable.
          continue;
        }
        ASSERT_TRUE(mounts.ReadOnly(harm.path));
        break;
      case HarmKind::kFolder:
        // Makes the missing parents as well, which deep paths such as kUnpackedPart may need; the
        // last component of harm.path becomes a folder under the name the export wants for a file.
        fs::create_directories(harm.path + "/inside");
        WriteBytes(harm.path + "/inside/kept", Bytes("not the export's"));
        break;
      case HarmKind::kRemoved:
        // Only registers the removal; it happens inside Run below, so the captured reference to
        // harm is still valid. fs::remove returns false when nothing stood there, which exposes a
        // row whose moment comes before the file exists. If the call is never reached, the file
        // stays, and the comparison of outcomes has to show it.
        env.Before(harm.before, [&] { EXPECT_TRUE(fs::remove(harm.path)) << harm.path << " was not there"; });
        break;
    }
    // Compares the whole list of reports in order, so an extra, absent or swapped code fails as
    // well as a wrong result. It does not stop the test, so the harm is still undone afterwards.
    EXPECT_EQ(Run(param.exportUnderTest), harm.outcome);
    // Looks at the folders while the harm still stands, before the lines below change what the
    // failed run left.
    ExpectNothingTorn(sound);
    mounts.DetachAll();
    // Takes away the folder with the file in it. Parents that were made for it in the work folder
    // are left to the next Clean.
    if (harm.kind == HarmKind::kFolder) fs::remove_all(harm.path, ignored);
  }
  // Reached after the other harms have run and been checked; it marks the test as skipped so that
  // the untried read-only rows do not pass unnoticed.
  if (skipped) GTEST_SKIP() << "the read-only cases did not run: " << whyNoMount;
}

// Matches opens of a path holding `part`, in exactly this mode, and lets `skip` of them through
// first. With ".MF", kAppend and 1, the first append goes ahead and the file vanishes before the
// second; with 2 it vanishes before the third. The mode keeps a read of the same file from being
// counted.
Fault Opening(const std::string& part, FileMode mode, int skip = 0) {
  return {.op = Op::kOpen, .pathPart = part, .skip = skip, .anyMode = false, .mode = mode};
}
// The parts are matched against the export's spelling, so the table writes them with backslashes,
// while Harm::path uses slashes for std::filesystem. Many end in a bar, as "SwSB.bin|", to tie the
// match to the end of the name of the file being copied.
Fault Copying(const std::string& part) { return {.op = Op::kCopy, .pathPart = part}; }

// The stamp differs from kStampNow, so this name matches the dump given as input and not one the
// run makes, which carries 20261221_160509.
const std::string kMfDumpName = "0510A1_20261220_213005.MF";
const std::string kMfdDumpName = "0510A1_20261220_213010.MFD";
// Has the same file name as TypeEMade("MF") and differs in the folder alone, which is why the row
// that waits for its copy matches "Trabalho\\MF0510A1" and not just the name.
const std::string kAssembled = kWork + "/MF0510A1" + kStampNow + "TXT";
// Another mfd2.bin stands directly in the work folder, so rows that wait for this one include
// "ReducaoZ" in the part they match.
const std::string kUnpackedPart = kWork + "/qt510/ReducaoZ/mfd2.bin";

// The outcomes are those that the export's own failure table gives for the
// step that meets the fault, after the codes of the steps inside it.
const ExportHarms kExports[] = {
    {"DownloadMf", Export::kDownloadMf,
     {{"dump folder read-only", HarmKind::kReadOnly, kDumps, {3, {"1"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {3, {"2"}}},
      {"a folder in the dump's place", HarmKind::kFolder, kMfDumpMade, {3, {"1"}}},
      {"a folder in mf.bin's place", HarmKind::kFolder, kWork + "/mf.bin", {3, {"2"}}},
      {"a folder in tmp.bin's place", HarmKind::kFolder, kWork + "/tmp.bin", {3, {"55", "87a"}}},
      {"mf.bin removed before it is appended", HarmKind::kRemoved, kWork + "/mf.bin", {3, {"58", "3"}},
       Opening("mf.bin", FileMode::kRead)},
      {"the dump removed before it is put behind the printer block", HarmKind::kRemoved, kMfDumpMade,
       {3, {"58", "87a"}}, Opening(".MF", FileMode::kRead)},
      {"tmp.bin removed before it takes the dump's place", HarmKind::kRemoved, kWork + "/tmp.bin", {3, {"87a"}},
       Opening("tmp.bin", FileMode::kReadWrite)},
      // A dump that went away is not made anew by the next append: it would
      // lack the records before, and still verify.
      {"the dump removed after its interval record", HarmKind::kRemoved, kMfDumpMade, {3, {"55", "61", "3"}},
       Opening(".MF", FileMode::kAppend, 1)},
      {"the dump removed between its digest and its seal", HarmKind::kRemoved, kMfDumpMade, {3, {"55", "4"}},
       Opening(".MF", FileMode::kAppend, 2)}}},
    {"DownloadMfd", Export::kDownloadMfd,
     {{"dump folder read-only", HarmKind::kReadOnly, kDumps, {3, {"5"}}},
      {"a folder in the dump's place", HarmKind::kFolder, kMfdDumpMade, {3, {"5"}}},
      {"the reader's second part removed before it is appended", HarmKind::kRemoved, "mfd/MFD000001.2",
       {3, {"58", "6"}}, Opening("MFD000001.2", FileMode::kRead)}}},
    {"DownloadBoth", Export::kDownloadBoth,
     {{"dump folder read-only", HarmKind::kReadOnly, kDumps, {3, {"1", "76"}}},
      {"a folder in the MFD dump's place", HarmKind::kFolder, kMfdDumpMade, {3, {"5", "77"}}},
      {"the reader's second part removed before it is appended", HarmKind::kRemoved, "mfd/MFD000001.2",
       {3, {"58", "6", "77"}}, Opening("MFD000001.2", FileMode::kRead)}}},
    {"BasicSoftware", Export::kBasicSoftware,
     {{"SB folder read-only", HarmKind::kReadOnly, kSbFolder, {5, {}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {5, {}}},
      {"a folder in the SB file's place", HarmKind::kFolder, kSbMade, {5, {}}},
      {"a folder in SwSB.bin's place", HarmKind::kFolder, kWork + "/SwSB.bin", {5, {}}},
      {"SwSB.bin removed before it is copied", HarmKind::kRemoved, kWork + "/SwSB.bin", {5, {}},
       Copying("SwSB.bin|")}}},
    {"MfCopy", Export::kMfCopy,
     {{"MF folder read-only", HarmKind::kReadOnly, kMfFolder, {3, {}}},
      {"dump folder read-only", HarmKind::kReadOnly, kDumps, {3, {"1"}}},
      {"a folder in the copy's place", HarmKind::kFolder, kMfCopyMade, {3, {}}},
      {"the dump removed before it is copied", HarmKind::kRemoved, kMfDumpMade, {3, {}}, Copying(".MF|")}}},
    {"TypeEMf", Export::kTypeEMf,
     {{"output folder read-only", HarmKind::kReadOnly, kTypeEFolder, {5, {"83a"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {5, {"70", "73"}}},
      {"a folder in the output's place", HarmKind::kFolder, TypeEMade("MF"), {5, {"83a"}}},
      {"a folder in mf.bin's place", HarmKind::kFolder, kWork + "/mf.bin", {5, {"70", "73"}}},
      {"a folder in the assembled file's place", HarmKind::kFolder, kAssembled, {3, {"9"}}},
      {"the output removed between its digest and its seal", HarmKind::kRemoved, TypeEMade("MF"),
       {5, {"55", "83b"}}, Opening("MF0510A1", FileMode::kAppend)},
      {"the dump removed after its first record", HarmKind::kRemoved, kMfDump, {5, {"62", "88"}},
       Opening(kMfDumpName, FileMode::kRead, 1)},
      {"the dump removed before its image", HarmKind::kRemoved, kMfDump, {5, {"62", "73"}},
       Opening(kMfDumpName, FileMode::kRead, 2)},
      {"the assembled file removed before it is copied", HarmKind::kRemoved, kAssembled, {5, {"83a"}},
       Copying("Trabalho\\MF0510A1")}}},
    {"TypeEMfd", Export::kTypeEMfd,
     {{"output folder read-only", HarmKind::kReadOnly, kTypeEFolder, {5, {"18"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {5, {"70", "74"}}},
      {"a folder in the output's place", HarmKind::kFolder, TypeEMade("MFD"), {5, {"18"}}},
      {"a folder in mfd1.bin's place", HarmKind::kFolder, kWork + "/mfd1.bin", {5, {"70", "74"}}},
      {"a folder in the MFD database's place", HarmKind::kFolder, kWork + "/qt510/mfd/MFD.mdb", {5, {"16"}}},
      {"a folder in Ato.txt's place", HarmKind::kFolder, kWork + "/Ato.txt", {3, {"23b"}}},
      {"the dump removed after its first record", HarmKind::kRemoved, kMfdDump, {5, {"62", "75"}},
       Opening(kMfdDumpName, FileMode::kRead, 1)},
      {"mfd2.bin removed before it is laid in the tree", HarmKind::kRemoved, kWork + "/mfd2.bin", {5, {"15"}},
       Copying("mfd2.bin|")},
      {"Ato.txt removed before it is copied", HarmKind::kRemoved, kWork + "/Ato.txt", {5, {"18"}},
       Copying("Ato.txt|")}}},
    {"TypeETdm", Export::kTypeETdm,
     {{"output folder read-only", HarmKind::kReadOnly, kTypeEFolder, {3, {"83a", "81"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {3, {"70", "73", "81"}}},
      {"a folder in the merged file's place", HarmKind::kFolder, TypeEMade("TDM"), {5, {"30"}}},
      {"a folder in the working copy's place", HarmKind::kFolder, kWork + "/tdm/" + kMfdDumpName, {3, {"90"}}},
      {"the MFD dump removed after the MF run", HarmKind::kRemoved, kMfdDump, {3, {"90"}}, Copying("\\tdm\\")},
      // Each part is read for its seal first, then for the merge.
      {"the MF file removed before the merge", HarmKind::kRemoved, TypeEMade("MF"), {5, {"29"}},
       Opening("Formatados\\MF0", FileMode::kRead, 1)},
      {"the MFD file removed before the merge", HarmKind::kRemoved, TypeEMade("MFD"), {5, {"31"}},
       Opening("Formatados\\MFD0", FileMode::kRead, 1)}}},
    {"TypeERz", Export::kTypeERz,
     {{"output folder read-only", HarmKind::kReadOnly, kTypeEFolder, {5, {"46"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {5, {"44"}}},
      {"a folder in the output's place", HarmKind::kFolder, TypeEMade("RZ"), {5, {"46"}}},
      {"a folder in the Z database's place", HarmKind::kFolder, kWork + "/qt510/ReducaoZ/Z.mdb", {5, {"44"}}},
      {"the RZ file removed before it is unpacked", HarmKind::kRemoved, kRzFile, {3, {"954"}},
       {.op = Op::kDelete, .pathPart = "ReducaoZ\\mfd2.bin"}},
      {"AtoCotep_Z.txt removed before it is copied", HarmKind::kRemoved,
       kWork + "/qt510/ReducaoZ/AtoCotep/AtoCotep_Z.txt", {5, {"46"}}, Copying("AtoCotep_Z.txt|")}}},
    {"MfMirror", Export::kMfMirror,
     {{"mirror folder read-only", HarmKind::kReadOnly, kMirrors, {3, {"8"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {5, {"70", "173"}}},
      {"a folder in the mirror's place", HarmKind::kFolder, MirrorMade("MF"), {3, {"8"}}},
      {"a folder in mf.bin's place", HarmKind::kFolder, kWork + "/mf.bin", {5, {"70", "173"}}},
      {"the dump removed after its first record", HarmKind::kRemoved, kMfDump, {5, {"62", "173"}},
       Opening(kMfDumpName, FileMode::kRead, 1)}}},
    {"MfdMirror", Export::kMfdMirror,
     {{"mirror folder read-only", HarmKind::kReadOnly, kMirrors, {5, {"54"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {3, {"70", "48"}}},
      {"a folder in the mirror's place", HarmKind::kFolder, MirrorMade("MFD"), {5, {"54"}}},
      {"a folder in mfd.txt's place", HarmKind::kFolder, kWork + "/mfd.txt", {5, {"54"}}},
      {"the dump removed after its first record", HarmKind::kRemoved, kMfdDump, {3, {"62", "49"}},
       Opening(kMfdDumpName, FileMode::kRead, 1)},
      {"mfd.txt removed before it is copied", HarmKind::kRemoved, kWork + "/mfd.txt", {5, {"54"}},
       Copying("mfd.txt|")}}},
    {"ScanCallback", Export::kScanCallback,
     {{"dump folder read-only", HarmKind::kReadOnly, kDumps, {5, {"82"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {5, {"277"}}},
      {"output folder read-only", HarmKind::kReadOnly, kTypeEFolder, {3, {"46", "91"}}},
      {"a folder in rz.bin's place", HarmKind::kFolder, kWork + "/rz.bin", {5, {"277"}}},
      {"a folder in the RZ file's place", HarmKind::kFolder, kRzMade, {5, {"82"}}},
      {"a folder in the unpacked part's place", HarmKind::kFolder, kUnpackedPart, {5, {"79"}}},
      {"a folder in the type-E file's place", HarmKind::kFolder, TypeEMade("RZ"), {3, {"46", "91"}}},
      {"the unpacked part removed before it is read", HarmKind::kRemoved, kUnpackedPart, {5, {"79"}},
       Opening("ReducaoZ\\mfd2.bin", FileMode::kRead)},
      {"rz.bin removed before it is copied", HarmKind::kRemoved, kWork + "/rz.bin", {5, {"82"}},
       Copying("rz.bin|")}}},
    {"Scan", Export::kScan,
     {{"dump folder read-only", HarmKind::kReadOnly, kDumps, {3, {"82"}}},
      {"work folder read-only", HarmKind::kReadOnly, kWork, {3, {"277"}}},
      {"a folder in the RZ file's place", HarmKind::kFolder, kRzMade, {3, {"82"}}},
      {"rz.bin removed before it is copied", HarmKind::kRemoved, kWork + "/rz.bin", {3, {"82"}},
       Copying("rz.bin|")}}},
};

// Makes one test per table entry, named after it, such as
// Exports/FolderFaultTest.EachFaultGivesTheCodeOfItsStep/DownloadMf, so a single export can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Exports, FolderFaultTest, ::testing::ValuesIn(kExports),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::testing
