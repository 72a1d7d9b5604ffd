// The three event channels, the one-second poll with its three-second limit on the fake
// clock, network-path changes, the state the screens show and the app-icon badge.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using State = ConnectionStateType;
using testing::ControllerHarness;
using namespace std::chrono_literals;

// Both the status text and isReachable come from the one flag, so an event cannot contradict
// itself.
domain::VpnMap pathEvent(bool reachable) {
  return domain::VpnMap{{"status", reachable ? "satisfied" : "unsatisfied"},
                        {"isReachable", reachable},
                        {"interfaceType", "wifi"}};
}

// Adds up the result of each comparison as 0 or 1, so only entries whose whole message matches are
// counted.
int countLogged(const ControllerHarness &h, const std::string &message) {
  int count = 0;
  for (const platform::VpnLogEntry &entry : h.log->entries()) count += entry.message == message;
  return count;
}

// Gives each test its own harness and disposes the page afterwards. Tests that dispose the page
// themselves therefore dispose it again here, so a repeated dispose has to be harmless.
class NativeStreamsTest : public ::testing::Test {
 protected:
  ControllerHarness h;

  void TearDown() override { h.page->dispose(); }

  // Moves the fake clock and lets the event loop resume what the timers woke.
  void pump(std::chrono::milliseconds total) {
    // Small steps let a coroutine woken by one timer run before the next timer falls due. A total
    // that is no multiple of 100 ms is rounded up: 250 ms takes three steps and moves the clock
    // 300 ms.
    for (std::chrono::milliseconds done{0}; done < total; done += 100ms) {
      h.clock->advance(100ms);
      QCoreApplication::processEvents();
    }
  }
};

TEST_F(NativeStreamsTest, EachChannelReachesThePage) {
  h.page->bindNativeStreamsIfNeeded();
  ASSERT_TRUE(h.page->hasNativeSubscriptions());

  // Set before the push, as in the other tests here that expect a connected snapshot to show on
  // the page.
  h.seam().connection().wantsVpnConnected = true;
  h.platform->snapshotSource->push({{"stage", "connected"}, {"activeProfileId", "loc-nl"}});
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_EQ(h.page->selection().selectedServerId, "loc-nl");

  h.platform->logSource->push({{"level", "debug"}, {"message", "engine: handshake done"}});
  EXPECT_EQ(countLogged(h, "engine: handshake done"), 1);

  h.platform->networkSource->push(pathEvent(false));
  EXPECT_TRUE(h.page->network().networkUnusable);
  // One path event has to reach two places: the page's own network record and the hook for the
  // protocol test.
  EXPECT_EQ(h.neighbours->hookCount("handleProtocolTestNetworkPathChange"), 1);
}

TEST_F(NativeStreamsTest, ChannelErrorsAreDroppedAndTheSubscriptionStays) {
  h.page->bindNativeStreamsIfNeeded();
  const auto failure = std::make_exception_ptr(std::runtime_error("channel closed"));
  h.platform->snapshotSource->fail(failure);
  h.platform->logSource->fail(failure);
  h.platform->networkSource->fail(failure);
  // A map that does not convert reaches the page as an error, too.
  h.platform->snapshotSource->push({{"stage", "connected"}, {"activeProfileId", 7}});
  // The profile id is a number where text is expected, so the whole map is dropped, including its
  // readable stage.
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);

  h.seam().connection().wantsVpnConnected = true;
  // A good snapshot after the failures is what shows that the subscription survived them.
  h.platform->snapshotSource->push({{"stage", "connected"}, {"activeProfileId", "loc-de"}});
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_TRUE(h.page->hasNativeSubscriptions());
}

TEST_F(NativeStreamsTest, RebindingStartsFromNoSubscriptionsAndNeedsALifecycle) {
  h.page->bindNativeStreamsIfNeeded();
  h.page->bindNativeStreamsIfNeeded();
  // Two binds make two listens and one cancel, which leaves a single live subscription; without
  // the cancel each event would arrive twice.
  EXPECT_EQ(h.platform->snapshotSource->listens, 2);
  EXPECT_EQ(h.platform->snapshotSource->cancels, 1);
  EXPECT_TRUE(h.platform->snapshotSource->listening());

  h.seam().settings().capabilities.supportsLifecycle = false;
  // Binding without a lifecycle still ends the old subscriptions and only skips making new ones,
  // so the call must not return before that clean-up.
  h.page->bindNativeStreamsIfNeeded();
  EXPECT_FALSE(h.page->hasNativeSubscriptions());
  for (const auto &source :
       {h.platform->snapshotSource, h.platform->logSource, h.platform->networkSource}) {
    EXPECT_FALSE(source->listening());
  }
}

