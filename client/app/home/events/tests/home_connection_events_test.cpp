/*
 * Exercises the home page's connection events against a real reporter and page, with a fake clock,
 * fake platform and fake backend. The fixture wires the page's telemetry role to the component
 * under test, so most tests drive the page's own operations and then read the reporter's queue,
 * while others call the component directly. Time moves only when a test advances the clock, which
 * makes timestamps and heartbeat ticks exact. Table-driven tests share one fixture across their
 * cases and therefore clear the queue before each one.
 */
#include "client/app/home/events/home_connection_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/diagnostics/diagnostic_log.h"
#include "client/app/home/tests/controller_fakes.h"
#include "client/app/storage/stored_time.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using api::testing::FakeResponse;
using api::testing::runTask;
using telemetry::ConnectionEvent;
using telemetry::ConnectionEventReporter;

// The page's neighbours as the application wires them: the telemetry members forward to
// the events component, everything else keeps its default.
class TelemetryNeighbours final : public HomeTelemetry {
 public:
  explicit TelemetryNeighbours(std::shared_ptr<HomeConnectionEvents> events)
      : events_(std::move(events)) {}

  void reportConnectionEvent(const std::string &profileId, const std::string &type,
                             std::optional<std::string> failureReason,
                             std::optional<std::int64_t> durationSeconds, Json metadata) override {
    // No page is passed on here, so the events component must already have been bound by an
    // earlier call, or the event is dropped.
    events_->reportConnectionEvent(profileId, type, std::move(failureReason), durationSeconds,
                                   std::move(metadata));
  }
  void startApiHeartbeat(HomePageState &page) override { events_->startApiHeartbeat(page); }
  void stopApiHeartbeat(HomePageState &page) override { events_->stopApiHeartbeat(page); }
  void attachConnectionEventReporter(HomePageState &page,
                                     std::shared_ptr<api::ControlPlaneService> service) override {
    events_->attachConnectionEventReporter(page, std::move(service));
  }
  void clearConnectionEventQueue(HomePageState &page) override {
    events_->clearConnectionEventQueue(page);
  }

 private:
  std::shared_ptr<HomeConnectionEvents> events_;
};

// The service fixture supplies the clock, random source, preferences and backend that the members
// below are built from, so it has to be a base and be constructed first.
class HomeConnectionEventsTest : public ::testing::Test, public api::testing::ServiceFixture {
 protected:
  // Built from the inside out: the reporter over stored preferences, the events component over the
  // reporter, then the page over both. The page owns the events through its telemetry role while
  // they hold it only weakly, so there is no ownership cycle. Creating the page does not bind it.
  HomeConnectionEventsTest() {
    reporter = ConnectionEventReporter::create(
        std::make_shared<telemetry::SharedPreferencesConnectionEventStore>(preferences), clock);
    // The empty last field leaves senderFor unset, so the constructor installs the default
    // control-plane sender, which the delivery test at the end relies on.
    events = HomeConnectionEvents::create({clock, random, reporter, {}});
    HomePageEnvironment environment;
    environment.clock = clock;
    environment.platform = std::make_shared<testing::FakeVpnPlatform>();
    environment.log = log;
    environment.telemetry = std::make_shared<TelemetryNeighbours>(events);
    page = HomePageState::create(std::move(environment));
  }

  // A session the controller has opened, as a native attempt leaves it.
  void openSession(const std::string &profileId) {
    api::IssuedProfile issued;
    issued.profileId = profileId;
    // The issued profile is set and both reported markers are cleared, because tests reuse ids
    // such as "sess-1": a stale marker would make a fresh session look already reported or
    // established.
    HomePageTestSeam::of(*page).connection().activeIssuedProfile = issued;
    HomePageTestSeam::of(*page).connection().connectedReportedProfileId.reset();
    HomePageTestSeam::of(*page).connection().verifiedIpReportedProfileId.reset();
  }
  // Puts the page in the connected state and lets it report that itself, which with telemetry on
  // queues "connected" and starts the heartbeat. The elapsed seconds are left alone, so tests that
  // need a duration set them.
  void connectSession(const std::string &profileId) {
    openSession(profileId);
    HomePageTestSeam::of(*page).connection().connectionState = ConnectionStateType::connected;
    HomePageTestSeam::of(*page).connection().connectedAt = clock->now();
    page->reportConnectedIfNeeded();
  }

