#include "support/db_decoder_files.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/dynamic_library.h"
#ifdef _WIN32
#include "platform/windows_api.h"
#endif

namespace kelvor::testing {

namespace fs = std::filesystem;

namespace {

// Where the build leaves the stand-ins and their files; on Windows
// KELVOR_BUILD_LIB_DIR is that folder as seen from the test program's.
fs::path BuildLibFolder() {
#ifdef _WIN32
  char program[MAX_PATH];
  DWORD length = ::GetModuleFileNameA(nullptr, program, sizeof program);
  return fs::path(std::string(program, length)).parent_path() / KELVOR_BUILD_LIB_DIR;
#else
  return KELVOR_BUILD_LIB_DIR;
#endif
}

}  // namespace

std::string LibraryFileOf(const std::string& dllName) {
#ifdef _WIN32
  return dllName;
#else
  return SharedObjectName(dllName.c_str());
#endif
}

void LayDbDecoder(const std::string& variant) {
  const fs::path lib = BuildLibFolder();
  // Removed first: writing over the file of a loaded library would change
  // the code under it. Windows keeps a loaded library's file from being
  // removed, but lets it be renamed.
  auto lay = [&](const std::string& from, const std::string& to) {
#ifdef _WIN32
    static int replaced = 0;
    if (fs::exists(to)) fs::rename(to, to + ".replaced-" + std::to_string(++replaced));
#else
    fs::remove(to);
#endif
    fs::copy_file(lib / from, to);
  };
  lay(variant, LibraryFileOf("KelvorD.dll"));
  for (const char* name : {"Template_MFD.mdb", "Template_Z.mdb", "Template_Ato_COTEPE_17.mdb"}) lay(name, name);
}

TestBstr::TestBstr(std::string_view text, std::optional<uint32_t> prefix) {
  // Two code units hold the prefix, so the text's units are aligned as
  // char16_t wants them.
  block_.resize(2 + text.size() + 1, u'\0');
  uint32_t bytes = prefix.value_or(static_cast<uint32_t>(text.size() * sizeof(char16_t)));
  std::memcpy(block_.data(), &bytes, sizeof bytes);
  for (size_t i = 0; i < text.size(); ++i) block_[2 + i] = static_cast<unsigned char>(text[i]);
  units_ = block_.data() + 2;
}

std::vector<std::vector<std::string>> LogLines(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      fields.push_back(line.substr(at, tab - at));
    fields.push_back(line.substr(at));
    lines.push_back(std::move(fields));
  }
  return lines;
}

std::vector<std::vector<std::string>> LogLinesOf(const std::string& path, const std::string& entry) {
  std::vector<std::vector<std::string>> lines;
  for (auto& line : LogLines(path))
    if (line[0] == entry) lines.push_back(std::move(line));
  return lines;
}

}  // namespace kelvor::testing
