/*
 * Feeds tunnel snapshots to the home page state and checks which connection state results, and
 * what else happens on the way: stops, reconnect timers, log lines, events and adopted selections.
 * A table covers the mapping from the page's current phase and the reported stage to the next
 * state, one fresh page per row. The remaining tests follow sequences of snapshots, where the
 * outcome depends on what earlier ones left behind, such as the grace period after a connected
 * report. Time moves only when a test advances the harness clock, so the grace checks are exact.
 */
#include <gtest/gtest.h>

#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using testing::ControllerHarness;
using testing::snapshotAt;
using State = ConnectionStateType;
using Stage = domain::VpnConnectionStage;

// One row of the table: the fields from name to withinGrace set up the page, stage and profileId
// form the snapshot, and expected is the state after it. The rows are filled by position with five
// bools in a sequence, so a new field has to be added to every row in the same place.
struct ReconcileCase {
  const char *name;
  State from;
  bool wanted;
  bool attemptActive;
  bool stableConnection;
  bool managedDisconnect;
  bool withinGrace;
  Stage stage;
  std::optional<std::string> profileId;
  State expected;

  // GoogleTest finds this function by argument-dependent lookup and prints the case name instead
  // of the raw bytes of the struct when a row fails.
  friend void PrintTo(const ReconcileCase &c, std::ostream *out) { *out << c.name; }
};

class SnapshotReconciliationTableTest : public ::testing::TestWithParam<ReconcileCase> {};

TEST_P(SnapshotReconciliationTableTest, MapsTheStageForTheControllerPhase) {
  const ReconcileCase &c = GetParam();
  ControllerHarness h;
  HomePageState &page = *h.page;
  // The selection is fixed to loc-de, so a row can report an error of the selected profile or,
  // with "other", of a different one.
  HomePageTestSeam::of(page).selection().selectedServerId = "loc-de";
  HomePageTestSeam::of(page).connection().connectionState = c.from;
  HomePageTestSeam::of(page).connection().wantsVpnConnected = c.wanted;
  HomePageTestSeam::of(page).settings().preferences.stableConnection = c.stableConnection;
  // The attempt and the managed disconnect below are marked with this same number, which ties them
  // to the current connection. A mark from a different generation is not covered by the table.
  HomePageTestSeam::of(page).connection().connectionGeneration = 4;
  if (c.attemptActive) {
    HomePageTestSeam::of(page).attempt().nativeAttemptActive = true;
    HomePageTestSeam::of(page).attempt().nativeAttemptGeneration = 4;
  }
  if (c.managedDisconnect) HomePageTestSeam::of(page).connection().managedDisconnectGeneration = 4;
  // The clock does not move between here and the snapshot, so a limit one second ahead is certain
  // to be still open.
  if (c.withinGrace)
    HomePageTestSeam::of(page).attempt().attemptGraceUntil = h.clock->monotonicNow() + 1s;

  page.applySnapshot(snapshotAt(c.stage, c.profileId));
  EXPECT_EQ(page.connection().connectionState, c.expected);
}

// The protocol test's hold on its own tunnel: a snapshot naming another tunnel (or none)
// marks it interrupted, which its release answers once and forgets.
TEST(ProtocolTestTunnelTest, ASnapshotOfAnotherTunnelMarksTheClaimedTunnelInterrupted) {
  struct Case {
    const char *name;
    Stage stage;
    std::optional<std::string> profileId;
    bool interrupted;
  };
  for (const Case &c : {Case{"ItsOwnTunnelConnected", Stage::connected, "test-1", false},
                        Case{"AnotherTunnel", Stage::connected, "loc-de", true},
                        Case{"NoTunnel", Stage::disconnected, std::nullopt, true}}) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    // The test is begun before its tunnel is claimed. The two are also undone separately: release
    // gives up the tunnel, and only the end of the test drops the cancellation.
    h.page->beginProtocolTest(api::CorvaneRequestCancellation(h.clock));
    h.page->claimProtocolTestTunnel("test-1");
    EXPECT_TRUE(h.page->protocolTestTunnel().protocolTestOwnsTunnel);
    h.page->applySnapshot(snapshotAt(c.stage, c.profileId));
    EXPECT_EQ(h.page->protocolTestTunnel().protocolTestTunnelInterrupted, c.interrupted);
    // Release returns whether the tunnel was interrupted and clears both flags, so the second
    // release below answers false even in the interrupted cases.
    EXPECT_EQ(h.page->releaseProtocolTestTunnel(), c.interrupted);
    EXPECT_FALSE(h.page->protocolTestTunnel().protocolTestOwnsTunnel);
    EXPECT_FALSE(h.page->protocolTestTunnel().protocolTestTunnelInterrupted);
    EXPECT_FALSE(h.page->releaseProtocolTestTunnel());
    h.page->endProtocolTest();
    EXPECT_FALSE(h.page->protocolTestTunnel().protocolTestCancellation);
  }
}

