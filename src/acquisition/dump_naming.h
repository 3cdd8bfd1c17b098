// Names of the files a download produces, and the fixed blocks that go into a
// memory dump file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace kelvor {

inline constexpr size_t kFileTagSize = 6;

// The file tag: the last six characters of the printer's identification. The
// identification comes from the printer, so only letters, digits, blanks, '-'
// and '_' are taken as they are; any other byte (a separator, a dot, a control
// byte) becomes '_', and a shorter identification is padded with '_' in front.
std::string FileTag(std::string_view identification);

// `text` with the same rule for each byte: letters, digits, blanks, '-' and
// '_' stand, any other byte becomes '_'. The length stays.
std::string NameSafe(std::string_view text);

// "_%04d%02d%02d_%02d%02d%02d." of `time`.
std::string TimeStamp(const LocalTime& time);

// ".\Arquivos Binários\" + tag + time stamp + the kind name of `kindIndex`.
std::string DumpFileName(int kindIndex, std::string_view tag, const LocalTime& time);
// ".\Arquivos SB\SB" + tag + time stamp + "BIN".
std::string BasicSoftwareFileName(std::string_view tag, const LocalTime& time);
// ".\Arquivos MF\MF" + the first 22 characters of the dump file's own name + ".BIN".
std::string MfCopyFileName(std::string_view dumpPath);

// Offset 0 the first character of `kind`, 2..9 the first 8 of `first`, 11..18
// the first 8 of `last`, zero bytes elsewhere.
std::array<uint8_t, 20> BuildIntervalRecord(std::string_view kind, std::string_view first, std::string_view last);

// The model name and the identification, each NUL-terminated in a 30-byte field.
std::array<uint8_t, 60> BuildPrinterBlock(std::string_view model, std::string_view identification);

}  // namespace kelvor
