// Outside libraries through the dynamic loader of a POSIX system.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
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

}  // namespace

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
