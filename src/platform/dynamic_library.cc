/*
 * Opens shared libraries on POSIX systems by the Windows names the callers use. A name is first
 * made native, then looked for beside the code and in the current folder, and finally left to the
 * loader's own search. A failed load leaves its error text in a per-thread variable for
 * LoadError().
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "platform/env.h"
#include "platform/text.h"

namespace kelvor {
namespace {

// A successful load does not clear this text, so it is meaningful only after a load that returned
// null.
thread_local std::string tLoadError;

bool HasFolderPart(const std::string& name) { return name.find('/') != std::string::npos; }

bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string SharedObjectName(const char* name) {
  std::string native = NativePath(name);
  // Case is ignored, so "A.dll" and "A.DLL" both become "A.so".
  if (native.size() >= 4 && strcasecmp(native.c_str() + native.size() - 4, ".dll") == 0)
    native.replace(native.size() - 4, 4, ".so");
  return native;
}

std::string ModuleFolder() {
  Dl_info info;
  // The function's own address makes the loader name the object that holds this code, be it the
  // library or the program.
  if (::dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  // A program started through PATH may report its bare name; its real place is /proc/self/exe.
  if (!HasFolderPart(path)) {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    // readlink writes no NUL, so the length has to come from n.
    path.assign(buffer, static_cast<size_t>(n));
  }
  size_t slash = path.rfind('/');
  // For "/x.so" the slash is at 0, and cutting there would leave an empty folder instead of the
  // root.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> ModuleFolders() {
  std::string folder = ModuleFolder();
  std::vector<std::string> folders = {folder};
  size_t slash = folder.rfind('/');
  // A folder "/opt/k/bin" also adds "/opt/k/lib", searched second.
  if (slash != std::string::npos && folder.substr(slash + 1) == "bin") folders.push_back(folder.substr(0, slash) + "/lib");
  return folders;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const char* name) {
  std::string file = SharedObjectName(name);
  std::vector<std::string> candidates;
  if (HasFolderPart(file)) {
    candidates.push_back(file);
  } else {
    for (const std::string& folder : ModuleFolders()) candidates.push_back(folder + "/" + file);
    candidates.push_back("./" + file);
  }
  for (const std::string& candidate : candidates) {
    // Unreadable candidates are passed over, but the first readable one decides: if it does not
    // load, the search ends with its error instead of trying another copy.
    if (!Readable(candidate)) continue;
    if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, candidate));
    tLoadError = ::dlerror();
    return nullptr;
  }
  if (!HasFolderPart(file)) {
    // The system's library path, as the loader searches it.
    if (void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, file));
    tLoadError = ::dlerror();
    return nullptr;
  }
  tLoadError = file + ": no such file";
  return nullptr;
}

// Addresses obtained from Find must not be used after this, since dlclose may unmap the code
// behind them.
DynamicLibrary::~DynamicLibrary() { ::dlclose(handle_); }

void* DynamicLibrary::Find(const char* symbol) const { return ::dlsym(handle_, symbol); }

std::string LoadError() { return tLoadError; }

std::unique_ptr<DynamicLibrary> Env::LoadLibrary(const char* name) { return DynamicLibrary::Load(name); }

}  // namespace kelvor
