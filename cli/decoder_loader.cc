#include "decoder_loader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <vector>

#include "decoder_entry_points.h"
#include "paths.h"
#include "platform/dynamic_library.h"

namespace kelvor::cli {
namespace decoder {

EntryPoints& Loaded() {
  static EntryPoints entryPoints;
  return entryPoints;
}

bool loaded = false;
// The loaded library, never closed: kept to the end of the process, as a
// needed library is.
DynamicLibrary* keptLibrary = nullptr;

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

}  // namespace decoder

bool LoadDecoderLibrary(std::string* why) {
  if (decoder::loaded) return true;
  std::unique_ptr<DynamicLibrary> library = DynamicLibrary::LoadNeeded(kDecoderLibrary);
  if (!library) {
    *why = LoadError();
    return false;
  }
  decoder::EntryPoints found;
#define KELVOR_DECODER_FIND(name, parameters, arguments)                        \
  found.name = library->Find<std::remove_pointer_t<decltype(found.name)>>(#name); \
  if (!found.name) {                                                            \
    *why = std::string("it has no entry point ") + #name;                       \
    return false;                                                               \
  }
  KELVOR_DECODER_ENTRY_POINTS(KELVOR_DECODER_FIND)
#undef KELVOR_DECODER_FIND
  decoder::keptLibrary = library.release();
  decoder::Loaded() = found;
  decoder::loaded = true;
  return true;
}

std::string ReadmePath() {
  namespace fs = std::filesystem;
  // The program's folder, found as the core finds it (the core is linked in).
  std::vector<std::string> folders = ModuleFolders();
  if (folders.empty()) return "kelvor's README.md";
  fs::path folder = FsPath(FromSystemText(folders.front()));
  std::error_code error;
  std::vector<fs::path> candidates;
  if (fs::equivalent(folder, KELVOR_BUILD_PROGRAM_DIR, error)) candidates.emplace_back(KELVOR_SOURCE_README);
  fs::path notes = folder.parent_path() / "share" / "doc" / "kelvor";
  candidates.push_back(notes / "README.md.gz");
  candidates.push_back(notes / "README.md");
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate, error)) return FsText(candidate);
  return "kelvor's README.md";
}

}  // namespace kelvor::cli
