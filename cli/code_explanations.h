// What each failure code means: every place in the library that reports a
// code text (the same text names places in different exports), what failed
// there and what the user can do; and what each export's result values mean.
// kelvor explain prints these, and every failing kelvor command prints the
// explanation of what it met under the message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvor::cli {

struct CodeExplanation {
  const char* code;     // the code text as the box shows it after "Erro " (UTF-8); for a
                        // box shown as it stands, its whole text
  // What the exports give when this place fails: "GROUP; GROUP...", each
  // GROUP "EXPORT, EXPORT...: VALUE, VALUE..." or, for every export of the
  // row, just its values; a VALUE is a result ("r": the failing half's own),
  // with " (memory 0 and 2)" when only the type-E generation of those
  // memories gives it. Not the value the place hands its caller: a step around
  // it may report a code and a result of its own.
  const char* result;
  const char* source;   // the source file that reports it, "src/..."
  const char* exportName;  // the export whose call reports it ("DownloadMemorias", ...)
  const char* step;     // the step of that export ("the MFD half", "the dump file")
  const char* failed;   // what failed there, in words
  const char* todo;     // what the user can do about it
};

// Every row, in the table's order.
const std::vector<CodeExplanation>& CodeExplanations();

// The results that `row` says `exportName` gives when the place fails: its
// VALUEs for that export (see CodeExplanation::result) that hold for the
// type-E generation of `memory` (any memory when -1). Empty when the row does
// not name the export.
std::vector<std::string> ResultsOf(const CodeExplanation& row, std::string_view exportName, int memory = -1);

// The rows of one code. `code` may be given as the box shows it ("Erro 58",
// "Erro 58: No such file or directory", "58", "erro leitura abortada"): a
// leading "Erro " and the system's text after ": " are taken off, case and
// blanks at the ends do not matter. Empty when the library reports no such
// code.
std::vector<const CodeExplanation*> ExplainCode(std::string_view code);

// The lines to print under a box the library showed while `exportName` ran:
// what failed and what to do, for the rows of the box's code in that export
// (all of the code's rows when none is of that export). Each line starts with
// two blanks and ends with "\n"; empty when the code is unknown.
std::string ExplainBox(std::string_view boxText, std::string_view exportName);

struct ResultMeaning {
  const char* exportName;
  int result;
  const char* meaning;  // what the result says, in words
  const char* todo;     // what the user can do
};

// What `result` of `exportName` means; nullptr for 0 and for a value the
// export does not give.
const ResultMeaning* ExplainResult(std::string_view exportName, int result);

// Every result meaning, in the table's order.
const std::vector<ResultMeaning>& ResultMeanings();

}  // namespace kelvor::cli