  // The queued event's stored form without its generated id (checked on its own).
  static std::string withoutId(const ConnectionEvent &event) {
    // The id is generated, so only its prefix can be checked; rfind with position 0 is a
    // starts-with test. The rest of the event is then comparable as a whole.
    Json json = event.toJson();
    EXPECT_EQ(json["id"].get<std::string>().rfind("connection-event-", 0), 0u) << json.dump();
    json.erase("id");
    return json.dump();
  }
  // Types come back in queue order, so comparing the vector checks both which events were queued
  // and their sequence.
  std::vector<std::string> queuedTypes() const {
    std::vector<std::string> types;
    for (const ConnectionEvent &event : reporter->queue()) types.push_back(event.type);
    return types;
  }
  bool logged(const std::string &level, const std::string &message) const {
    for (const platform::VpnLogEntry &entry : log->entries()) {
      if (entry.level == level && entry.message == message) return true;
    }
    return false;
  }
  // Offsets count from the instant at which the fake clock starts, so at(300s) is the timestamp of
  // an event created after advancing it by 300 seconds.
  static std::string at(std::chrono::seconds offset) {
    return storage::formatUtcIso8601(api::testing::kStartTime + offset);
  }

  // Default member initialisers run before the constructor body, so the log already exists when
  // the body hands it to the page environment.
  std::shared_ptr<DiagnosticLog> log = std::make_shared<DiagnosticLog>(clock, nullptr);
  std::shared_ptr<ConnectionEventReporter> reporter;
  std::shared_ptr<HomeConnectionEvents> events;
  std::shared_ptr<HomePageState> page;
};

