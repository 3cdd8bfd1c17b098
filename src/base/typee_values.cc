/*
 * Keeps one type-E set, built at the first call and shared afterwards.
 */
#include "base/typee_values.h"

namespace kelvor {

TypeEValues& TypeE() {
  static TypeEValues values;
  return values;
}

}  // namespace kelvor
