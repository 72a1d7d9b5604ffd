/*
 * Checks how the home page controller loses, retries, confirms and stops a tunnel, with fakes
 * standing in for the platform, the control plane and the page's neighbours. Each test scripts the
 * fakes first, starts a coroutine in a TaskProbe, moves the fake clock forward, then reads the
 * page's state and the fakes' counters. Timing is part of what is asserted: retries come 6 s
 * apart, a hung snapshot read is dropped after 3 s, and shutdown confirmation gives up after 8 s.
 * Because the clock moves only when a test advances it, the order of scripting, starting and
 * advancing decides the outcome.
 */
#include <gtest/gtest.h>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::TaskProbe;
using namespace std::chrono_literals;
using testing::ControllerHarness;
using testing::issuedProfile;
using testing::snapshotAt;
using State = ConnectionStateType;
using Stage = domain::VpnConnectionStage;

// The leading :: is needed: inside this namespace plain testing finds the project's own helpers,
// such as ControllerHarness, and not GoogleTest.
class ReconnectTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for every test, so counters, queued profiles and clock
  // time start afresh each time.
  ControllerHarness h;

  // A verified tunnel that the engine then loses.
  void loseAnEstablishedTunnel(Stage engineStage) {
    // The profile has to be queued before the connect runs, since that connect consumes it.
    h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
    // A simple lambda capture cannot name a member of h, so the page is copied to a local first
    // and captured by value.
    auto page = h.page;
    TaskProbe<void> run(page->runConnectionAction(
        [page]() -> QCoro::Task<> { co_await page->connectSelectedProfile(); }));
    h.advance(1s);
    ASSERT_TRUE(run.done());
    ASSERT_EQ(h.page->connection().connectionState, State::connected);
    h.advance(3s);
    // This report goes straight to the page and starts the reconnect. The assignment to
    // h.platform->snapshot below sets what later reads return, so the retries see engineStage and
    // not this disconnected report.
    h.page->applySnapshot(snapshotAt(Stage::disconnected));
    ASSERT_EQ(h.page->connection().connectionState, State::reconnecting);
    h.platform->snapshot = snapshotAt(engineStage);
  }
};

// Retries fall 6, 12 and 18 s after the loss. The first two find the engine still reconnecting and
// only raise reconnectEngineWaits; the third calls the platform's restart, which is not confirmed
// here, and falls through to a second connect.
TEST_F(ReconnectTest, AStartingEngineGetsTwoWaitsThenARebuildThatBecomesANewConnect) {
  loseAnEstablishedTunnel(Stage::reconnecting);
  EXPECT_EQ(h.neighbours->eventTypes().back(), "network_lost:p1");
  h.controlPlane->issues.push_back({issuedProfile("p2", 12, 7, "vless"), nullptr});

  h.advance(6s);
  EXPECT_EQ(h.page->reconnection().reconnectEngineWaits, 1);
  EXPECT_EQ(h.platform->restarts, 0);
  h.advance(6s);
  EXPECT_EQ(h.page->reconnection().reconnectEngineWaits, 2);
  EXPECT_EQ(h.platform->restarts, 0);
  EXPECT_EQ(h.platform->connects.size(), 1u);

  // Third retry: no restartTunnel on this platform, so a fresh profile is issued.
  h.advance(6s);
  EXPECT_EQ(h.platform->restarts, 1);
  EXPECT_TRUE(h.logged("info", "Rebuilding the CorvaneVPN tunnel."));
  ASSERT_EQ(h.platform->connects.size(), 2u);
  EXPECT_EQ(h.platform->connects[1].id, "issued-p2");
  // The new connect needs a moment to be verified. Success must also reset the wait count and drop
  // the timer, or the next loss would start with its two waits already used up.
  h.advance(1s);
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_EQ(h.page->reconnection().reconnectEngineWaits, 0);
  EXPECT_FALSE(h.page->reconnection().reconnectPending);
  EXPECT_FALSE(h.page->hasReconnectTimer());
}