TEST_F(NativeStreamsTest, DisposingEndsTheChannelsAndThePoll) {
  h.page->bindNativeStreamsIfNeeded();
  h.page->startConnectionPollingIfNeeded();
  h.page->dispose();
  EXPECT_FALSE(h.page->hasNativeSubscriptions());
  EXPECT_FALSE(h.page->hasPollTimer());
  EXPECT_FALSE(h.platform->snapshotSource->listening());
  // Taken after the dispose and compared 3 s later, long enough for three ticks of a timer that
  // was left running.
  const int reads = h.platform->snapshotReads;
  pump(3s);
  EXPECT_EQ(h.platform->snapshotReads, reads);
}

TEST_F(NativeStreamsTest, TeardownReportsTheSessionEndThenDetachesAndClearsTheBadge) {
  h.page->bindNativeStreamsIfNeeded();
  h.page->startConnectionPollingIfNeeded();
  api::CorvaneRequestCancellation test(h.clock);
  h.page->beginProtocolTest(test);
  // Drops whatever the set-up recorded, so that the list compared below holds teardown's calls
  // alone.
  h.neighbours->hooks.clear();

  h.page->dispose();
  // The second call must add nothing: each hook is expected once and the heartbeat is stopped
  // once.
  h.page->dispose();

  EXPECT_TRUE(test.isCancelled());
  // Comparing the whole vector fixes the order too: the session end is reported while the event
  // reporter is still attached.
  EXPECT_EQ(h.neighbours->hooks,
            (std::vector<std::string>{"reportSessionEndOnShutdown", "detachConnectionEventReporter",
                                      "clearAppIconBadge"}));
  EXPECT_EQ(h.neighbours->heartbeatStops, 1);
  EXPECT_FALSE(h.page->hasPollTimer());
  EXPECT_FALSE(h.page->hasNativeSubscriptions());
}

