// Where the core finds itself: from the loader and the program's start, also
// where /proc names files as another root sees them (a chroot with a mount
// namespace of its own) or is not there at all.
#if !defined(_WIN32)
#include "platform/code_location.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/dynamic_library.h"

namespace kelvor {
namespace {

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string file(buffer, static_cast<size_t>(n));
  return file.substr(0, file.rfind('/'));
}

TEST(CodeLocationTest, TheCoreInATestProgramIsInTheProgramsFolder) {
  CodeLocation location;
  ASSERT_TRUE(FindCodeLocation(&location));
  EXPECT_TRUE(location.inProgram);
  EXPECT_EQ(location.folder, ProgramFolder());
  ASSERT_FALSE(ModuleFolders().empty());
  EXPECT_EQ(ModuleFolders().front(), ProgramFolder());
}

// In a child with a mount namespace of its own, /proc hidden under an empty
// file system: the core still finds its folder, and from another current
// directory than the one it started in.
TEST(CodeLocationTest, NeedsNoProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc takes a mount namespace of the process's own, which needs root";
  const std::string expected = ProgramFolder();
  ASSERT_FALSE(expected.empty());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(3);
    if (::mount("kelvor-test", "/proc", "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") != 0) _exit(3);
    if (::access("/proc/self/exe", F_OK) == 0 || ::chdir("/") != 0) _exit(4);
    CodeLocation location;
    if (!FindCodeLocation(&location)) _exit(1);
    _exit(location.folder == expected && location.inProgram ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this system gives no mount namespace of its own to hide /proc in";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no folder found; 2: another folder than " << expected
                                    << "; 4: /proc not hidden";
}

}  // namespace
}  // namespace kelvor
#endif
