#include "acquisition/dump_naming.h"

#include <cstdio>
#include <cstring>

#include "acquisition/file_kinds.h"
#include "base/folders.h"

namespace kelvor {
namespace {

bool SafeInName(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '-' ||
         c == '_';
}

// Longer text is cut to width - 1 bytes; the terminating NUL is not written here but relies on the
// field being zero beforehand.
void CopyField(uint8_t* field, size_t width, std::string_view text) {
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
}

}  // namespace

std::string FileTag(std::string_view identification) {
  identification = identification.substr(0, identification.find('\0'));
  size_t n = identification.size() < kFileTagSize ? identification.size() : kFileTagSize;
  return std::string(kFileTagSize - n, '_') + NameSafe(identification.substr(identification.size() - n));
}

std::string NameSafe(std::string_view text) {
  std::string safe(text);
  for (char& c : safe)
    if (!SafeInName(static_cast<unsigned char>(c))) c = '_';
  return safe;
}

// The closing dot makes whatever the caller appends the file's extension.
std::string TimeStamp(const LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "_%04d%02d%02d_%02d%02d%02d.", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string DumpFileName(int kindIndex, std::string_view tag, const LocalTime& time) {
  // The mask keeps the index inside the eight-entry table: 9 becomes 1, "MFD".
  return std::string(kDumpFolder) + "\\" + std::string(tag) + TimeStamp(time) + kFileKindNames[kindIndex & 7];
}

std::string BasicSoftwareFileName(std::string_view tag, const LocalTime& time) {
  return std::string(".\\Arquivos SB\\") + kFileKindNames[5] + std::string(tag) + TimeStamp(time) + "BIN";
}

std::string MfCopyFileName(std::string_view dumpPath) {
  size_t slash = dumpPath.find_last_of("\\/");
  std::string_view base = slash == std::string_view::npos ? dumpPath : dumpPath.substr(slash + 1);
  // 22 is the 6-character tag plus 16 of the stamp, which drops the dot and kind name.
  return std::string(".\\Arquivos MF\\MF") + std::string(base.substr(0, 22)) + ".BIN";
}

std::array<uint8_t, 20> BuildIntervalRecord(std::string_view kind, std::string_view first, std::string_view last) {
  std::array<uint8_t, 20> record{};
  if (!kind.empty()) record[0] = static_cast<uint8_t>(kind[0]);
  CopyField(record.data() + 2, 9, first.substr(0, first.find('\0')));
  CopyField(record.data() + 11, 9, last.substr(0, last.find('\0')));
  return record;
}

std::array<uint8_t, 60> BuildPrinterBlock(std::string_view model, std::string_view identification) {
  std::array<uint8_t, 60> block{};
  CopyField(block.data(), 30, model.substr(0, model.find('\0')));
  CopyField(block.data() + 30, 30, identification.substr(0, identification.find('\0')));
  return block;
}

}  // namespace kelvor
