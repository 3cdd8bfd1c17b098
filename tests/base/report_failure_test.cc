#include "base/report_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/library_state.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

class ReportFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetLibraryState(); }
  void TearDown() override { testing::ResetLibraryState(); }
  testing::TestEnv env;
};

TEST_F(ReportFailureTest, ShowsOnlyTheFirstReportAndAlwaysReturnsTheResult) {
  SetLastError(ENOENT);
  EXPECT_EQ(ReportFailure(FailureCode::kAppendFileSourceNotOpened), 3);
  EXPECT_EQ(ReportFailure(FailureCode::kMfDownloadBlockNotPrepended), 3);
  EXPECT_EQ(ReportFailure(FailureCode::kDbDecoderNotLoaded), 7);
  EXPECT_EQ(ReportFailure(PassedOnCode::kBothDownloadMfHalfFailed, 8), 8);
  auto messages = env.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Trumoc Kelvor");
  EXPECT_EQ(messages[0].kind, MessageKind::kWarning);
  EXPECT_EQ(messages[0].text, "Erro 58: " + ErrorText(ENOENT));
  EXPECT_TRUE(FailureShown());
}

TEST_F(ReportFailureTest, NoSystemErrorMeansNoColon) {
  SetLastError(0);
  ReportFailure(FailureCode::kAppendFileSourceNotOpened);
  ASSERT_EQ(env.Messages().size(), 1u);
  EXPECT_EQ(env.Messages()[0].text, "Erro 58");
}

TEST_F(ReportFailureTest, LongTextIsCutAt127Characters) {
  std::string what(500, 'x');
  EXPECT_EQ(ReportFailureSaying(FailureCode::kZScanNotUnpacked, what.c_str(), ENOENT), 5);
  std::string text = env.Messages().at(0).text;
  EXPECT_EQ(text.size(), 127u);
  EXPECT_EQ(text, ("Erro 79: " + what).substr(0, 127));
}

TEST_F(ReportFailureTest, ErrorBoxesBypassTheShownFlag) {
  ReportFailure(FailureCode::kMfDownloadDumpNotCreated);
  EXPECT_EQ(ShowErrorBox(ErrorBox::kDetailTapeOutOfTechnicalMode), 0);
  EXPECT_EQ(ShowErrorBox(ErrorBox::kRzRunComError), 3);
  auto messages = env.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].kind, MessageKind::kError);
  EXPECT_EQ(messages[2].text, "Erro 953");
}

}  // namespace
}  // namespace kelvor
