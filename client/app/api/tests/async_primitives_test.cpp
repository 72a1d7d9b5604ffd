/*
 * Tests the building blocks for waiting in coroutines: a completer that settles once, a race
 * between two tasks, a cancellation signal and timers. A TaskProbe starts a task and lets the test
 * look at it between steps, so the order of completions, cancels and clock moves is fixed by the
 * test body. Most waits use a FakeClock that moves only on advance(); the last two groups spend
 * real time on the Qt event loop, where the fake clock cannot stand in.
 */
#include "client/app/api/async_completer.h"
#include "client/app/api/async_first_of.h"
#include "client/app/api/corvane_request_cancellation.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QTimer>

#include <stdexcept>
#include <string>

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::TaskProbe;

// The completer is taken by value, so these tests also rely on copies sharing one state:
// completing the test's own object has to resume a coroutine that holds a copy.
QCoro::Task<int> awaitValue(AsyncCompleter<int> completer) {
  co_return co_await completer;
}

TEST(AsyncCompleterTest, EveryWaiterGetsTheFirstOutcome) {
  AsyncCompleter<int> completer;
  TaskProbe<int> first(awaitValue(completer));
  TaskProbe<int> second(awaitValue(completer));
  EXPECT_FALSE(first.done());
  EXPECT_TRUE(completer.complete(7));
  // Only the first outcome counts. Later ones report false and leave the 7 in place, for values
  // and errors alike.
  EXPECT_FALSE(completer.complete(8));
  EXPECT_FALSE(completer.completeError(std::make_exception_ptr(std::runtime_error("late"))));
  ASSERT_TRUE(first.done() && second.done());
  EXPECT_EQ(first.result(), 7);
  EXPECT_EQ(second.result(), 7);
  // A waiter that arrives after completion must finish at once, as no later event would resume it.
  TaskProbe<int> afterwards(awaitValue(completer));
  EXPECT_EQ(afterwards.result(), 7);
}

TEST(AsyncCompleterTest, ErrorReachesWaiters) {
  AsyncCompleter<int> completer;
  TaskProbe<int> waiter(awaitValue(completer));
  completer.completeError(std::make_exception_ptr(std::runtime_error("boom")));
  ASSERT_TRUE(waiter.done());
  EXPECT_THROW(waiter.result(), std::runtime_error);
}

// One finishing order for two competitors. The winner's outcome, value or error, has to become the
// outcome of the race.
struct FirstOfCase {
  std::string name;
  bool firstFinishesFirst;
  bool winnerFails;
};

class FirstOfTest : public ::testing::TestWithParam<FirstOfCase> {};

TEST_P(FirstOfTest, ResumesWithTheEarlierOutcome) {
  const FirstOfCase &param = GetParam();
  AsyncCompleter<int> number;
  AsyncCompleter<std::string> text;
  TaskProbe<std::variant<int, std::string>> race(firstOf(number.future(), text.future()));
  EXPECT_FALSE(race.done());
  const auto failure = std::make_exception_ptr(std::runtime_error("winner failed"));
  if (param.firstFinishesFirst) {
    param.winnerFails ? number.completeError(failure) : number.complete(1);
    // The loser also completes, after the race is decided. Its value must neither replace the
    // winner's value nor hide the winner's error.
    text.complete("late");
  } else {
    param.winnerFails ? text.completeError(failure) : text.complete("two");
    number.complete(99);
  }
  ASSERT_TRUE(race.done());
  if (param.winnerFails) {
    EXPECT_THROW(race.result(), std::runtime_error);
  } else if (param.firstFinishesFirst) {
    EXPECT_EQ(std::get<0>(race.result()), 1);
  } else {
    EXPECT_EQ(std::get<1>(race.result()), "two");
  }
}

