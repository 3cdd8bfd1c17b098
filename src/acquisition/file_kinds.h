#pragma once

namespace kelvor {

// File-kind names by kind number; 6 and 7 repeat 0 and 1.
inline constexpr const char* kFileKindNames[8] = {"MF", "MFD", "TDM", "RZ", "CTP", "SB", "MF", "MFD"};

}  // namespace kelvor
