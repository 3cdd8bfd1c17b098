// Helpers shared by the parts of the history module; not for its users.
#ifndef KELVOR_HISTORY_INTERNAL_H_
#define KELVOR_HISTORY_INTERNAL_H_

#include <cstdint>

namespace kelvor::history {

// Whether a document numbered `coo` belongs to the interval: 0 to 0 holds
// every document, any other pair the COOs from first to last.
inline bool CooInInterval(int64_t coo, int64_t first, int64_t last) {
  return (first == 0 && last == 0) || (first <= coo && coo <= last);
}

}  // namespace kelvor::history

#endif  // KELVOR_HISTORY_INTERNAL_H_