TEST_F(HomeConnectionEventsTest, QueuesOnlyWithTelemetryOnAndASessionId) {
  struct Case {
    const char *name;
    bool telemetry;
    std::string profileId;
    bool queued;
  };
  // One row passes the gate and each of the other two fails exactly one condition, so a wrong
  // result points at the condition concerned.
  const std::vector<Case> cases{
      {"on with an id", true, "sess-1", true},
      {"off", false, "sess-1", false},
      {"empty id", true, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives for the whole table, so without this the event queued by the first case
    // would still be counted in the later ones.
    runTask(reporter->clear());
    HomePageTestSeam::of(*page).settings().preferences.telemetryEnabled = c.telemetry;
    events->bindPage(*page);
    events->reportConnectionEvent(c.profileId, "connected", std::nullopt, std::nullopt,
                                  Json::object());
    EXPECT_EQ(reporter->queue().size(), c.queued ? 1u : 0u);
  }
}

TEST_F(HomeConnectionEventsTest, WithoutAPageNothingIsQueued) {
  // Its telemetry preference cannot be read, so the gate stays shut.
  events->reportConnectionEvent("sess-1", "connected", std::nullopt, std::nullopt, Json::object());
  EXPECT_TRUE(reporter->queue().empty());

  events->bindPage(*page);
  // This drops the last strong reference, so the component's weak one expires. The check would
  // fail if the component kept the page alive.
  page.reset();
  events->reportConnectionEvent("sess-1", "connected", std::nullopt, std::nullopt, Json::object());
  EXPECT_TRUE(reporter->queue().empty());
}

TEST_F(HomeConnectionEventsTest, EventFieldsAreBuiltAsStored) {
  // The raw text has 256 units: 2 blanks, 120 x, 2 white-space characters, 130 y and 2 blanks.
  // Trimming leaves 252, which is over the limit and becomes the detail. Collapsing the inner run
  // leaves 251, and the cut to 200 keeps 120 x, one blank and 79 y.
  const std::string longReason =
      "  " + std::string(120, 'x') + "\n\t" + std::string(130, 'y') + "  ";
  const std::string longTrimmed = std::string(120, 'x') + "\n\t" + std::string(130, 'y');
  const std::string longShort = std::string(120, 'x') + " " + std::string(79, 'y');
  struct Case {
    const char *name;
    std::optional<std::string> reason;
    std::optional<std::int64_t> duration;
    Json metadata;
    std::string expected;
  };
  // The head ends right after the closing quote of the timestamp, so each expected tail starts
  // with a comma.
  const std::string head = R"({"profile_id":"sess-1","type":"t","occurred_at":")" + at(0s) + "\"";
  // Values that are dropped must leave no key behind, not a null: rejected durations, blank
  // reasons and empty or non-object metadata all give the bare event. In the exact-limit case the
  // raw text has 203 units but 200 once trimmed, which is not over the limit, so no detail is
  // added.
  const std::vector<Case> cases{
      {"bare", std::nullopt, std::nullopt, Json::object(), head + R"(,"attempts":0})"},
      {"reason collapsed to one line", "  Handshake\n  timed\tout ", 42,
       Json{{"client_state", "waiting_for_network"}},
       head + R"(,"failure_reason":"Handshake timed out","duration_seconds":42,)"
              R"("metadata":{"client_state":"waiting_for_network"},"attempts":0})"},
      {"white-space reason dropped", " \n\t ", std::nullopt, Json::object(),
       head + R"(,"attempts":0})"},
      {"zero duration dropped", std::nullopt, 0, Json::object(), head + R"(,"attempts":0})"},
      {"negative duration dropped", std::nullopt, -5, Json::object(), head + R"(,"attempts":0})"},
      {"one second kept", std::nullopt, 1, Json::object(),
       head + R"(,"duration_seconds":1,"attempts":0})"},
      {"metadata that is not a map", std::nullopt, std::nullopt, Json::array({1}),
       head + R"(,"attempts":0})"},
      {"exactly the limit once trimmed: no detail", "  " + std::string(200, 'z') + "\n",
       std::nullopt, Json::object(),
       head + R"(,"failure_reason":")" + std::string(200, 'z') + R"(","attempts":0})"},
      {"long reason cut, whole text kept as detail", longReason, std::nullopt,
       Json{{"protocol", "vless"}},
       Json{{"profile_id", "sess-1"},
            {"type", "t"},
            {"occurred_at", at(0s)},
            {"failure_reason", longShort},
            {"metadata", {{"protocol", "vless"}, {"failure_detail", longTrimmed}}},
            {"attempts", 0}}
           .dump()},
  };
  events->bindPage(*page);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    runTask(reporter->clear());
    events->reportConnectionEvent("sess-1", "t", c.reason, c.duration, c.metadata);
    // Asserted rather than expected, because front() on an empty queue would be undefined
    // behaviour.
    ASSERT_EQ(reporter->queue().size(), 1u);
    // Compared parsed, so the expected text's escapes need not match the dump's.
    EXPECT_EQ(Json::parse(withoutId(reporter->queue().front())), Json::parse(c.expected));
  }
  // The log is not cleared between cases, so this one look after the loop shows that the line was
  // written at least once.
  EXPECT_TRUE(logged("debug", "Queued connection report \"t\" for profile sess-1."));
}