// Some rows are pairs that differ in one condition. A wanted, connected page that gets a
// disconnected stage goes to reconnecting, but stays connected within the grace; an error stage
// reconnects in spite of the grace. While an attempt is active, error and disconnected stages
// leave the state alone, since the attempt decides. A connected stage then moves connecting to
// verifying only with stable connection on. Row names become test names, so they must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Phases, SnapshotReconciliationTableTest,
    ::testing::Values(
        // name, from, wanted, attempt, stable, managed, grace, stage, profile, expected
        ReconcileCase{"IdleDisconnected", State::disconnected, false, false, true, false, false,
                      Stage::disconnected, std::nullopt, State::disconnected},
        ReconcileCase{"IdleErrorOfTheSelection", State::disconnected, false, false, true, false,
                      false, Stage::error, "loc-de", State::error},
        ReconcileCase{"ErrorOfAnotherProfileIgnored", State::disconnected, false, false, true,
                      false, false, Stage::error, "other", State::disconnected},
        ReconcileCase{"ErrorStaysOnScreen", State::error, false, false, true, false, false,
                      Stage::disconnected, std::nullopt, State::error},
        ReconcileCase{"NotWantedDisconnecting", State::connected, false, false, true, false, false,
                      Stage::disconnecting, std::nullopt, State::disconnected},
        ReconcileCase{"AttemptConnectedStableOn", State::connecting, true, true, true, false, false,
                      Stage::connected, "loc-de", State::verifying},
        ReconcileCase{"AttemptConnectedStableOff", State::connecting, true, true, false, false,
                      false, Stage::connected, "loc-de", State::connecting},
        ReconcileCase{"AttemptErrorLeftToTheAttempt", State::connecting, true, true, true, false,
                      false, Stage::error, "loc-de", State::connecting},
        ReconcileCase{"AttemptDisconnectedLeftToTheAttempt", State::verifying, true, true, true,
                      false, false, Stage::disconnected, std::nullopt, State::verifying},
        ReconcileCase{"VerifyingKeepsThroughDisconnecting", State::verifying, true, true, true,
                      false, false, Stage::disconnecting, "loc-de", State::verifying},
        ReconcileCase{"AttemptReconnectingShownConnecting", State::connecting, true, true, true,
                      false, false, Stage::reconnecting, "loc-de", State::connecting},
        ReconcileCase{"LostTunnelReconnects", State::connected, true, false, true, false, false,
                      Stage::disconnected, std::nullopt, State::reconnecting},
        ReconcileCase{"DisconnectedWithinGraceDeferred", State::connected, true, false, true, false,
                      true, Stage::disconnected, std::nullopt, State::connected},
        ReconcileCase{"ErrorGetsNoGrace", State::connected, true, false, true, false, true,
                      Stage::error, "loc-de", State::reconnecting},
        ReconcileCase{"ManagedDisconnectSuppressed", State::connecting, true, false, true, true,
                      false, Stage::disconnected, std::nullopt, State::connecting},
        ReconcileCase{"ReconnectingComesBack", State::reconnecting, true, false, true, false, false,
                      Stage::connected, "loc-de", State::connected},
        ReconcileCase{"EngineReconnectingAdopted", State::connected, true, false, true, false,
                      false, Stage::reconnecting, "loc-de", State::reconnecting}),
    [](const auto &info) { return std::string(info.param.name); });

