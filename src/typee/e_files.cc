#include "typee/e_files.h"

#include <cstdio>
#include <cstring>

#include "platform/env.h"

namespace kelvor {
namespace {

// The longest folder, 119 characters, plus the 8 of "\E21.txt" and the NUL fill this exactly.
constexpr size_t kNameCapacity = 128;

// Forms folder\En.txt; false when it does not fit, so that a cut name never
// points at some other file.
bool EFileName(char (&name)[kNameCapacity], const char* folder, int n) {
  int length = std::snprintf(name, sizeof name, "%s\\E%d.txt", folder, n);
  return length > 0 && static_cast<size_t>(length) < sizeof name;
}

bool FolderFits(const char* folder) { return std::strlen(folder) <= static_cast<size_t>(kMaxEFileFolder); }

}  // namespace

std::vector<std::string> EFilePaths(const char* folder) {
  std::vector<std::string> paths;
  if (!FolderFits(folder)) return paths;
  char name[kNameCapacity];
  for (int n = 1; n <= kEFileCount; ++n)
    if (EFileName(name, folder, n)) paths.emplace_back(name);
  return paths;
}

void DeleteEFiles(const char* folder) {
  if (!FolderFits(folder)) return;
  Env& env = Env::Current();
  char name[kNameCapacity];
  for (int n = 1; n <= kEFileCount; ++n)
    if (EFileName(name, folder, n)) env.DeleteFile(name);
}

void CopyEFiles(const char* source, const char* target) {
  if (!FolderFits(source) || !FolderFits(target)) return;
  Env& env = Env::Current();
  // Emptying the target first removes files the source lacks. It also means the two folders must
  // differ, or the files would be gone before the copy.
  DeleteEFiles(target);
  env.CreateFolder(target);
  char from[kNameCapacity], to[kNameCapacity];
  for (int n = 1; n <= kEFileCount; ++n)
    if (EFileName(from, source, n) && EFileName(to, target, n) && env.FileExists(from)) env.CopyFile(from, to, true);
}

}  // namespace kelvor
