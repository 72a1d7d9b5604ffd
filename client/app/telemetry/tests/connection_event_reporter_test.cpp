/*
 * Runs the reporter against a preferences-backed store, a clock the tests advance by hand and a
 * sender that answers from a script. Sends finish at once unless a test holds one open, so the
 * results can be checked right after each call. Held sends show what reports, flushes and clears
 * do in the middle of a pass. The last test replaces the scripted sender with the control-plane
 * one and checks the requests that reach the fake backend.
 */
#include "client/app/telemetry/connection_event_reporter.h"

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/telemetry/control_plane_event_sender.h"

namespace corvane::telemetry {
namespace {

using namespace std::chrono_literals;
using api::testing::FakeResponse;
using api::testing::runTask;

std::exception_ptr apiStatus(int status) {
  return std::make_exception_ptr(api::CorvaneApiException(api::CorvaneApiResponse{
      status, "", QUrl("https://api.example/connection-sessions/p/events")}));
}

// Records every send; answers from a script (success once it runs out), and can hold the
// next send open until the test releases it.
struct ScriptedSender {
  // Filled before the send is held or answered, so it also counts sends that fail or are still
  // open.
  std::vector<ConnectionEvent> sent;
  std::deque<std::exception_ptr> outcomes;
  // The answer once the script is empty; null means success.
  std::exception_ptr always;
  bool holdNext = false;
  // Shares its state with the gate the send waits on, so completing this one releases the send.
  std::optional<api::AsyncCompleter<>> held;

  ConnectionEventReporter::Sender sender() {
    // Captures this, so the ScriptedSender must outlive the sends made through it.
    return [this](ConnectionEvent event) -> QCoro::Task<> {
      sent.push_back(event);
      if (holdNext) {
        // Switched off before waiting, so only one send is held and the following ones go through.
        holdNext = false;
        api::AsyncCompleter<> gate;
        held = gate;
        co_await gate;
      }
      // Chosen after the gate opens, so a held send takes its answer from the script only when it
      // is released.
      std::exception_ptr outcome = always;
      if (!outcomes.empty()) {
        outcome = outcomes.front();
        outcomes.pop_front();
      }
      if (outcome) std::rethrow_exception(outcome);
    };
  }
  std::vector<std::string> sentTypes() const {
    std::vector<std::string> types;
    for (const auto &event : sent) types.push_back(event.type);
    return types;
  }
};

// Fails each call as told, for the store's own failure paths.
class FailingStore final : public ConnectionEventStore {
 public:
  bool failLoad = false;
  bool failSave = false;
  std::vector<ConnectionEvent> load() override {
    if (failLoad) throw std::runtime_error("unreadable");
    // Nothing saved ever comes back, so these tests see only what the reporter holds in memory.
    return {};
  }
  void save(const std::vector<ConnectionEvent> &) override {
    if (failSave) throw std::runtime_error("disk full");
  }
};

class ReporterTest : public ::testing::Test, public api::testing::ServiceFixture {
 protected:
  // Each call makes a separate reporter with an empty memory, which has to learn of any backlog
  // through the store.
  std::shared_ptr<ConnectionEventReporter> makeReporter() {
    return ConnectionEventReporter::create(
        std::make_shared<SharedPreferencesConnectionEventStore>(preferences), clock);
  }

  ConnectionEvent event(const std::string &type, std::string profileId = "p-1") {
    // Stamped with the test clock's current time, so an event ages only when a test advances the
    // clock or changes occurredAt.
    return ConnectionEvent::create({.profileId = std::move(profileId), .type = type}, *clock,
                                   *random);
  }

  void report(ConnectionEventReporter &reporter, ConnectionEvent e) {
    runTask(reporter.report(std::move(e)));
  }

  void attach(ConnectionEventReporter &reporter) {
    reporter.attach(sender.sender(), logs.callback());
  }

