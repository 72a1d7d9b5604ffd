/*
 * Drives connect attempts against scripted fakes and checks the page state, messages, events and
 * remembered pairs they leave. Most tests queue an issue answer, start the run through press and
 * advance the harness clock until the probe is done. Preferences, tags and queued answers have to
 * be in place before the run starts. Tests that need to act during verification hold it at a gate,
 * change something, then let the run finish. The last test covers the preview path, which must not
 * reach the platform.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/protocols/connection_preferences.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::TaskProbe;
using namespace std::chrono_literals;
using testing::ControllerHarness;
using testing::issuedProfile;
using testing::snapshotAt;
using testing::vlessOption;
using State = ConnectionStateType;
using Stage = domain::VpnConnectionStage;

// Starts the connect inside runConnectionAction and returns the probe on the heap, so a test can
// look at it between clock steps. The page is captured by value because the local variable is gone
// once this function returns.
std::unique_ptr<TaskProbe<void>> press(ControllerHarness &h) {
  auto page = h.page;
  return std::make_unique<TaskProbe<void>>(page->runConnectionAction(
      [page]() -> QCoro::Task<> { co_await page->connectSelectedProfile(); }));
}

// The user switched to VLESS while connected: the reconnect is pinned to it.
void pinVless(ControllerHarness &h) {
  // Marks the first location as offering the pinned protocol. Without such a tag the run fails
  // before any issue is requested.
  h.seam().selection().servers.edit()[0].profile.tags.push_back(
      "backend-available-protocol-slug:vless");
  h.neighbours->options = {vlessOption()};
  h.seam().settings().preferences.defaultProtocolKey = vlessOption().key;
  h.seam().settings().preferences.defaultProtocol = domain::VpnProtocol::vless;
  h.seam().connection().pendingProtocolLabel = "VLESS";
}

// The profile is issued, but for another protocol than the pinned one, so it must not reach the
// platform: the connect list stays empty and the run ends in an error.
TEST(PinnedProtocolTest, AnIssueOnAnotherProtocolIsAbandonedAndEndsTheRun) {
  ControllerHarness h;
  pinVless(h);
  // The numbers are the server id and the protocol id, here server 11 with protocol 8.
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 8, "trojan"), nullptr});
  auto run = press(h);
  h.advance(1s);
  ASSERT_TRUE(run->done());
  EXPECT_TRUE(h.platform->connects.empty());
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  EXPECT_EQ(h.page->connection().connectFailure->detail,
            "The server did not provide the requested protocol.");
  EXPECT_EQ(h.page->connection().connectFailure->protocolLabel, "VLESS");
  EXPECT_EQ(h.neighbours->events.at(0).reason, "client_protocol_pin_mismatch");
}

TEST(PinnedProtocolTest, AMatchingIssueConnectsAndAnnouncesTheProtocol) {
  ControllerHarness h;
  pinVless(h);
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  auto run = press(h);
  h.advance(1s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_FALSE(h.page->connection().pendingProtocolLabel);
  // The message carries the issued spelling, "vless", not the pending label "VLESS" set by
  // pinVless.
  EXPECT_EQ(h.neighbours->messages, std::vector<std::string>{"Connected using vless."});
  EXPECT_EQ(h.controlPlane->verificationSteps.at(0).size(), 3u) << "pinned schedule";
}

TEST(PinnedProtocolTest, ALocationWithoutThePinnedProtocolFailsBeforeAnyIssue) {
  ControllerHarness h;
  pinVless(h);
  // Replaces the whole tag list, which also drops the slug tag that pinVless added.
  h.seam().selection().servers.edit()[0].profile.tags = {"backend",
                                                         "backend-protocol-type:wireguard"};
  auto run = press(h);
  h.advance(1s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectFailure->detail,
            "This protocol is unavailable for this location.");
  EXPECT_TRUE(h.controlPlane->issuedPreferences.empty());
}

// One answer to the unavailable-protocol dialog and what it leaves. An empty answer stands for a
// dialog closed without a choice; autoAfterwards means that no default protocol key remains.
struct DialogCase {
  const char *name;
  std::optional<UnavailableProtocolAction> answer;
  State expected;
  bool autoAfterwards;

  friend void PrintTo(const DialogCase &c, std::ostream *out) { *out << c.name; }
};

class UnavailableProtocolDialogTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P(UnavailableProtocolDialogTest, TheAnswerDecidesWhetherTheConnectGoesOn) {
  ControllerHarness h;
  h.seam().settings().preferences.defaultProtocolKey = "backend:99";
  h.neighbours->dialogAnswer = GetParam().answer;
  // Queued for every answer, also those that must not connect, so a run that wrongly went on would
  // have a profile to connect with and fail the state check.
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  auto run = press(h);
  h.advance(1s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.neighbours->dialogs, 1);
  EXPECT_EQ(h.page->connection().connectionState, GetParam().expected);
  // The negation turns the optional key into "no key is set", which is true only after the switch
  // to auto.
  EXPECT_EQ(!h.page->settings().preferences.defaultProtocolKey, GetParam().autoAfterwards);
  EXPECT_TRUE(h.logged("warn", "Selected protocol is not available for Frankfurt."));
  EXPECT_FALSE(h.page->connection().connectFailure) << "a refused check shows no failure page";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnavailableProtocolDialogTest,
    ::testing::Values(DialogCase{"UseAuto", UnavailableProtocolAction::useAuto, State::connected,
                                 true},
                      DialogCase{"ChooseAnother", UnavailableProtocolAction::chooseProtocol,
                                 State::disconnected, false},
                      DialogCase{"Dismissed", std::nullopt, State::disconnected, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StableConnectionTest, SwitchingItOffDuringVerificationAcceptsTheTunnelWithoutACheck) {
  ControllerHarness h;
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  // Holds verification open, so the page is still in the verifying state when the setting changes.
  h.controlPlane->verificationGate.emplace();
  auto run = press(h);
  h.advance(1s);
  ASSERT_EQ(h.page->connection().connectionState, State::verifying);
  h.page->setStableConnection(false);
  // Changing the setting does not finish the run within the call; the run takes it up only as the
  // clock moves on.
  EXPECT_FALSE(run->done());
  h.advance(1s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  // One entry means the check that was already under way is the only one: accepting the tunnel
  // starts no second.
  EXPECT_EQ(h.controlPlane->verificationSteps.size(), 1u);
  EXPECT_EQ(h.neighbours->eventTypes(), std::vector<std::string>{"connected:p1"});
}

// The stream reports connected at 500 ms and the attempt reaches its own poll at 1000 ms, so
// verification starts with 1000 - 500 = 500 ms already spent. Counting from the poll would give 0.
TEST(StableConnectionTest, AVerificationStartedLateCountsTheTimeAlreadyConnected) {
  ControllerHarness h;
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  auto run = press(h);
  // The stream reported connected half a second before the attempt's own poll.
  h.advance(500ms);
  h.page->applySnapshot(snapshotAt(Stage::connected, "issued-p1"));
  h.advance(500ms);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.controlPlane->verificationSpent.at(0), 500ms);
}

// Member order matters: the folder must exist before the preference store takes its path, and the
// harness and the success store must share that one store to see the same history. Destruction
// runs in reverse, so the folder goes last.
class AutoPairTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  std::shared_ptr<storage::PreferenceStore> preferences =
      std::make_shared<storage::PreferenceStore>(folder.path().toStdString());
  ControllerHarness h{preferences};
  AutoConnectionSuccessStore store{preferences, h.clock};

  // Must match the scope the connect run works out for itself, which is why the tests set the
  // control plane's identity to the same "guest:1".
  AutoConnectionSuccessScope scope() {
    return autoConnectionSuccessScopeFor("https://api.example.test", "guest:1",
                                         h.page->selection().servers[0].profile, std::nullopt);
  }
};

TEST_F(AutoPairTest, TheRememberedPairIsSentAndAVerifiedConnectRemembersTheNewOne) {
  h.controlPlane->identityScope = "guest:1";
  // Protocol comes before the scope and server after it: 5 and 10 here become server_id 10 and
  // protocol_id 5 in the request. The issued pair, 11 and 7, differs, so the lookup shows that it
  // was replaced.
  store.recordVerified(AutoConnectionSuccessStore::historyGeneration(), 5, scope(), 10);
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  auto run = press(h);
  h.advance(1s);
  ASSERT_TRUE(run->done());
  ASSERT_EQ(h.controlPlane->issuedAutoPairs.size(), 1u);
  EXPECT_EQ(h.controlPlane->issuedAutoPairs[0], (Json{{"server_id", 10}, {"protocol_id", 5}}));
  const auto remembered = store.lookup(scope());
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->serverId, 11);
  EXPECT_EQ(remembered->protocolId, 7);
}

TEST_F(AutoPairTest, AFailedAttemptOnTheRememberedPairForgetsIt) {
  h.controlPlane->identityScope = "guest:1";
  // Remembers the very pair that is issued next, server 11 with protocol 7, so the failed connect
  // counts against the remembered entry.
  store.recordVerified(AutoConnectionSuccessStore::historyGeneration(), 7, scope(), 11);
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  h.platform->connectErrors.push_back(
      std::make_exception_ptr(platform::PlatformException("connect_failed", "Engine refused.")));
  auto run = press(h);
  h.advance(1s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  EXPECT_FALSE(store.lookup(scope()));
}

TEST_F(AutoPairTest, AHistoryClearedDuringTheConnectIsNotWrittenTo) {
  h.controlPlane->identityScope = "guest:1";
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  h.controlPlane->verificationGate.emplace();
  auto run = press(h);
  h.advance(1s);
  // Clears the history while the run is held in verification. The connect still succeeds, but it
  // began under the old history and must not add its pair to the new one.
  store.clear();
  // Opening the gate lets the run finish at once, with no clock step.
  h.controlPlane->verificationGate->complete();
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_FALSE(store.lookup(scope()));
}

TEST(ConnectPreviewTest, ShowsConnectedAfterADelayUnlessStoppedFirst) {
  ControllerHarness h;
  h.seam().settings().capabilities.supportsLifecycle = false;
  TaskProbe<void> connect(h.page->connectPreview());
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);
  h.advance(1400ms);
  ASSERT_TRUE(connect.done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);

  h.page->disconnectPreview();
  TaskProbe<void> again(h.page->connectPreview());
  // Stops halfway through the 1400 ms delay. The following second takes the clock to 1700 ms, past
  // the moment a preview that was still running would have shown connected.
  h.advance(700ms);
  TaskProbe<void> stop(h.page->stopConnection());
  h.advance(1s);
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_TRUE(h.platform->connects.empty());
}

}  // namespace
}  // namespace corvane::home
