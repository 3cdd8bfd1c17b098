// The kelvor command's type-E generation, run as the built program in a
// scratch folder. A test lays the dump files it needs in that folder (the
// program's current directory) and names them as a user types them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

class TypeECommandTest : public ::testing::Test {
 protected:
  // kelvor type-e ARGS...
  testing::CommandResult TypeE(std::vector<std::string> args) {
    args.insert(args.begin(), {KELVOR_CLI, "type-e"});
    return testing::RunCommand(args);
  }
  testing::ScratchDir dir;
};

TEST_F(TypeECommandTest, UsageErrorsCallNoExport) {
  const std::vector<std::string> cases[] = {
      {},                                                 // no MEMORY
      {"0", "--interval", "D", "01112026"},              // an interval of two values
      {"3", "--rz", "z.RZ", "--mfd", "x.MFD"},            // the RZ file takes the MFD file's place
      {"0", "--mf"},                                      // an option without its file
      {"0", "--mf", "caf\xE6\x96\x87.MF"},                // a path Windows-1252 cannot name
      {"0", "--bogus"},
      {"0"},                                              // no MF file
      {"9", "--mf", "a.MF", "--mfd", "a.MFD"},            // no such memory
      {"3", "--interval", "C", "1", "5"},                  // no RZ file
      {"7", "--rz", "z.RZ", "--interval", "", "", ""},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    auto result = TypeE(args);
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_EQ(result.out.find("GeraRegistrosTipoE"), std::string::npos) << result.out;
    EXPECT_FALSE(result.err.empty());
  }
}

// A failed generation: the export's result printed, no file, and the result
// as the exit status. The folder holds no database decoder, which every
// generation loads first.
TEST_F(TypeECommandTest, FailedGenerationReportsTheResult) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"0", "--mf", "missing.MF"}, "GeraRegistrosTipoE: 3\n"},
      {{"3", "--rz", "missing.RZ", "--interval", "C", "1", "5"}, "GeraRegistrosTipoE_linha: 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto result = TypeE(c.args);
    EXPECT_EQ(result.status, 3) << result.out << result.err;
    EXPECT_EQ(result.out, c.shown);
  }
}

// A dump of the other memory, or an RZ file, where another kind goes would
// fail deep in the decoding: it is said what the file is and which option
// takes it, before any export runs.
TEST_F(TypeECommandTest, AFileOfAnotherKindIsRefusedBeforeAnyExport) {
  testing::WriteMfDump("a.MF", "QT510");
  testing::WriteMfdDump("a.MFD");
  testing::WriteRzFile("a.RZ");
  struct Case {
    std::vector<std::string> args;
    std::string reason, hint;
  } cases[] = {
      {{"1", "--mfd", "a.MF"},
       "--mfd \"a.MF\" is an MF dump, the fiscal memory as a download writes it (printer block, interval record, MF "
       "image, EAD line), not an MFD dump\n",
       "  an MF dump goes with --mf: kelvor type-e 0 --mf \"a.MF\" (or 2, with an MFD dump after --mfd)\n"},
      {{"0", "--mf", "a.MFD", "--interval", "C", "1", "5"}, "--mf \"a.MFD\" is an MFD dump, ",
       "  an MFD dump goes with --mfd: kelvor type-e 1 --mfd \"a.MFD\""},
      {{"2", "--mf", "a.MF", "--mfd", "a.RZ"}, "--mfd \"a.RZ\" is content and an EAD line as a record, ",
       "  an RZ file goes with --rz: kelvor type-e 3 --rz \"a.RZ\"\n"},
      {{"2", "--mf", "a.MFD", "--mfd", "a.MF"}, "--mf \"a.MFD\" is an MFD dump, ", "--mfd"},
      {{"3", "--rz", "a.MF"}, "--rz \"a.MF\" is an MF dump, ", "  an MF dump goes with --mf"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    auto result = TypeE(c.args);
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_EQ(result.out, "") << "no export ran";
    EXPECT_EQ(result.err.rfind("kelvor type-e: " + c.reason, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.hint), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace kelvor
