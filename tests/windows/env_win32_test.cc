// The Win32 backend of the Env on a real file system: the contract of every
// backend (support/env_contract.cc), run against it and against the tests'
// own Env over it, with links made as the system lets a test make them (under
// Wine by the Unix shell); and what only Windows has: the system's texts of
// errors as they stand, and COM itself on the calling thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/system_errors.h"
#include "platform/windows_api.h"
#include "support/env_contract.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <objbase.h>

namespace kelvor {
namespace {

using testing::Bytes;
using testing::EnvContractTest;
using testing::ReadBytes;
using testing::SystemContractTest;

// Symbolic links for the tests. Windows makes them with CreateSymbolicLinkA
// (given the right to, or in developer mode). Wine claims to and makes none,
// and a Unix symbolic link in its drives shows no reparse point; but Wine runs
// Unix programs, so there the links are made and looked at by the Unix shell,
// in the current folder, with the names as they stand (no quotes, '/'
// separators). The links made go with the object, which therefore comes after
// the test's ScratchDir: under Wine the removal of the folder would go through
// them (removing what they point to, or recursing through a link to a folder
// without end).
class Links final : public testing::LinkMaker {
 public:
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;
  ~Links() override {
    for (const std::string& name : made_) {
      if (!shell_.empty()) {
        Shell("rm -f '" + name + "'");
      } else if (!::DeleteFileA(name.c_str())) {
        ::RemoveDirectoryA(name.c_str());
      }
    }
  }

  Links() {
    using DosName = WCHAR*(CDECL*)(const char*);
    auto dosName = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (!dosName) return;
    WCHAR* sh = dosName("/bin/sh");
    if (!sh) return;
    char name[MAX_PATH] = {};
    ::WideCharToMultiByte(CP_ACP, 0, sh, -1, name, MAX_PATH, nullptr, nullptr);
    ::HeapFree(::GetProcessHeap(), 0, sh);
    shell_ = name;
  }

  // The first call finds out.
  std::string Missing() override {
    if (!shell_.empty()) return "";
    ::DeleteFileA("probe-link");
    if (::CreateSymbolicLinkA("probe-link", "probe-target", kUnprivileged) && IsLink("probe-link")) {
      ::DeleteFileA("probe-link");
      return "";
    }
    return "no symbolic links here (Windows grants them to administrators and in developer mode)";
  }

  bool Symbolic(const std::string& target, const std::string& name, bool folder) override {
    made_.push_back(name);
    if (!shell_.empty()) return Shell("ln -s '" + target + "' '" + name + "'");
    std::string windowsTarget = Windows(target), windowsName = Windows(name);
    made_.back() = windowsName;
    return ::CreateSymbolicLinkA(windowsName.c_str(), windowsTarget.c_str(),
                                 kUnprivileged | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0)) != 0;
  }

  bool Hard(const std::string& existing, const std::string& name) override {
    return ::CreateHardLinkA(Windows(name).c_str(), Windows(existing).c_str(), nullptr) != 0;
  }

  bool IsLink(const std::string& name) override {
    if (!shell_.empty()) return Shell("test -L '" + name + "'");
    DWORD attributes = ::GetFileAttributesA(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }

 // Under Wine, where the Unix shell makes them, the backend cannot remove a
  // link alone (see Env::DeleteFile).
  bool Removable() override { return shell_.empty(); }

 private:
  static constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE

  static std::string Windows(std::string name) {
    for (char& c : name)
      if (c == '/') c = '\\';
    return name;
  }

  // Whether `script` succeeds in the Unix shell. Wine starts a Unix program
  // with no process handle to wait on: the shell leaves its status in a file.
  bool Shell(const std::string& script) {
    const char* done = "unix-status.tmp";
    ::DeleteFileA(done);
    std::string command = "\"" + shell_ + "\" -c \"" + script + "; echo $? > " + done + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      return false;
    if (process.hProcess) {
      ::CloseHandle(process.hProcess);
      ::CloseHandle(process.hThread);
    }
    for (int i = 0; i < 1000; ++i) {
      std::vector<uint8_t> status = ReadBytes(done);
      if (!status.empty() && status.back() == '\n') {
        ::DeleteFileA(done);
        return status == Bytes("0\n");
      }
      ::Sleep(10);
    }
    ADD_FAILURE() << "the Unix shell did not answer: " << script;
    return false;
  }

  std::string shell_;
  std::vector<std::string> made_;
};

testing::EnvBackend Win32(std::string name, std::function<std::shared_ptr<Env>()> make, bool boxesAreLines) {
  testing::EnvBackend backend;
  backend.name = std::move(name);
  backend.make = std::move(make);
  backend.errors = {.pathNotFound = ERROR_PATH_NOT_FOUND, .fileExists = ERROR_FILE_EXISTS,
                    .folderExists = ERROR_ALREADY_EXISTS, .notAFolder = ERROR_DIRECTORY,
                    .folderNotEmpty = ERROR_DIR_NOT_EMPTY};
  backend.device = "NUL";
  backend.links = [] { return std::make_unique<Links>(); };
  backend.setOutsideError = [](int error) { ::SetLastError(static_cast<DWORD>(error)); };
  backend.outsideError = [] { return static_cast<int>(::GetLastError()); };
  backend.boxesAreLines = boxesAreLines;
  return backend;
}

INSTANTIATE_TEST_SUITE_P(
    Win32, EnvContractTest,
    ::testing::Values(Win32("System", [] { return std::shared_ptr<Env>(&Env::System(), [](Env*) {}); }, true),
                      Win32("TestEnv", [] { return std::make_shared<testing::TestEnv>(); }, false)),
    testing::BackendName);
INSTANTIATE_TEST_SUITE_P(
    Win32, SystemContractTest,
    ::testing::Values(Win32("System", [] { return std::shared_ptr<Env>(&Env::System(), [](Env*) {}); }, true)),
    testing::BackendName);

TEST(Win32EnvTest, ErrorTextsAreTheSystemsAsTheyStand) {
  // The system's message, closing line break included.
  std::string text = ErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(Win32EnvTest, ComIsInitialisedOnTheCallingThread) {
  std::thread([] {
    ComInitialize();
    // Already initialised: a further call only counts up the system's own.
    EXPECT_EQ(::CoInitialize(nullptr), S_FALSE);
    ::CoUninitialize();
    ComUninitialize();
    EXPECT_EQ(::CoInitialize(nullptr), S_OK) << "the thread's COM was not taken down";
    ::CoUninitialize();
  }).join();
}

}  // namespace
}  // namespace kelvor