class SnapshotReconciliationTest : public ::testing::Test {
 protected:
  ControllerHarness h;
};

TEST_F(SnapshotReconciliationTest, ALiveTunnelNobodyWantsIsStoppedAndTheStateKept) {
  // A new harness does not want the VPN, so the connected report is treated as a stray tunnel: one
  // stop is sent and the page keeps showing disconnected.
  h.page->applySnapshot(snapshotAt(Stage::connected, "loc-de"));
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_EQ(h.platform->disconnects, 1);
  // A second report while that stop runs starts no second stop.
  h.platform->hangDisconnect = true;
  // The hanging stop is still unfinished when the second report arrives. The total of 2 is the
  // earlier stop plus one for this pair; a stop per report would give 3.
  h.page->applySnapshot(snapshotAt(Stage::connecting, "loc-de"));
  h.page->applySnapshot(snapshotAt(Stage::connecting, "loc-de"));
  EXPECT_EQ(h.platform->disconnects, 2);
}

TEST_F(SnapshotReconciliationTest, ALostConnectionAfterTheGraceReconnectsWithItsReason) {
  h.seam().connection().wantsVpnConnected = true;
  // The connected report is what opens the grace period, so the test goes through a snapshot here
  // instead of setting the state directly.
  h.page->applySnapshot(snapshotAt(Stage::connected, "loc-de"));
  ASSERT_EQ(h.page->connection().connectionState, State::connected);

  h.advance(1s);
  h.page->applySnapshot(snapshotAt(Stage::disconnected));
  EXPECT_EQ(h.page->connection().connectionState, State::connected) << "inside the 2 s grace";

  // The clock is now 3 s past the connected report, beyond the 2 s grace, and the same
  // disconnected report is taken as a real loss.
  h.advance(2s);
  h.page->applySnapshot(snapshotAt(Stage::disconnected));
  EXPECT_EQ(h.page->connection().connectionState, State::reconnecting);
  EXPECT_TRUE(h.logged("warn", "The CorvaneVPN tunnel stopped. CorvaneVPN is bringing it back."));
  EXPECT_TRUE(h.page->hasReconnectTimer());
  EXPECT_EQ(h.page->connection().elapsedSeconds, 0);
}

TEST_F(SnapshotReconciliationTest, ANativeErrorWhileConnectedReconnectsWithTheNativeText) {
  h.seam().connection().wantsVpnConnected = true;
  h.seam().connection().connectionState = State::connected;
  // The error text carried by the snapshot takes the place of the general line about the tunnel
  // having stopped.
  h.page->applySnapshot(snapshotAt(Stage::error, "loc-de", "Peer stopped answering."));
  EXPECT_EQ(h.page->connection().connectionState, State::reconnecting);
  EXPECT_TRUE(h.logged("warn", "Peer stopped answering."));
}

TEST_F(SnapshotReconciliationTest, AConnectedReportAdoptsTheListedProfileAndItsClock) {
  h.seam().connection().wantsVpnConnected = true;
  auto adopted = snapshotAt(Stage::connected, "loc-nl");
  // The start time is given as wall-clock milliseconds 90 s in the past, so the elapsed counter
  // must begin at 90 and not at the moment the page first heard of the tunnel.
  adopted.connectedAtEpochMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       (h.clock->now() - 90s).time_since_epoch())
                                       .count();
  h.page->applySnapshot(adopted);
  EXPECT_EQ(h.page->selection().selectedServerId, "loc-nl");
  EXPECT_EQ(h.page->selection().rememberedSelectedProfileId, "loc-nl");
  EXPECT_EQ(h.page->connection().elapsedSeconds, 90);
  EXPECT_TRUE(h.page->hasElapsedTimer());

  // Marks a reconnect caused by a selection change. The engine may still report the old tunnel
  // then, and adopting it would undo the user's new choice.
  h.seam().connection().selectionReconnectGeneration = 1;
  h.page->applySnapshot(snapshotAt(Stage::connected, "loc-de"));
  EXPECT_EQ(h.page->selection().selectedServerId, "loc-nl") << "a selection change is reconnecting";
}

