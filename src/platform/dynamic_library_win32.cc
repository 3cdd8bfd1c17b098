// Outside libraries through the Win32 loader: LoadLibraryA with the library's
// own name for them, so that the system's search order applies.
#include "platform/windows_api.h"

#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/thread_slot.h"

namespace kelvor {
namespace {

ThreadText& LoadErrorSlot() {
  static ThreadText slot;
  return slot;
}

// The file of a loaded module; empty when the system cannot say.
std::string ModuleFile(HMODULE module) {
  std::string file(MAX_PATH, '\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameA(module, file.data(), static_cast<DWORD>(file.size()));
    if (length == 0) return "";
    // A name that does not fit comes back cut, as long as the room given.
    if (length < file.size()) {
      file.resize(length);
      return file;
    }
    if (file.size() >= 32768) return "";
    file.resize(file.size() * 2);
  }
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const char* name) {
  HMODULE module = ::LoadLibraryA(name);
  if (!module) {
    int error = static_cast<int>(::GetLastError());
    std::string text = ErrorText(error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    LoadErrorSlot().Set(std::string(name) + ": " + text);
    SetLastError(error);
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module, ModuleFile(module)));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::LoadNeeded(const char* file) {
  // By its full path: neither the current folder nor the system's search
  // path can put another library of the name in its place.
  std::vector<std::string> folders = ModuleFolders();
  if (folders.empty()) {
    LoadErrorSlot().Set(std::string(file) + ": the program's folder cannot be found");
    SetLastError(static_cast<int>(::GetLastError()));
    return nullptr;
  }
  return Load((folders.front() + "\\" + file).c_str());
}

std::string LibraryFileName(const char* name) { return name; }

DynamicLibrary::~DynamicLibrary() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::Find(const char* symbol) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), symbol));
}

std::string LoadError() { return LoadErrorSlot().Get(); }

std::vector<std::string> ModuleFolders() {
  // The module that holds this code: Kelvor.dll, or the program the core is
  // linked into.
  HMODULE self = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModuleFolders), &self))
    return {};
  std::string file = ModuleFile(self);
  size_t separator = file.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  return {file.substr(0, separator)};
}

}  // namespace kelvor
