// The kelvor program itself: its version and help, the commands that run
// without the maker's decoder library, the model list, and the progress a
// person at a terminal sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/session_fixture.h"

namespace kelvor {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class SessionProgramTest : public SessionCommandTest {};

TEST_F(SessionProgramTest, VersionAndHelp) {
  CommandResult version = Kelvor({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelvor 0.1.0\n");

  CommandResult help = Kelvor({"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  // Its name, not the path it was run by.
  EXPECT_NE(help.out.find("\nUsage: kelvor [OPTIONS] SUBCOMMAND\n"), std::string::npos) << help.out;
  EXPECT_NE(Kelvor({"key", "make", "--help"}).out.find("\nUsage: kelvor key make [OPTIONS]"), std::string::npos);
  size_t commands = help.out.find("\nSubcommands:\n"), examples = help.out.find("\nExamples:\n");
  ASSERT_NE(commands, std::string::npos) << help.out;
  ASSERT_NE(examples, std::string::npos) << help.out;
  std::vector<std::string> listed;
  std::istringstream list(help.out.substr(commands + 14, examples - commands - 14));
  for (std::string line; std::getline(list, line);) {
    if (line.size() > 2 && line.starts_with("  ") && line[2] != ' ')
      listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  // In the order of the work: the printer, its downloads, what is made of
  // the dumps, the barcode, the files, the key, the help commands.
  EXPECT_EQ(listed, (std::vector<std::string>{"x-reading", "fiscal-memory-reading", "detail-tape", "identification",
                                              "download", "basic-software", "mf-image", "type-e", "mf-mirror",
                                              "mfd-mirror", "scan", "z-payload", "records", "seal", "verify", "check",
                                              "show", "key", "explain", "models"}))
      << help.out;
  // Every command has an example of its own, in its help and in kelvor's.
  std::vector<std::string> shown;
  std::istringstream lines(help.out.substr(examples));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  kelvor ")) shown.push_back(line + " ");
  for (const std::string& name : listed) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [&](const std::string& line) { return line.find(" " + name + " ") != std::string::npos; }))
        << help.out;
    CommandResult own = Kelvor({name, "--help"});
    EXPECT_EQ(own.status, 0);
    EXPECT_TRUE(own.out.find("Example:\n  kelvor ") != std::string::npos ||
                own.out.find("Examples:\n  kelvor ") != std::string::npos)
        << own.out;
  }
}

// Installed without the maker's decoder library, kelvor still shows its help
// and runs the commands that need none of it; a command that needs it says
// so, before any export runs.
TEST_F(SessionProgramTest, WithoutTheDecoderLibrary) {
  CommandResult needed = RunCommand({"readelf", "--dynamic", KELVOR_CLI});
  if (needed.status != 0) GTEST_SKIP() << "no readelf: " << needed.err;
  EXPECT_NE(needed.out.find("(NEEDED)"), std::string::npos) << needed.out;
  EXPECT_EQ(needed.out.find("libKelvorDec"), std::string::npos) << needed.out;

  // kelvor holds the core itself: alone in a bin folder, with no library
  // beside it and none on the library path.
  fs::create_directories("installed/bin");
  fs::create_directories("installed/lib");
  fs::copy_file(KELVOR_CLI, "installed/bin/kelvor");
  WriteBytes("one.rec", {3, 0, 0, 0, 'a', 'b', 'c'});
  SimPort port(SimAt("QT510", 38400));
  const std::vector<std::string> bare = {"LD_LIBRARY_PATH=" + dir.path() + "/installed/lib"};
  auto installed = [&](std::vector<std::string> args) {
    args.insert(args.begin(), dir.path() + "/installed/bin/kelvor");
    return RunCommand(args, bare);
  };
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"download", "--help"}, {"models"}, {"records", "one.rec"}, {"explain", "58"}}) {
    SCOPED_TRACE(Shown(args));
    CommandResult result = installed(args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--port", "COM7", "--model", "QT510", "x-reading"}, {"type-e", "0", "--mf", "one.rec"}}) {
    SCOPED_TRACE(Shown(args));
    CommandResult result = installed(args);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("the maker's decoder library libKelvorDec.so cannot be loaded: libKelvorDec.so: "),
              std::string::npos)
        << result.err;
    // Installed without its notes beside it.
    EXPECT_NE(result.err.find("; the deployment supplies it, see kelvor's README.md\n"), std::string::npos)
        << result.err;
  }
  EXPECT_TRUE(port.sim().Received().empty());
  // The MFD mirror needs only the database decoder: it goes on to its export.
  CommandResult mirror = installed({"mfd-mirror", "one.rec"});
  EXPECT_NE(mirror.out.find("GeraEspelhos: "), std::string::npos) << mirror.out << mirror.err;
}

