// The failure paths of functions that say why they failed in an optional
// `std::string* why`.
#pragma once

#include <string>
#include <utility>

namespace kelvor {

// Puts `text` into *why, when the caller asked for a reason, and gives false,
// so that a failure reads `return SetWhy(why, "...")`.
inline bool SetWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

}  // namespace kelvor
