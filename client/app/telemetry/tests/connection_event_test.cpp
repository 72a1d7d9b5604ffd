#include "client/app/telemetry/connection_event.h"

#include <QTemporaryDir>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/testing/fake_clock.h"
#include "client/app/storage/preference_store.h"
#include "client/app/telemetry/connection_event_store.h"

namespace corvane::telemetry {
namespace {

using namespace std::chrono_literals;

const UtcDateTime kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 9h;

class FixedRandom final : public api::CorvaneRandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    for (auto &byte : out) byte = 0x5C;
  }
};

ConnectionEvent sample() {
  ConnectionEvent event;
  event.id = "connection-event-1-00";
  event.profileId = "p-1";
  event.type = "connection_failed";
  event.occurredAt = kNow + 250ms;
  event.failureReason = "handshake timed out";
  event.durationSeconds = 12;
  event.metadata = Json{{"protocol", "wireguard"}, {"attempt", 2}};
  event.attempts = 3;
  return event;
}

TEST(ConnectionEventTest, CreateStampsAFreshKeyAndTheTime) {
  api::testing::FakeClock clock(kNow);
  FixedRandom random;
  const ConnectionEvent event = ConnectionEvent::create(
      {.profileId = "p-1", .type = "connected", .metadata = Json{{"k", "v"}}}, clock, random);
  EXPECT_EQ(event.id,
            "connection-event-" + std::to_string(clock.nowEpochMillis()) + "-5c5c5c5c5c5c5c5c");
  EXPECT_EQ(event.occurredAt, kNow);
  EXPECT_EQ(event.attempts, 0);
  EXPECT_EQ(event.metadata, (Json{{"k", "v"}}));
  EXPECT_EQ(event.toString(), "ConnectionEvent(connected, profile: p-1, id: " + event.id + ")");
}

TEST(ConnectionEventTest, StoredFormKeepsItsKeyOrderAndLeavesOutWhatIsAbsent) {
  EXPECT_EQ(
      sample().toJson().dump(),
      R"({"id":"connection-event-1-00","profile_id":"p-1","type":"connection_failed",)"
      R"("occurred_at":"2026-03-14T09:00:00.250Z","failure_reason":"handshake timed out",)"
      R"("duration_seconds":12,"metadata":{"protocol":"wireguard","attempt":2},"attempts":3})");

  ConnectionEvent bare = sample();
  bare.failureReason.reset();
  bare.durationSeconds.reset();
  bare.metadata = Json::object();
  bare.attempts = 0;
  EXPECT_EQ(bare.toJson().dump(),
            R"({"id":"connection-event-1-00","profile_id":"p-1","type":"connection_failed",)"
            R"("occurred_at":"2026-03-14T09:00:00.250Z","attempts":0})");

  EXPECT_EQ(ConnectionEvent::fromJson(sample().toJson()), sample());
  EXPECT_EQ(ConnectionEvent::fromJson(bare.toJson()), bare);
}

struct RejectedCase {
  const char *name;
  std::string json;
};

class StoredEventRejectedTest : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(StoredEventRejectedTest, YieldsNoEvent) {
  EXPECT_EQ(ConnectionEvent::fromJson(Json::parse(GetParam().json)), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, StoredEventRejectedTest,
    ::testing::Values(
        RejectedCase{"NotAnObject", R"(["id"])"},
        RejectedCase{"NoId",
                     R"({"profile_id":"p","type":"t","occurred_at":"2026-03-14T09:00:00Z"})"},
        RejectedCase{
            "EmptyProfile",
            R"({"id":"i","profile_id":"","type":"t","occurred_at":"2026-03-14T09:00:00Z"})"},
        RejectedCase{
            "NumericType",
            R"({"id":"i","profile_id":"p","type":4,"occurred_at":"2026-03-14T09:00:00Z"})"},
        RejectedCase{"NoTime", R"({"id":"i","profile_id":"p","type":"t"})"},
        RejectedCase{"BadTime",
                     R"({"id":"i","profile_id":"p","type":"t","occurred_at":"yesterday"})"}),
    [](const ::testing::TestParamInfo<RejectedCase> &info) { return info.param.name; });

TEST(ConnectionEventTest, ReadingKeepsOnlyMembersOfTheRightType) {
  const auto event = ConnectionEvent::fromJson(Json::parse(
      R"({"id":"i","profile_id":"p","type":"t","occurred_at":"2026-03-14T11:00:00+02:00",
          "failure_reason":7,"duration_seconds":"5","metadata":[1],"attempts":"3"})"));
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->occurredAt, kNow);
  EXPECT_EQ(event->failureReason, std::nullopt);
  EXPECT_EQ(event->durationSeconds, std::nullopt);
  EXPECT_EQ(event->metadata, Json::object());
  EXPECT_EQ(event->attempts, 0);
}

