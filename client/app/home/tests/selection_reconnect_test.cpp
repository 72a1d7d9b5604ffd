// Protocol changes while a backend tunnel is wanted: saved, stopped, confirmed down and
// connected again with the new choice; saved only when nothing runs.

#include <gtest/gtest.h>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::TaskProbe;
using namespace std::chrono_literals;
using testing::ControllerHarness;
using testing::issuedProfile;
using testing::vlessOption;
using State = ConnectionStateType;

// The 8 is the protocol id the tests later look for in issuedProtocols; VLESS has 7.
ProtocolPreferenceOption trojanOption() {
  return testing::backendOption(8, "trojan", "Trojan", domain::VpnProtocol::trojan);
}

// Each test starts with both protocols on offer. Most then either connect for real through
// connectFirst or write a connected state straight into the records, which is quicker but leaves
// no earlier connect to count.
class SelectionReconnectTest : public ::testing::Test {
 protected:
  ControllerHarness h;

  void SetUp() override {
    h.neighbours->options = {vlessOption(), trojanOption()};
    // The tags offer both protocols on every listed server, to match the options set above.
    for (VpnServer &server : h.seam().selection().servers.edit()) {
      server.profile.tags.push_back("backend-available-protocol-slug:vless");
      server.profile.tags.push_back("backend-available-protocol-slug:trojan");
    }
  }
  void TearDown() override { h.page->dispose(); }

  // Connected on an Auto issue that used VLESS.
  void connectFirst() {
    // Queued before the press, because connecting asks the control plane for a profile and takes
    // this one.
    h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
    TaskProbe<void> press(h.page->handleToggleConnection());
    h.advance(3s);
    ASSERT_TRUE(press.done());
    ASSERT_EQ(h.page->connection().connectionState, State::connected);
  }

  // Hands the change back while it is still running, so a test can look at the page midway and
  // then move the clock. An empty option chooses Auto.
  std::unique_ptr<TaskProbe<void>> choose(std::optional<ProtocolPreferenceOption> option) {
    return std::make_unique<TaskProbe<void>>(h.page->selectProtocolPreference(std::move(option)));
  }
};

TEST_F(SelectionReconnectTest, AChangeWhileConnectedStopsConfirmsAndConnectsWithTheNewProtocol) {
  connectFirst();
  // Has to be queued before the change starts, as the reconnect asks for a second profile.
  h.controlPlane->issues.push_back({issuedProfile("p2", 11, 8, "trojan"), nullptr});

  auto change = choose(trojanOption());
  EXPECT_EQ(h.page->connection().pendingProtocolLabel, "Trojan")
      << "shown from the moment of the change";
  // Checked before the clock moves: the page already shows the new attempt while the old tunnel is
  // still to be stopped.
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);
  EXPECT_EQ(h.page->settings().preferences.defaultProtocolKey, trojanOption().key);

  h.advance(5s);
  ASSERT_TRUE(change->done());
  change->result();
  EXPECT_EQ(h.platform->disconnects, 1);
  EXPECT_EQ(h.platform->disconnectsKeepingKillSwitch, 1) << "a switch keeps the block up";
  // The first connect and the reconnect; a third would mean the change was carried out twice.
  ASSERT_EQ(h.platform->connects.size(), 2u);
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  ASSERT_TRUE(h.controlPlane->issuedProtocols.back());
  // Shows that the new choice reached the issue request and not just the saved preference and the
  // label.
  EXPECT_EQ(h.controlPlane->issuedProtocols.back()->id, 8);
  EXPECT_FALSE(h.page->connection().pendingProtocolLabel)
      << "cleared once the new connection is verified";
  EXPECT_FALSE(h.page->connection().selectionReconnectGeneration);
  ASSERT_FALSE(h.neighbours->events.empty());
  // The test does not tie itself to one closing event: anything reported for p1 other than the two
  // that belong to a session that is up counts as its end.
  bool closedFirst = false;
  for (const auto &event : h.neighbours->events) {
    closedFirst = closedFirst || (event.profileId == "p1" && event.type != "connected" &&
                                  event.type != "public_ip_verified");
  }
  EXPECT_TRUE(closedFirst) << "the first session was closed";
}