TEST_F(HomeConnectionEventsTest, ShortFailureReasonCountsUtf16Units) {
  struct Case {
    const char *name;
    std::string text;
    std::string expected;
  };
  // Written as UTF-8 bytes, four of them, which makes bytes, characters and UTF-16 units three
  // different counts for this text.
  const std::string pile = "\xF0\x9F\x8C\x8D";  // one character, two UTF-16 units
  // In the case with the pair at the cut, 199 letters put its first half at index 199, so the
  // result is 199 units long. With 198 letters the pair fills indexes 198 and 199, the last unit
  // kept is a second half, and the full 200 units stay.
  const std::vector<Case> cases{
      {"runs of white space", "a \r\n b\t\tc", "a b c"},
      {"exactly the limit", std::string(200, 'a'), std::string(200, 'a')},
      {"over the limit", std::string(201, 'a'), std::string(200, 'a')},
      // Each "é" is two bytes but one unit: 200 of them fit.
      {"two-byte characters",
       [] {
         // 210 characters are 420 bytes but 210 units; the cut keeps 200 units, which are 400
         // bytes. A limit counted in bytes would keep only 100 characters.
         std::string s;
         for (int i = 0; i < 210; ++i) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
         return s;
       }()},
      // A pair split by the cut would not be valid text any more: the whole pair goes.
      {"surrogate pair at the cut", std::string(199, 'a') + pile + "b", std::string(199, 'a')},
      {"surrogate pair before the cut", std::string(198, 'a') + pile + "b",
       std::string(198, 'a') + pile},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HomeConnectionEvents::shortFailureReason(c.text), c.expected);
  }
}

// The timeline in seconds since connecting: beats at 300, 600 and 900, a re-arm at 1000, the next
// beat at 1300 instead of 1200, then the disconnect at 1300.
TEST_F(HomeConnectionEventsTest, HeartbeatEveryFiveMinutesWhileConnectedStopsOnDisconnect) {
  connectSession("sess-1");
  EXPECT_EQ(queuedTypes(), std::vector<std::string>{"connected"});
  EXPECT_TRUE(events->heartbeatRunning());

  // The elapsed clock is the controller's; here it is moved along with the fake clock.
  const auto advanceConnected = [&](std::chrono::seconds by) {
    // Moves in single seconds and raises the elapsed count before the clock, so a tick fired by
    // the advance already sees the right duration: 300 at the first beat, not 299.
    for (std::chrono::seconds done{0}; done < by; ++done) {
      HomePageTestSeam::of(*page).connection().elapsedSeconds += 1;
      clock->advance(1s);
    }
  };
  // One second short of the interval, so only "connected" is queued; the next single second brings
  // the first beat.
  advanceConnected(299s);
  EXPECT_EQ(reporter->queue().size(), 1u);
  advanceConnected(1s);
  advanceConnected(600s);
  ASSERT_EQ(queuedTypes(),
            (std::vector<std::string>{"connected", "heartbeat", "heartbeat", "heartbeat"}));
  // Index 0 holds "connected", so beat i sits at index i and was created at 300 * i seconds with
  // the same number as its duration.
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const ConnectionEvent &beat = reporter->queue()[static_cast<std::size_t>(i)];
    EXPECT_EQ(Json::parse(withoutId(beat)),
              Json::parse(R"({"profile_id":"sess-1","type":"heartbeat","occurred_at":")" +
                          at(std::chrono::seconds(300 * i)) + R"(","duration_seconds":)" +
                          std::to_string(300 * i) + R"(,"attempts":0})"));
  }

  // A second connected snapshot for the same session re-arms the heartbeat only.
  advanceConnected(100s);
  // At 1000 seconds the old timer was due at 1200. After the re-arm, the 200 seconds that follow
  // reach 1200 without a beat, which shows that the old timer is gone; 100 more complete the new
  // interval.
  page->reportConnectedIfNeeded();
  advanceConnected(200s);
  EXPECT_EQ(reporter->queue().size(), 4u);
  advanceConnected(100s);
  EXPECT_EQ(reporter->queue().size(), 5u);

  page->reportDisconnectedIfNeeded();
  EXPECT_FALSE(events->heartbeatRunning());
  EXPECT_EQ(Json::parse(withoutId(reporter->queue().back())),
            Json::parse(R"({"profile_id":"sess-1","type":"disconnected","occurred_at":")" +
                        at(1300s) + R"(","duration_seconds":1300,"attempts":0})"));
  // Three full intervals pass, so a timer that had survived the disconnect would have added to the
  // six events.
  clock->advance(900s);
  EXPECT_EQ(reporter->queue().size(), 6u);
}

