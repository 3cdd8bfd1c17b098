// What a session command says of its files: the files an export made, only
// on success; what a failing one left behind, with what failed and what to do
// under it; and a file that came out unsealed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/session_fixture.h"
#include "platform/env.h"
#include "platform/system_errors.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class SessionFilesTest : public SessionCommandTest {
 protected:
  CommandResult Download(const std::string& memory, std::vector<std::string> environment = {}) {
    return Kelvor({"--port", "COM7", "--model", "QT510", "download", memory}, environment);
  }
  // The paths after "PREFIX: " on the lines of `out` that begin with it.
  static std::vector<std::string> Listed(const std::string& out, const std::string& prefix) {
    std::vector<std::string> paths;
    for (size_t at = out.find(prefix + ": "); at != std::string::npos; at = out.find(prefix + ": ", at + 1)) {
      if (at != 0 && out[at - 1] != '\n') continue;
      size_t start = at + prefix.size() + 2;
      paths.push_back(out.substr(start, out.find('\n', start) - start));
    }
    return paths;
  }
  SimPort port{SimAt("QT510", 38400)};  // COM7
};

TEST_F(SessionFilesTest, BothDumpsOfADownloadAreNamed) {
  SettingsFiles key(TestKey(1024));
  CommandResult result = Download("2");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  std::vector<std::string> files = Listed(result.out, "file");
  ASSERT_EQ(files.size(), 2u) << result.out;
  EXPECT_TRUE(files[0].starts_with("./Arquivos Binários/0510A1_") && files[0].ends_with(".MF")) << files[0];
  EXPECT_TRUE(files[1].ends_with(".MFD")) << files[1];
  for (const std::string& file : files) {
    CommandResult verified = Kelvor({"verify", file});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  }
  EXPECT_EQ(result.err, "");
}

// A failed export names no file; what it left in the output folders is said
// to be left behind, and under the box and the result stands what they mean.
TEST_F(SessionFilesTest, AFailureSaysWhatItLeftAndWhatToDo) {
  // The printer answers the identification and falls silent at the memory transfer.
  port.sim().SetFault(sim::FaultSpec{.fault = sim::Fault::kSilent, .sparedCommands = 3});
  CommandResult silent = Download("0", {"KELVOR_DEC_LINE_TIMEOUT_MS=200"});
  EXPECT_EQ(silent.status, 3) << silent.out << silent.err;
  EXPECT_TRUE(Listed(silent.out, "file").empty()) << silent.out;
  std::vector<std::string> left = Listed(silent.out, "left behind");
  ASSERT_EQ(left.size(), 1u) << silent.out;
  EXPECT_TRUE(left[0].starts_with("./Arquivos Binários/0510A1_") && left[0].ends_with(".MF (empty)")) << left[0];
  size_t box = silent.err.find("Trumoc Kelvor [warning] Erro 2\n  At ");
  EXPECT_NE(box, std::string::npos) << silent.err;
  std::string err = Unwrapped(silent.err);
  EXPECT_NE(err.find("(every place that reports it: kelvor explain 2)", box), std::string::npos) << silent.err;
  EXPECT_NE(err.find("kelvor: DownloadMemorias gave 3: A step of the download failed", box), std::string::npos)
      << silent.err;
  std::string dump = left[0].substr(0, left[0].find(" ("));
  EXPECT_NE(err.find("The dump \"" + dump + "\" that the download made is unfinished (empty): it is no dump to "
                     "hand on. Delete it"),
            std::string::npos)
      << silent.err;

  port.sim().SetFault(sim::Fault::kNone);
  fs::remove_all(FsPath("Arquivos Binários"));
  CommandResult noFolder = Download("0");
  EXPECT_EQ(noFolder.status, 3) << noFolder.out << noFolder.err;
  EXPECT_EQ(noFolder.out.find("file: "), std::string::npos) << noFolder.out;
  EXPECT_NE(noFolder.err.find("Trumoc Kelvor [warning] Erro 1"), std::string::npos) << noFolder.err;
  EXPECT_NE(Unwrapped(noFolder.err).find("The folder \"Arquivos Binários\" is missing in " + dir.path() +
                                         ": create it (mkdir \"Arquivos Binários\")"),
            std::string::npos)
      << noFolder.err;
  // Nothing was made, and nothing is called an unfinished dump.
  EXPECT_NE(Unwrapped(noFolder.err).find("No dump file is left: nothing stands at \"./Arquivos Binários/0510A1_"),
            std::string::npos)
      << noFolder.err;
  EXPECT_EQ(noFolder.err.find("that the download made"), std::string::npos) << noFolder.err;
}