  // The stored queue as a later run would read it.
  std::vector<ConnectionEvent> stored() const {
    // Opens another PreferenceStore on the same folder, so the check covers what was written out
    // and not just what the reporter's own store object holds.
    return SharedPreferencesConnectionEventStore(
               std::make_shared<storage::PreferenceStore>(folder()))
        .load();
  }
  bool keyStored() const {
    return storage::PreferenceStore(folder()).contains(SharedPreferencesConnectionEventStore::kKey);
  }

  // A backlog left by an earlier run.
  void storeBacklog(const std::vector<ConnectionEvent> &events) {
    // Call this before the reporter first reports or is attached, since it loads the store only
    // once.
    SharedPreferencesConnectionEventStore(preferences).save(events);
    reopen();
  }
  std::vector<ConnectionEvent> numbered(int count) {
    std::vector<ConnectionEvent> events;
    // Types run from e1 to the count, so a test can tell from a type which end of the queue was
    // dropped.
    for (int i = 1; i <= count; ++i) events.push_back(event("e" + std::to_string(i)));
    return events;
  }

  static std::vector<std::string> typesOf(const std::vector<ConnectionEvent> &events) {
    std::vector<std::string> types;
    for (const auto &e : events) types.push_back(e.type);
    return types;
  }

  ScriptedSender sender;
};

TEST_F(ReporterTest, DetachedItKeepsEverythingAndAttachSendsTheBacklogOldestFirst) {
  // Left by an earlier run, one of them already tried three times.
  storeBacklog({event("connected").withAttempts(3), event("heartbeat")});

  auto reporter = makeReporter();
  // Without a sender the report is only queued and saved. It also triggers the load, which puts
  // the two stored events ahead of the new one.
  report(*reporter, event("disconnected"));
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(typesOf(reporter->queue()),
            (std::vector<std::string>{"connected", "heartbeat", "disconnected"}));
  EXPECT_EQ(typesOf(stored()), typesOf(reporter->queue()));

  attach(*reporter);
  EXPECT_EQ(sender.sentTypes(),
            (std::vector<std::string>{"connected", "heartbeat", "disconnected"}));
  // The earlier failures came through the store, so a restart does not reset the count.
  EXPECT_EQ(sender.sent[0].attempts, 3);
  EXPECT_TRUE(reporter->queue().empty());
  // Saving an empty queue removes the key instead of leaving an empty array.
  EXPECT_FALSE(keyStored());
}

TEST_F(ReporterTest, TheQueueHoldsTwoHundredAndDropsTheOldest) {
  storeBacklog(numbered(200));
  auto reporter = makeReporter();
  // A null sender connects the log but delivers nothing: the flush returns at once, and the
  // backlog is loaded by the report below.
  reporter->attach(nullptr, logs.callback());
  report(*reporter, event("e201"));
  // 200 loaded plus one new makes 201, so exactly one event, e1, has to go.
  ASSERT_EQ(reporter->queue().size(), 200u);
  EXPECT_EQ(reporter->queue().front().type, "e2");
  EXPECT_EQ(reporter->queue().back().type, "e201");
  EXPECT_EQ(stored().size(), 200u);
  EXPECT_TRUE(logs.contains("warn", "Connection report queue is full; dropped 1 report(s)."));
  EXPECT_EQ(logs.lines.size(), 1u);
}

TEST_F(ReporterTest, EventsOlderThanADayAreDroppedBeforeSending) {
  ConnectionEvent dayOld = event("day_old");
  // Exactly on the cutoff, which still counts as fresh; the next event is one millisecond past it.
  dayOld.occurredAt = clock->now() - 24h;
  ConnectionEvent older = event("older");
  older.occurredAt = clock->now() - 24h - 1ms;
  storeBacklog({older, dayOld});

  auto reporter = makeReporter();
  attach(*reporter);
  EXPECT_EQ(sender.sentTypes(), (std::vector<std::string>{"day_old"}));
  EXPECT_TRUE(logs.contains("debug", "Dropped 1 connection report(s) older than 24 hours."));
}

struct FailureCase {
  // Becomes part of the test's name, so it must be unique and use only characters GoogleTest
  // allows there.
  const char *name;
  std::exception_ptr error;
  // True when the event must stay queued with a timer running, false when it must be dropped at
  // once.
  bool retried;
  std::string text;
};

class ReporterFailureTest : public ReporterTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReporterFailureTest, RefusalsAreDroppedAndEverythingElseWaits) {
  const FailureCase &c = GetParam();
  // Attaching with an empty queue sends nothing, so this single answer is left for the event
  // reported below.
  sender.outcomes = {c.error};
  auto reporter = makeReporter();
  attach(*reporter);
  report(*reporter, event("connected"));

