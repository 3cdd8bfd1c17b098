// Checks what the Win32 backend hands to and takes from outside libraries:
// loading by the library's own names through the system's search order (a name
// with a folder part from the current directory), the loader's errors, the
// folder of the module that holds the core, OLE strings made from the ANSI
// code page, and paths that go to the ANSI calls as they stand.
// PROBE_LIBRARY is the path of ProbeLib.dll, built from
// tests/platform/probe_library.c, as Windows names it (Z:\... under Wine).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bstr.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/text.h"
#include "platform/windows_api.h"
#include "support/temp_dir.h"

#include <oleauto.h>

namespace kelvor {
namespace {

using testing::Bytes;
using testing::ScratchDir;
using testing::WriteBytes;

TEST(Win32LoadingTest, ANameWithAFolderIsTakenFromTheCurrentDirectory) {
  // A name that only the current directory holds.
  ScratchDir dir;
  EXPECT_EQ(DynamicLibrary::Load(".\\ProbeCopy.dll"), nullptr);
  EXPECT_EQ(LastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_NE(LoadError().find("ProbeCopy.dll"), std::string::npos) << LoadError();
  std::filesystem::copy_file(PROBE_LIBRARY, "ProbeCopy.dll");
  auto library = DynamicLibrary::Load(".\\ProbeCopy.dll");
  ASSERT_NE(library, nullptr) << LoadError();
  auto* answer = library->Find<int()>("ProbeAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(library->Find("NoSuchEntry"), nullptr);
  EXPECT_EQ(library->path(), dir.path() + "\\ProbeCopy.dll");
}

TEST(Win32LoadingTest, ABareNameFollowsTheSystemsSearchOrder) {
  auto system = DynamicLibrary::Load("kernel32.dll");
  ASSERT_NE(system, nullptr) << LoadError();
  EXPECT_NE(system->Find("GetTickCount64"), nullptr);
  SetLastError(ERROR_ACCESS_DENIED);  // as an earlier call may leave it
  EXPECT_EQ(DynamicLibrary::Load("NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(LastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Win32LoadingTest, AFileThatIsNoLibrary) {
  ScratchDir dir;
  WriteBytes("Broken.dll", Bytes("not a library at all, only some text to fill a few bytes"));
  EXPECT_EQ(DynamicLibrary::Load(".\\Broken.dll"), nullptr);
  EXPECT_EQ(LastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_FALSE(LoadError().empty());
}

TEST(Win32LoadingTest, ModuleFoldersIsTheFolderOfTheCoresModule) {
  // The core is linked into this program.
  char program[MAX_PATH];
  DWORD length = ::GetModuleFileNameA(nullptr, program, sizeof program);
  ASSERT_GT(length, 0u);
  std::string file(program, length);
  std::vector<std::string> folders = ModuleFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0], file.substr(0, file.find_last_of('\\')));
}

TEST(Win32LoadingTest, OleStringsFromTheAnsiCodePage) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", not 1252";
  struct Row {
    const char* text;
    std::u16string units;
  } rows[] = {
      {"023.\\Arquivos de Trabalho\\", u"023.\\Arquivos de Trabalho\\"},
      {"Bin\xE1rios \x80 \x9C", u"Bin\u00E1rios \u20AC \u0153"},
      {"", u""},
  };
  for (const Row& row : rows) {
    OwnedBstr text(row.text);
    Bstr made = *text.variable();
    ASSERT_NE(made, nullptr) << row.text;
    EXPECT_EQ(std::u16string(made), row.units) << row.text;
    EXPECT_EQ(BstrByteLength(made), 2 * row.units.size()) << row.text;
    EXPECT_EQ(::SysStringLen(reinterpret_cast<BSTR>(made)), row.units.size()) << "a string of the system's own";
  }
  OwnedBstr none(nullptr);
  EXPECT_EQ(BstrByteLength(*none.variable()), 0u);
  FreeBstr(nullptr);
  EXPECT_EQ(BstrByteLength(nullptr), 0u);
}

TEST(Win32LoadingTest, PathsStandAsTheyAre) {
  std::string path = ".\\Arquivos Bin\xE1rios\\a/b.MF";
  EXPECT_EQ(NativePath(path), path);
  std::string back;
  ASSERT_TRUE(LibraryPathFromNative(path, &back));
  EXPECT_EQ(back, path);

  // The ANSI calls take the Windows-1252 name: the folder is the one whose
  // name holds that character.
  if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", not 1252";
  ScratchDir dir;
  auto file = Env::System().Open(".\\Arquivos Bin\xE1rios\\x.MF", FileMode::kCreateNew);
  ASSERT_NE(file, nullptr) << LastError();
  file.reset();
  EXPECT_TRUE(std::filesystem::exists(testing::FsPath("Arquivos Binários/x.MF")));
}

}  // namespace
}  // namespace kelvor