// A verified tunnel the user wants outlives the page and gets no disconnect. One still coming up,
// or one that belongs to the protocol test, has to be stopped exactly once.
TEST(TeardownTest, OnlyATunnelStillComingUpIsStopped) {
  struct Case {
    const char *name;
    State state;
    bool wanted;
    // Empty means no native attempt is open. In the reconnecting row it is the open attempt that
    // calls for the stop, since that state is neither connecting nor verifying.
    std::optional<int> attemptGeneration;
    bool testOwnsTunnel;
    int disconnects;
  };
  const std::vector<Case> cases = {
      {"connected and verified", State::connected, true, std::nullopt, false, 0},
      {"connecting", State::connecting, true, std::nullopt, false, 1},
      {"verifying", State::verifying, true, 3, false, 1},
      {"wanted with an open attempt", State::reconnecting, true, 3, false, 1},
      {"the protocol test's tunnel", State::connected, false, std::nullopt, true, 1},
      {"disconnected", State::disconnected, false, std::nullopt, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because dispose ends a page for good and the disconnect count has
    // to start from zero.
    ControllerHarness h;
    h.seam().connection().connectionState = c.state;
    h.seam().connection().wantsVpnConnected = c.wanted;
    h.seam().attempt().nativeAttemptGeneration = c.attemptGeneration;
    // This row is connected like the first one, but the tunnel is claimed by the test and not
    // wanted by the user, so it must not be left running.
    if (c.testOwnsTunnel) h.page->claimProtocolTestTunnel(std::nullopt);
    h.page->dispose();
    EXPECT_EQ(h.platform->disconnects, c.disconnects);
  }
}

TEST_F(NativeStreamsTest, TheLogKeepsTheNewestFiveHundredEntries) {
  h.page->bindNativeStreamsIfNeeded();
  for (int i = 1; i <= 501; ++i) {
    h.platform->logSource->push({{"message", "line " + std::to_string(i)}});
  }
  ASSERT_EQ(h.log->entries().size(), DiagnosticLog::kMaxEntries);
  EXPECT_EQ(h.log->entries().front().message, "line 2");
  EXPECT_EQ(h.log->entries().back().message, "line 501");
}

TEST_F(NativeStreamsTest, ThePollAppliesEachSecondsSnapshot) {
  h.seam().connection().wantsVpnConnected = true;
  h.platform->snapshot = testing::snapshotAt(domain::VpnConnectionStage::connected, "loc-de");
  h.page->startConnectionPollingIfNeeded();
  EXPECT_EQ(h.platform->snapshotReads, 0) << "the first poll waits for the first tick";
  pump(1s);
  EXPECT_EQ(h.platform->snapshotReads, 1);
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  // The ticks at 2 s and 3 s bring the reads from one to three.
  pump(2s);
  EXPECT_EQ(h.platform->snapshotReads, 3);
}

TEST_F(NativeStreamsTest, ASlowPollGivesUpAfterThreeSecondsAndTheTicksMeanwhileDoNothing) {
  h.platform->snapshotGate.emplace();  // answers only when the test says
  h.page->startConnectionPollingIfNeeded();
  pump(1s);
  EXPECT_EQ(h.platform->snapshotReads, 1);
  EXPECT_TRUE(h.page->snapshotRefreshInFlight());
  // The first poll starts at 1 s, so its limit falls at 4 s; this stops at 3.9 s, just before it.
  pump(2900ms);  // ticks at 2 s and 3 s find the first poll waiting
  EXPECT_EQ(h.platform->snapshotReads, 1);
  // Ends at 4.5 s, ahead of the tick at 5 s, so there is room for one new read and no more.
  pump(600ms);  // the first poll gave up at 4 s; the tick after it polls again
  EXPECT_EQ(h.platform->snapshotReads, 2);
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);

  h.platform->snapshotGate.reset();
  h.seam().connection().wantsVpnConnected = true;
  h.platform->snapshot = testing::snapshotAt(domain::VpnConnectionStage::connected, "loc-de");
  // Takes the clock to 8.5 s, past the limit of the second poll at about 7 s and over the tick at
  // 8 s, so a fresh poll can run even if the second one never answers.
  pump(4s);
  EXPECT_EQ(h.page->connection().connectionState, State::connected)
      << "a later poll that answers is applied";
}

TEST_F(NativeStreamsTest, AFailingPollChangesNothingAndSaysNothing) {
  h.platform->failing["getConnectionSnapshot"] =
      std::make_exception_ptr(platform::PlatformException("busy", "service busy"));
  h.page->startConnectionPollingIfNeeded();
  // Counted after the start, so that anything logged by starting the poll is left out of the
  // comparison.
  const std::size_t lines = h.log->entries().size();
  pump(3s);
  // Three reads in three seconds show that a failure neither stops the timer nor leaves the
  // in-flight flag set, which would block the next tick.
  EXPECT_EQ(h.platform->snapshotReads, 3);
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->snapshotRefreshInFlight());
  EXPECT_EQ(h.log->entries().size(), lines);
}

TEST_F(NativeStreamsTest, WithoutALifecycleThereIsNoPoll) {
  h.seam().settings().capabilities.supportsLifecycle = false;
  h.page->startConnectionPollingIfNeeded();
  EXPECT_FALSE(h.page->hasPollTimer());
  pump(3s);
  EXPECT_EQ(h.platform->snapshotReads, 0);
}