// A disconnected engine gets no waits, so the retries at 6, 12 and 18 s each rebuild at once. The
// restart is confirmed every time but the tunnel stays down, and the fourth retry, at 24 s, gives
// up on the saved profile and connects with p2.
TEST_F(ReconnectTest, AfterThreeConfirmedRebuildsTheControlPlaneIsAsked) {
  loseAnEstablishedTunnel(Stage::disconnected);
  h.platform->restartAnswer = true;
  h.platform->disconnectKeeps = Stage::disconnected;
  h.controlPlane->issues.push_back({issuedProfile("p2", 12, 7, "vless"), nullptr});
  for (int rebuild = 1; rebuild <= 3; ++rebuild) {
    h.advance(6s);
    EXPECT_EQ(h.page->reconnection().reconnectRebuilds, rebuild);
  }
  // Confirmed rebuilds reuse the saved tunnel, so the connect count still shows only the original
  // connect.
  EXPECT_EQ(h.platform->connects.size(), 1u);
  h.advance(6s);
  EXPECT_TRUE(h.logged("warn",
                       "The saved tunnel was rebuilt 3 times without connecting; asking the "
                       "control plane for a new profile."));
  EXPECT_EQ(h.platform->connects.size(), 2u);
}

// Counted from the loss: the read starts at 6 s and never answers, the limit ends it at 9 s, and
// the next retry is due at 15 s. The checks at 14.9 s and 15.1 s bracket that moment.
TEST_F(ReconnectTest, ASlowSnapshotReadReArmsTheRetry) {
  loseAnEstablishedTunnel(Stage::disconnected);
  h.platform->hangSnapshots = true;
  const int before = h.platform->snapshotReads;
  h.advance(6s);
  EXPECT_EQ(h.platform->snapshotReads, before + 1);
  h.advance(3s);
  EXPECT_TRUE(h.page->hasReconnectTimer()) << "the 3 s limit re-armed the retry";
  EXPECT_FALSE(h.page->reconnection().reconnectRetryInFlight);
  h.advance(5900ms);
  EXPECT_EQ(h.platform->snapshotReads, before + 1);
  h.advance(200ms);
  EXPECT_EQ(h.platform->snapshotReads, before + 2);
}

TEST_F(ReconnectTest, ReturningToTheForegroundRetriesAtOnce) {
  loseAnEstablishedTunnel(Stage::reconnecting);
  const int before = h.platform->snapshotReads;
  h.page->didChangeAppLifecycleState(AppLifecycleState::resumed);
  // Advancing by zero runs work that is already due without letting the 6 s retry delay pass, so
  // the retry counted below comes from the resume.
  h.clock->advance(0ms);
  EXPECT_GE(h.platform->snapshotReads, before + 2) << "the foreground refresh and the retry";
  EXPECT_EQ(h.page->reconnection().reconnectEngineWaits, 1);
}

TEST_F(ReconnectTest, AUserStopClearsTheReconnectLoop) {
  loseAnEstablishedTunnel(Stage::reconnecting);
  TaskProbe<bool> stop(h.page->disconnectNative());
  h.advance(1s);
  ASSERT_TRUE(stop.done());
  EXPECT_TRUE(stop.result());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->hasReconnectTimer());
  const std::size_t connects = h.platform->connects.size();
  // 20 s is longer than the 18 s after which the same engine stage leads to a second connect in
  // the first test, so a surviving retry loop would show up here.
  h.advance(20s);
  EXPECT_EQ(h.platform->connects.size(), connects);
}

// The engine keeps reporting while the page reconnects; each report asks for a retry, and
// none may push the pending one back.
struct PolledRetryCase {
  Stage engineStage;
  // Counted at 7 s + 12 s = 19 s, just after the third retry at 18 s.
  int rebuildsAfter19s;
};

class PolledReconnectTest : public ReconnectTest,
                            public ::testing::WithParamInterface<PolledRetryCase> {};