TEST_F(SelectionReconnectTest, TheOptionInForceChangesNothingUnlessTheIssueUsedAnother) {
  h.seam().settings().preferences.defaultProtocolKey = vlessOption().key;
  h.seam().settings().preferences.defaultProtocol = domain::VpnProtocol::vless;
  // Written into the records directly, so no first issue is used up and p2 is the only one this
  // test queues.
  h.seam().connection().connectionState = State::connected;
  h.seam().connection().wantsVpnConnected = true;

  // Preference and issued profile both say VLESS (7), so choosing VLESS again has nothing to do
  // and finishes at once.
  h.seam().connection().activeIssuedProfile = issuedProfile("p1", 11, 7, "vless");
  auto same = choose(vlessOption());
  ASSERT_TRUE(same->done());
  EXPECT_EQ(h.platform->disconnects, 0);
  EXPECT_FALSE(h.page->connection().pendingProtocolLabel);

  // The preference still says VLESS, but the running tunnel was issued for Trojan (8). Comparing
  // only the saved key would miss this and leave the wrong protocol running.
  h.seam().connection().activeIssuedProfile = issuedProfile("p1", 11, 8, "trojan");
  h.controlPlane->issues.push_back({issuedProfile("p2", 11, 7, "vless"), nullptr});
  auto other = choose(vlessOption());
  h.advance(5s);
  ASSERT_TRUE(other->done());
  EXPECT_EQ(h.platform->disconnects, 1) << "the issue used another protocol: reconnect";
}

TEST_F(SelectionReconnectTest, WithoutAWantedTunnelTheChoiceIsOnlySaved) {
  auto change = choose(trojanOption());
  // Done without moving the clock, since no tunnel has to be stopped or awaited.
  ASSERT_TRUE(change->done());
  EXPECT_EQ(h.page->settings().preferences.defaultProtocolKey, trojanOption().key);
  EXPECT_FALSE(h.page->connection().pendingProtocolLabel);
  EXPECT_EQ(h.platform->disconnects, 0);
  EXPECT_TRUE(h.platform->connects.empty());

  // Auto over a stored key this location does not offer saves Auto.
  h.seam().settings().preferences.defaultProtocolKey = "backend:99";
  auto autoChoice = choose(std::nullopt);
  ASSERT_TRUE(autoChoice->done());
  // The key and the protocol are cleared together; one left behind would still point to a specific
  // protocol.
  EXPECT_FALSE(h.page->settings().preferences.defaultProtocolKey);
  EXPECT_FALSE(h.page->settings().preferences.defaultProtocol);
}

TEST_F(SelectionReconnectTest, AnOptionTheLocationDoesNotOfferIsRefusedWhileConnected) {
  connectFirst();
  ProtocolPreferenceOption unknown = trojanOption();
  // Only the key differs from an option that is on offer, so the refusal has to come from
  // comparing keys, not names or protocols.
  unknown.key = "backend:404";
  auto change = choose(unknown);
  ASSERT_TRUE(change->done());
  EXPECT_EQ(h.neighbours->messages.back(), "This protocol is unavailable for this location.");
  // The first connection was made on Auto, so the key was empty before and must still be empty.
  EXPECT_FALSE(h.page->settings().preferences.defaultProtocolKey) << "nothing saved";
  EXPECT_EQ(h.platform->disconnects, 0);
}

TEST_F(SelectionReconnectTest, TwoQuickChangesLeadToOneStopAndOneConnect) {
  connectFirst();
  h.controlPlane->issues.push_back({issuedProfile("p2", 11, 7, "vless"), nullptr});
  h.seam().settings().preferences.defaultProtocolKey =
      vlessOption().key;  // the first issue's protocol

  h.platform->snapshotGate.emplace();  // holds the first change at its confirmed stop
  // The stop is confirmed by reading a snapshot, and the gate holds that read, so this change is
  // still under way when the next one arrives.
  auto first = choose(trojanOption());
  auto second = choose(vlessOption());
  // The second change only records its choice and returns; the first one, still waiting, carries
  // it out.
  EXPECT_TRUE(second->done()) << "the running change goes on; nothing new starts";
  EXPECT_EQ(h.page->connection().pendingProtocolLabel, "VLESS");
  EXPECT_EQ(h.page->settings().preferences.defaultProtocolKey, vlessOption().key);

  // Completed before it is removed: completing frees the read that is waiting, and the reset lets
  // later reads answer straight away.
  h.platform->snapshotGate->complete();
  h.platform->snapshotGate.reset();
  h.advance(5s);
  ASSERT_TRUE(first->done());
  EXPECT_EQ(h.platform->disconnects, 1);
  ASSERT_EQ(h.platform->connects.size(), 2u);
  // The task that connects began with Trojan, so it has to look up the choice after the stop and
  // not keep the one it started with. No Trojan profile is queued in this test.
  EXPECT_EQ(h.controlPlane->issuedProtocols.back()->id, 7) << "the latest choice is connected";
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
}

