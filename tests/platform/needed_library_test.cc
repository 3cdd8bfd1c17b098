// A library that the program itself needs, loaded at run time as the system
// would load it (DynamicLibrary::LoadNeeded): the decoder library, which
// every test program has where the system looks for it (POSIX: the program's
// run path; Windows: the program's folder).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dynamic_library.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

#if defined(_WIN32)
constexpr const char* kDecoder = "KelvorDec.dll";
#else
constexpr const char* kDecoder = "libKelvorDec.so";
#endif

TEST(NeededLibraryTest, IsFoundWhereTheSystemLooksForTheProgramsLibraries) {
  testing::ScratchDir dir;  // the current folder holds no copy
  auto library = DynamicLibrary::LoadNeeded(kDecoder);
  ASSERT_NE(library, nullptr) << LoadError();
  EXPECT_NE(library->Find("Kelvor_Trumo_Setup"), nullptr);
  EXPECT_EQ(library->Find("NoSuchEntry"), nullptr);
  EXPECT_FALSE(library->path().empty());
}

TEST(NeededLibraryTest, AMissingOneSaysWhy) {
  testing::ScratchDir dir;
  EXPECT_EQ(DynamicLibrary::LoadNeeded(LibraryFileName("NoSuchNeededLibrary.dll").c_str()), nullptr);
  EXPECT_FALSE(LoadError().empty());
}

#if defined(_WIN32)
// Only the program's folder: a library of the name in the current folder is
// not taken.
TEST(NeededLibraryTest, OneInTheCurrentFolderIsNotTaken) {
  testing::ScratchDir dir;
  std::filesystem::copy_file(PROBE_LIBRARY, "ProbeLib.dll");
  EXPECT_EQ(DynamicLibrary::LoadNeeded("ProbeLib.dll"), nullptr);
  EXPECT_NE(LoadError().find("ProbeLib.dll"), std::string::npos) << LoadError();
}
#endif

}  // namespace
}  // namespace kelvor
