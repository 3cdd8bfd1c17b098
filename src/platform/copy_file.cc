#include "platform/copy_file.h"

#include <vector>

#include "platform/env.h"
#include "platform/system_errors.h"

namespace kelvor {

bool CopyFileThrough(Env& env, const char* from, const char* to, bool overwrite) {
  // A file copied onto itself would be emptied before it is read: the copy
  // fails as the file in use that it is.
  if (env.SameFile(from, to)) {
    SetLastError(kErrorInUse);
    return false;
  }
  auto source = env.Open(from, FileMode::kRead);
  if (!source) return false;
  auto target = env.Open(to, overwrite ? FileMode::kCreateAlways : FileMode::kCreateNew);
  if (!target) return false;
  std::vector<char> piece(1 << 20);
  for (;;) {
    uint32_t got = 0;
    bool moved = source->Read(piece.data(), static_cast<uint32_t>(piece.size()), &got) &&
                 (got == 0 || target->Write(piece.data(), got));
    if (!moved) {
      int error = LastError();
      target.reset();
      env.DeleteFile(to);
      SetLastError(error);
      return false;
    }
    if (got == 0) return true;
  }
}

}  // namespace kelvor
