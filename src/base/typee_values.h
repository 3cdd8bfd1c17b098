// The library-wide values of the type-E generations.
#pragma once

#include <cstdint>

namespace kelvor {

struct TypeEValues {
  // The model code that the latest MF run found in its dump file (0 when the
  // name was not found); the combined run asks the decoder library for the
  // detail-tape interval of that model.
  int32_t latestMfModelCode = 0;
  // The foreground window at the latest call, handed to the database decoder
  // when it is set up.
  void* decoderWindow = nullptr;
};

TypeEValues& TypeE();

}  // namespace kelvor
