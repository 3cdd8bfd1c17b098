// Reads the library's sources for the places that report a failure: every
// ReportFailure call and every always-shown box, with its code text and the
// value that goes with it. The forms it reads are few on purpose; a call in any
// other form is listed as unreadable, never skipped.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kelvor::testing {

struct CodeSite {
  std::string code;    // the code text as its bytes (Windows-1252), escapes resolved
  std::string result;  // ReportFailure: its second argument as written; a box: what the statement after it returns
  std::string file;    // as passed to ScanSource
  int line = 0;
  bool box = false;    // ShowErrorBox rather than ReportFailure
};

struct SourceScan {
  std::vector<CodeSite> sites;
  std::vector<std::string> unreadable;  // "file:line: why", one for each call in a form not read here
};

// The forms read:
//   ReportFailure("<code>", <value>)
//   ReportFailure(<Function>(...), <value>), where <Function> is defined in the
//     same file as `const char* <Function>(...)` and every return of its body is
//     `case N: return "<code>";` or `default: return "<code>";`
//   ShowErrorBox("<text>"); return <value>;
// where <value> is one number or name. Declarations (`int ReportFailure(`,
// `void ShowErrorBox(`) are not calls.
void ScanSource(const std::string& file, const std::string& text, SourceScan* scan);

// Scans every .cc and .h file below `root`/`folder` for each folder; files are
// named relative to `root`, with '/'.
SourceScan ScanSources(const std::string& root, const std::vector<std::string>& folders);

// The tests that `text` declares, as "Suite.Name" (TEST, TEST_F; for TEST_P and
// the typed tests the fixture and the test name).
void CollectTestNames(const std::string& text, std::set<std::string>* names);
std::set<std::string> TestNamesBelow(const std::string& folder);

}  // namespace kelvor::testing
