// What every backend of platform/env.h does, as one suite of tests: the
// opening modes and their errors, sharing, appends, links at the names of
// files to write and in the place of folders, replacing, copying, deleting,
// folders and their listing, the message line, the system's errors, the
// environment, COM's count and the clocks. The tests are in env_contract.cc,
// which a backend's test program compiles in; the program runs them against
// its Env with INSTANTIATE_TEST_SUITE_P(Backend, EnvContractTest,
// ::testing::Values(...), BackendName), an EnvBackend for each Env: the
// system's, and the tests' own TestEnv over it; and SystemContractTest with
// the system's alone.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/env.h"

namespace kelvor::testing {

// Makes and looks at links in the current folder with the system's own means,
// beside the Env under test. Names take '/' separators. The links made go
// with the object, which therefore comes after the test's ScratchDir: the
// removal of the folder must not go through them.
class LinkMaker {
 public:
  virtual ~LinkMaker() = default;
  // Why no symbolic link can be made here; empty when one can.
  virtual std::string Missing() = 0;
  // A symbolic link at `name` to `target`, which is taken from the link's own
  // folder; with `folder`, a link to a folder.
  virtual bool Symbolic(const std::string& target, const std::string& name, bool folder) = 0;
  // A second name, `name`, of the file `existing`.
  virtual bool Hard(const std::string& existing, const std::string& name) = 0;
  virtual bool IsLink(const std::string& name) = 0;
  // Whether the Env can remove such a link alone (see Env::DeleteFile: under
  // Wine it cannot).
  virtual bool Removable() = 0;
};

// The system's numbers of the failures the contract names beyond those of
// platform/system_errors.h.
struct SystemErrors {
  int pathNotFound;    // a folder on the way to the name is missing
  int fileExists;      // a new file's name is taken
  int folderExists;    // a new folder's name is taken
  int notAFolder;      // a file is listed as a folder
  int folderNotEmpty;  // a folder to remove holds entries
};

// One Env under the contract, and what the contract needs of its system.
struct EnvBackend {
  std::string name;  // the tests' name for it (letters only)
  // The Env under test, made for one test and dropped at its end.
  std::function<std::shared_ptr<Env>()> make;
  SystemErrors errors;
  // A device's name, which opens as a device does.
  std::string device;
  std::function<std::unique_ptr<LinkMaker>()> links;
  // Leaves `error` as the calling thread's system error as a failing call of
  // an outside library does, and reads it back (see TakeOutsideError).
  std::function<void(int error)> setOutsideError;
  std::function<int()> outsideError;
  // Why this system's files hold no share modes; empty when they do (see
  // FileMode: "others may read", "nobody else may share").
  std::string noShareModes;
  // Whether ShowMessage writes the line on standard error (a TestEnv keeps
  // its boxes instead).
  bool boxesAreLines = true;
};

// How a failed test names its backend.
inline void PrintTo(const EnvBackend& backend, std::ostream* out) { *out << backend.name; }

class EnvContractTest : public ::testing::TestWithParam<EnvBackend> {
 protected:
  void SetUp() override { env_ = GetParam().make(); }
  void TearDown() override { env_.reset(); }

  Env& env() { return *env_; }
  const SystemErrors& errors() const { return GetParam().errors; }

 private:
  std::shared_ptr<Env> env_;
};

// The calls of platform/env.h beside the Env (the system's errors, the
// environment, COM's count): the same whichever Env is installed, so run
// once, with the system's backend.
class SystemContractTest : public ::testing::TestWithParam<EnvBackend> {};

// The backend's name, for the tests' names.
inline std::string BackendName(const ::testing::TestParamInfo<EnvBackend>& info) { return info.param.name; }

}  // namespace kelvor::testing