// The message for a decoder library that cannot be loaded names the README
// that this kelvor has: the installed notes beside an installed program, the
// repository's for the build's own.
TEST_F(SessionProgramTest, TheMissingDecoderLibraryNamesTheReadme) {
  fs::create_directories("usr/bin");
  fs::create_directories("usr/share/doc/kelvor");
  fs::create_directories("nowhere");
  fs::copy_file(KELVOR_CLI, "usr/bin/kelvor");
  WriteBytes("usr/share/doc/kelvor/README.md.gz", Bytes("notes"));
  // A library of that name without the decoder's entry points, found first.
  fs::create_directories("wrong");
  fs::copy_file(std::string(KELVOR_BUILD_LIB_DIR) + "/ProbeLib.so", "wrong/libKelvorDec.so");
  struct Case {
    std::string program, libraries, readme;
  } cases[] = {
      {dir.path() + "/usr/bin/kelvor", dir.path() + "/nowhere", dir.path() + "/usr/share/doc/kelvor/README.md.gz"},
      {KELVOR_CLI, dir.path() + "/wrong", KELVOR_REPOSITORY_README},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    CommandResult result = RunCommand({c.program, "type-e", "0", "--mf", "one.MF"}, {"LD_LIBRARY_PATH=" + c.libraries});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(" cannot be loaded: "), std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("; the deployment supplies it, see " + c.readme + "\n")) << result.err;
  }
}

TEST_F(SessionProgramTest, ModelsListsTheTable) {
  CommandResult models = Kelvor({"models"});
  EXPECT_EQ(models.status, 0);
  EXPECT_EQ(models.out,
            "model\tcode\tcommands\tdetail-tape memory (MFD)\n"
            "Nenhum\t0\tnone\tno\nQT510\t1\tframed\tyes\nQT510 USB\t1\tframed\tyes\nQT3300E\t2\tframed\tyes\n"
            "QT3000\t3\tplain\tno\nQT270\t4\tplain\tno\nQT240\t5\tplain\tno\nQT240E\t6\tplain\tno\n"
            "QT380\t8\tplain\tno\nQT260\t7\tnone\tno\nQT910 A\t10\tframed\tyes\nQT910 B\t11\tframed\tyes\n"
            "QT910 C\t12\tframed\tyes\nORLA 1\t13\tframed\tyes\nORLA 2\t14\tframed\tyes\nORLA 3\t15\tframed\tyes\n");
}

// The text after the last carriage return, where a progress line ends.
std::string AfterLastRedraw(const std::string& err) { return err.substr(err.rfind('\r') + 1); }

TEST_F(SessionProgramTest, ProgressOnATerminalEndsItsLine) {
  SimPort port(SimAt("QT510", 38400));
  SettingsFiles key(TestKey(1024));
  std::vector<std::string> download = {KELVOR_CLI, "--port", "COM7", "--model", "QT510", "download", "0"};
  CommandResult shown = RunOnTerminal(download);
  EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
  EXPECT_NE(shown.err.find("\rreading the fiscal memory (MF): "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("%"), std::string::npos) << shown.err;
  EXPECT_TRUE(AfterLastRedraw(shown.err).ends_with("\n")) << shown.err;
  // Not on a pipe, and not in --json mode.
  CommandResult piped = RunCommand(download);
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  download.insert(download.begin() + 1, "--json");
  CommandResult json = RunOnTerminal(download);
  EXPECT_EQ(json.err.find('\r'), std::string::npos) << json.err;

  // A report the printer never answers: the wait is shown until it gives up,
  // and its line is ended before what failed is said.
  port.sim().SetFault(sim::Fault::kSilent);
  CommandResult silent = RunOnTerminal({KELVOR_CLI, "--port", "COM7", "--model", "QT510", "x-reading"});
  EXPECT_EQ(silent.status, 3) << silent.out << silent.err;
  size_t waited = silent.err.find("\rwaiting for the printer's answer (");
  EXPECT_NE(waited, std::string::npos) << silent.err;
  std::string tail = AfterLastRedraw(silent.err);
  EXPECT_EQ(tail.find("kelvor: ImprimeLeituraX gave 3: "), tail.find('\n') + 1) << silent.err;
}

// The print-out's dialogue waits seven seconds at the least, each wait shown.
TEST_F(SessionProgramTest, TheDetailTapeShowsItsWaits) {
  SimPort port(SimAt("QT510", 38400));
  CommandResult shown = RunOnTerminal({KELVOR_CLI, "--port", "COM7", "--model", "QT510", "detail-tape", "0"});
  EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
  EXPECT_NE(shown.err.find("\rwaiting for the printer to get ready ("), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("\rthe printer prints its detail tape ("), std::string::npos) << shown.err;
  EXPECT_TRUE(AfterLastRedraw(shown.err).ends_with(")\n")) << shown.err;
}

}  // namespace
}  // namespace kelvor