TEST_P(PolledReconnectTest, TheSecondlyPollDoesNotPostponeTheRetry) {
  loseAnEstablishedTunnel(GetParam().engineStage);
  // Confirmed restarts keep the retries as rebuilds; an unconfirmed one would turn into a new
  // connect and leave the reconnecting state checked at the end.
  h.platform->restartAnswer = true;
  h.advancePolling(7s);
  // The first retry is a wait or a rebuild depending on the stage, so the sum is checked. Zero
  // would mean that the reports keep pushing the timer back.
  EXPECT_EQ(h.page->reconnection().reconnectEngineWaits + h.page->reconnection().reconnectRebuilds,
            1)
      << "retried after 6 s";
  h.advancePolling(12s);
  EXPECT_EQ(h.page->reconnection().reconnectRebuilds, GetParam().rebuildsAfter19s);
  EXPECT_EQ(h.page->connection().connectionState, State::reconnecting);
}

// Of the three retries at 6, 12 and 18 s, a disconnected or failed engine rebuilds on all three,
// while a reconnecting one spends two on waits and rebuilds once.
INSTANTIATE_TEST_SUITE_P(EngineStages, PolledReconnectTest,
                         ::testing::Values(PolledRetryCase{Stage::disconnected, 3},
                                           PolledRetryCase{Stage::error, 3},
                                           PolledRetryCase{Stage::reconnecting, 1}));

class ShutdownConfirmationTest : public ::testing::Test {
 protected:
  ControllerHarness h;
};

// The result must still be open at 7.9 s and be false at 8.0 s. In 7.9 s there is room for 39 full
// 200 ms intervals, so the floor of 35 reads leaves some slack.
TEST_F(ShutdownConfirmationTest, AnEngineThatKeepsRunningIsGivenUpOnAfterEightSeconds) {
  h.platform->disconnectKeeps = Stage::connecting;
  const int generation = h.page->connection().connectionGeneration;
  TaskProbe<bool> confirm(h.page->disconnectAndConfirmNativeShutdown(generation));
  h.advance(7900ms);
  EXPECT_FALSE(confirm.done());
  EXPECT_GE(h.platform->snapshotReads, 35) << "polled every 200 ms";
  h.advance(100ms);
  ASSERT_TRUE(confirm.done());
  EXPECT_FALSE(confirm.result());
}

// Here the disconnect call itself hangs, so the 8 s must run from the start of the call and not
// from the first snapshot poll.
TEST_F(ShutdownConfirmationTest, TheLimitIncludesAPlatformCallThatNeverAnswers) {
  h.platform->hangDisconnect = true;
  TaskProbe<bool> confirm(
      h.page->disconnectAndConfirmNativeShutdown(h.page->connection().connectionGeneration));
  h.advance(8s);
  ASSERT_TRUE(confirm.done());
  EXPECT_FALSE(confirm.result());
}

// The first read sees disconnecting and the second, 200 ms later, sees disconnected. One poll
// interval is therefore enough, and the 8 s limit plays no part.
TEST_F(ShutdownConfirmationTest, ConfirmedAsSoonAsTheSnapshotReadsDisconnected) {
  h.platform->scriptedSnapshots = {snapshotAt(Stage::disconnecting),
                                   snapshotAt(Stage::disconnected)};
  TaskProbe<bool> confirm(
      h.page->disconnectAndConfirmNativeShutdown(h.page->connection().connectionGeneration));
  h.advance(200ms);
  ASSERT_TRUE(confirm.done());
  EXPECT_TRUE(confirm.result());
}

TEST_F(ShutdownConfirmationTest, AStopOrANewerRunEndsTheConfirmationAtOnce) {
  h.platform->disconnectKeeps = Stage::connecting;
  api::CorvaneRequestCancellation stop(h.clock);
  TaskProbe<bool> cancelled(
      h.page->disconnectAndConfirmNativeShutdown(h.page->connection().connectionGeneration, stop));
  h.advance(1s);
  stop.cancel();
  // The clock has not moved since cancel(), so the cancellation has to wake the wait itself and
  // not be noticed at the next poll.
  ASSERT_TRUE(cancelled.done());
  EXPECT_FALSE(cancelled.result());

  TaskProbe<bool> superseded(
      h.page->disconnectAndConfirmNativeShutdown(h.page->connection().connectionGeneration));
  h.advance(400ms);
  // Raising the generation makes the number passed in stale. Unlike a cancellation this wakes
  // nothing, so the test allows one more 200 ms poll for it to be noticed.
  ++h.seam().connection().connectionGeneration;
  h.advance(200ms);
  ASSERT_TRUE(superseded.done());
  EXPECT_FALSE(superseded.result());
}