struct ClosureCase {
  const char *name;
  std::int64_t duration;
  bool established;
  std::optional<std::string> reason;
  ConnectionSessionClosure expected;
};

class ClosureTest : public ::testing::TestWithParam<ClosureCase> {};

TEST_P(ClosureTest, Decides) {
  const ClosureCase &c = GetParam();
  EXPECT_EQ(ConnectionSessionClosure::decide(c.duration, c.established, c.reason), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ClosureTest,
    ::testing::Values(
        ClosureCase{
            "EstablishedWithDuration", 42, true, "ignored", {"disconnected", std::nullopt, 42}},
        ClosureCase{"EstablishedForNoTime",
                    0,
                    true,
                    std::nullopt,
                    {"disconnected", std::nullopt, std::nullopt}},
        ClosureCase{"NeverEstablished",
                    42,
                    false,
                    "timeout",
                    {"connection_failed", "timeout", std::nullopt}}),
    [](const ::testing::TestParamInfo<ClosureCase> &info) { return info.param.name; });

TEST(ClosureTest, ClosingEventSaysTheAppIsClosing) {
  api::testing::FakeClock clock(kNow);
  FixedRandom random;
  const ConnectionEvent event =
      ConnectionSessionClosure{"disconnected", std::nullopt, 30}.toEvent("p-9", clock, random);
  EXPECT_EQ(event.profileId, "p-9");
  EXPECT_EQ(event.type, "disconnected");
  EXPECT_EQ(event.durationSeconds, 30);
  EXPECT_EQ(event.failureReason, std::nullopt);
  EXPECT_EQ(event.metadata, (Json{{"client_state", "app_closing"}}));
  EXPECT_EQ(event.occurredAt, kNow);
}

class EventStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<storage::PreferenceStore> preferences() {
    return std::make_shared<storage::PreferenceStore>(dir_.path().toStdString());
  }

  QTemporaryDir dir_;
};

struct StoredValueCase {
  const char *name;
  std::optional<std::string> stored;
  std::vector<std::string> ids;
};

class EventStoreLoadTest : public EventStoreTest,
                           public ::testing::WithParamInterface<StoredValueCase> {};

TEST_P(EventStoreLoadTest, ReadsWhatItCan) {
  if (GetParam().stored) {
    preferences()->setString(SharedPreferencesConnectionEventStore::kKey, *GetParam().stored);
  }
  std::vector<std::string> ids;
  for (const auto &event : SharedPreferencesConnectionEventStore(preferences()).load()) {
    ids.push_back(event.id);
  }
  EXPECT_EQ(ids, GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EventStoreLoadTest,
    ::testing::Values(
        StoredValueCase{"Missing", std::nullopt, {}}, StoredValueCase{"Empty", "", {}},
        StoredValueCase{"NotJson", "[{", {}},
        StoredValueCase{"NotAnArray",
                        R"({"id":"a","profile_id":"p","type":"t",
                                         "occurred_at":"2026-03-14T09:00:00Z"})",
                        {}},
        StoredValueCase{
            "SkipsBadEntries",
            R"([{"id":"a","profile_id":"p","type":"t","occurred_at":"2026-03-14T09:00:00Z"},
                            {"profile_id":"p","type":"t","occurred_at":"2026-03-14T09:00:00Z"},
                            {"id":"c","profile_id":"p","type":"","occurred_at":"2026-03-14T09:00:00Z"},
                            {"id":"d","profile_id":"p","type":"t","occurred_at":"soon"},
                            null,
                            {"id":"e","profile_id":"p","type":"t","occurred_at":"2026-03-14T09:00:01Z"}])",
            {"a", "e"}}),
    [](const ::testing::TestParamInfo<StoredValueCase> &info) { return info.param.name; });

TEST_F(EventStoreTest, KeepsTheQueueAcrossARestartAndAnEmptyQueueRemovesTheKey) {
  ConnectionEvent second = sample();
  second.id = "connection-event-2-00";
  second.attempts = 0;
  SharedPreferencesConnectionEventStore(preferences()).save({sample(), second});

  const auto reopened = SharedPreferencesConnectionEventStore(preferences()).load();
  EXPECT_EQ(reopened, (std::vector<ConnectionEvent>{sample(), second}));

  SharedPreferencesConnectionEventStore(preferences()).save({});
  EXPECT_FALSE(preferences()->contains(SharedPreferencesConnectionEventStore::kKey));
}

}  // namespace
}  // namespace corvane::telemetry