TEST_F(NativeStreamsTest, NetworkPathChangesAreLoggedOnceAndInterruptOnlyARunningAttempt) {
  h.page->handleNetworkPathSnapshot(platform::VpnNetworkPathSnapshot::fromMap(pathEvent(false)));
  // The repeat brings no change of the flag, so it must not add a second log line.
  h.page->handleNetworkPathSnapshot(platform::VpnNetworkPathSnapshot::fromMap(pathEvent(false)));
  EXPECT_EQ(countLogged(h, "This device has no usable network."), 1);
  EXPECT_TRUE(h.page->network().networkUnusable);
  EXPECT_FALSE(h.page->attempt().verificationNetworkLost) << "no attempt: only the flag changes";

  h.seam().attempt().nativeAttemptActive = true;
  api::CorvaneRequestCancellation verification(h.clock);
  // The record gets a copy, and the check below asks the local object, so copies of a cancellation
  // have to share one state.
  h.seam().attempt().verificationCancellation = verification;
  // The network was already unusable, so the flag does not change here. The running attempt must
  // be interrupted all the same: that depends on the report, not on a change.
  h.page->handleNetworkPathSnapshot(platform::VpnNetworkPathSnapshot::fromMap(pathEvent(false)));
  EXPECT_TRUE(h.page->attempt().verificationNetworkLost);
  EXPECT_TRUE(verification.isCancelled());

  h.page->handleNetworkPathSnapshot(platform::VpnNetworkPathSnapshot::fromMap(pathEvent(true)));
  EXPECT_FALSE(h.page->network().networkUnusable);
  EXPECT_EQ(countLogged(h, "This device has a usable network again."), 1);
  // Four reports, four calls: the hook also hears the repeats that are not logged.
  EXPECT_EQ(h.neighbours->hookCount("handleProtocolTestNetworkPathChange"), 4);
}

// A lost network shows as reconnecting only while the tunnel is wanted. A pending retry does so
// only for connecting and verifying, and a fallback candidate being verified still reads as
// connecting.
TEST(DisplayConnectionStateTest, ShowsReconnectingAndConnectingWhereTheFlagsSaySo) {
  struct Case {
    const char *name;
    State state;
    bool unusable;
    bool wanted;
    bool reconnectPending;
    bool fallback;
    State shown;
  };
  const std::vector<Case> cases = {
      {"connected, network gone, wanted", State::connected, true, true, false, false,
       State::reconnecting},
      {"connected, network gone, not wanted", State::connected, true, false, false, false,
       State::connected},
      {"verifying, network gone, wanted", State::verifying, true, true, false, false,
       State::reconnecting},
      {"connecting between retries", State::connecting, false, true, true, false,
       State::reconnecting},
      {"verifying between retries", State::verifying, false, true, true, false,
       State::reconnecting},
      {"connected with a retry pending", State::connected, false, true, true, false,
       State::connected},
      {"verifying a fallback candidate", State::verifying, false, true, false, true,
       State::connecting},
      {"connecting a fallback candidate", State::connecting, false, true, false, true,
       State::connecting},
      {"plain disconnected", State::disconnected, true, false, false, false, State::disconnected},
  };
  // One harness serves all the rows, so the loop has to write every flag on each pass; one left
  // out would carry over from the row before.
  ControllerHarness h;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    h.seam().connection().connectionState = c.state;
    h.seam().network().networkUnusable = c.unusable;
    h.seam().connection().wantsVpnConnected = c.wanted;
    h.seam().reconnect().reconnectPending = c.reconnectPending;
    h.seam().attempt().fallbackCandidateActive = c.fallback;
    EXPECT_EQ(h.page->displayConnectionState(), c.shown);
  }
}

TEST(AppIconBadgeTest, SendsTheShownStateOnlyWhenItChanges) {
  ControllerHarness h;
  h.page->setHomeState([] {});
  // The first call sends the starting state because nothing was sent before it; this one finds the
  // shown state unchanged and sends nothing.
  h.page->setHomeState([] {});
  EXPECT_EQ(h.neighbours->badges, (std::vector<State>{State::disconnected}));

  h.page->setHomeState([&] { h.seam().connection().connectionState = State::connected; });
  // Written outside setHomeState, so it sends nothing by itself. It makes the lost network below
  // show as reconnecting, although connectionState stays connected: the badge follows the shown
  // state, not the stored one.
  h.seam().connection().wantsVpnConnected = true;
  h.page->setHomeState([&] { h.seam().network().networkUnusable = true; });
  EXPECT_EQ(h.neighbours->badges,
            (std::vector<State>{State::disconnected, State::connected, State::reconnecting}));

  h.page->dispose();
  h.page->setHomeState([&] { h.seam().connection().connectionState = State::disconnected; });
  EXPECT_EQ(h.neighbours->badges.size(), 3u) << "a disposed page sends nothing";
}

}  // namespace
}  // namespace corvane::home
