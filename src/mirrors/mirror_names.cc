/*
 * Builds a mirror's path from its kind, its dump's name and a time.
 */
#include "mirrors/mirror_names.h"

#include "acquisition/dump_naming.h"
#include "acquisition/file_kinds.h"
#include "typee/type_e_names.h"

namespace kelvor {

std::string MirrorFileName(int kindIndex, std::string_view dumpPath, const LocalTime& time) {
  // The mask reduces kindIndex to 0 or 1, so 3 picks the same name as 1.
  return std::string(kMirrorFolder) + "\\E" + kFileKindNames[kindIndex & 1] + SourceFileTag(dumpPath) +
         TimeStamp(time) + "TXT";
}

}  // namespace kelvor
