// Outside libraries through the dynamic loader of a POSIX system.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/code_location.h"
#include "platform/env.h"
#include "platform/text.h"
#include "platform/thread_slot.h"

namespace kelvor {
namespace {

ThreadText& LoadErrorSlot() {
  static ThreadText slot;
  return slot;
}

bool HasFolderPart(const std::string& name) { return name.find('/') != std::string::npos; }

bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The folders the dynamic loader searches for a library that the program
// needs, in its order: LD_LIBRARY_PATH, the program's run path ($ORIGIN
// resolved), the system's folders. Asked of the loader rather than left to
// dlopen of the bare name, which a sanitizer's interception of dlopen makes
// forget the run path.
std::vector<std::string> NeededLibraryFolders() {
  std::vector<std::string> folders;
  void* self = ::dlopen(nullptr, RTLD_NOW);
  if (!self) return folders;
  Dl_serinfo size;
  if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::vector<Dl_serinfo> area(size.dls_size / sizeof(Dl_serinfo) + 1);
    Dl_serinfo* info = area.data();
    *info = size;
    if (::dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && ::dlinfo(self, RTLD_DI_SERINFO, info) == 0)
      for (unsigned i = 0; i < info->dls_cnt; ++i) folders.emplace_back(info->dls_serpath[i].dls_name);
  }
  ::dlclose(self);
  return folders;
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::LoadNeeded(const char* file) {
  std::string firstError;
  for (const std::string& folder : NeededLibraryFolders()) {
    std::string path = folder + "/" + file;
    if (::access(path.c_str(), F_OK) != 0) continue;
    if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL))
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
    // As the loader does, one that cannot be loaded (of another machine, say)
    // is passed over.
    if (firstError.empty()) firstError = ::dlerror();
  }
  if (void* handle = ::dlopen(file, RTLD_NOW | RTLD_GLOBAL))
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, file));
  const char* error = ::dlerror();
  LoadErrorSlot().Set(!firstError.empty() ? firstError : error ? error : "not found");
  SetLastError(firstError.empty() ? ENOENT : ENOEXEC);
  return nullptr;
}

std::string LibraryFileName(const char* name) { return SharedObjectName(name); }

std::string SharedObjectName(const char* name) {
  std::string native = NativePath(name);
  if (native.size() >= 4 && strcasecmp(native.c_str() + native.size() - 4, ".dll") == 0)
    native.replace(native.size() - 4, 4, ".so");
  return native;
}

std::vector<std::string> ModuleFolders() {
  CodeLocation location;
  if (!FindCodeLocation(&location)) return {};
  std::vector<std::string> folders = {location.folder};
  if (!location.inProgram) return folders;
  folders.push_back(location.folder + "/../lib");
  // KELVOR_INSTALL_LIBDIR: where the build installs libkelvor.so, relative to
  // the installation's prefix (lib/x86_64-linux-gnu for /usr on Debian), or
  // absolute.
  std::string libDir = KELVOR_INSTALL_LIBDIR;
  if (libDir != "lib") folders.push_back(libDir.starts_with('/') ? libDir : location.folder + "/../" + libDir);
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
  // The loader keeps no system error of its own: a failure here names the
  // likely one, so that no error of an earlier call is taken for the reason.
  for (const std::string& candidate : candidates) {
    if (!Readable(candidate)) continue;
    if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, candidate));
    LoadErrorSlot().Set(::dlerror());
    SetLastError(ENOEXEC);
    return nullptr;
  }
  if (!HasFolderPart(file)) {
    // The system's library path, as the loader searches it.
    if (void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL))
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, file));
    LoadErrorSlot().Set(::dlerror());
    SetLastError(ENOENT);
    return nullptr;
  }
  LoadErrorSlot().Set(file + ": no such file");
  SetLastError(ENOENT);
  return nullptr;
}

DynamicLibrary::~DynamicLibrary() { ::dlclose(handle_); }

void* DynamicLibrary::Find(const char* symbol) const { return ::dlsym(handle_, symbol); }

std::string LoadError() { return LoadErrorSlot().Get(); }

}  // namespace kelvor
