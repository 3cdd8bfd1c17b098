/*
 * Checks the way from a Windows-style library name to a loaded shared object. The first test
 * covers the renaming alone; the others load real files, among them a probe library whose entry is
 * called, and try absent and unreadable ones. Each loading test enters its own scratch directory
 * first, so a copy is found there only if the test put it there.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/env.h"
#include "support/temp_dir.h"

namespace kelvor {
namespace {

TEST(DynamicLibraryTest, NamesBecomeSharedObjectNames) {
  EXPECT_EQ(SharedObjectName("DLL_LeituraMFDBin.dll"), "DLL_LeituraMFDBin.so");
  EXPECT_EQ(SharedObjectName(".\\KelvorD.dll"), "./KelvorD.so");
  EXPECT_EQ(SharedObjectName("ScanPDF417.DLL"), "ScanPDF417.so");
  EXPECT_EQ(SharedObjectName("plain.so"), "plain.so");
}

TEST(DynamicLibraryTest, BareNameIsFoundBesideTheModule) {
  testing::ScratchDir dir;  // the current directory holds no copy
  auto library = DynamicLibrary::Load("ProbeLib.dll");
  ASSERT_NE(library, nullptr) << LoadError();
  auto* answer = library->Find<int()>("ProbeAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(library->Find("NoSuchEntry"), nullptr);
}

TEST(DynamicLibraryTest, NameWithAFolderIsTakenFromTheCurrentDirectory) {
  testing::ScratchDir dir;
  EXPECT_EQ(DynamicLibrary::Load(".\\ProbeLib.dll"), nullptr) << "not beside the module: only the current directory";
  EXPECT_FALSE(LoadError().empty());
  // The copy takes the converted name, since "./ProbeLib.so" is what the loader makes of
  // ".\\ProbeLib.dll".
  std::filesystem::copy_file(PROBE_LIBRARY, "ProbeLib.so");
  auto library = DynamicLibrary::Load(".\\ProbeLib.dll");
  ASSERT_NE(library, nullptr) << LoadError();
  EXPECT_EQ(library->path(), "./ProbeLib.so");
}

TEST(DynamicLibraryTest, MissingOrBrokenLibrary) {
  testing::ScratchDir dir;
  // The planted EACCES would survive a load that sets no error, so ENOENT proves that the failed
  // load itself reported the cause.
  SetLastError(EACCES);  // as an earlier call may leave it
  EXPECT_EQ(DynamicLibrary::Load("NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(LastError(), ENOENT);
  SetLastError(EACCES);
  EXPECT_EQ(DynamicLibrary::Load(".\\NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(LastError(), ENOENT);
  testing::WriteBytes("Broken.so", testing::Bytes("not an ELF file"));
  SetLastError(EACCES);
  EXPECT_EQ(DynamicLibrary::Load(".\\Broken.dll"), nullptr);
  EXPECT_FALSE(LoadError().empty());
  EXPECT_EQ(LastError(), ENOEXEC);
}

}  // namespace
}  // namespace kelvor