INSTANTIATE_TEST_SUITE_P(Races, FirstOfTest,
                         ::testing::Values(FirstOfCase{"FirstWins", true, false},
                                           FirstOfCase{"SecondWins", false, false},
                                           FirstOfCase{"FirstFailsFirst", true, true},
                                           FirstOfCase{"SecondFailsFirst", false, true}),
                         [](const auto &info) { return info.param.name; });

TEST(FirstOfTest, VoidTasksReportTheirIndex) {
  auto clock = std::make_shared<FakeClock>();
  CorvaneRequestCancellation token(clock);
  TaskProbe<std::variant<std::monostate, std::monostate>> race(
      firstOf(clock->sleep(100ms), token.whenCancelled()));
  // Stops halfway through the 100ms sleep, so the timer is not due and only the cancel can end the
  // race. Both alternatives are monostate, which leaves the index as the one sign of who won.
  clock->advance(50ms);
  token.cancel();
  ASSERT_TRUE(race.done());
  EXPECT_EQ(race.result().index(), 1u);
}

// One wait on a token: an optional cancel before it starts, a move of the fake clock, then an
// optional cancel. The result is true when the full duration passed and false when the signal
// ended the wait.
struct WaitCase {
  std::string name;
  std::chrono::microseconds duration;
  bool cancelBefore;
  std::chrono::milliseconds advance;  // then the clock moves this far
  bool cancelAfterAdvance;
  std::optional<bool> expected;  // nullopt: still waiting
};

class CancellationWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(CancellationWaitTest, EndsByTimerOrSignal) {
  const WaitCase &param = GetParam();
  auto clock = std::make_shared<FakeClock>();
  CorvaneRequestCancellation token(clock);
  if (param.cancelBefore) token.cancel();
  TaskProbe<bool> waiting(token.wait(param.duration));
  clock->advance(param.advance);
  if (param.cancelAfterAdvance) token.cancel();
  // ASSERT rather than EXPECT, because the result may be read only once the task is done.
  ASSERT_EQ(waiting.done(), param.expected.has_value());
  if (param.expected) {
    EXPECT_EQ(waiting.result(), *param.expected);
    // Whichever way it ended, nothing is left running.
    EXPECT_EQ(clock->pendingTimers(), 0u);
  }
}

// The zero and negative cases finish although the clock moves by 0ms, and a fired signal outranks
// even a zero duration. At 5999ms of 6s the wait must still be open. 1500us becomes a 2ms timer,
// so a 2ms advance ends it; rounding down to 1ms would end a wait before its time.
INSTANTIATE_TEST_SUITE_P(
    Waits, CancellationWaitTest,
    ::testing::Values(WaitCase{"ZeroOnUnfiredIsTrueAtOnce", 0us, false, 0ms, false, true},
                      WaitCase{"NegativeIsTrueAtOnce", -5us, false, 0ms, false, true},
                      WaitCase{"ZeroOnFiredIsFalse", 0us, true, 0ms, false, false},
                      WaitCase{"FiredBeforeIsFalse", 6s, true, 0ms, false, false},
                      WaitCase{"FullDurationIsTrue", 6s, false, 6s, false, true},
                      WaitCase{"StillWaitingJustBefore", 6s, false, 5999ms, false, std::nullopt},
                      WaitCase{"SignalFirstIsFalse", 45s, false, 20s, true, false},
                      WaitCase{"SubMillisecondRoundsUp", 1500us, false, 2ms, false, true}),
    [](const auto &info) { return info.param.name; });

