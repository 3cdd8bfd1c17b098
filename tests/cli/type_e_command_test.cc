// The kelvor command's type-E generation, run as the built program in a
// scratch folder. A test lays the dump files it needs in that folder (the
// program's current directory) and names them as a user types them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_dir.h"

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

}  // namespace
}  // namespace kelvor
