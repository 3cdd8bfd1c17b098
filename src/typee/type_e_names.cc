#include "typee/type_e_names.h"

#include "acquisition/dump_naming.h"
#include "acquisition/file_kinds.h"
#include "platform/text.h"

namespace kelvor {

std::string_view FileNamePart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return path.substr(i);
  return path;
}

std::string SourceFileTag(std::string_view path) {
  std::string_view name = FileNamePart(path);
  size_t digit = name.find_first_of("0123456789");
  if (digit == std::string_view::npos) return "";
  // The name is outside input: a control byte, a character that a file name
  // on Windows cannot hold or a byte that Windows-1252 leaves undefined would
  // make a name that cannot be created, or one a terminal acts on.
  return NameSafe(name.substr(digit, kFileTagSize));
}

std::string TypeEFileName(int memory, std::string_view sourcePath, const LocalTime& time) {
  return std::string(kTypeEFolder) + "\\" + kFileKindNames[memory & 3] + SourceFileTag(sourcePath) +
         TimeStamp(time) + "TXT";
}

}  // namespace kelvor