// An error report is accepted as an end state: one disconnect is enough and no second attempt
// follows, in contrast to the connected engine in the next test.
TEST_F(ShutdownConfirmationTest, TheTerminalShutdownStopsAfterAnErrorReport) {
  h.platform->disconnectKeeps = Stage::error;
  const int generation = h.page->connection().connectionGeneration;
  TaskProbe<void> shutdown(h.page->disconnectAfterTerminalConnectFailure(generation, "failed"));
  h.advance(300ms);
  ASSERT_TRUE(shutdown.done());
  EXPECT_EQ(h.platform->disconnects, 1);
  EXPECT_EQ(h.platform->disconnectsKeepingKillSwitch, 0) << "a terminal failure lifts the block";
  EXPECT_FALSE(h.page->connection().managedDisconnectGeneration);
}

// An engine still reporting connected gets a second disconnect and then the warning. All of it
// fits in 1 s, well short of the 8 s confirmation limit.
TEST_F(ShutdownConfirmationTest, TheTerminalShutdownTriesTwiceThenWarns) {
  h.platform->disconnectKeeps = Stage::connected;
  TaskProbe<void> shutdown(h.page->disconnectAfterTerminalConnectFailure(
      h.page->connection().connectionGeneration, "failed"));
  h.advance(1s);
  ASSERT_TRUE(shutdown.done());
  EXPECT_EQ(h.platform->disconnects, 2);
  EXPECT_TRUE(h.logged("warn",
                       "CorvaneVPN could not confirm native adapter shutdown after terminal "
                       "connection failure."));
}

class DisconnectTest : public ::testing::Test {
 protected:
  ControllerHarness h;
};

TEST_F(DisconnectTest, ASecondDisconnectWhileOneRunsReturnsFalseAndTouchesNothing) {
  h.platform->hangDisconnect = true;
  TaskProbe<bool> first(h.page->disconnectNative());
  // Read after the first stop has begun, so that only a change made by the second call can alter
  // it.
  const int generation = h.page->connection().connectionGeneration;
  TaskProbe<bool> second(h.page->disconnectNative());
  ASSERT_TRUE(second.done());
  EXPECT_FALSE(second.result());
  EXPECT_EQ(h.page->connection().connectionGeneration, generation);
  EXPECT_EQ(h.platform->disconnects, 1);

  // The platform never answers: after 8 s the stop is reported as off anyway.
  h.advance(8s);
  ASSERT_TRUE(first.done());
  EXPECT_FALSE(first.result());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->reconnection().nativeDisconnectInFlight);
  EXPECT_TRUE(h.logged("warn",
                       "The platform did not confirm the disconnect in time. CorvaneVPN is "
                       "reporting it as off."));
}

