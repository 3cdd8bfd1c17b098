/*
 * Asks a simulated printer of each model group for its identification and its model name, and
 * checks the text and result the session makes of the replies. Each row finds the line rate first,
 * on the real clock, and only then speeds the clock up for the two queries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "printer/printer_session.h"
#include "support/sim_port.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using testing::SimAt;
using testing::SimPort;

constexpr uint32_t kSpeed = 1;  // rate detection on the real clock: a loaded machine still answers in time
constexpr uint32_t kExchangeSpeed = 10;

TEST(IdentificationTest, ModelAndIdentificationOfEveryGroup) {
  testing::TestEnv env;
  env.SetClockSpeed(kSpeed);
  using namespace std::string_literals;
  struct Row {
    const char* model;
    uint32_t baud;
    // A std::string, because one row holds a zero byte that would end a plain literal; the caller
    // then sees only "ABC".
    std::string identification;  // what the printer holds
    std::string modelAnswer;     // what it answers to the model query
    bool silent;
    const char* identified;  // what ReadIdentification gives
    // The name follows the answer, not the model looked up: a QT240E answering ":10044" is named
    // QT240. A silent QT510 still gives true, with an empty name.
    bool modelFound;
    const char* modelName;  // what QueryModelName gives
  } rows[] = {
      {"QT510", 38400, "ABCDEFGHIJKLMNOPQRST", "QT510 MODEL FIELD 20", false, "ABCDEFGHIJKLMNOPQRST", true,
       "QT510 MODEL FIELD 20"},
      {"ORLA 2", 38400, "ABC\0EFGHIJKLMNOPQRST"s, "ORLA 2", false, "ABC", true, "ORLA 2              "},
      {"QT3000", 9600, "ABCDEFG ", ":100049", false, "ABCDEFG", true, "QT3000"},
      {"QT3000", 9600, "ABCDEFGH", ":010000", false, "ABCDEFGH", true, "QT3000"},
      {"QT270", 9600, "ID270XYZ", ":E2X", false, "ID270XYZ", true, "QT270"},
      {"QT270", 9600, "ID270XYZ", ":10043", false, "ID270XYZ", true, "QT270"},
      {"QT240", 9600, "ABCDEFGHIJKL", ":12051", false, "ABCDEFGHIJKL", true, "QT240"},
      {"QT240E", 9600, "IDENT 6 ", ":10044", false, "IDENT 6", true, "QT240"},
      {"QT380", 9600, "QT380 ID", ":13045", false, "QT380 ID", true, "QT380"},
      {"QT270", 9600, "ID270XYZ", ":99999", false, "ID270XYZ", false, ""},
      {"QT3000", 9600, "", "", true, "", false, ""},
      {"QT510", 38400, "", "", true, "", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.model) + " " + row.modelAnswer + (row.silent ? " silent" : ""));
    sim::SimConfig config = SimAt(row.model, row.baud);
    config.identification = row.identification;
    config.modelAnswer = row.modelAnswer;
    // The row before left the clock at the exchange speed.
    env.SetClockSpeed(kSpeed);
    SimPort port(config);
    PrinterSession session(port.port(), nullptr, kSessionRingCapacity);
    ASSERT_TRUE(session.LookUpModel(row.model));
    ASSERT_EQ(session.DetectBaudRate(port.port()), static_cast<int32_t>(row.baud));
    env.SetClockSpeed(kExchangeSpeed);
    // Set only now, because the rate detection needs a printer that answers.
    if (row.silent) port.sim().SetFault(sim::Fault::kSilent);
    char out[32];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(session.ReadIdentification(out), out);
    EXPECT_STREQ(out, row.identified);
    // Filled again so that text left by the first call cannot pass for the second's.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(session.QueryModelName(out), row.modelFound);
    EXPECT_STREQ(out, row.modelName);
  }
}

}  // namespace
}  // namespace kelvor