TEST_F(SelectionReconnectTest, AStopThatIsNotConfirmedEndsOnTheFailurePage) {
  connectFirst();
  // The platform goes on reporting connected after the disconnect, so the stop is never confirmed.
  h.platform->disconnectKeeps = domain::VpnConnectionStage::connected;
  auto change = choose(trojanOption());
  // Long enough for the wait for the confirmation to run out, so the change ends by itself.
  h.advance(10s);
  ASSERT_TRUE(change->done());
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  ASSERT_TRUE(h.page->connection().connectFailure);
  EXPECT_EQ(h.page->connection().connectFailure->detail,
            "Could not confirm that the previous VPN tunnel stopped.");
  EXPECT_EQ(h.page->connection().connectFailure->protocolLabel, "Trojan");
  // Still just the first connect: no new tunnel is started while the old one may be up.
  EXPECT_EQ(h.platform->connects.size(), 1u);
  // Cleared on failure as well as on success, or the page would still count a reconnect as
  // running.
  EXPECT_FALSE(h.page->connection().selectionReconnectGeneration);
}

TEST_F(SelectionReconnectTest, WithoutALifecycleThePreviewReconnects) {
  h.seam().settings().capabilities.supportsLifecycle = false;
  h.seam().connection().connectionState = State::connected;
  h.seam().connection().wantsVpnConnected = true;
  TaskProbe<void> reconnect(h.page->reconnectAfterSelectionChange("client_location_changed"));
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);
  // Moves the clock by exactly the preview's delay, which must be enough to finish; no native call
  // takes part, so no disconnect is counted either.
  h.advance(HomePageState::kPreviewConnectDelay);
  ASSERT_TRUE(reconnect.done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_EQ(h.platform->disconnects, 0);
}

TEST_F(SelectionReconnectTest, ALocationChangeWhileConnectedReconnectsToIt) {
  connectFirst();
  // Issued for server 12 instead of 11, the id that the recent-connection test below ties to
  // loc-nl.
  h.controlPlane->issues.push_back({issuedProfile("p2", 12, 7, "vless"), nullptr});
  auto change = std::make_unique<TaskProbe<void>>(h.page->selectServer("loc-nl"));
  EXPECT_EQ(h.page->selection().selectedServerId, "loc-nl");
  // The picker closes as soon as the choice is made and does not wait for the reconnect.
  EXPECT_FALSE(h.page->settings().serverPickerOpen);
  h.advance(5s);
  ASSERT_TRUE(change->done());
  EXPECT_EQ(h.platform->disconnects, 1);
  ASSERT_EQ(h.platform->connects.size(), 2u);
  EXPECT_EQ(h.page->connection().connectionState, State::connected);

  // The same location again starts nothing.
  auto same = std::make_unique<TaskProbe<void>>(h.page->selectServer("loc-nl"));
  // Gives a reconnect started by mistake the time to reach its disconnect before the count is
  // compared.
  h.advance(1s);
  EXPECT_EQ(h.platform->disconnects, 1);
}

TEST_F(SelectionReconnectTest, SelectingWhileDisconnectedRecordsAndClearsAFailedState) {
  h.seam().connection().connectionState = State::error;
  h.seam().settings().serverPickerOpen = true;
  auto pick = std::make_unique<TaskProbe<void>>(h.page->selectServer("loc-nl"));
  ASSERT_TRUE(pick->done());
  EXPECT_EQ(h.page->selection().selectedServerId, "loc-nl");
  EXPECT_EQ(h.page->selection().rememberedSelectedProfileId, "loc-nl");
  // A new choice makes the old error meaningless, so the page returns to disconnected but does not
  // connect by itself.
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->settings().serverPickerOpen);
  EXPECT_TRUE(h.platform->connects.empty());

  auto unknown = std::make_unique<TaskProbe<void>>(h.page->selectServer("gone"));
  EXPECT_EQ(h.page->selection().selectedServerId, "loc-nl") << "an unlisted id changes nothing";

  // A row without a config has nothing to connect with, so choosing it leads to the import route,
  // with the row's city in the message.
  h.seam().selection().servers.push_back(
      VpnServer{domain::VpnProfile{}, std::nullopt, ServerHealthStatus::noConfig});
  h.seam().selection().servers.edit().back().profile.id = "manual";
  h.seam().selection().servers.edit().back().profile.city = "Oslo";
  auto manual = std::make_unique<TaskProbe<void>>(h.page->selectServer("manual"));
  EXPECT_EQ(h.neighbours->importRoutes,
            std::vector<std::string>{"Import a manual VPN config for Oslo before connecting."});

  h.page->beginProtocolTest(api::CorvaneRequestCancellation(h.clock));
  auto duringTest = std::make_unique<TaskProbe<void>>(h.page->selectServer("loc-de"));
  // Still the manual row, which also shows that being sent to the import route did not undo that
  // selection.
  EXPECT_EQ(h.page->selection().selectedServerId, "manual")
      << "held back while a protocol test runs";
}

