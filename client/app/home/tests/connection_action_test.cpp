/*
 * Checks how the page keeps connection actions from overlapping and how it follows the network
 * path. A press runs through runConnectionAction, which holds an in-flight flag until its own
 * action ends or is abandoned. Waits for the network belong to a connection generation and a
 * cancellation, so a changed path, a cancel or a newer generation can end them. The tests keep
 * tasks open with completers, act in between, and read the page's records through the harness; the
 * last one checks the text matching for transport errors.
 */
#include <gtest/gtest.h>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::TaskProbe;
using namespace std::chrono_literals;
using testing::ControllerHarness;

// Derives the status from the flag, so both fields of the report tell the same story.
platform::VpnNetworkPathSnapshot path(bool reachable) {
  platform::VpnNetworkPathSnapshot snapshot;
  snapshot.isReachable = reachable;
  snapshot.status = reachable ? platform::VpnNetworkPathStatus::satisfied
                              : platform::VpnNetworkPathStatus::unsatisfied;
  return snapshot;
}

// The action stays suspended on `release`, so the second press falls inside the first. It finishes
// at once without running the action, which is why `runs` stays at 1.
TEST(ConnectionActionTest, ASecondPressWhileAnActionRunsStartsNothing) {
  ControllerHarness h;
  api::AsyncCompleter<> release;
  int runs = 0;
  const auto action = [&]() -> QCoro::Task<> {
    ++runs;
    co_await release;
  };
  TaskProbe<void> first(h.page->runConnectionAction(action));
  EXPECT_TRUE(h.page->connection().connectionActionInFlight);
  TaskProbe<void> second(h.page->runConnectionAction(action));
  EXPECT_TRUE(second.done());
  EXPECT_EQ(runs, 1);
  release.complete();
  EXPECT_TRUE(first.done());
  EXPECT_FALSE(h.page->connection().connectionActionInFlight);
}

// The order matters: the old action is abandoned, a newer one starts, and only then does the old
// one finish. If its end cleared the flag without checking whose it was, the button would be
// released under the newer action.
TEST(ConnectionActionTest, AbandonReleasesTheButtonAndTheOldEndLeavesANewerActionAlone) {
  ControllerHarness h;
  api::AsyncCompleter<> releaseOld;
  api::AsyncCompleter<> releaseNew;
  TaskProbe<void> old(h.page->runConnectionAction([&]() -> QCoro::Task<> { co_await releaseOld; }));
  h.page->abandonConnectionAction();
  EXPECT_FALSE(h.page->connection().connectionActionInFlight);

  TaskProbe<void> newer(
      h.page->runConnectionAction([&]() -> QCoro::Task<> { co_await releaseNew; }));
  EXPECT_TRUE(h.page->connection().connectionActionInFlight);
  // The old action ends here while the newer one still waits on its own completer.
  releaseOld.complete();
  EXPECT_TRUE(old.done());
  EXPECT_TRUE(h.page->connection().connectionActionInFlight)
      << "the abandoned action cleared a newer flag";
  releaseNew.complete();
  EXPECT_FALSE(h.page->connection().connectionActionInFlight);
}

TEST(ConnectionActionTest, AnActionErrorClearsTheFlagAndReachesTheCaller) {
  ControllerHarness h;
  TaskProbe<void> run(h.page->runConnectionAction([]() -> QCoro::Task<> {
    // The co_return below is never reached, but it makes the lambda a coroutine. The exception is
    // therefore stored in the task and thrown at the await, not at the call.
    throw std::runtime_error("permission request failed");
    co_return;
  }));
  ASSERT_TRUE(run.done());
  EXPECT_THROW(run.result(), std::runtime_error);
  EXPECT_FALSE(h.page->connection().connectionActionInFlight);
}

TEST(ConnectionActionTest, NetworkWaitEndsWhenTheRunIsCancelledWhileTheNetworkStaysDown) {
  ControllerHarness h;
  // No run has been started here, so the test supplies the cancellation that a run would own.
  h.seam().connection().connectCancellation.emplace(h.clock);
  h.page->handleNetworkPathSnapshot(path(false));
  const int generation = h.page->connection().connectionGeneration;
  TaskProbe<bool> wait(h.page->waitForUnderlyingNetwork(generation));
  // Five seconds without a network must not end the wait; it has no answer until something else
  // happens.
  h.advance(5s);
  EXPECT_FALSE(wait.done());
  // The path is still down at this point, so the false below comes from the cancellation alone.
  h.seam().connection().connectCancellation->cancel();
  ASSERT_TRUE(wait.done());
  EXPECT_FALSE(wait.result());
}

