#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace kelvor {
namespace {

// Every byte but the backslash comes back from its system form unchanged.
TEST(LibraryPathTest, IsTheWayBackOfNativePath) {
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '\\') continue;
    std::string path = "/a/" + std::string(1, static_cast<char>(byte)) + ".bin", back;
    ASSERT_TRUE(LibraryPathFromNative(NativePath(path), &back)) << byte;
    EXPECT_EQ(back, path) << byte;
  }
}

TEST(LibraryPathTest, RefusesWhatTheCodePageCannotName) {
#ifdef _WIN32
  GTEST_SKIP() << "a native name of Windows is an ANSI text, which is a library path as it stands";
#endif
  struct Row {
    const char* native;
    bool ok;
  } rows[] = {
      {"/srv/ação", true},
      {"/srv/a\\b", false},          // would become a separator
      {"/srv/\xE2\x82\xAC", true},   // the euro sign, byte 80
      {"/srv/\xE4\xB8\xAD", false},  // a character the code page lacks
      {"/srv/\xFF", false},          // no UTF-8
      {"/srv/\xC3", false},          // cut short
      {"/srv/\xC1\x81", false},      // overlong form of "A"
      {"/srv/\xF0\x9F\x98\x80", false},
  };
  for (const Row& row : rows) {
    std::string out;
    EXPECT_EQ(LibraryPathFromNative(row.native, &out), row.ok) << row.native;
  }
}

}  // namespace
}  // namespace kelvor
