// The registry of failure codes (src/base/failure_codes.h, failure_code_table.h) held against what
// the compiler cannot see: that every entry's row names a test of the suite
// that exists, the source file that names the entry, and results that agree
// with what its exports give; and that no two rows share a message where a
// user could not tell them apart. A code without a row, or a place whose code
// is misspelt, does not compile: the places name their entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/failure_code_table.h"
#include "code_explanations.h"

namespace kelvor::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* KindName(FailureEntry::Kind kind) {
  switch (kind) {
    case FailureEntry::Kind::kCode: return "FailureCode";
    case FailureEntry::Kind::kPassedOn: return "PassedOnCode";
    case FailureEntry::Kind::kBox: return "ErrorBox";
  }
  return "";
}

struct Enumerator {
  std::string name;  // "kAppendTargetNotOpened"
  std::string code;  // its comment: the code its message shows
};

// The enumerators of the registry's header, by kind, in their order.
std::map<std::string, std::vector<Enumerator>> EntriesOfTheHeader() {
  std::map<std::string, std::vector<Enumerator>> entries;
  std::string text = ReadWhole(fs::path(KELVOR_SOURCE_DIR) / "src/base/failure_codes.h");
  const std::regex opening(R"(^enum class (\w+) : unsigned char \{$)"), line(R"(^\s*(k\w+),\s*//\s*(.*\S)\s*$)");
  std::vector<Enumerator>* open = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string one = text.substr(at, end - at);
    at = end + 1;
    std::smatch match;
    if (std::regex_match(one, match, opening)) {
      open = &entries[match[1]];
    } else if (open && one == "};") {
      open = nullptr;
    } else if (open && std::regex_match(one, match, line)) {
      open->push_back({match[1], match[2]});
    }
  }
  return entries;
}

const std::map<std::string, std::vector<Enumerator>>& HeaderEntries() {
  static const auto entries = EntriesOfTheHeader();
  return entries;
}

const Enumerator* EnumeratorOf(const FailureCodeRow& row) {
  auto kind = HeaderEntries().find(KindName(row.entry.kind));
  if (kind == HeaderEntries().end() || row.entry.index >= kind->second.size()) return nullptr;
  return &kind->second[row.entry.index];
}

std::string Named(const FailureCodeRow& row) {
  const Enumerator* enumerator = EnumeratorOf(row);
  return std::string(KindName(row.entry.kind)) + "::" + (enumerator ? enumerator->name : "?") + " (" +
         cli::MessageText(row) + ")";
}

// The tests declared in the files below `folder`, as "Suite.Name": a TEST,
// TEST_F, TEST_P or typed test at the start of a line.
std::set<std::string> TestNamesBelow(const fs::path& folder) {
  std::set<std::string> names;
  const std::regex declaration(R"(^[ \t]*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*(\w+)\s*,\s*(\w+)\s*\))");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cc" && extension != ".h")) continue;
    const std::string text = ReadWhole(entry.path());
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const size_t first = text.find_first_not_of(" \t", at);
      if (first < end && (text.compare(first, 4, "TEST") == 0 || text.compare(first, 10, "TYPED_TEST") == 0)) {
        // A declaration may go on to the next line.
        const std::string lines = text.substr(at, std::min(text.find('\n', end + 1), text.size()) - at);
        std::smatch match;
        if (std::regex_search(lines, match, declaration))
          names.insert(std::string(match[1]) + "." + std::string(match[2]));
      }
      at = end + 1;
    }
  }
  return names;
}

// The parts of `text` between `separator`s.
std::vector<std::string> Parts(std::string text, const std::string& separator) {
  std::vector<std::string> out;
  for (size_t at; (at = text.find(separator)) != std::string::npos; text.erase(0, at + separator.size()))
    out.push_back(text.substr(0, at));
  out.push_back(text);
  return out;
}

TEST(FailureCodeTableTest, EveryEntryOfTheHeaderIsARowWithTheCodeItsCommentSays) {
  size_t entries = 0;
  for (const auto& [kind, enumerators] : HeaderEntries()) entries += enumerators.size();
  ASSERT_EQ(HeaderEntries().size(), 3u) << "the header's enums were not found";
  EXPECT_EQ(entries, FailureCodeRows().size()) << "an entry without its row, or a row without its entry";
  for (const FailureCodeRow& row : FailureCodeRows()) {
    const Enumerator* enumerator = EnumeratorOf(row);
    ASSERT_NE(enumerator, nullptr) << Named(row) << ": no such enumerator in the header";
    EXPECT_EQ(enumerator->code, cli::CodeText(row)) << Named(row) << ": the header's comment names another code";
    EXPECT_EQ(&RowOf(row.entry), &row) << Named(row);
  }
}