// Stop, connect, stop again while the first disconnect is still under way: the last press is
// a stop, so nothing stays wanted and the tunnel the connect raised goes down too.
TEST_F(DisconnectTest, TheUsersLastStopWinsOverAConnectPressedWhileStopping) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  h.controlPlane->issues.push_back({issuedProfile("p2", 11, 7, "vless"), nullptr});
  TaskProbe<void> connect(h.page->handleToggleConnection());
  h.advance(5s);
  ASSERT_TRUE(connect.done());
  ASSERT_EQ(h.page->connection().connectionState, State::connected);

  // The gate holds the platform's disconnect open, which lets the next two presses land while the
  // first stop is still unfinished.
  h.platform->disconnectGate.emplace();
  TaskProbe<void> firstStop(h.page->handleToggleConnection());
  ASSERT_FALSE(firstStop.done());
  TaskProbe<void> reconnect(h.page->handleToggleConnection());
  h.advance(2s);
  ASSERT_EQ(h.platform->connects.size(), 2u);
  TaskProbe<void> lastStop(h.page->handleToggleConnection());
  // The wish and the displayed state follow the press at once, although the gated disconnect has
  // not returned yet.
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
  EXPECT_EQ(h.page->displayConnectionState(), State::disconnected);

  // The completer is copied out because reset() destroys the one in the optional. Emptying the
  // optional before completing means a later disconnect finds no gate to wait on.
  api::AsyncCompleter<> gate = *h.platform->disconnectGate;
  h.platform->disconnectGate.reset();
  gate.complete();
  // 20 s leaves room for several 6 s retries, so a reconnect wrongly started by the dropping
  // tunnel would add a third connect.
  h.advancePolling(20s);
  EXPECT_TRUE(firstStop.done());
  EXPECT_TRUE(lastStop.done());
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_EQ(h.platform->snapshot.stage, Stage::disconnected);
  EXPECT_EQ(h.platform->connects.size(), 2u);
  EXPECT_EQ(h.platform->disconnects, 2);
  EXPECT_FALSE(h.page->hasReconnectTimer());
}

TEST_F(DisconnectTest, AnEstablishedSessionClosesWithItsDuration) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  auto page = h.page;
  TaskProbe<void> run(page->runConnectionAction(
      [page]() -> QCoro::Task<> { co_await page->connectSelectedProfile(); }));
  h.advance(1s);
  ASSERT_EQ(h.page->connection().connectionState, State::connected);
  h.advance(600s, 1s);
  EXPECT_EQ(h.page->connection().elapsedSeconds, 600);

  TaskProbe<bool> stop(h.page->disconnectNative());
  h.advance(1s);
  ASSERT_TRUE(stop.done());
  EXPECT_TRUE(stop.result());
  const testing::RecordedEvent &closing = h.neighbours->events.back();
  EXPECT_EQ(closing.type, "disconnected");
  // The duration stays at 600 although another second passes after the stop begins: the session
  // ends with the stop and not with the later check.
  EXPECT_EQ(closing.durationSeconds, 600);
  EXPECT_FALSE(h.page->connection().activeIssuedProfile);
  EXPECT_FALSE(h.page->connection().connectedReportedProfileId);
  EXPECT_FALSE(h.page->hasElapsedTimer());
}

TEST_F(DisconnectTest, APlatformErrorReplyBecomesTheConnectionError) {
  // The connected state is written through the seam, so this test needs no profile and no real
  // connect.
  h.seam().connection().wantsVpnConnected = true;
  h.seam().connection().connectionState = State::connected;
  h.platform->disconnectError =
      std::make_exception_ptr(platform::PlatformException("disconnect_failed", ""));
  TaskProbe<bool> stop(h.page->disconnectNative());
  // The error reply arrives without any clock advance, so the stop finishes at once and does not
  // wait for the 8 s limit.
  ASSERT_TRUE(stop.done());
  EXPECT_FALSE(stop.result());
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  ASSERT_TRUE(h.page->connection().connectFailure);
  EXPECT_EQ(h.page->connection().connectFailure->detail, "disconnect_failed")
      << "the code, without a message";
  EXPECT_FALSE(h.page->reconnection().nativeDisconnectInFlight);
}

// A start 10 s in the future would give -10 and is held at 0; 2.5 s gives 2, because part seconds
// are cut off and not rounded.
TEST(ElapsedClockTest, NeverNegativeWhenTheClockMovesBack) {
  ControllerHarness h;
  const TimePoint start = h.clock->now();
  h.clock->setNow(start - 10s);
  EXPECT_EQ(h.page->elapsedSecondsSince(start), 0);
  h.clock->setNow(start + 2500ms);
  EXPECT_EQ(h.page->elapsedSecondsSince(start), 2);
}

}  // namespace
}  // namespace corvane::home