TEST_F(SnapshotReconciliationTest, ATunnelStopDuringVerificationInterruptsIt) {
  h.seam().connection().wantsVpnConnected = true;
  h.seam().connection().connectionState = State::verifying;
  h.seam().attempt().nativeAttemptActive = true;
  // The attempt has to carry the page's current generation to count as the one being verified.
  h.seam().attempt().nativeAttemptGeneration = h.page->connection().connectionGeneration;
  api::CorvaneRequestCancellation verification(h.clock);
  h.seam().attempt().verificationCancellation = verification;
  h.page->applySnapshot(snapshotAt(Stage::disconnected));
  EXPECT_TRUE(verification.isCancelled());
  EXPECT_EQ(h.page->attempt().verificationStopReason,
            "Native tunnel stopped during internet verification.");
  // The snapshot only cancels the verification and records the reason; the state stays, because
  // the attempt itself decides what follows.
  EXPECT_EQ(h.page->connection().connectionState, State::verifying);
}

TEST_F(SnapshotReconciliationTest, ComingBackAfterAnInterruptedSessionReportsRestoredOnce) {
  h.seam().connection().wantsVpnConnected = true;
  // The events below are named after this issued profile's id, not after the loc-de id in the
  // snapshots.
  api::IssuedProfile issued;
  issued.profileId = "p1";
  h.seam().connection().activeIssuedProfile = issued;
  h.page->applySnapshot(snapshotAt(Stage::connected, "loc-de"));
  // Three seconds take the page past the 2 s grace, so the next report counts as a loss and marks
  // the session as interrupted.
  h.advance(3s);
  h.page->applySnapshot(snapshotAt(Stage::disconnected));
  ASSERT_EQ(h.page->connection().connectionState, State::reconnecting);
  EXPECT_TRUE(h.page->reconnection().sessionInterrupted);

  h.page->applySnapshot(snapshotAt(Stage::connected, "loc-de"));
  // The repeated connected report must add nothing: the first one already cleared the interrupted
  // mark, so the list holds a single network_restored.
  h.page->applySnapshot(snapshotAt(Stage::connected, "loc-de"));
  EXPECT_EQ(h.neighbours->eventTypes(),
            (std::vector<std::string>{"connected:p1", "network_lost:p1", "network_restored:p1"}));
  EXPECT_FALSE(h.page->reconnection().sessionInterrupted);
}

TEST_F(SnapshotReconciliationTest, TheRotatingAddressFlagGoesWithAnotherProfileOnly) {
  struct Case {
    const char *name;
    domain::VpnConnectionSnapshot snapshot;
    bool kept;
  };
  h.seam().connection().wantsVpnConnected = true;
  h.page->applySnapshot(snapshotAt(Stage::connected, "loc-de"));
  // A snapshot that names no profile is no proof of a change, so it keeps the flag just as the
  // same profile does. The pair is set again on each pass, and the case that switches profiles
  // comes last because it moves the page on to loc-nl.
  for (const Case &c : {Case{"SameProfile", snapshotAt(Stage::connected, "loc-de"), true},
                        Case{"NoProfileNamed", snapshotAt(Stage::connected), true},
                        Case{"AnotherProfile", snapshotAt(Stage::connected, "loc-nl"), false}}) {
    h.seam().network().rotatingIpServer = RotatingIpServer{"loc-de", 11};
    h.seam().network().showRotatingIp = true;
    h.page->applySnapshot(c.snapshot);
    EXPECT_EQ(h.page->network().rotatingIpServer.has_value(), c.kept) << c.name;
    EXPECT_EQ(h.page->network().showRotatingIp, c.kept) << c.name;
  }
}

TEST_F(SnapshotReconciliationTest, AnEngineStartNoAttemptOwnsArmsTheReconnectRetry) {
  h.seam().connection().wantsVpnConnected = true;
  // The tunnel is wanted but no attempt is watching this start. The pending reconnect and its
  // timer are there so that a start which never completes is still followed up.
  h.page->applySnapshot(snapshotAt(Stage::connecting, "loc-de"));
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);
  EXPECT_TRUE(h.page->reconnection().reconnectPending);
  EXPECT_TRUE(h.page->hasReconnectTimer());
}

}  // namespace
}  // namespace corvane::home