TEST(CancellationTest, CopiesShareOneSignalThatFiresOnce) {
  CorvaneRequestCancellation token(std::make_shared<FakeClock>());
  CorvaneRequestCancellation copy = token;
  int calls = 0;
  auto subscription = copy.onCancelled([&] { ++calls; });
  token.cancel();
  // A repeated cancel is harmless: the listener count below stays at 1.
  token.cancel();
  EXPECT_TRUE(copy.isCancelled());
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(copy.throwIfCancelled(), CorvaneRequestCancelled);
  int late = 0;
  // Listening on a token that has already fired calls the listener during registration, so a late
  // subscriber does not miss the signal.
  auto lateSubscription = copy.onCancelled([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(CancellationTest, DroppedSubscriptionIsNotCalledEvenMidCancel) {
  CorvaneRequestCancellation token(std::make_shared<FakeClock>());
  int secondCalls = 0;
  // Declared ahead of the first listener, which captures it by reference, and filled in only
  // afterwards so that it comes second in the order of calls.
  CorvaneCancellationSubscription second;
  // The first listener drops the second before it would run.
  auto first = token.onCancelled([&] { second.reset(); });
  second = token.onCancelled([&] { ++secondCalls; });
  token.cancel();
  EXPECT_EQ(secondCalls, 0);
}

// Holds the clock by shared pointer, so the clock lives as long as the suspended coroutine does.
QCoro::Task<int> valueAfter(std::shared_ptr<FakeClock> clock, std::chrono::milliseconds delay,
                            int value) {
  co_await clock->sleep(delay);
  co_return value;
}

TEST(CancellationTest, UntilCancelledRacesATask) {
  auto clock = std::make_shared<FakeClock>();
  CorvaneRequestCancellation finishes(clock);
  TaskProbe<int> completed(untilCancelled(valueAfter(clock, 10ms, 5), finishes));
  clock->advance(10ms);
  ASSERT_TRUE(completed.done());
  EXPECT_EQ(completed.result(), 5);

  CorvaneRequestCancellation stops(clock);
  TaskProbe<int> stopped(untilCancelled(valueAfter(clock, 10s, 6), stops));
  // The clock has not moved, so the 10s task is still asleep and the cancel alone settles the
  // result.
  stops.cancel();
  ASSERT_TRUE(stopped.done());
  EXPECT_THROW(stopped.result(), CorvaneRequestCancelled);
  clock->advance(10s);  // the loser ends on its own without touching the result
}

TEST(CancellationTest, RealClockWaitRunsOnTheEventLoop) {
  // No clock is passed in and nothing advances one, so the 20ms have to pass in real time while
  // runTask waits, for 2s at most.
  CorvaneRequestCancellation token;
  EXPECT_TRUE(testing::runTask(token.wait(20ms), 2s));
}

struct SystemTimerCase {
  std::string name;
  std::chrono::milliseconds delay;
  bool firesSoon;
};

class SystemClockTimerTest : public ::testing::TestWithParam<SystemTimerCase> {};

// Delays come from outside (announced time-outs, deadlines already passed): the real clock
// must read them as the fake clock does, not as the event loop's 32-bit intervals.
TEST_P(SystemClockTimerTest, KeepsTheMeaningOfEveryDelay) {
  bool fired = false;
  auto timer = CorvaneClock::system()->startTimer(GetParam().delay, [&fired] { fired = true; });
  QEventLoop loop;
  // Gives each timer a real window of 150ms: ample for the 20ms case, far too short for the long
  // ones.
  QTimer::singleShot(150ms, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(fired, GetParam().firesSoon);
}

// The long delays are picked to expose narrowing. 2^32 + 20 ms cut to 32 bits would be 20 ms and
// fire inside the window. Forty days are 3,456,000,000 ms, above the signed 32-bit limit of
// 2,147,483,647, and would turn negative, which reads as a deadline already passed.
INSTANTIATE_TEST_SUITE_P(
    Delays, SystemClockTimerTest,
    ::testing::Values(SystemTimerCase{"ShortFires", 20ms, true},
                      SystemTimerCase{"PassedDeadlineFiresAtOnce", -5ms, true},
                      SystemTimerCase{"BeyondThe32BitRangeWaits",
                                      std::chrono::milliseconds((1LL << 32) + 20), false},
                      SystemTimerCase{"FortyDaysWaits", std::chrono::hours(24 * 40), false}),
    [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace corvane::api
