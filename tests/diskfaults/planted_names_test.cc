// Every producing export against what someone who can write into its folders
// may plant at the names it is about to write (they are predictable: kind,
// tag, the second): a symbolic link at each output and work file, to a file
// outside the library's tree or dangling; and the export's own input at each
// of them. The names are those that a sound run asked the Env to write,
// replace or delete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "diskfaults/disk_fixture.h"
#include "platform/env.h"
#include "platform/system_errors.h"
#include "platform/text.h"

namespace kelvor::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOutside = "outside";
const std::string kOutsideFile = kOutside + "/kept";
const std::string kNeverMade = kOutside + "/never";
const std::vector<uint8_t> kOutsideBytes = Bytes("not the library's\r\n");

struct Case {
  const char* name;
  Export exportUnderTest;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// The copies of the MFD reader's index and data files into the work folder are
// kept when they can be made: a download does not fail without them.
bool Unchecked(const std::string& path) { return path.ends_with(".idx") || path.ends_with(".dat"); }

// Every file below the scratch folder, links left out, by what tells a
// changed or new file: its identity, size and time of last change (to the
// nanosecond). The bytes would say no more, and the folder holds the
// decoder's libraries.
using Stamps = std::map<std::string, std::tuple<ino_t, off_t, int64_t, long>>;

Stamps TreeFiles() {
  Stamps files;
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(".", ignored), end; it != end; it.increment(ignored)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files[it->path().generic_string()] = {st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }
  return files;
}

class PlantedNameTest : public DiskFaultTest, public ::testing::WithParamInterface<Case> {
 protected:
  // A sound run of `e`, and the names it asked to write, replace or delete.
  void SoundRunTouching(Export e, Files* sound, std::vector<TestEnv::Touched>* touched) {
    ASSERT_NO_FATAL_FAILURE(Arrange(e));
    env.TakeTouched();
    ASSERT_NO_FATAL_FAILURE(SoundRun(e, sound));
    *touched = env.TakeTouched();
    ASSERT_FALSE(touched->empty());
  }
  // The first box of the latest run.
  std::string FirstBox(size_t before) {
    auto messages = env.Messages();
    return messages.size() > before ? messages[before].text : "";
  }

};

// A link at a name the export writes is never followed: the export fails at
// that step with the link's own error, or, where it clears the name before
// it makes the file, takes the link away; either way nothing outside the
// tree changes and the dangling link's target is never made.
TEST_P(PlantedNameTest, ALinkAtANameItWritesIsNeverWrittenThrough) {
  const Export e = GetParam().exportUnderTest;
  Files sound;
  std::vector<TestEnv::Touched> touched;
  ASSERT_NO_FATAL_FAILURE(SoundRunTouching(e, &sound, &touched));
  fs::create_directories(kOutside);
  for (const TestEnv::Touched& name : touched) {
    const std::string path = NativePath(name.path);
    for (const std::string& target : {kOutsideFile, kNeverMade}) {
      SCOPED_TRACE(path + " -> " + target);
      Clean();
      ASSERT_NO_FATAL_FAILURE(Arrange(e));
      WriteBytes(kOutsideFile, kOutsideBytes);
      std::error_code ignored;
      fs::remove(kNeverMade, ignored);
      fs::create_directories(fs::path(path).parent_path());
      fs::remove(path, ignored);
      fs::create_symlink(fs::absolute(target), path);
      const size_t boxes = env.Messages().size();
      Outcome outcome = Run(e);
      EXPECT_TRUE(ReadBytes(kOutsideFile) == kOutsideBytes) << "written through the link";
      EXPECT_FALSE(fs::exists(kNeverMade)) << "the dangling link's target was made";
      if (name.deletedFirst) {
        EXPECT_EQ(outcome, Outcome{});
      } else if (Unchecked(path)) {
        EXPECT_EQ(outcome, Outcome{});
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path, ignored))) << "the link was replaced";
      } else {
        EXPECT_NE(outcome.result, 0);
        if (!outcome.reported.empty()) {
          EXPECT_EQ(FirstBox(boxes), "Erro " + outcome.reported[0] + ": " + ErrorText(kErrorLinkInPlace));
        }
      }
      fs::file_status status = fs::symlink_status(path, ignored);
      if (fs::is_symlink(status)) fs::remove(path);
      ExpectNothingTorn(sound);
    }
  }
}

// The export's input at a name it writes is refused before any step: the
// result is a failure, the box names the file in use, and not one file of the
// scratch folder has changed.
// The exports that take input files.
class PlantedInputTest : public PlantedNameTest {};

TEST_P(PlantedInputTest, AnInputAtANameItWritesIsRefusedAndNothingIsTouched) {
  const Export e = GetParam().exportUnderTest;
  std::vector<std::string*> roles;
  switch (e) {
    case Export::kTypeEMf: case Export::kMfMirror: roles = {&mfInput}; break;
    case Export::kTypeEMfd: case Export::kMfdMirror: roles = {&mfdInput}; break;
    case Export::kTypeETdm: roles = {&mfInput, &mfdInput}; break;
    case Export::kTypeERz: roles = {&rzInput}; break;
    default: FAIL() << "the export takes no input file";
  }
  Files sound;
  std::vector<TestEnv::Touched> touched;
  ASSERT_NO_FATAL_FAILURE(SoundRunTouching(e, &sound, &touched));
  for (std::string* role : roles) {
    const std::string laid = *role;
    for (const TestEnv::Touched& name : touched) {
      const std::string path = NativePath(name.path);
      SCOPED_TRACE(laid + " at " + path);
      Clean();
      ASSERT_NO_FATAL_FAILURE(Arrange(e));
      fs::create_directories(fs::path(path).parent_path());
      std::error_code ignored;
      fs::remove(path, ignored);
      fs::copy_file(FsPath(laid), path);
      *role = path;
      const Stamps before = TreeFiles();
      const size_t boxes = env.Messages().size();
      Outcome outcome = Run(e);
      *role = laid;
      EXPECT_NE(outcome.result, 0);
      ASSERT_FALSE(outcome.reported.empty());
      EXPECT_EQ(FirstBox(boxes), "Erro " + outcome.reported[0] + ": " + ErrorText(kErrorInUse));
      EXPECT_EQ(TreeFiles(), before) << "a file changed, or one was made or removed";
      fs::remove(path, ignored);
    }
  }
}

const Case kCases[] = {
    {"DownloadMf", Export::kDownloadMf},       {"DownloadMfd", Export::kDownloadMfd},
    {"DownloadBoth", Export::kDownloadBoth},   {"BasicSoftware", Export::kBasicSoftware},
    {"MfCopy", Export::kMfCopy},               {"TypeEMf", Export::kTypeEMf},
    {"TypeEMfd", Export::kTypeEMfd},           {"TypeETdm", Export::kTypeETdm},
    {"TypeERz", Export::kTypeERz},             {"MfMirror", Export::kMfMirror},
    {"MfdMirror", Export::kMfdMirror},         {"ScanCallback", Export::kScanCallback},
    {"Scan", Export::kScan},
};

const Case kTakingInputs[] = {
    {"TypeEMf", Export::kTypeEMf},   {"TypeEMfd", Export::kTypeEMfd},   {"TypeETdm", Export::kTypeETdm},
    {"TypeERz", Export::kTypeERz},   {"MfMirror", Export::kMfMirror},   {"MfdMirror", Export::kMfdMirror},
};

INSTANTIATE_TEST_SUITE_P(Exports, PlantedNameTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Exports, PlantedInputTest, ::testing::ValuesIn(kTakingInputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::testing