TEST_F(HomeConnectionEventsTest, EveryClosingOperationStopsTheHeartbeat) {
  struct Case {
    const char *name;
    std::function<void(HomePageState &)> close;
    std::string type;
  };
  // The network-loss case must stay last: the step after the loop restores the network for the
  // session which that case leaves behind.
  const std::vector<Case> cases{
      {"failed", [](HomePageState &p) { p.reportConnectionFailed("Tunnel dropped."); },
       "connection_failed"},
      {"disconnected", [](HomePageState &p) { p.reportDisconnectedIfNeeded(); }, "disconnected"},
      {"superseded",
       [](HomePageState &p) { p.closeActiveIssuedProfile("client_superseded_by_next_attempt"); },
       "disconnected"},
      {"network lost", [](HomePageState &p) { p.reportNetworkInterrupted("Network lost."); },
       "network_lost"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    runTask(reporter->clear());
    // Each case gets its own profile id, so it starts from a session the page has not reported
    // before.
    connectSession(std::string("sess-") + c.name);
    ASSERT_TRUE(events->heartbeatRunning());
    c.close(*page);
    EXPECT_FALSE(events->heartbeatRunning());
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"connected", c.type}));
  }
  // The network's return restarts it for the same session.
  page->reportNetworkRestored();
  EXPECT_TRUE(events->heartbeatRunning());
}

TEST_F(HomeConnectionEventsTest, HeartbeatTickWithoutASessionStopsWithoutReporting) {
  connectSession("sess-1");
  // The session is removed behind the component's back, with no closing operation, so the timer is
  // still running and the tick itself has to discover that there is nothing to report.
  HomePageTestSeam::of(*page).connection().activeIssuedProfile.reset();
  clock->advance(300s);
  EXPECT_FALSE(events->heartbeatRunning());
  EXPECT_EQ(queuedTypes(), std::vector<std::string>{"connected"});
  // The timer callback re-arms before it reports, so the tick had a fresh timer in place when it
  // stopped. Advancing by three more intervals shows that this one was cancelled too.
  clock->advance(900s);
  EXPECT_EQ(queuedTypes(), std::vector<std::string>{"connected"});
}

TEST_F(HomeConnectionEventsTest, HeartbeatStopsOnceThePageIsDisposed) {
  connectSession("sess-1");
  // The fixture still owns the page object, so a weak reference to it can be locked; a heartbeat
  // still running has to notice the teardown from the page's state, not from an expired pointer.
  page->dispose();
  clock->advance(300s);
  EXPECT_FALSE(events->heartbeatRunning());
  EXPECT_EQ(queuedTypes(), std::vector<std::string>{"connected"});
}

TEST_F(HomeConnectionEventsTest, TelemetryOffQueuesNothingButKeepsTheMarkers) {
  HomePageTestSeam::of(*page).settings().preferences.telemetryEnabled = false;
  connectSession("sess-1");
  EXPECT_TRUE(reporter->queue().empty());
  EXPECT_FALSE(events->heartbeatRunning());
  // The marker is set although nothing was queued, and that is why "connected" is not sent
  // afterwards when telemetry comes on in the same session.
  EXPECT_EQ(page->connection().connectedReportedProfileId, "sess-1");

  // Switched on later in the same session: the heartbeat starts, "connected" is not repeated.
  HomePageTestSeam::of(*page).settings().preferences.telemetryEnabled = true;
  HomePageTestSeam::of(*page).connection().elapsedSeconds = 40;
  page->reportConnectedIfNeeded();
  EXPECT_TRUE(reporter->queue().empty());
  EXPECT_TRUE(events->heartbeatRunning());
  // The interval counts from the restart of the heartbeat, not from the start of the session, so
  // the 40 elapsed seconds do not bring the beat forward.
  clock->advance(300s);
  EXPECT_EQ(queuedTypes(), std::vector<std::string>{"heartbeat"});
}

