// What the source scan reads, and that it refuses what it cannot read rather
// than passing over it.
#include "codes/code_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor::testing {
namespace {

// "code=result" of each site, a box marked with "box:", then "?" for each
// unreadable call.
std::vector<std::string> Scan(const std::string& text) {
  // The "?" marks go in after all the sites, whatever the order in the text, so a row checks which
  // sites were read and how many calls were refused, not why.
  SourceScan scan;
  ScanSource("f.cc", text, &scan);
  std::vector<std::string> out;
  for (const CodeSite& site : scan.sites) out.push_back((site.box ? "box:" : "") + site.code + "=" + site.result);
  for (size_t k = 0; k < scan.unreadable.size(); ++k) out.push_back("?");
  return out;
}

TEST(CodeScanTest, FormsOfACodeSite) {
  // The doubled backslashes put the escape \xE7 itself into the scanned text. The rows that use
  // this table expect the single byte E7, which shows that the scan resolves escapes as a compiler
  // would.
  const char* table =
      "const char* Message(int r) {\n"
      "  switch (r) {\n"
      "    case 1: return \"Erro de comunica\\xE7\\xE3o\";\n"
      "    case -2: return \"minus\";\n"
      "    default: return \"other\";\n"
      "  }\n"
      "}\n";
  // Each row is compared as a whole list, so order and count matter. The one call through the
  // table has to give three sites, one for each return in their order, and each carries the 3 of
  // that call.
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> read;
  } rows[] = {
      {"a plain report", "return ReportFailure(\"55\", 3), false;", {"55=3"}},
      {"a value passed on", "if (r) return ReportFailure(\"76\", r);", {"76=r"}},
      {"joined literals", "ReportFailure(\"87\" \"a\", 3);", {"87a=3"}},
      {"a box and its return", "ShowErrorBox(\"Erro 23\");\n  return 3;", {"box:Erro 23=3"}},
      {"declarations", "int ReportFailure(const char* codeText, int result);\nvoid ShowErrorBox(const char* t) {}", {}},
      {"comments and texts", "// ReportFailure(x, 3)\n/* ShowErrorBox(y); */ f(\"ReportFailure(z, 1)\");", {}},
      {"a code table", std::string(table) + "void F() { ReportFailure(Message(result), 3); }",
       {"Erro de comunica\xE7\xE3o=3", "minus=3", "other=3"}},
      {"a ternary", "ReportFailure(ok ? \"278\" : \"277\", 5);", {"?"}},
      {"a variable", "ReportFailure(code, 3);", {"?"}},
      {"a computed value", "ReportFailure(\"1\", r + 1);", {"?"}},
      {"no call", "auto* f = &ReportFailure;", {"?"}},
      {"a table not in the file", "ReportFailure(Elsewhere(r), 3);", {"?"}},
      {"a table with another return",
       "const char* Pick(int r) { if (r) return name; return \"x\"; }\nvoid F() { ReportFailure(Pick(1), 3); }",
       {"?", "?", "?"}},
      {"a box of a variable", "ShowErrorBox(text); return 3;", {"?"}},
      {"a box without its return", "ShowErrorBox(\"Erro 953\"); Cleanup(); return 3;", {"?"}},
  };
  for (const Row& row : rows) EXPECT_EQ(Scan(row.text), row.read) << row.name;
}

// The call stands on the third line because of the two line breaks after the brace. Only the
// "file:line: " prefix is held fixed, since rfind from position 0 is a starts-with test; the
// wording of the reason is free to change.
TEST(CodeScanTest, UnreadableCallsAreNamedByFileAndLine) {
  SourceScan scan;
  ScanSource("src/x.cc", "int F() {\n\n  return ReportFailure(a ? \"1\" : \"2\", 3);\n}", &scan);
  // This has to be an ASSERT, because the next line indexes the first entry.
  ASSERT_EQ(scan.unreadable.size(), 1u);
  EXPECT_EQ(scan.unreadable[0].rfind("src/x.cc:3: ", 0), 0u) << scan.unreadable[0];
}

// The set holds no trace of order, so the test checks only which names are found. A TEST inside a
// comment or a string literal must not count as one.
TEST(CodeScanTest, TestNames) {
  std::set<std::string> names;
  CollectTestNames(
      "TEST(Plain, One) {}\nTEST_F(Fixture, Two) {}\nTEST_P(Param, Three) {}\n"
      "// TEST(Commented, Out) {}\nconst char* t = \"TEST(InText, Four)\";\n",
      &names);
  EXPECT_EQ(names, (std::set<std::string>{"Plain.One", "Fixture.Two", "Param.Three"}));
}

}  // namespace
}  // namespace kelvor::testing
