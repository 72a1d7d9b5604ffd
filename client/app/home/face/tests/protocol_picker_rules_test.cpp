// The picker's row statuses, its warnings and the translation of the run's messages.
#include <gtest/gtest.h>

#include "client/app/home/face/protocol_picker_face.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {
namespace {

using O = ProtocolTestOutcome;

// The expected values are localisation keys, not translated text, and an empty key means the run
// has no status to show for that row. Each case feeds one combination of run state and report to
// the same function.
TEST(ProtocolPickerRulesTest, RowLabelsFollowTheRunAndTheReport) {
  // Shared by each case: ids 1 and 2 belong to the run, while 7 stands for a row outside it.
  const std::vector<std::int64_t> planned = {1, 2};
  struct Case {
    const char *name;
    std::optional<std::int64_t> id;
    bool running;
    std::optional<std::int64_t> testedNow;
    ProtocolTestOutcomes outcomes;
    bool partial;
    const char *key;
  };
  // The order of precedence shows in the pairs. Id 1 already has a passed outcome but is the one
  // being tested, so "testingNow" wins. Id 2 and id 7 both lack an outcome during a run, and only
  // membership in the plan separates "waiting" from "notAvailable".
  const Case cases[] = {
      {"under test", 1, true, 1, {{1, O::passed}}, false, "testingNow"},
      {"no id while running", std::nullopt, true, 1, {}, false, "notAvailable"},
      {"no id otherwise", std::nullopt, false, std::nullopt, {}, false, ""},
      {"passed while running", 2, true, 1, {{2, O::passed}}, false, "testPassed"},
      {"passed in a partial report", 2, false, std::nullopt, {{2, O::passed}}, true, "testPassed"},
      {"passed in a complete report shows its rank",
       2,
       false,
       std::nullopt,
       {{2, O::passed}},
       false,
       ""},
      {"connection failed",
       2,
       false,
       std::nullopt,
       {{2, O::connectionFailed}},
       false,
       "couldNotConnect"},
      {"exit unverified",
       2,
       false,
       std::nullopt,
       {{2, O::trafficUnverified}},
       false,
       "trafficUnverified"},
      {"timed out", 2, false, std::nullopt, {{2, O::downloadTimedOut}}, false, "downloadTimedOut"},
      {"planned, not yet tested", 2, true, 1, {}, false, "waiting"},
      {"outside the plan", 7, true, 1, {}, false, "notAvailable"},
      {"untested, no run", 7, false, std::nullopt, {}, false, ""},
  };
  for (const Case &c : cases) {
    // Adds the row's name to a failure, since all rows share one EXPECT_EQ that does not stop the
    // loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(protocolTestRowLabelKey(c.id, c.running, c.testedNow, c.outcomes, planned, c.partial),
              c.key);
  }
}

TEST(ProtocolPickerRulesTest, WarningsOfAPassedResult) {
  struct Case {
    const char *name;
    std::optional<std::int64_t> stalls;
    std::optional<std::int64_t> stallMs;
    std::optional<std::int64_t> latency;
    std::optional<std::int64_t> afterPause;
    std::vector<std::string> keys;
  };
  // The rows sit on both sides of each limit. One stall warns at 3000 ms but not at 2999, while
  // two stalls warn even at 10 ms. A slow first byte must reach 1500 ms and also twice the
  // latency: 1500 against 400 warns, 2400 against 1300 does not because 2600 is needed. A missing
  // or zero latency gives nothing to compare with, so even 5000 ms stays silent.
  const Case cases[] = {
      {"one short stall", 1, 2999, 100, 200, {}},
      {"one long stall", 1, 3000, 100, 200, {"protocolTestTransferPauses"}},
      {"two stalls", 2, 10, 100, 200, {"protocolTestTransferPauses"}},
      {"slow after the pause", 0, 0, 400, 1500, {"protocolTestSlowAfterPause"}},
      {"under 1500 ms", 0, 0, 400, 1450, {}},
      {"under twice the latency", 0, 0, 1300, 2400, {}},
      {"no latency", 0, 0, std::nullopt, 5000, {}},
      {"zero latency", 0, 0, 0, 5000, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolTestResult result;
    result.transferStallCount = c.stalls;
    result.transferStallMs = c.stallMs;
    result.latencyMs = c.latency;
    result.postPauseFirstByteMs = c.afterPause;
    EXPECT_EQ(protocolTestWarningKeys(result), c.keys);
    // The timings stay as they were, so the rows that warned a moment ago prove that the outcome
    // alone silences them.
    result.outcome = O::unstable;
    EXPECT_TRUE(protocolTestWarningKeys(result).empty()) << "only passed results warn";
  }
}

// Arabic makes a forgotten translation visible: a message passed through unchanged would not equal
// the localised text.
TEST(ProtocolPickerRulesTest, RunMessagesAreTranslatedAndUnknownOnesShownAsTheyAre) {
  const auto arabic = l10n::lookupAppLocalizations(l10n::Locale("ar"));
  EXPECT_EQ(protocolTestMessage(ProtocolTestRun::kCancelled, *arabic), arabic->testCancelled());
  EXPECT_EQ(protocolTestMessage(ProtocolTestRun::kNetworkChanged, *arabic),
            arabic->protocolTestNetworkChanged());
  EXPECT_EQ(protocolTestMessage(ProtocolTestRun::kReconnecting, *arabic),
            arabic->reconnectingVpn());
  EXPECT_EQ(protocolTestMessage("A message from a later version.", *arabic),
            "A message from a later version.");
}

}  // namespace
}  // namespace corvane::home
