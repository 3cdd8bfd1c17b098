// The table of failure codes held against the library's sources and tests.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "codes/code_scan.h"
#include "codes/failure_code_table.h"

namespace kelvor::testing {
namespace {

// The scan runs once, on first use, and all tests here share it. Files are named relative to
// KELVOR_SOURCE_DIR, so a row's source has to be spelled the same way, starting with "src/" or
// "cli/".
const SourceScan& Sources() {
  static const SourceScan scan = ScanSources(KELVOR_SOURCE_DIR, {"src", "cli"});
  return scan;
}

std::string Place(const CodeSite& site) { return site.file + ":" + std::to_string(site.line); }

// The lambda runs only if the expectation fails, and then lists every unreadable place at once.
// The check for an empty site list matters as much: with no sites the loop of the next test would
// pass without comparing anything.
TEST(FailureCodeTableTest, EveryReportInTheSourcesIsRead) {
  EXPECT_TRUE(Sources().unreadable.empty()) << [] {
    std::string all;
    for (const std::string& place : Sources().unreadable) all += place + "\n";
    return all;
  }();
  EXPECT_FALSE(Sources().sites.empty());
}

// A row matches only if code, file and value all agree. Several sites may share one row.
TEST(FailureCodeTableTest, EveryCodeTheSourcesReportHasARow) {
  for (const CodeSite& site : Sources().sites) {
    bool found = false;
    for (const FailureCodeRow& row : kFailureCodes)
      found = found || (row.code == site.code && row.source == site.file && row.result == site.result);
    EXPECT_TRUE(found) << Place(site) << ": \"" << site.code << "\" with " << site.result
                       << " has no row in failure_code_table.h (nor a test that reaches it)";
  }
}

// This is the opposite direction to the test above, so a row left behind after its report was
// removed or changed fails here.
TEST(FailureCodeTableTest, EveryRowIsACodeTheSourcesReport) {
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const FailureCodeRow& row : kFailureCodes) {
    SCOPED_TRACE(std::string(row.source) + " \"" + row.code + "\"");
    EXPECT_TRUE(seen.insert({row.code, row.source, row.result}).second) << "a second row of the same code";
    // Collecting the values by code and file alone tells two failures apart: an empty set means
    // the code is gone, a set without the row's value means the value changed. The empty case has
    // to continue, since the message below dereferences the first element.
    std::set<std::string> passed;
    for (const CodeSite& site : Sources().sites)
      if (site.code == row.code && site.file == row.source) passed.insert(site.result);
    if (passed.empty()) {
      ADD_FAILURE() << "the source no longer reports this code";
      continue;
    }
    EXPECT_TRUE(passed.count(row.result)) << "the row says " << row.result << "; the source passes "
                                          << *passed.begin();
  }
}

TEST(FailureCodeTableTest, EveryRowNamesATestThatExists) {
  const std::set<std::string> tests = TestNamesBelow(std::string(KELVOR_SOURCE_DIR) + "/tests");
  // The test looks for its own name first. If the folder was not read, that gives one clear
  // failure instead of one for each row.
  ASSERT_TRUE(tests.count("FailureCodeTableTest.EveryRowNamesATestThatExists")) << "the tests were not found";
  for (const FailureCodeRow& row : kFailureCodes)
    EXPECT_TRUE(tests.count(row.test)) << row.code << " (" << row.source << "): no test " << row.test;
}

}  // namespace
}  // namespace kelvor::testing
