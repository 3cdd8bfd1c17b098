#include "base/failure_codes.h"

#include <array>
#include <cstddef>

#include "base/failure_code_table.h"

namespace kelvor {
namespace {

// The code and the result of every row, taken from the table as this file
// compiles: nothing else of the table is read at run time, so none of it is
// in the library.
struct Shown {
  FailureEntry entry = FailureCode{};
  const char* code = nullptr;
  int result = 0;
};

constexpr auto kShown = [] {
  std::array<Shown, std::size(failure_code_rows::kRows)> shown{};
  for (size_t i = 0; i < shown.size(); ++i)
    shown[i] = {failure_code_rows::kRows[i].entry, failure_code_rows::kRows[i].code, failure_code_rows::kRows[i].result};
  return shown;
}();

}  // namespace

FailureReport ReportOf(FailureEntry entry) {
  for (const Shown& row : kShown)
    if (row.entry == entry) return {row.code, row.result};
  return {kShown[0].code, kShown[0].result};  // not reached: every entry has its row
}

}  // namespace kelvor