TEST_F(HomeConnectionEventsTest, TelemetrySwitchedOffStopsTheHeartbeatAndForgetsTheQueue) {
  connectSession("sess-1");
  page->setTelemetryEnabled(false);
  EXPECT_FALSE(events->heartbeatRunning());
  EXPECT_TRUE(reporter->queue().empty());
  // A second store over the same preferences reads what is persisted, so this covers the stored
  // copy as well as the reporter's queue in memory.
  EXPECT_TRUE(telemetry::SharedPreferencesConnectionEventStore(preferences).load().empty());
  clock->advance(300s);
  EXPECT_TRUE(reporter->queue().empty());

  // Back on in the same connected session: the heartbeat runs again, no second "connected".
  page->setTelemetryEnabled(true);
  EXPECT_TRUE(events->heartbeatRunning());
  // "connected" was forgotten with the queue and is not queued again, so the beat is the only
  // event left.
  clock->advance(300s);
  EXPECT_EQ(queuedTypes(), std::vector<std::string>{"heartbeat"});
}

TEST_F(HomeConnectionEventsTest, FailureEventCarriesTheMessage) {
  openSession("sess-1");
  page->reportConnectionFailed("Could not reach\nthe server.");
  // Reporting the failure also closes the session: the page no longer holds an issued profile.
  EXPECT_FALSE(page->connection().activeIssuedProfile);
  ASSERT_EQ(reporter->queue().size(), 1u);
  EXPECT_EQ(
      Json::parse(withoutId(reporter->queue().front())),
      Json::parse(R"({"profile_id":"sess-1","type":"connection_failed","occurred_at":")" + at(0s) +
                  R"(","failure_reason":"Could not reach the server.","attempts":0})"));
}

// The type of the closing event depends on whether either marker names the session, and the
// duration on the elapsed seconds. With the verified marker and 0 seconds the event is still
// "disconnected", just without a duration; with no marker it is "connection_failed" with the
// shutdown reason.
TEST_F(HomeConnectionEventsTest, SessionEndOnShutdown) {
  struct Case {
    const char *name;
    bool connectedReported;
    bool verifiedReported;
    std::int64_t elapsed;
    bool telemetry;
    std::optional<std::string> expected;
  };
  const std::string head = R"({"profile_id":"sess-1","type":)";
  const std::string tail = R"(,"metadata":{"client_state":"app_closing"},"attempts":0})";
  const std::vector<Case> cases{
      {"never connected", false, false, 0, true,
       head + R"("connection_failed","occurred_at":")" + at(0s) +
           R"(","failure_reason":"client_closed_before_connect")" + tail},
      {"connected for ten minutes", true, false, 600, true,
       head + R"("disconnected","occurred_at":")" + at(0s) + R"(","duration_seconds":600)" + tail},
      {"verified, under a second", false, true, 0, true,
       head + R"("disconnected","occurred_at":")" + at(0s) + "\"" + tail},
      {"telemetry off", true, false, 600, false, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    runTask(reporter->clear());
    // Needed in every round, since the previous one took the issued profile from the page and may
    // have left a marker set.
    openSession("sess-1");
    if (c.connectedReported)
      HomePageTestSeam::of(*page).connection().connectedReportedProfileId = "sess-1";
    if (c.verifiedReported)
      HomePageTestSeam::of(*page).connection().verifiedIpReportedProfileId = "sess-1";
    HomePageTestSeam::of(*page).connection().elapsedSeconds = c.elapsed;
    HomePageTestSeam::of(*page).settings().preferences.telemetryEnabled = c.telemetry;
    events->reportSessionEndOnShutdown(*page);
    // Checked before the branch on the expected event, because the profile is taken even when
    // telemetry is off.
    EXPECT_FALSE(page->connection().activeIssuedProfile);
    if (!c.expected) {
      EXPECT_TRUE(reporter->queue().empty());
      continue;
    }
    ASSERT_EQ(reporter->queue().size(), 1u);
    EXPECT_EQ(Json::parse(withoutId(reporter->queue().front())), Json::parse(*c.expected));
  }
  // Without a session there is nothing to close.
  runTask(reporter->clear());
  HomePageTestSeam::of(*page).settings().preferences.telemetryEnabled = true;
  events->reportSessionEndOnShutdown(*page);
  EXPECT_TRUE(reporter->queue().empty());
}

