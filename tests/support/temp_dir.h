// A scratch folder that a test works in: it becomes the current directory,
// with the library's top folders made, and is removed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::testing {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool Exists(const std::string& path);
std::vector<uint8_t> Bytes(const std::string& text);

}  // namespace kelvor::testing
