// Stand-in for the MFD reader. It "reads" the detail-tape memory by writing
// the three part files of an MFD image into .\mfd and an index and a data file
// into .\bin, made up from the port and the interval it was given.
//
// Tests steer it with environment variables, read at every call:
//   KELVOR_MFDBIN_RESULT       result of DLL_ReadMFDBin (default 0)
//   KELVOR_MFDBIN_NAME_RESULT  result of DLL_GetMFDFileName (default 0)
//   KELVOR_MFDBIN_PART_SIZE    bytes of each part file (default 4096, at least 256)
//   KELVOR_MFDBIN_SKIP_PART    1, 2 or 3: that part file is not written
//   KELVOR_MFDBIN_LOG          a file that gets one line per call
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelvor_outside.h"

namespace {

constexpr const char* kBaseName = "MFD000001";

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

void Log(const std::string& line) {
  const char* path = std::getenv("KELVOR_MFDBIN_LOG");
  if (!path || !*path) return;
  if (FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

void WriteFile(const std::string& path, const std::string& content) {
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
  }
}

// The first part starts with the 256-byte header that carries the interval
// (first value at 197, last at 205, eight digits each).
std::string Part(int number, const std::string& port, const char* first, const char* last, size_t size) {
  std::string part(size, '\0');
  for (size_t i = 0; i < size; ++i) part[i] = static_cast<char>((i * 13 + number * 7 + port.size()) & 0xFF);
  if (number == 1) {
    std::memset(part.data(), ' ', 256);
    std::memcpy(part.data(), "MFD", 3);
    std::snprintf(part.data() + 16, 40, "port %s", port.c_str());
    char field[32];
    std::snprintf(field, sizeof field, "%08d", std::atoi(first));
    std::memcpy(part.data() + 197, field, 8);
    std::snprintf(field, sizeof field, "%08d", std::atoi(last));
    std::memcpy(part.data() + 205, field, 8);
  }
  return part;
}

int gConfiguration = 0;

}  // namespace

int32_t DLL_ConfigParameters(int32_t configuration) {
  gConfiguration = configuration;
  Log("DLL_ConfigParameters " + std::to_string(configuration));
  return 0;
}

int32_t DLL_ReadMFDBin(const char* port, const char* first, const char* last) {
  Log(std::string("DLL_ReadMFDBin ") + port + " " + first + " " + last);
  ::mkdir("mfd", 0777);
  ::mkdir("bin", 0777);
  WriteFile("bin/" + std::string(kBaseName) + ".idx", "index of " + std::string(first) + "-" + last + "\n");
  WriteFile("bin/" + std::string(kBaseName) + ".dat", "data, configuration " + std::to_string(gConfiguration) + "\n");
  int result = Setting("KELVOR_MFDBIN_RESULT", 0);
  if (result != 0) return result;
  size_t size = static_cast<size_t>(Setting("KELVOR_MFDBIN_PART_SIZE", 4096));
  if (size < 256) size = 256;
  int skip = Setting("KELVOR_MFDBIN_SKIP_PART", 0);
  for (int n = 1; n <= 3; ++n)
    if (n != skip) WriteFile("mfd/" + std::string(kBaseName) + "." + std::to_string(n), Part(n, port, first, last, size));
  return 0;
}

int32_t DLL_GetMFDFileName(char* buffer, int32_t size) {
  Log("DLL_GetMFDFileName");
  int result = Setting("KELVOR_MFDBIN_NAME_RESULT", 0);
  if (result != 0) return result;
  if (size <= 0) return 1;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", kBaseName);
  return 0;
}

void DLL_SetCallbackFuncion(void) { Log("DLL_SetCallbackFuncion"); }

void DLL_AbortReadMFDBin(void) { Log("DLL_AbortReadMFDBin"); }

