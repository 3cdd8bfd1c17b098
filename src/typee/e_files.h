// E-files: the type-E work files E1.txt to E21.txt that the decoders leave in
// a folder. Their names are made in 128-byte buffers, so a folder path has at
// most 119 characters; with a longer one nothing is touched.
#pragma once

#include <string>
#include <vector>

namespace kelvor {

inline constexpr int kEFileCount = 21;
inline constexpr int kMaxEFileFolder = 119;

// The paths of E1.txt to E21.txt of `folder`; none when it is too long.
std::vector<std::string> EFilePaths(const char* folder);

// Deletes E1.txt to E21.txt of `folder`; missing files are passed over.
void DeleteEFiles(const char* folder);

// Makes `target` (created when missing) hold exactly the E-files of `source`.
void CopyEFiles(const char* source, const char* target);

}  // namespace kelvor