TEST(FailureCodeTableTest, EveryRowNamesItsSourceWhichNamesItsEntry) {
  std::map<std::string, std::string> sources;
  for (const FailureCodeRow& row : FailureCodeRows()) {
    SCOPED_TRACE(Named(row) + " in " + row.source);
    const fs::path path = fs::path(KELVOR_SOURCE_DIR) / row.source;
    ASSERT_TRUE(std::string(row.source).rfind("src/", 0) == 0 && fs::is_regular_file(path)) << "no such source file";
    if (!sources.count(row.source)) sources[row.source] = ReadWhole(path);
    const Enumerator* enumerator = EnumeratorOf(row);
    ASSERT_NE(enumerator, nullptr);
    const std::regex named("\\b" + std::string(KindName(row.entry.kind)) + "::" + enumerator->name + "\\b");
    EXPECT_TRUE(std::regex_search(sources[row.source], named)) << "the source does not report this entry";
  }
}

TEST(FailureCodeTableTest, EveryRowNamesATestThatExists) {
  const std::set<std::string> tests = TestNamesBelow(fs::path(KELVOR_SOURCE_DIR) / "tests");
  ASSERT_TRUE(tests.count("FailureCodeTableTest.EveryRowNamesATestThatExists")) << "the tests were not found";
  for (const FailureCodeRow& row : FailureCodeRows()) {
    EXPECT_TRUE(std::regex_match(row.test, std::regex(R"(\w+\.\w+)"))) << Named(row) << ": \"" << row.test << "\"";
    EXPECT_TRUE(tests.count(row.test)) << Named(row) << ": no test " << row.test;
  }
}

// kelvor explain finds a place by its message and tells the places of one
// message apart by their source file and, within an export, by their step.
TEST(FailureCodeTableTest, NoTwoRowsShareAMessageWhereTheyCannotBeToldApart) {
  for (const FailureCodeRow& row : FailureCodeRows()) {
    const std::string code = cli::CodeText(row);
    SCOPED_TRACE(Named(row));
    ASSERT_FALSE(code.empty());
    // explain takes what follows a colon for the system's text.
    EXPECT_EQ(code.find_first_of(":\n"), std::string::npos);
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(code.front())) ||
                 std::isspace(static_cast<unsigned char>(code.back())));
    for (const FailureCodeRow& other : FailureCodeRows()) {
      if (&other == &row || cli::MessageText(other) != cli::MessageText(row)) continue;
      EXPECT_NE(std::string(other.source), row.source) << "a second place of this message in the same file";
      std::vector<std::string> exports = Parts(row.exports, ", "), its = Parts(other.exports, ", ");
      bool shared = std::any_of(exports.begin(), exports.end(),
                                [&](const std::string& name) { return std::count(its.begin(), its.end(), name); });
      if (shared) {
        EXPECT_NE(std::string(other.step), row.step) << "the same step in the same export as " << Named(other);
      }
    }
  }
}

// A row passes on its result when every export gives the failing step's own;
// every other result it says an export gives is one that the export's results
// explain (a box may leave the export at 0).
TEST(FailureCodeTableTest, EachRowsResultAgreesWithWhatItsExportsGive) {
  for (const FailureCodeRow& row : FailureCodeRows()) {
    SCOPED_TRACE(Named(row) + ": " + row.gives);
    const bool passedOn = row.entry.kind == FailureEntry::Kind::kPassedOn;
    EXPECT_EQ(passedOn, row.result == kPassedOn);
    if (row.entry.kind == FailureEntry::Kind::kCode) {
      EXPECT_GT(row.result, 0) << "a failure that hands on success";
    }
    for (const std::string& exportName : Parts(row.exports, ", ")) {
      for (const std::string& value : cli::ResultsOf(row, exportName)) {
        EXPECT_EQ(value == "r", passedOn) << exportName << " gives " << value;
        if (value == "r") continue;
        const int result = std::stoi(value);
        if (result == 0) {
          EXPECT_EQ(row.entry.kind, FailureEntry::Kind::kBox) << exportName << " gives 0 after a failure";
          continue;
        }
        EXPECT_NE(cli::ExplainResult(exportName, result), nullptr)
            << exportName << " gives " << result << ", which its results do not explain";
      }
    }
  }
}

}  // namespace
}  // namespace kelvor::testing