  if (c.retried) {
    ASSERT_EQ(reporter->queue().size(), 1u);
    EXPECT_EQ(reporter->queue().front().attempts, 1);
    // The raised count must reach the store as well, or a restart would grant the event its
    // attempts again.
    EXPECT_EQ(stored().front().attempts, 1);
    EXPECT_TRUE(reporter->hasPendingRetry());
    EXPECT_TRUE(logs.contains("debug",
                              "Connection report \"connected\" did not reach the control plane; "
                              "retrying later (attempt 1): " +
                                  c.text));
  } else {
    EXPECT_TRUE(reporter->queue().empty());
    EXPECT_FALSE(reporter->hasPendingRetry());
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(logs.contains(
        "warn", "Control plane refused connection report \"connected\"; dropping it: " + c.text));
  }
}

// Has to match the text of the exception that apiStatus builds, address included, because the
// expected log messages end with it.
std::string statusText(int status) {
  return "CorvaneApiException(statusCode: " + std::to_string(status) +
         ", uri: https://api.example/connection-sessions/p/events)";
}

// The statuses cover both ends of the refused range, 400 and 499, the three exceptions inside it,
// and 500 just outside. The last three cases carry no HTTP status at all and must be retried too.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReporterFailureTest,
    ::testing::Values(
        FailureCase{"BadRequest", apiStatus(400), false, statusText(400)},
        FailureCase{"NotFound", apiStatus(404), false, statusText(404)},
        FailureCase{"Unprocessable", apiStatus(422), false, statusText(422)},
        FailureCase{"LastClientError", apiStatus(499), false, statusText(499)},
        FailureCase{"RequestTimeout", apiStatus(408), true, statusText(408)},
        FailureCase{"TooEarly", apiStatus(425), true, statusText(425)},
        FailureCase{"TooManyRequests", apiStatus(429), true, statusText(429)},
        FailureCase{"ServerError", apiStatus(500), true, statusText(500)},
        FailureCase{"Unavailable", apiStatus(503), true, statusText(503)},
        FailureCase{"TimedOut", std::make_exception_ptr(api::CorvaneTimeoutException("timed out")),
                    true, "timed out"},
        FailureCase{"Transport",
                    std::make_exception_ptr(api::CorvaneTransportException(
                        api::CorvaneTransportException::Kind::connection, "refused")),
                    true, "refused"},
        FailureCase{"NoIdentity",
                    std::make_exception_ptr(api::ControlPlaneException(
                        "Device credential is unavailable for a connection report.")),
                    true, "Device credential is unavailable for a connection report."}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(ReporterTest, RetriesWaitLongerAfterEachFailure) {
  sender.always = apiStatus(503);
  auto reporter = makeReporter();
  attach(*reporter);
  report(*reporter, event("connected"));
  // The first failure happens within the report itself, before any time has passed.
  ASSERT_EQ(sender.sent.size(), 1u);

  // The five configured delays, then the last one twice more to show that it repeats. They add up
  // to 982 s, far below the age limit, so the event does not expire on the way.
  for (const auto delay : {2s, 5s, 15s, 60s, 300s, 300s, 300s}) {
    const std::size_t before = sender.sent.size();
    // Stops one millisecond short of the delay; the next step lands on it exactly, so both an
    // early and a late timer are caught.
    clock->advance(delay - 1ms);
    EXPECT_EQ(sender.sent.size(), before) << "early after " << delay.count() << " s";
    clock->advance(1ms);
    EXPECT_EQ(sender.sent.size(), before + 1) << "late after " << delay.count() << " s";
  }
  // One failure from the report plus seven from the timers.
  EXPECT_EQ(reporter->queue().front().attempts, 8);
  // The eighth failure left one new timer, and no earlier ones are still waiting.
  EXPECT_EQ(clock->pendingTimers(), 1u);
}

TEST_F(ReporterTest, TheTwentyFifthFailureGivesUpAndMovesOn) {
  // The failure below makes 24 into 25, which is no longer under the limit. Giving up does not end
  // the pass, so heartbeat goes out in the same one.
  storeBacklog({event("connected").withAttempts(24), event("heartbeat")});
  sender.outcomes = {apiStatus(503)};
  auto reporter = makeReporter();
  attach(*reporter);
  EXPECT_EQ(sender.sentTypes(), (std::vector<std::string>{"connected", "heartbeat"}));
  EXPECT_TRUE(
      logs.contains("warn", "Giving up on connection report \"connected\" after 25 attempts."));
  EXPECT_TRUE(reporter->queue().empty());
  EXPECT_FALSE(reporter->hasPendingRetry());
}

TEST_F(ReporterTest, AReportDuringTheBackOffRetriesAtOnceAndSuccessEndsTheWait) {
  sender.outcomes = {apiStatus(503)};
  auto reporter = makeReporter();
  attach(*reporter);
  report(*reporter, event("connected"));
  ASSERT_TRUE(reporter->hasPendingRetry());

  // The new report starts a pass without waiting for the timer. The failed event is still the
  // head, so it goes first and heartbeat follows.
  report(*reporter, event("heartbeat"));
  EXPECT_EQ(sender.sentTypes(), (std::vector<std::string>{"connected", "connected", "heartbeat"}));
  // The retry must reuse the id for the control plane to recognise a repeated delivery.
  EXPECT_EQ(sender.sent[1].id, sender.sent[0].id);
  EXPECT_FALSE(reporter->hasPendingRetry());
  // Checked at the clock as well: the timer must really be cancelled there, not just forgotten by
  // the reporter.
  EXPECT_EQ(clock->pendingTimers(), 0u);
  EXPECT_TRUE(reporter->queue().empty());
}

TEST_F(ReporterTest, DetachStopsRetriesAndKeepsTheEvents) {
  sender.always = apiStatus(503);
  auto reporter = makeReporter();
  attach(*reporter);
  report(*reporter, event("connected"));
  reporter->detach();
  EXPECT_FALSE(reporter->hasPendingRetry());
  // Longer than the longest delay, 300 s, so a surviving timer would have fired, yet too short for
  // the event to expire.
  clock->advance(1h);
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(typesOf(stored()), (std::vector<std::string>{"connected"}));

  // Reattached, the backlog goes out at once.
  sender.always = nullptr;
  attach(*reporter);
  EXPECT_EQ(sender.sent.size(), 2u);
  EXPECT_TRUE(reporter->queue().empty());
}

TEST_F(ReporterTest, ClearForgetsTheQueueAndItsStoredCopy) {
  sender.always = apiStatus(503);
  auto reporter = makeReporter();
  attach(*reporter);
  report(*reporter, event("connected"));
  // This pass sends connected again, fails again and stops, so heartbeat is never sent.
  report(*reporter, event("heartbeat"));
  runTask(reporter->clear());
  EXPECT_TRUE(reporter->queue().empty());
  EXPECT_FALSE(reporter->hasPendingRetry());
  EXPECT_FALSE(keyStored());

  // Switched off, nothing is sent; a later report starts from nothing.
  reporter->detach();
  report(*reporter, event("disconnected"));
  EXPECT_EQ(typesOf(reporter->queue()), (std::vector<std::string>{"disconnected"}));
  EXPECT_EQ(typesOf(stored()), (std::vector<std::string>{"disconnected"}));
  // Both sends were connected, one for each report above; nothing went out after the clear.
  EXPECT_EQ(sender.sent.size(), 2u);
}

TEST_F(ReporterTest, OnePassAtATimeEvenWhileASendIsOpen) {
  sender.holdNext = true;
  auto reporter = makeReporter();
  // The queue is still empty, so the hold is not used up here and catches the first reported
  // event.
  attach(*reporter);
  api::testing::TaskProbe<void> first(reporter->report(event("connected")));
  // Joins the open pass, as the report below does; only that report adds something to send.
  api::testing::TaskProbe<void> flush(reporter->flush());
  api::testing::TaskProbe<void> second(reporter->report(event("heartbeat")));
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_FALSE(first.done() || flush.done() || second.done());

  // The resumed pass also finds heartbeat, sends it, and only then completes all three waits.
  sender.held->complete();
  EXPECT_TRUE(first.done() && flush.done() && second.done());
  EXPECT_EQ(sender.sentTypes(), (std::vector<std::string>{"connected", "heartbeat"}));
  EXPECT_TRUE(reporter->queue().empty());
}

TEST_F(ReporterTest, ASendThatLostItsPlaceRemovesOnlyItself) {
  storeBacklog(numbered(200));
  auto reporter = makeReporter();
  sender.holdNext = true;
  attach(*reporter);
  ASSERT_EQ(sender.sentTypes(), (std::vector<std::string>{"e1"}));

  // The full queue drops e1 while it is on its way; e2 is now the head and was never sent.
  api::testing::TaskProbe<void> late(reporter->report(event("e201")));
  EXPECT_EQ(reporter->queue().front().type, "e2");
  // The sent e1 is no longer in the queue, so its success must erase nothing. Erasing the front
  // instead would lose e2.
  sender.held->complete();
  ASSERT_TRUE(late.done());
  // One send of e1 plus the 200 events from e2 to e201.
  ASSERT_EQ(sender.sent.size(), 201u);
  EXPECT_EQ(sender.sent[1].type, "e2");
  EXPECT_EQ(sender.sent.back().type, "e201");
  EXPECT_TRUE(reporter->queue().empty());
}

TEST_F(ReporterTest, AClearDuringASendIsNotUndone) {
  sender.holdNext = true;
  // The held send fails after the clear. The failure path must not write the event back with a
  // raised count.
  sender.outcomes = {apiStatus(503)};
  auto reporter = makeReporter();
  attach(*reporter);
  api::testing::TaskProbe<void> pending(reporter->report(event("connected")));
  runTask(reporter->clear());
  sender.held->complete();
  ASSERT_TRUE(pending.done());
  EXPECT_TRUE(reporter->queue().empty());
  EXPECT_FALSE(keyStored());
}

TEST_F(ReporterTest, StoreFailuresAreLoggedAndTheQueueStaysInMemory) {
  auto store = std::make_shared<FailingStore>();
  store->failLoad = true;
  store->failSave = true;
  auto reporter = ConnectionEventReporter::create(store, clock);
  // No sender yet, so the reports below exercise only loading and saving.
  reporter->attach(nullptr, logs.callback());
  report(*reporter, event("connected"));
  // The load is not tried a second time, though the save fails again.
  report(*reporter, event("heartbeat"));
  EXPECT_TRUE(logs.contains("warn", "Could not read the queued connection reports: unreadable"));
  EXPECT_TRUE(logs.contains("warn", "Could not queue connection report \"connected\": disk full"));
  // Events enter the queue before the save, so a failed write loses neither of them.
  EXPECT_EQ(typesOf(reporter->queue()), (std::vector<std::string>{"connected", "heartbeat"}));

  // The memory is emptied even though the store refuses the write.
  runTask(reporter->clear());
  EXPECT_TRUE(logs.contains("warn", "Could not clear the queued connection reports: disk full"));

  // A pass whose store fails stops early and says so.
  report(*reporter, event("disconnected"));
  // The send succeeds and the event leaves the queue; the save after it throws, which ends the
  // pass.
  attach(*reporter);
  EXPECT_EQ(sender.sentTypes(), (std::vector<std::string>{"disconnected"}));
  EXPECT_TRUE(logs.contains("warn", "Connection report delivery stopped early: disk full"));
}

TEST_F(ReporterTest, AFailingLogSinkChangesNothing) {
  sender.outcomes = {apiStatus(503)};
  auto reporter = makeReporter();
  // The retry message is logged just before the timer is set, so an exception that escaped from
  // log would end the pass with no retry.
  reporter->attach(sender.sender(), [](const std::string &, const std::string &) {
    throw std::runtime_error("log is gone");
  });
  report(*reporter, event("connected"));
  EXPECT_TRUE(reporter->hasPendingRetry());
  // The first back-off delay. The script is used up by now, so this send succeeds.
  clock->advance(2s);
  EXPECT_EQ(sender.sent.size(), 2u);
  EXPECT_TRUE(reporter->queue().empty());
}

TEST_F(ReporterTest, ThroughTheControlPlaneTheWireFormCarriesNoAttempts) {
  makeStore()->saveGuestCredential({"guest-1", std::nullopt});
  backend.on("POST", "/api/v1/connection-sessions/p-1/events", FakeResponse::json(201, "{}"));
  backend.on("POST", "/api/v1/connection-sessions/gone/events", FakeResponse::json(404, "{}"));
  auto service = makeService();
  auto reporter = makeReporter();
  // The sender holds the service weakly, so the test's own pointer has to keep it alive for the
  // sends below.
  reporter->attach(controlPlaneEventSender(service), logs.callback());

  // A count above 0, so that it would show up in the body if the wire form included it.
  ConnectionEvent bare = event("connected").withAttempts(2);
  ConnectionEvent full = ConnectionEvent::create({.profileId = "p-1",
                                                  .type = "connection_failed",
                                                  .failureReason = "timeout",
                                                  .durationSeconds = 7,
                                                  .metadata = Json{{"protocol", "vless"}}},
                                                 *clock, *random);
  report(*reporter, bare);
  report(*reporter, full);
  // Its profile id selects the path that answers 404.
  report(*reporter, event("heartbeat", "gone"));

  const auto sent = backend.requests("POST", "/api/v1/connection-sessions/p-1/events");
  ASSERT_EQ(sent.size(), 2u);
  // Compared as exact text, so key order counts. Unset optionals and empty metadata must leave no
  // key, and the profile id appears only in the path.
  EXPECT_EQ(sent[0].body,
            R"({"event_id":")" + bare.id +
                R"(","event_type":"connected","occurred_at":"2026-03-14T09:00:00.000Z"})");
  EXPECT_EQ(sent[0].header("X-Idempotency-Key"), bare.id);
  EXPECT_EQ(sent[0].header("X-Device-Credential"), "guest-1");
  EXPECT_EQ(
      sent[1].body,
      R"({"event_id":")" + full.id +
          R"(","event_type":"connection_failed","occurred_at":"2026-03-14T09:00:00.000Z",)"
          R"("failure_reason":"timeout","duration_seconds":7,"metadata":{"protocol":"vless"}})");
  // The backend does not know that session: dropped, not retried.
  EXPECT_EQ(backend.requests("POST", "/api/v1/connection-sessions/gone/events").size(), 1u);
  EXPECT_TRUE(reporter->queue().empty());
  EXPECT_FALSE(reporter->hasPendingRetry());

  // Once the service is gone, events wait.
  service.reset();
  // The sender can no longer lock the service and throws. That counts as a failed delivery, not a
  // refusal, so the event stays with one attempt.
  report(*reporter, event("disconnected"));
  ASSERT_EQ(reporter->queue().size(), 1u);
  EXPECT_EQ(reporter->queue().front().attempts, 1);
}

}  // namespace
}  // namespace corvane::telemetry
