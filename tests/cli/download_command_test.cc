// The kelvor command's downloads, run as the built program against a
// simulated printer of this test process.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/sim_port.h"
#include "support/run_command.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// Runs the built command-line program in a scratch folder against a simulated printer, and judges
// it by its exit status, its printed text and the files it leaves. The simulated port stays alive
// while the commands run, and the file path that a download prints is what the following verify
// call is given. The second test takes the failing way, where an export must end without leaving a
// file.
TEST(DownloadCommandTest, DownloadsAndNamesTheSealedFile) {
  testing::ScratchDir dir;
  testing::SettingsFiles key(testing::TestKey(1024));  // the program inherits the settings
  testing::SimPort port(testing::SimAt("QT510", 38400), "COM1");
  auto result = testing::RunCommand({KELVOR_CLI, "--port", "COM1", "--model", "QT510", "download", "0"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  std::string opened = "Open COM1 (" + port.sim().DevicePath() + ") QT510: 0, line rate 38400\n";
  EXPECT_NE(result.out.find(opened), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("DownloadMemorias: 0\n"), std::string::npos) << result.out;
  size_t file = result.out.find("file: ./Arquivos Binários/0510A1_");
  ASSERT_NE(file, std::string::npos) << result.out;
  // "file: " is 6 characters long, so the path runs from file + 6 to the end of the line; the
  // ASSERT above keeps npos out of this arithmetic.
  std::string path = result.out.substr(file + 6, result.out.find('\n', file) - file - 6);
  EXPECT_TRUE(path.ends_with(".MF")) << path;
  auto verified = testing::RunCommand({KELVOR_CLI, "verify", path});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

  auto copy = testing::RunCommand({KELVOR_CLI, "--port", "COM1", "--model", "QT510", "mf-image"});
  EXPECT_EQ(copy.status, 0) << copy.out << copy.err;
  EXPECT_NE(copy.out.find("file: ./Arquivos MF/MF0510A1_"), std::string::npos) << copy.out;
}

TEST(DownloadCommandTest, FailedExportGivesANonZeroStatus) {
  testing::ScratchDir dir;
  testing::SimPort port(testing::SimAt("QT240", 9600), "COM1");
  auto result = testing::RunCommand({KELVOR_CLI, "--port", "COM1", "--model", "QT240", "basic-software"});
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.out.find("LeSoftwareBasico: 8"), std::string::npos) << result.out;
  // is_empty throws when the folder is absent, so this needs the folder to exist with nothing in
  // it.
  EXPECT_TRUE(fs::is_empty("Arquivos SB"));
}

}  // namespace
}  // namespace kelvor