// Two waits on one page. The first ignores a repeated unreachable report and ends with true on a
// reachable one; the second sees the network return as well, but for an outdated generation.
TEST(ConnectionActionTest, NetworkWaitResumesWhenThePathComesBackAndFailsWhenSuperseded) {
  ControllerHarness h;
  h.seam().connection().connectCancellation.emplace(h.clock);
  h.page->handleNetworkPathSnapshot(path(false));
  TaskProbe<bool> back(h.page->waitForUnderlyingNetwork(h.page->connection().connectionGeneration));
  h.page->handleNetworkPathSnapshot(path(false));
  EXPECT_FALSE(back.done()) << "a report that is still unreachable keeps waiting";
  h.page->handleNetworkPathSnapshot(path(true));
  ASSERT_TRUE(back.done());
  EXPECT_TRUE(back.result());

  h.page->handleNetworkPathSnapshot(path(false));
  TaskProbe<bool> superseded(
      h.page->waitForUnderlyingNetwork(h.page->connection().connectionGeneration));
  // Raises the generation as a newer run would, while the wait still holds the old number. The
  // reachable report then wakes it and it must answer false.
  ++h.seam().connection().connectionGeneration;
  h.page->handleNetworkPathSnapshot(path(true));
  ASSERT_TRUE(superseded.done());
  EXPECT_FALSE(superseded.result());
}

TEST(ConnectionActionTest, LosingTheNetworkDuringAnAttemptInterruptsTheVerification) {
  ControllerHarness h;
  h.seam().attempt().nativeAttemptActive = true;
  api::CorvaneRequestCancellation verification(h.clock);
  // The page gets a copy, and the local object is still the one checked below, so copies of a
  // cancellation share one state.
  h.seam().attempt().verificationCancellation = verification;
  h.page->handleNetworkPathSnapshot(path(false));
  EXPECT_TRUE(h.page->attempt().verificationNetworkLost);
  EXPECT_TRUE(verification.isCancelled());
}

// A generation counts as current only while its number matches and the page is not disposed; after
// dispose() even the matching number is stale.
TEST(ConnectionActionTest, GenerationIsStaleOnceChangedOrUnmounted) {
  ControllerHarness h;
  const int generation = h.page->connection().connectionGeneration;
  EXPECT_TRUE(h.page->isCurrentConnectionGeneration(generation));
  EXPECT_FALSE(h.page->isCurrentConnectionGeneration(generation + 1));
  h.page->dispose();
  EXPECT_FALSE(h.page->isCurrentConnectionGeneration(generation));
}

// The matching works on text and ignores case, as the upper-case lookup row shows. An HTTP refusal
// such as a 403 is an answer from the server and not a transport error, and neither is an empty
// text.
TEST(ConnectionActionTest, NetworkTransportErrorsAreRecognisedByTheirText) {
  struct Case {
    const char *text;
    bool transport;
  };
  const std::vector<Case> cases = {
      {"SocketException: Network is unreachable", true},
      {"Failed host lookup: 'api.example'", true},
      {"FAILED HOST LOOKUP", true},
      {"Connection reset by peer", true},
      {"The request timed out", true},
      {"DNS resolution failed", true},
      {"keepalive_timeout", true},
      {"Request failed (403).", false},
      {"The server did not provide the requested protocol.", false},
      {"", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(looksLikeNetworkTransportError(std::string_view(c.text)), c.transport) << c.text;
  }
  // The overload for exceptions judges the text of what(), and a null pointer counts as no
  // transport error.
  EXPECT_TRUE(looksLikeNetworkTransportError(
      std::make_exception_ptr(std::runtime_error("No route to host"))));
  EXPECT_FALSE(looksLikeNetworkTransportError(std::exception_ptr()));
}

}  // namespace
}  // namespace corvane::home