TEST_F(HomeConnectionEventsTest, AttachedEventsReachTheBackendAndDetachedOnesWait) {
  makeStore()->saveGuestCredential({"guest-1", std::nullopt});
  // The session id is part of the path, so this answer serves "sess-1" only; the later part of the
  // test registers its own for "sess-2".
  backend.on("POST", "/api/v1/connection-sessions/sess-1/events", FakeResponse::json(201, "{}"));
  auto service = makeService();
  page->telemetry().attachConnectionEventReporter(*page, service);
  EXPECT_TRUE(reporter->isAttached());

  openSession("sess-1");
  page->reportConnectionFailed("Handshake timed out.");
  // Delivery is asynchronous, so the flush is driven until it finishes, within a bound of 10
  // seconds; the backend's requests are read only after that.
  api::testing::TaskProbe<void> delivered(reporter->flush());
  ASSERT_TRUE(delivered.runFor(10s));
  const auto sent = backend.requests("POST", "/api/v1/connection-sessions/sess-1/events");
  ASSERT_EQ(sent.size(), 1u);
  const Json body = Json::parse(sent[0].body);
  EXPECT_EQ(body["event_type"], "connection_failed");
  EXPECT_EQ(body["failure_reason"], "Handshake timed out.");
  // An accepted event leaves the queue, which is also what lets the next part start from an empty
  // one.
  EXPECT_TRUE(reporter->queue().empty());

  // Teardown: the session end is stored for the next start, not sent.
  connectSession("sess-1");
  // Sends the "connected" event while the service is still attached, so that only the closing
  // event can be in the queue afterwards.
  runTask(reporter->flush());
  // Detaching comes before the session end is reported; in the opposite order the closing event
  // could still go out through the attached sender.
  events->detachConnectionEventReporter();
  events->reportSessionEndOnShutdown(*page);
  EXPECT_FALSE(reporter->isAttached());
  EXPECT_EQ(queuedTypes(), std::vector<std::string>{"disconnected"});
  // Read through a separate store object, as a later start would do, to show that the event was
  // persisted and not merely held in memory.
  const auto stored = telemetry::SharedPreferencesConnectionEventStore(preferences).load();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front().metadata, (Json{{"client_state", "app_closing"}}));

  // The reporter's own lines go into the page's log.
  backend.on("POST", "/api/v1/connection-sessions/sess-2/events", FakeResponse::json(503, "{}"));
  // Removes the closing event kept from the teardown part, so the flush below deals only with the
  // new failure.
  runTask(reporter->clear());
  page->telemetry().attachConnectionEventReporter(*page, service);
  openSession("sess-2");
  page->reportConnectionFailed("Tunnel dropped.");
  runTask(reporter->flush());
  // Only the level and the beginning of the message are matched, which leaves the wording after it
  // free to change.
  EXPECT_TRUE(std::any_of(log->entries().begin(), log->entries().end(), [](const auto &entry) {
    return entry.level == "debug" &&
           entry.message.rfind("Connection report \"connection_failed\" did not reach", 0) == 0;
  }));

  // No service: delivery stops and events wait.
  page->telemetry().attachConnectionEventReporter(*page, nullptr);
  EXPECT_FALSE(reporter->isAttached());
}

}  // namespace
}  // namespace corvane::home
