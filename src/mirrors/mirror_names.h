// Names of the text mirrors of memory dumps.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace kelvor {

inline constexpr const char* kMirrorFolder = ".\\Arquivos TXT Espelho";

// ".\Arquivos TXT Espelho\E" + the kind name of `kindIndex` (0 MF, 1 MFD) +
// the file tag of `dumpPath` (its file name from the first decimal digit on,
// at most six characters) + "_yyyymmdd_hhmmss." + "TXT".
std::string MirrorFileName(int kindIndex, std::string_view dumpPath, const LocalTime& time);

}  // namespace kelvor