// Both memories, the detail tape's half failing: the fiscal memory's dump,
// which the first half finished and sealed, is said to be whole, the detail
// tape's to be unfinished.
TEST_F(SessionFilesTest, AFailedSecondHalfLeavesTheFirstDumpWhole) {
  SettingsFiles key(TestKey(1024));
  CommandResult result = Download("2", {"KELVOR_MFDBIN_RESULT=4"});
  EXPECT_EQ(result.status, 3) << result.out << result.err;
  std::vector<std::string> left = Listed(result.out, "left behind");
  ASSERT_EQ(left.size(), 2u) << result.out;
  EXPECT_TRUE(left[0].ends_with(".MF (sealed and whole: finished before the step that failed)")) << left[0];
  EXPECT_TRUE(left[1].ends_with(".MFD (empty)") || left[1].ends_with(".MFD (cut short, not sealed)")) << left[1];
  CommandResult verified = Kelvor({"verify", left[0].substr(0, left[0].find(" ("))});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

// What stands at the dump's name already, which the library did not make,
// is said for what it is; it is neither taken for the library's unfinished
// dump nor touched.
TEST_F(SessionFilesTest, AFailureSaysWhatStoodAtTheDumpsName) {
  fs::create_directory("elsewhere");
  WriteBytes("elsewhere/kept.MF", Bytes("someone's own file"));
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> place;
    std::vector<std::string> said;
  } cases[] = {
      {"a link",
       [](const fs::path& name) { fs::create_symlink("../elsewhere/kept.MF", name); },
       {"Trumoc Kelvor [warning] Erro 1: " + ErrorText(kErrorLinkInPlace),
        "A symbolic link stands at the dump's name \"./Arquivos Binários/0510A1_",
        ", pointing to \"../elsewhere/kept.MF\": kelvor did not make it"}},
      {"a folder", [](const fs::path& name) { fs::create_directory(name); },
       {"Trumoc Kelvor [warning] Erro 1: File exists", "A folder stands at the dump's name \"./Arquivos Binários/0510A1_"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The dump's name holds the time of day.
    fs::remove_all(FsPath("Arquivos Binários"));
    fs::create_directory(FsPath("Arquivos Binários"));
    AtTheNextNames(FsPath("Arquivos Binários"), "0510A1_%Y%m%d_%H%M%S.MF", c.place);
    CommandResult result = Download("0", {"TZ=UTC0"});
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    EXPECT_EQ(result.out.find("left behind"), std::string::npos) << result.out;
    std::string err = Unwrapped(result.err);
    for (const std::string& said : c.said) EXPECT_NE(err.find(said), std::string::npos) << result.err;
    EXPECT_NE(err.find("; the download cannot create its dump there. Move"), std::string::npos) << result.err;
    EXPECT_EQ(err.find("that the download made"), std::string::npos) << result.err;
  }
  EXPECT_EQ(ReadBytes("elsewhere/kept.MF"), Bytes("someone's own file"));
}

TEST_F(SessionFilesTest, AFailureNamesTheFilesItNeeded) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"mf-mirror", "no-such.MF"}, "The MF dump no-such.MF does not exist (in " + dir.path() + ")."},
      {{"type-e", "1", "--mfd", "no-such.MFD"}, "The MFD dump no-such.MFD does not exist"},
      // The database decoder and its templates are not in the folder.
      {{"type-e", "1", "--mfd", "no-such.MFD"},
       "missing: KelvorD.so, Template_MFD.mdb, Template_Z.mdb, Template_Ato_COTEPE_17.mdb."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    CommandResult result = Kelvor(c.args);
    EXPECT_NE(result.status, 0) << result.out << result.err;
    EXPECT_NE(Unwrapped(result.err).find(c.said), std::string::npos) << result.err;
  }
}

// The library seals with the settings when it can and otherwise, as hosts
// need, says nothing; kelvor says that the file is unsealed and why.
TEST_F(SessionFilesTest, AnUnsealedFileIsWarnedOf) {
  std::vector<uint8_t> wrongWrap(std::begin(kTestWrapKey), std::end(kTestWrapKey));
  wrongWrap[0] ^= 0x55;
  std::vector<uint8_t> rightWrap(std::begin(kTestWrapKey), std::end(kTestWrapKey));
  struct Case {
    const char* settings;
    std::vector<uint8_t> blob, wrapKey;  // no blob: no settings at all
    std::string why;
  } cases[] = {
      {"none", {}, {}, "because the signing key cannot be loaded: the setting SigningKeyBlob"},
      {"a wrong wrap key", Encipher(PlainBlobOf(TestKey(1024))), wrongWrap, "SigningKeyWrapKey"},
      {"a short blob", std::vector<uint8_t>(100), rightWrap, "holds 100 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::unique_ptr<SettingsFiles> settings;
    if (!c.blob.empty()) settings = std::make_unique<SettingsFiles>(c.blob, c.wrapKey);
    CommandResult result = Download("0");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::string> files = Listed(result.out, "file");
    ASSERT_EQ(files.size(), 1u) << result.out;
    std::string err = Unwrapped(result.err);
    EXPECT_NE(err.find("kelvor: warning: " + files[0] + " is not sealed: it has no EAD line, "), std::string::npos)
        << result.err;
    EXPECT_NE(err.find(c.why), std::string::npos) << result.err;
    EXPECT_NE(err.find("kelvor seal --record \"" + files[0] + "\""), std::string::npos) << result.err;
  }
  // The basic software is kept as the printer holds it: never sealed, so no word of it.
  CommandResult sb = Kelvor({"--port", "COM7", "--model", "QT510", "basic-software"});
  EXPECT_EQ(sb.status, 0) << sb.out << sb.err;
  EXPECT_EQ(Listed(sb.out, "file").size(), 1u) << sb.out;
  EXPECT_EQ(sb.err, "");
}

}  // namespace
}  // namespace kelvor
