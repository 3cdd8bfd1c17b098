#include "decoder_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "decoder_entry_points.h"
#include "platform/dynamic_library.h"

namespace kelvor::cli {
namespace decoder {

EntryPoints& Loaded() {
  static EntryPoints entryPoints;
  return entryPoints;
}

bool loaded = false;

// A call that comes before any command asked for the library (none should):
// it is loaded now, or the process ends, since the call cannot be answered.
const EntryPoints& Needed() {
  std::string why;
  if (!LoadDecoderLibrary(&why)) {
    std::fprintf(stderr, "kelvor: the maker's decoder library %s cannot be loaded: %s; see %s\n", kDecoderLibrary,
                 why.c_str(), ReadmePath().c_str());
    std::exit(1);
  }
  return Loaded();
}

// The folders the dynamic loader searches for a library that kelvor needs,
// in its order: LD_LIBRARY_PATH, kelvor's run path ($ORIGIN resolved), the
// system's folders. Asked of the loader rather than left to dlopen of the bare
// name, which a sanitizer's interception of dlopen makes forget the run path.
std::vector<std::string> SearchedFolders() {
  std::vector<std::string> folders;
  void* self = ::dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (!self || ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) return folders;
  std::vector<Dl_serinfo> area(size.dls_size / sizeof(Dl_serinfo) + 1);
  Dl_serinfo* info = area.data();
  *info = size;
  if (::dlinfo(self, RTLD_DI_SERINFOSIZE, info) != 0 || ::dlinfo(self, RTLD_DI_SERINFO, info) != 0) return folders;
  for (unsigned i = 0; i < info->dls_cnt; ++i) folders.emplace_back(info->dls_serpath[i].dls_name);
  return folders;
}

// Loads the library from the first folder that holds one that loads, and
// otherwise by its bare name (the loader's cache). Global, as a needed
// library is: an outside library loaded later finds its symbols the way it
// would beside libkelvor.so.
void* OpenLibrary(std::string* why) {
  std::string firstError;
  for (const std::string& folder : SearchedFolders()) {
    std::string path = folder + "/" + kDecoderLibrary;
    if (::access(path.c_str(), F_OK) != 0) continue;
    if (void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) return library;
    // As the loader does, one that cannot be loaded (of another machine, say) is passed over.
    if (firstError.empty()) firstError = ::dlerror();
  }
  if (void* library = ::dlopen(kDecoderLibrary, RTLD_NOW | RTLD_GLOBAL)) return library;
  const char* error = ::dlerror();
  *why = !firstError.empty() ? firstError : error ? error : "not found";
  return nullptr;
}

}  // namespace decoder

bool LoadDecoderLibrary(std::string* why) {
  if (decoder::loaded) return true;
  // Kept to the end of the process, as a needed library is.
  void* library = decoder::OpenLibrary(why);
  if (!library) return false;
  decoder::EntryPoints found;
#define KELVOR_DECODER_FIND(name, parameters, arguments)                            \
  found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, #name));     \
  if (!found.name) {                                                                \
    *why = std::string("it has no entry point ") + #name;                           \
    ::dlclose(library);                                                             \
    return false;                                                                   \
  }
  KELVOR_DECODER_ENTRY_POINTS(KELVOR_DECODER_FIND)
#undef KELVOR_DECODER_FIND
  decoder::Loaded() = found;
  decoder::loaded = true;
  return true;
}

std::string ReadmePath() {
  namespace fs = std::filesystem;
  // The program's folder, found as the core finds it (the core is linked in).
  std::vector<std::string> folders = ModuleFolders();
  if (folders.empty()) return "kelvor's README.md";
  fs::path folder = folders.front();
  std::error_code error;
  std::vector<fs::path> candidates;
  if (fs::equivalent(folder, KELVOR_BUILD_PROGRAM_DIR, error)) candidates.emplace_back(KELVOR_SOURCE_README);
  fs::path notes = folder.parent_path() / "share" / "doc" / "kelvor";
  candidates.push_back(notes / "README.md.gz");
  candidates.push_back(notes / "README.md");
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate, error)) return candidate.string();
  return "kelvor's README.md";
}

}  // namespace kelvor::cli
