// The code's location from the dynamic loader and the program's own start.
//
// Paths under /proc are the kernel's view of the file, which need not be the
// process's: in a chroot that has a mount namespace of its own they name the
// file as the outer system sees it. The names the loader and exec were given
// are the process's own, so they are used first, made absolute against the
// current directory the process had when the code was loaded.
#include "platform/code_location.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvor {
namespace {

std::string FolderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : file.substr(0, slash);
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// The current directory when the code was loaded: the program's start, or the
// host's dlopen of libkelvor.so. A relative name the loader or exec was given
// is relative to it, whatever folder the process is in later.
const std::string& FolderAtLoad() {
  static const std::string folder = CurrentFolder();
  return folder;
}
[[maybe_unused]] const bool kFolderAtLoadTaken = !FolderAtLoad().empty() || true;

// `name` (absolute, or relative to the folder at load) as an absolute path
// with its links resolved, in the process's own view of the file system;
// empty when it names nothing there.
std::string Resolved(const char* name) {
  if (!name || !*name) return "";
  std::string path = name;
  if (path[0] != '/') {
    if (FolderAtLoad().empty()) return "";
    path = FolderAtLoad() + "/" + path;
  }
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string ProcLink() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ProgramFile() {
  std::string file = Resolved(reinterpret_cast<const char*>(::getauxval(AT_EXECFN)));
  return file.empty() ? ProcLink() : file;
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
  } else {
    // The name the loader opened us by, as it stands: a link that a
    // deployment put in place of the library keeps its own folder. A relative
    // one is relative to the host's folder at that time, which may not be its
    // folder now.
    if (here.dli_fname && here.dli_fname[0] == '/')
      file = here.dli_fname;
    else
      file = Resolved(here.dli_fname);
    if (file.empty()) file = MappedFile(self);
  }
  location->folder = FolderOf(file);
  return !location->folder.empty();
}

}  // namespace kelvor
