// The fields of the unpacked Z reduction and the tag made of field 64.
// GetDelimitedField must give what a split of the bytes at every 0xFF gives,
// cut to the room of the caller's buffer (exactly that big here), and write
// nothing at all into no room. The RZ tag is empty or six characters that may
// stand in a file name, and it is the tail of field 64.
//
// Input: the field number, the room, then the bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "barcode/delimited_field.h"
#include "barcode/z_scan.h"
#include "fuzz_support.h"

namespace kelvor::fuzz {
namespace {

bool SafeInName(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '-' || c == '_';
}

void Run(const uint8_t* data, size_t size) {
  Input in(data, size);
  int number = static_cast<int8_t>(in.Byte());
  if (number == 127) number = static_cast<int>(in.Word()) << 8;  // far beyond any field
  size_t room = in.Byte() % 80;
  std::string_view bytes = in.Rest();
  const auto* part = reinterpret_cast<const uint8_t*>(bytes.data());

  std::vector<std::string> fields(1);
  for (char c : bytes) {
    if (static_cast<uint8_t>(c) == 0xFF)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  std::string field = number >= 1 && static_cast<size_t>(number) <= fields.size() ? fields[number - 1] : "";

  std::unique_ptr<char[]> out(new char[std::max<size_t>(room, 1)]);
  std::memset(out.get(), 0x5A, std::max<size_t>(room, 1));
  size_t copied = GetDelimitedField(room ? out.get() : nullptr, room, part, bytes.size(), number);
  if (room == 0) {
    FUZZ_CHECK(copied == 0, "a field copied into no room");
  } else {
    size_t expected = std::min(field.size(), room - 1);
    FUZZ_CHECK(copied == expected, "copied " + std::to_string(copied) + ", expected " + std::to_string(expected));
    FUZZ_CHECK(std::memcmp(out.get(), field.data(), copied) == 0 && out[copied] == '\0', "another field's bytes");
  }

  std::string tag = RzFileTag(part, static_cast<uint32_t>(bytes.size()));
  const std::string tagField = fields.size() >= 64 ? fields[63] : "";
  if (tagField.size() < 6 || tagField.size() > kMaxTagField) {
    FUZZ_CHECK(tag.empty(), "a tag of a field of " + std::to_string(tagField.size()) + " characters");
    return;
  }
  FUZZ_CHECK(tag.size() == 6 && std::all_of(tag.begin(), tag.end(), SafeInName), "the tag '" + tag + "'");
  const std::string tail = tagField.substr(tagField.size() - 6);
  for (size_t i = 0; i < 6; ++i)
    FUZZ_CHECK(tag[i] == (SafeInName(tail[i]) ? tail[i] : '_'), "the tag '" + tag + "' of the field's tail");
}

}  // namespace
}  // namespace kelvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvor::fuzz::Run(data, size);
  return 0;
}
