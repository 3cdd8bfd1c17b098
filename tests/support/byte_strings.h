// Byte strings written the way the wire bytes of a command read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "records/record_file.h"

namespace kelvor::testing {

inline std::vector<uint8_t> B(std::initializer_list<int> bytes) {
  std::vector<uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}
inline std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes of a record file: each record's 4-byte length, then the record.
inline std::vector<uint8_t> RecordFile(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> bytes;
  for (const auto& record : records) {
    uint8_t length[4];
    PutLength(length, static_cast<uint32_t>(record.size()));
    bytes.insert(bytes.end(), length, length + 4);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// `content` followed by an EAD record of the right form (its length 261, then
// "EAD", zeros and CR LF), as an RZ file ends; the signature is no real one.
inline std::vector<uint8_t> WithEadRecord(std::vector<uint8_t> content) {
  std::vector<uint8_t> ead = {0x05, 0x01, 0, 0, 'E', 'A', 'D'};
  ead.resize(265, '0');
  ead[263] = '\r';
  ead[264] = '\n';
  content.insert(content.end(), ead.begin(), ead.end());
  return content;
}

}  // namespace kelvor::testing
