// The names the library makes of outside texts: the file tag of a printer's
// identification (dump files, the RZ file), the tag of a source path (type-E
// files, mirrors) and the names built of them. A tag never holds a
// separator, so every name lies in its own folder and ends as its kind says;
// the dump files' tag is six characters that may stand in a name, taken from
// the end of the identification; a source tag is the file name from its
// first digit, each character that may not stand in a name made '_'. A path the library takes from the system turns back into it.
//
// Input: a time (six values), the kind numbers, then the text, taken as an
// identification, as a path and as a system path.
#include <algorithm>
#include <string>

#include "acquisition/dump_naming.h"
#include "base/folders.h"
#include "fuzz_support.h"
#include "mirrors/mirror_names.h"
#include "platform/text.h"
#include "typee/type_e_names.h"

namespace kelvor::fuzz {
namespace {

bool SafeInName(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '-' || c == '_';
}

bool HasSeparator(std::string_view text) { return text.find_first_of("\\/") != std::string_view::npos; }

// `name` lies in `folder` under a name of its own that ends with `end`.
void CheckName(const std::string& name, const std::string& folder, const std::string& end, const std::string& what) {
  FUZZ_CHECK(name.compare(0, folder.size() + 1, folder + "\\") == 0, what + " outside its folder: " + name);
  std::string own = name.substr(folder.size() + 1);
  FUZZ_CHECK(!HasSeparator(own) && FileNamePart(name) == own, what + " with a separator: " + name);
  FUZZ_CHECK(own.size() >= end.size() && own.compare(own.size() - end.size(), end.size(), end) == 0,
             what + " of another kind: " + name);
}

void Run(const uint8_t* data, size_t size) {
  Input in(data, size);
  LocalTime time;
  for (int* field : {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second})
    *field = static_cast<int16_t>(in.Word());
  uint8_t kinds = in.Byte();
  std::string_view whole = in.Rest();
  // Outside texts reach these rules as C texts: they end at a NUL.
  std::string_view text = whole.substr(0, whole.find('\0'));

  std::string tag = FileTag(whole);
  FUZZ_CHECK(tag.size() == kFileTagSize && std::all_of(tag.begin(), tag.end(), SafeInName), "the tag " + tag);
  size_t n = std::min(text.size(), kFileTagSize);
  for (size_t i = 0; i < kFileTagSize; ++i) {
    char want = i < kFileTagSize - n ? '_' : text[text.size() - kFileTagSize + i];
    FUZZ_CHECK(tag[i] == (SafeInName(want) ? want : '_'), "the tag " + tag + " of the identification's end");
  }
  int kind = kinds & 7;
  static constexpr const char* kKinds[8] = {"MF", "MFD", "TDM", "RZ", "CTP", "SB", "MF", "MFD"};
  CheckName(DumpFileName(kind, tag, time), kDumpFolder, std::string(".") + kKinds[kind], "a dump file");
  CheckName(BasicSoftwareFileName(tag, time), ".\\Arquivos SB", "BIN", "a basic software file");
  CheckName(MfCopyFileName(text), ".\\Arquivos MF", ".BIN", "an MF copy");

  std::string source = SourceFileTag(text);
  std::string_view name = FileNamePart(text);
  FUZZ_CHECK(!HasSeparator(name) && text.substr(text.size() - name.size()) == name, "the file name part");
  size_t digit = name.find_first_of("0123456789");
  std::string want = digit == std::string_view::npos ? "" : std::string(name.substr(digit, kFileTagSize));
  for (char& c : want)
    if (!SafeInName(c)) c = '_';
  FUZZ_CHECK(source == want, "the source tag " + source);
  CheckName(TypeEFileName((kinds >> 3) & 3, text, time), kTypeEFolder, ".TXT", "a type-E file");
  CheckName(MirrorFileName((kinds >> 5) & 1, text, time), kMirrorFolder, ".TXT", "a mirror");

  std::string path;
  if (LibraryPathFromNative(whole, &path)) FUZZ_CHECK(NativePath(path) == whole, "a path that does not turn back");
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
