// Stand-in for the MFD reader. It "reads" the detail-tape memory by writing
// the three part files of the MFD image of the shared printer history
// (standins/history) into .\mfd, holding the documents of the interval it was
// given, and an index and a data file into .\bin. After
// DLL_ConfigParameters(38) the interval is one of COO counters; otherwise its
// texts are dates DDMMYYYY or DDMMYY (20YY), turned into the COO interval of
// those days. An empty or unreadable text leaves its end of the interval open.
//
// Tests steer it with environment variables, read at every call:
//   KELVOR_MFDBIN_SERIAL       serial number of the printer (default KV0510000000000510A1)
//   KELVOR_MFDBIN_MODEL        its model (default QT510), the simulated QT510's identity
//   KELVOR_MFDBIN_RESULT       result of DLL_ReadMFDBin (default 0)
//   KELVOR_MFDBIN_NAME_RESULT  result of DLL_GetMFDFileName (default 0)
//   KELVOR_MFDBIN_ERRNO        the system error either call leaves when its result is not 0: errno, and on
//                              Windows the thread's last error (GetLastError) too
//   KELVOR_MFDBIN_PART_SIZE    bytes of each part file, cut or padded with filler bytes (at least 256);
//                              unset: each part has its own size
//   KELVOR_MFDBIN_SKIP_PART    1, 2 or 3: that part file is not written
//   KELVOR_MFDBIN_LOG          a file that gets one line per call
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelvor_outside.h"
#include "printer_history.h"

namespace {

namespace history = kelvor::history;

constexpr const char* kBaseName = "MFD000001";
constexpr const char* kDefaultSerial = "KV0510000000000510A1";
constexpr const char* kDefaultModel = "QT510";
constexpr int kCounterInterval = 38;
// The header carries each end of the interval in eight digits.
constexpr long kMaxCoo = 99999999;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

std::string TextSetting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

void Log(const std::string& line) {
  const char* path = std::getenv("KELVOR_MFDBIN_LOG");
  if (!path || !*path) return;
  if (FILE* log = std::fopen(path, "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// The system error a failed call leaves, where the caller looks for it.
void LeaveError(int error) {
  errno = error;
#ifdef _WIN32
  ::SetLastError(static_cast<DWORD>(error));
#endif
}


// A counter as atoi reads it; false when the text starts with no number.
bool Counter(const char* text, long* value) {
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (end == text || parsed < 0) return false;
  *value = std::min(parsed, kMaxCoo);
  return true;
}

// DDMMYYYY or DDMMYY (20YY) as YYYYMMDD; false for anything else.
bool Date(const std::string& text, int64_t* value) {
  if ((text.size() != 6 && text.size() != 8) ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  int day = std::stoi(text.substr(0, 2)), month = std::stoi(text.substr(2, 2));
  int year = std::stoi(text.substr(4));
  if (text.size() == 6) year += 2000;
  if (day < 1 || day > 31 || month < 1 || month > 12) return false;
  *value = int64_t{year} * 10000 + month * 100 + day;
  return true;
}

int LastCoo(const history::History& printer) {
  int last = 1;
  for (const history::ZReduction& reduction : printer.reductions) last = std::max(last, reduction.coo);
  return last;
}

// The COO interval the texts given to DLL_ReadMFDBin ask for.
void Interval(const history::History& printer, int configuration, const char* first, const char* last,
              int* firstCoo, int* lastCoo) {
  *firstCoo = 1;
  *lastCoo = LastCoo(printer);
  if (configuration == kCounterInterval) {
    long value = 0;
    if (Counter(first, &value)) *firstCoo = static_cast<int>(value);
    if (Counter(last, &value)) *lastCoo = static_cast<int>(value);
    return;
  }
  int64_t firstDate = 0, lastDate = 99991231;
  bool datedFirst = Date(first, &firstDate), datedLast = Date(last, &lastDate);
  if (!datedFirst && !datedLast) return;
  int64_t fromCoo = 0, toCoo = 0;
  history::CooIntervalOfDates(printer, firstDate, lastDate, &fromCoo, &toCoo);
  *firstCoo = static_cast<int>(std::clamp<int64_t>(fromCoo, 0, kMaxCoo));
  *lastCoo = static_cast<int>(std::clamp<int64_t>(toCoo, 0, kMaxCoo));
}

// Filler of a part padded to the asked size: bytes that mean nothing, varying
// with the part and the place.
std::string Fit(const std::vector<uint8_t>& part, int number, size_t size) {
  std::string bytes(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(std::min(size, part.size())));
  for (size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>((i * 13 + number * 7) & 0xFF));
  return bytes;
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
  history::MakeFolder("mfd");
  history::MakeFolder("bin");
  const std::string base(kBaseName);
  history::WriteFile(history::InFolder("bin", base + ".idx"), "index of " + std::string(first) + "-" + last + "\n");
  history::WriteFile(history::InFolder("bin", base + ".dat"),
                     "data, configuration " + std::to_string(gConfiguration) + "\n");
  int result = Setting("KELVOR_MFDBIN_RESULT", 0);
  if (result != 0) {
    LeaveError(Setting("KELVOR_MFDBIN_ERRNO", 0));
    return result;
  }

  history::History printer = history::MakeHistory(TextSetting("KELVOR_MFDBIN_SERIAL", kDefaultSerial),
                                                  TextSetting("KELVOR_MFDBIN_MODEL", kDefaultModel));
  int firstCoo = 1, lastCoo = 1;
  Interval(printer, gConfiguration, first, last, &firstCoo, &lastCoo);
  history::MfdParts parts = history::EncodeMfdImage(printer, firstCoo, lastCoo);
  const char* partSize = std::getenv("KELVOR_MFDBIN_PART_SIZE");
  bool fixedSize = partSize && *partSize;
  int skip = Setting("KELVOR_MFDBIN_SKIP_PART", 0);
  for (int n = 1; n <= 3; ++n) {
    if (n == skip) continue;
    const std::vector<uint8_t>& part = parts.part[n - 1];
    size_t size = fixedSize ? static_cast<size_t>(std::max(std::atoi(partSize), 256)) : part.size();
    history::WriteFile(history::InFolder("mfd", base + "." + std::to_string(n)), Fit(part, n, size));
  }
  return 0;
}

int32_t DLL_GetMFDFileName(char* buffer, int32_t size) {
  Log("DLL_GetMFDFileName");
  int result = Setting("KELVOR_MFDBIN_NAME_RESULT", 0);
  if (result != 0) {
    LeaveError(Setting("KELVOR_MFDBIN_ERRNO", 0));
    return result;
  }
  if (size <= 0) return 1;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", kBaseName);
  return 0;
}

void DLL_SetCallbackFuncion(void) { Log("DLL_SetCallbackFuncion"); }

void DLL_AbortReadMFDBin(void) { Log("DLL_AbortReadMFDBin"); }
