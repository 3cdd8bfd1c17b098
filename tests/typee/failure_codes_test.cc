// The MFD run's failures before the decoder that no other test reaches: a
// dump path the session cannot keep, and a tree whose first part cannot be laid.
#include <gtest/gtest.h>

#include "support/type_e_fixture.h"

namespace kelvor {
namespace {

using namespace testing;

TEST_F(TypeETest, MfdRunFailuresBeforeTheDecoder) {
  WriteMfdDump(kMfdDump);
  const std::string dump = LibraryPathOf(kMfdDump);
  // Longer than the session's image path holds, short enough for the export.
  const std::string tooLong = ".\\" + std::string(254, 'd') + "\\x.MFD";
  struct Row {
    const char* name;
    std::string path;
    Fault fault;
    int result;
    std::vector<std::string> reported;
  } rows[] = {
      {"a path the session cannot keep", tooLong, {.op = Op::kOpen, .pathPart = "never"}, 3, {"94"}},
      {"the first part cannot be laid", dump, {.op = Op::kOpen, .pathPart = "qt510\\mfd\\mfd1"}, 5, {"14"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Mark();
    env.ClearFaults();
    env.AddFault(row.fault);
    Session().imagePath.clear();
    EXPECT_EQ(GenerateTypeE("", row.path.c_str(), "1", nullptr, nullptr, nullptr), row.result);
    EXPECT_EQ(Reported(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
    EXPECT_EQ(Session().imagePath, row.result == 3 ? "" : dump);
  }
}

}  // namespace
}  // namespace kelvor