TEST_F(SelectionReconnectTest, AutoIsAnnouncedAndNeedsAServer) {
  // Starts on a fixed location so that the move to Auto can be seen.
  h.seam().selection().selectedServerId = "loc-nl";
  auto pick = std::make_unique<TaskProbe<void>>(h.page->selectAutoLocation());
  ASSERT_TRUE(pick->done());
  // The stored id stays "auto"; the server it currently stands for appears only in the message.
  EXPECT_EQ(h.page->selection().selectedServerId, "auto");
  EXPECT_EQ(h.neighbours->messages.back(), "Auto selected Frankfurt.");

  // With no servers Auto has nothing to stand for, so the user gets a message instead of a choice.
  h.seam().selection().servers.clear();
  auto none = std::make_unique<TaskProbe<void>>(h.page->selectServer("auto"));
  EXPECT_EQ(h.neighbours->messages.back(), "No location is available yet.");
}

TEST_F(SelectionReconnectTest, OpeningTheServerListDropsTheFailurePage) {
  h.seam().connection().connectFailure =
      ConnectFailure{ConnectFailureReason::attemptFailed, "x", std::nullopt};
  h.page->openServerPicker();
  EXPECT_TRUE(h.page->settings().serverPickerOpen);
  EXPECT_FALSE(h.page->connection().connectFailure);

  EXPECT_EQ(h.page->selectedProtocolKey(), "auto");
  EXPECT_EQ(h.page->selectedProtocolLabel(), "Auto");
  h.seam().settings().preferences.defaultProtocolKey = trojanOption().key;
  // Only the key was stored, so the label below has to be looked up among the options by that key.
  EXPECT_EQ(h.page->selectedProtocolKey(), trojanOption().key);
  EXPECT_EQ(h.page->selectedProtocolLabel(), "Trojan");
}

TEST_F(SelectionReconnectTest, ARecentConnectionSelectsItsRowAndConnectsWithItsProtocol) {
  // Ties the second row to backend server 12, which is how a recent connection finds it.
  h.seam().selection().servers.edit()[1].profile.tags.push_back("backend-server-id:12");
  h.seam().connection().connectionState = State::error;
  h.controlPlane->issues.push_back({issuedProfile("p1", 12, 8, "trojan"), nullptr});
  const auto recent = [](std::optional<std::int64_t> serverId, std::optional<std::int64_t> id,
                         std::optional<std::string> slug) {
    return *RecentConnection::create(serverId, std::nullopt, id, std::move(slug), "Amsterdam",
                                     "Trojan");
  };

  struct Case {
    const char *name;
    RecentConnection connection;
    std::string message;
  };
  // The last case carries the slug of a protocol on offer with the unknown id 404. It must still
  // be refused: when an id is present, the slug does not stand in for it.
  for (const Case &c : {Case{"server gone", recent(99, 8, std::nullopt),
                             "The recent server is no longer available. Choose a location."},
                        Case{"protocol gone", recent(12, 404, std::nullopt),
                             "The recent protocol is no longer available for this server."},
                        Case{"only the id is compared", recent(12, 404, "trojan"),
                             "The recent protocol is no longer available for this server."}}) {
    SCOPED_TRACE(c.name);
    TaskProbe<void> tap(h.page->connectRecentConnection(c.connection));
    // Refused before anything is awaited, so the clock need not move.
    ASSERT_TRUE(tap.done());
    EXPECT_EQ(h.neighbours->messages.back(), c.message);
    EXPECT_TRUE(h.platform->connects.empty());
  }

  TaskProbe<void> tap(h.page->connectRecentConnection(recent(12, 8, std::nullopt)));
  h.advance(3s);
  ASSERT_TRUE(tap.done());
  // The recent entry names only server 12; the row's tag turns that into the id loc-nl.
  EXPECT_EQ(h.page->selection().selectedServerId, "loc-nl");
  ASSERT_EQ(h.platform->connects.size(), 1u);
  ASSERT_TRUE(h.controlPlane->issuedProtocols.back());
  EXPECT_EQ(h.controlPlane->issuedProtocols.back()->id, 8);
  EXPECT_EQ(h.page->connection().connectionState, State::connected);

  // Not while a tunnel is up.
  TaskProbe<void> again(h.page->connectRecentConnection(recent(99, 8, std::nullopt)));
  // Server 99 is not in the list, so a tap that got as far as the lookup would have left this
  // message; its absence shows that the tap was turned away earlier.
  EXPECT_NE(h.neighbours->messages.back(),
            "The recent server is no longer available. Choose a location.");
}

}  // namespace
}  // namespace corvane::home
