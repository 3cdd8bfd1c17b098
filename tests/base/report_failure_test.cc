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
  EXPECT_EQ(ReportFailure("58", 3), 3);
  EXPECT_EQ(ReportFailure("87a", 3), 3);
  EXPECT_EQ(ReportFailure("100", 7), 7);
  auto messages = env.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Trumoc Kelvor");
  EXPECT_EQ(messages[0].kind, MessageKind::kWarning);
  EXPECT_EQ(messages[0].text, "Erro 58: " + ErrorText(ENOENT));
  EXPECT_TRUE(FailureShown());
}

TEST_F(ReportFailureTest, NoSystemErrorMeansNoColon) {
  SetLastError(0);
  ReportFailure("58", 3);
  ASSERT_EQ(env.Messages().size(), 1u);
  EXPECT_EQ(env.Messages()[0].text, "Erro 58");
}

TEST_F(ReportFailureTest, LongCodeTextIsCutAt127Characters) {
  SetLastError(ENOENT);
  std::string code(500, 'x');
  EXPECT_EQ(ReportFailure(code.c_str(), 5), 5);
  std::string text = env.Messages().at(0).text;
  EXPECT_EQ(text.size(), 127u);
  EXPECT_EQ(text, ("Erro " + code).substr(0, 127));
}

TEST_F(ReportFailureTest, ErrorBoxesBypassTheShownFlag) {
  ReportFailure("1", 3);
  ShowErrorBox("Coloque o ECF em MIT!");
  ShowErrorBox("Erro 953");
  auto messages = env.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].kind, MessageKind::kError);
  EXPECT_EQ(messages[2].text, "Erro 953");
}

}  // namespace
}  // namespace kelvor
