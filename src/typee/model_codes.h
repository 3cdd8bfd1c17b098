#pragma once

#include <cstdint>

namespace kelvor {

// The model code of a model name read from a dump file: the code of the first
// row (in the table's order) whose name begins `text`, case-sensitively; 0
// when none does.
int32_t ModelCodeFromName(const char* text);

}  // namespace kelvor
