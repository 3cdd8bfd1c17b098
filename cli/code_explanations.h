// kelvor explain's reading of the registry of failure codes
// (base/failure_codes.h): the places that report a code as the message shows
// it, what a place's row says each export gives, and the lines to print under
// a box. Every failing kelvor command prints the explanation of what it met
// under the message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/failure_code_table.h"

namespace kelvor::cli {

// The row's code as kelvor prints it (UTF-8).
std::string CodeText(const FailureCodeRow& row);

// What the message shows for the row, in UTF-8: "Erro " and the code, or a
// box's whole text.
std::string MessageText(const FailureCodeRow& row);

// The results that `row` says `exportName` gives when the place fails: its
// VALUEs for that export (see FailureCodeRow::gives) that hold for the type-E
// generation of `memory` (any memory when -1). Empty when the row does not
// name the export.
std::vector<std::string> ResultsOf(const FailureCodeRow& row, std::string_view exportName, int memory = -1);

// The rows of one code. `code` may be given as the box shows it ("Erro 58",
// "Erro 58: No such file or directory", "58", "erro leitura abortada"): a
// leading "Erro " and the system's text after ": " are taken off, case and
// blanks at the ends do not matter. Empty when the library reports no such
// code.
std::vector<const FailureCodeRow*> ExplainCode(std::string_view code);

// The lines to print under a box the library showed while `exportName` ran:
// what failed and what to do, for the rows of the box's code in that export
// (all of the code's rows when none is of that export). Each line starts with
// two blanks and ends with "\n"; empty when the code is unknown.
std::string ExplainBox(std::string_view boxText, std::string_view exportName);

// What `result` of `exportName` means; nullptr for 0 and for a value the
// export does not give.
const ResultMeaning* ExplainResult(std::string_view exportName, int result);

}  // namespace kelvor::cli
