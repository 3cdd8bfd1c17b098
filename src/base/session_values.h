// The library-wide session values: one set per process, all zero, empty or
// none when the library is loaded. The port and model names outlive Close, so
// the printing and download exports keep reaching the last printer opened
// (the printer session itself is the printer layer's: CurrentPrinter()).
#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

enum ConnectionMode : int { kNoConnection = 0, kSerialPrinter = 1, kImageFile = 2 };

inline constexpr size_t kMaxPortName = 5;
inline constexpr size_t kMaxModelName = 35;
inline constexpr size_t kMaxImagePath = 255;

struct SessionValues {
  bool sessionOpen = false;
  int connectionMode = kNoConnection;
  std::string portName;   // upper-cased, of the last successful serial Open
  std::string modelName;  // at most kMaxModelName characters
  std::string imagePath;  // at most kMaxImagePath characters
  int32_t baudRate = 0;
};

// The process's session values, made on first use (loading runs nothing).
SessionValues& Session();

}  // namespace kelvor
