// Codes that no other test follows to their outer report, the download's
// steps and a file append's "61": each fault gives the innermost code first,
// then the code of every step it passed through, and the export's result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "base/acquisition_values.h"
#include "acquisition/download.h"
#include "acquisition/memory_reading.h"
#include "records/record_file.h"
#include "kelvor_dec_standin.h"
#include "support/library_state.h"
#include "support/sim_port.h"
#include "session/open_close.h"
#include "base/report_failure.h"
#include "base/session_values.h"
#include "support/signing_key_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::Fault;
using testing::Op;

// The long waits of a reading run this much faster; the line exchanges keep
// the real clock.
constexpr uint32_t kReadingSpeed = 50;

class DownloadCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLibraryState();
    SetReadingObserver({[this](int) { env.SetClockSpeed(kReadingSpeed); }, [this] { env.SetClockSpeed(1); }});
  }
  void TearDown() override {
    ::unsetenv("KELVOR_MFDBIN_RESULT");
    CloseSession();
    testing::ResetLibraryState();
  }
  // A printer of `model` on COM1, opened; a new second for the dump names.
  void OpenOn(const std::string& model) {
    CloseSession();
    port.reset();
    port = std::make_unique<testing::SimPort>(testing::SimAt(model, model == "QT240" ? 9600 : 38400), "COM1");
    char name[] = "COM1";
    ASSERT_EQ(OpenSession(name, model.c_str()), 0);
    env.SetNow({2026, 12, 20, 22, 0, second++});
  }
  int Download(const char* memory) {
    ResetFailureShownForTests();
    mark = env.Messages().size();
    env.SetClockSpeed(1);
    return DownloadMemories(memory, "0", "", "");
  }
  std::string Shown() { return env.ShownCode(mark); }
  void Script(std::vector<int32_t> statuses) {
    KelvorDecStandIn_ScriptStatus(statuses.data(), static_cast<int32_t>(statuses.size()));
  }

  testing::ScratchDir dir;
  testing::TestEnv env;
  std::unique_ptr<testing::SimPort> port;
  size_t mark = 0;
  int second = 0;
};

Fault AppendOpen(const char* dump, int skip) {
  return {.op = Op::kOpen, .pathPart = dump, .skip = skip, .anyMode = false, .mode = FileMode::kAppend};
}

TEST_F(DownloadCodesTest, EachStepReportsItsCodeAfterTheInnermostOne) {
  testing::SettingsFiles key(testing::TestKey(1024));
  const Fault dumpNotCreated = {.op = Op::kOpen, .pathPart = "Bin\xE1rios", .anyMode = false,
                                .mode = FileMode::kCreateNew};
  struct Row {
    const char* name;
    const char* model;
    const char* memory;
    std::function<void()> arrange;
    int result;
    std::vector<std::string> reported;
  } rows[] = {
      // The dump is opened to append the interval record, mf.bin and the EAD line, in that order.
      {"MF: the interval record", "QT510", "0", [this] { env.AddFault(AppendOpen(".MF", 0)); }, 3, {"55", "87"}},
      {"MF: mf.bin unreadable", "QT510", "0", [this] { env.AddFault({.op = Op::kRead, .pathPart = "mf.bin"}); }, 3,
       {"59", "3"}},
      {"MF: the dump refuses mf.bin", "QT510", "0", [this] { env.AddFault(AppendOpen(".MF", 1)); }, 3,
       {"55", "61", "3"}},
      {"MF: the EAD line", "QT510", "0", [this] { env.AddFault(AppendOpen(".MF", 2)); }, 3, {"55", "4"}},
      {"MFD: the dump cannot be created", "QT510", "1", [&] { env.AddFault(dumpNotCreated); }, 3, {"5"}},
      {"MFD: the reader fails", "QT510", "1", [] { ::setenv("KELVOR_MFDBIN_RESULT", "2", 1); }, 3,
       {"MFD Danificada", "6"}},
      // Three parts and the reader's EAD record come before the final EAD line.
      {"MFD: the final EAD line", "QT510", "1", [this] { env.AddFault(AppendOpen(".MFD", 4)); }, 3, {"55", "89"}},
      {"both: the MF half fails", "QT510", "2", [this] { Script({-1}); }, 3, {"2", "76"}},
      {"both: the MFD half fails", "QT510", "2", [] { ::setenv("KELVOR_MFDBIN_RESULT", "2", 1); }, 3,
       {"MFD Danificada", "6", "77"}},
      // The half's own result goes on, also one that was never reported.
      {"both: no detail-tape memory", "QT240", "2", [] {}, 8, {"77"}},
      {"both: the model answer matches no model", "QT240", "2",
       [this] { port->sim().SetFault(sim::Fault::kGarbage); }, 4, {"150", "76"}},
      {"MF: the model answer matches no model", "QT240", "0",
       [this] { port->sim().SetFault(sim::Fault::kGarbage); }, 4, {"150"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OpenOn(row.model);
    env.ClearFaults();
    KelvorDecStandIn_Reset();
    Script({99});
    ::unsetenv("KELVOR_MFDBIN_RESULT");
    row.arrange();
    EXPECT_EQ(Download(row.memory), row.result);
    EXPECT_EQ(ReportedCodesForTests(), row.reported);
    EXPECT_EQ(Shown(), row.reported[0]);
  }
}

class RecordFileCodesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetLibraryState(); }
  void TearDown() override { testing::ResetLibraryState(); }
  testing::ScratchDir dir;
  testing::TestEnv env;
};

// Whatever fails on the target's side, the file append ends its reports
// with "61"; the source's own failures have no "61".
TEST_F(RecordFileCodesTest, AFailedAppendOfAFileEndsWith61) {
  testing::WriteBytes("source", std::vector<uint8_t>(100, 0x5A));
  struct Row {
    const char* name;
    Fault fault;
    std::vector<std::string> reported;
  } rows[] = {
      {"target cannot be opened", {.op = Op::kOpen, .pathPart = "target"}, {"55", "61"}},
      {"target's size unknown", {.op = Op::kSize, .pathPart = "target"}, {"55", "61"}},
      {"length cannot be written", {.op = Op::kWrite, .pathPart = "target"}, {"56", "61"}},
      {"payload cannot be written", {.op = Op::kWrite, .pathPart = "target", .skip = 1}, {"57", "61"}},
      {"source unreadable", {.op = Op::kRead, .pathPart = "source"}, {"59"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetFailureShownForTests();
    env.ClearFaults();
    env.AddFault(row.fault);
    testing::WriteBytes("target", testing::Bytes("kept"));
    EXPECT_FALSE(AppendFileToFile("target", "source", false));
    EXPECT_EQ(ReportedCodesForTests(), row.reported);
  }
}

}  // namespace
}  // namespace kelvor
