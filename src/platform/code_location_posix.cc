// The code's location from the dynamic loader and the kernel's lists.
#include "platform/code_location.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace kelvor {
namespace {

std::string FolderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : file.substr(0, slash);
}

std::string ProgramFile() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

// The file mapped at `address`, from the kernel's own list of the process's
// mappings, which always names it by its absolute path.
std::string MappedFile(const void* address) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return "";
  auto target = reinterpret_cast<uintptr_t>(address);
  std::string found;
  char line[4352];
  while (std::fgets(line, sizeof line, maps)) {
    uintptr_t start = 0, end = 0;
    int pathAt = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2) continue;
    if (target < start || target >= end || pathAt == 0 || line[pathAt] != '/') continue;
    found = line + pathAt;
    while (!found.empty() && found.back() == '\n') found.pop_back();
    break;
  }
  std::fclose(maps);
  return found;
}

}  // namespace

bool FindCodeLocation(CodeLocation* location) {
  void* self = reinterpret_cast<void*>(&FindCodeLocation);
  Dl_info here{};
  if (!::dladdr(self, &here)) return false;
  // The program's headers lie in the program's own mapping: the core is in
  // the program when both addresses belong to one object.
  Dl_info program{};
  auto* headers = reinterpret_cast<void*>(::getauxval(AT_PHDR));
  location->inProgram = headers && ::dladdr(headers, &program) && program.dli_fbase == here.dli_fbase;

  std::string file;
  if (location->inProgram) {
    file = ProgramFile();
  } else if (here.dli_fname && here.dli_fname[0] == '/') {
    file = here.dli_fname;
  } else {
    // A name the host loaded us by relative to its folder at that time,
    // which may not be its folder now.
    file = MappedFile(self);
  }
  location->folder = FolderOf(file);
  return !location->folder.empty();
}

}  // namespace kelvor
