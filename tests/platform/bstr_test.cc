// OLE strings as the database decoder receives them.
#include "platform/bstr.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

// The last case covers bytes where Windows-1252 differs from Latin-1: 0x80 becomes U+20AC, while
// the unassigned 0x81 keeps its value.
TEST(BstrTest, CodeUnitsOfTheWindows1252TextAfterTheirLength) {
  struct Case {
    const char* text;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {".\\Arquivos de Trabalho\\", u".\\Arquivos de Trabalho\\"},
      {"Bin\xE1rios \x80\x9F\x81", u"Bin\u00E1rios \u20AC\u0178\u0081"},
  };
  for (const Case& c : cases) {
    Bstr text = AllocBstr(c.text);
    ASSERT_NE(text, nullptr);
    // The length is in bytes without the terminator: 12 characters give 24.
    EXPECT_EQ(BstrByteLength(text), c.units.size() * 2) << c.text;
    EXPECT_EQ(std::u16string(text), c.units) << c.text;
    EXPECT_EQ(text[c.units.size()], u'\0');
    FreeBstr(text);
  }
  // A null string can be freed and has length zero.
  FreeBstr(nullptr);
  EXPECT_EQ(BstrByteLength(nullptr), 0u);
}

}  // namespace
}  // namespace kelvor
