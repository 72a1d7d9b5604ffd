/*
 * Checks how verified connections are recorded, found, aged, pruned and forgotten, with a fake
 * clock that moves when a test advances it. Each call of the store helper builds a new object over
 * the same preferences, so a lookup sees what an earlier object stored. Recording and removing
 * carry a history generation read beforehand, and clearing raises it, which is how late work gets
 * ignored.
 */
#include "client/app/home/stores/auto_connection_success_store.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/testing/fake_clock.h"
#include "client/app/home/stores/tests/store_test_fixture.h"
#include "client/app/storage/storage_exception.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using Scope = AutoConnectionSuccessScope;

// Scopes made here differ in their location alone, so two of them are distinct because of that one
// field.
Scope scope(const std::string &location) {
  return Scope{"https://api.example.test/api/v1", "guest:install-1", location};
}

class AutoConnectionSuccessStoreTest : public testing::PreferenceStoreTest {
 protected:
  AutoConnectionSuccessStore store() { return AutoConnectionSuccessStore(preferences, clock); }
  // The generation is read at the moment of the call, so a record made through this helper counts
  // as current even after a clear.
  void record(const Scope &where, std::int64_t serverId, std::int64_t protocolId = 3) {
    store().recordVerified(AutoConnectionSuccessStore::historyGeneration(), protocolId, where,
                           serverId);
  }
  Json stored() {
    return Json::parse(preferences->getString(AutoConnectionSuccessStore::kKey).value());
  }

  // The uneven 123 milliseconds show that the stored time keeps millisecond precision.
  std::shared_ptr<api::testing::FakeClock> clock = std::make_shared<api::testing::FakeClock>(
      std::chrono::system_clock::time_point(1'766'000'000'123ms));
};

TEST_F(AutoConnectionSuccessStoreTest, RecordsInTheStoredFormatAndFindsItAgain) {
  // The location is itself JSON text, so its quotes are escaped in the stored form, while the
  // blanks around it are trimmed before writing.
  record(scope(" [\"region-de\",{},null] "), 42, 3);
  EXPECT_EQ(preferences->getString("corvanevpn.auto_connection_successes"),
            R"([{"scope":{"api_environment":"https://api.example.test/api/v1",)"
            R"("identity_scope":"guest:install-1","location_key":"[\"region-de\",{},null]"},)"
            R"("server_id":42,"protocol_id":3,"verified_at":1766000000123}])");

  reopen();
  // Blanks around a field do not make another scope.
  const std::optional<AutoConnectionSuccess> found = store().lookup(
      Scope{" https://api.example.test/api/v1", "guest:install-1 ", "[\"region-de\",{},null]"});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->serverId, 42);
  EXPECT_EQ(found->protocolId, 3);
  EXPECT_EQ(found->verifiedAt, clock->now());
  EXPECT_EQ(store().lookup(scope("[\"region-fr\",{},null]")), std::nullopt);
}

TEST_F(AutoConnectionSuccessStoreTest, ASuccessStaysFreshForJustUnderTwoDays) {
  record(scope("de"), 42);
  clock->advance(47h + 59min);
  EXPECT_TRUE(store().lookup(scope("de")).has_value());
  // The age is now 47 h 59 min plus 1 min, exactly 48 hours, and that already counts as stale.
  clock->advance(1min);
  EXPECT_EQ(store().lookup(scope("de")), std::nullopt);
  // The next write drops the stale entry.
  record(scope("fr"), 7);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]["server_id"], 7);
}

TEST_F(AutoConnectionSuccessStoreTest, FreshnessExcludesTheFutureAndTheFullFortyEightHours) {
  const AutoConnectionSuccess success{scope("de"), 1, 2, clock->now()};
  struct Case {
    std::chrono::milliseconds offset;
    bool fresh;
  };
  // 172,800,000 ms is 48 hours: the lower bound is included and the upper one is not, and a
  // success dated 1 ms ahead of the clock is not fresh.
  for (const Case &c : std::vector<Case>{
           {-1ms, false}, {0ms, true}, {172'799'999ms, true}, {172'800'000ms, false}}) {
    EXPECT_EQ(success.isFreshAt(clock->now() + c.offset), c.fresh) << c.offset.count();
  }
}

TEST_F(AutoConnectionSuccessStoreTest, OneSuccessPerScopeNewestFirst) {
  record(scope("de"), 1);
  clock->advance(1s);
  record(scope("fr"), 2);
  clock->advance(1s);
  // The second success for "de" replaces the first and moves to the front, so the stored servers
  // read 3, 2 and server 1 is gone.
  record(scope("de"), 3);
  ASSERT_EQ(stored().size(), 2u);
  EXPECT_EQ(stored()[0]["server_id"], 3);
  EXPECT_EQ(stored()[1]["server_id"], 2);
  EXPECT_EQ(store().lookup(scope("de"))->serverId, 3);
}

TEST_F(AutoConnectionSuccessStoreTest, TheThirtyThirdScopePushesOutTheOldest) {
  // Server ids run from 1 to 33, one second apart, so the age order is unambiguous. Dropping
  // location-0 leaves location-1 to location-32, which is 32 entries.
  for (int i = 0; i < 33; ++i) {
    record(scope("location-" + std::to_string(i)), i + 1);
    clock->advance(1s);
  }
  EXPECT_EQ(stored().size(), 32u);
  EXPECT_EQ(store().lookup(scope("location-0")), std::nullopt);
  EXPECT_EQ(store().lookup(scope("location-1"))->serverId, 2);
  EXPECT_EQ(store().lookup(scope("location-32"))->serverId, 33);
}

TEST_F(AutoConnectionSuccessStoreTest, StoredEntriesAreReadOneByOne) {
  // Gives a stored time that lies the given span before now; the floor is needed because the
  // system clock may tick finer than a millisecond.
  const auto at = [&](std::chrono::milliseconds ago) {
    return std::chrono::floor<std::chrono::milliseconds>((clock->now() - ago).time_since_epoch())
        .count();
  };
  const Json goodScope = scope("de").toMap();
  // The first seven entries each have one defect: a zero id, a time as text, a scope without its
  // location, a scope that is text, a time as a floating-point number, a time far in the future,
  // and an entry that is no object. They must be skipped without losing the valid entries after
  // them.
  Json array = Json::array({
      Json{{"scope", goodScope}, {"server_id", 0}, {"protocol_id", 3}, {"verified_at", at(1s)}},
      Json{{"scope", goodScope}, {"server_id", 5}, {"protocol_id", 3}, {"verified_at", "1766"}},
      Json{{"scope", Json{{"api_environment", "a"}, {"identity_scope", "b"}}},
           {"server_id", 5},
           {"protocol_id", 3},
           {"verified_at", at(1s)}},
      Json{{"scope", "de"}, {"server_id", 5}, {"protocol_id", 3}, {"verified_at", at(1s)}},
      Json{{"scope", goodScope}, {"server_id", 5}, {"protocol_id", 3}, {"verified_at", 1e20}},
      Json{{"scope", goodScope},
           {"server_id", 5},
           {"protocol_id", 3},
           {"verified_at", 9'000'000'000'000'000'000}},
      "not an object",
      // Two for one scope: only the newer is kept, whatever the stored order.
      Json{{"scope", goodScope}, {"server_id", 8}, {"protocol_id", 3}, {"verified_at", at(5s)}},
      Json{{"scope", goodScope}, {"server_id", 9}, {"protocol_id", 3}, {"verified_at", at(2s)}},
  });
  ASSERT_TRUE(preferences->setString(AutoConnectionSuccessStore::kKey, array.dump()));
  const std::vector<AutoConnectionSuccess> read = store().readAt(clock->now());
  ASSERT_EQ(read.size(), 1u);
  // Server 9 was verified 2 seconds ago and server 8 5 seconds ago, so 9 wins although it is
  // stored later.
  EXPECT_EQ(read[0].serverId, 9);

  for (const char *unreadable : {"", "{", "{\"scope\":1}", "42"}) {
    ASSERT_TRUE(preferences->setString(AutoConnectionSuccessStore::kKey, unreadable));
    EXPECT_TRUE(store().readAt(clock->now()).empty()) << unreadable;
  }
  // The key now holds a boolean instead of text, which reads as no history rather than as an
  // error.
  ASSERT_TRUE(preferences->setBool(AutoConnectionSuccessStore::kKey, true));
  EXPECT_TRUE(store().readAt(clock->now()).empty());
}

TEST_F(AutoConnectionSuccessStoreTest, InvalidScopesAndIdsAreNeitherRecordedNorLookedUp) {
  // A blank identity, a zero server id and a zero protocol id are each ignored without an
  // exception, and the key is not even created.
  record(Scope{"env", " ", "de"}, 42);
  record(scope("de"), 0);
  record(scope("de"), 42, 0);
  EXPECT_FALSE(preferences->contains(AutoConnectionSuccessStore::kKey));
  record(scope("de"), 42);
  EXPECT_EQ(store().lookup(Scope{"", "guest:install-1", "de"}), std::nullopt);
}

TEST_F(AutoConnectionSuccessStoreTest, RemovingForgetsOneScopeAndPrunesTheRest) {
  record(scope("de"), 1);
  clock->advance(47h);
  record(scope("fr"), 2);
  record(scope("nl"), 3);
  clock->advance(2h);  // "de" is stale by now
  // "de" is 49 hours old here and "nl" 2 hours, so this one removal drops "fr" by request and "de"
  // by age, leaving server 3.
  store().remove(scope("fr"), AutoConnectionSuccessStore::historyGeneration());
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]["server_id"], 3);
}

TEST_F(AutoConnectionSuccessStoreTest, WorkStartedBeforeAClearNeverComesBack) {
  record(scope("de"), 1);
  // Stands for the generation that slow work noted when it began, before the history was cleared.
  const std::uint64_t before = AutoConnectionSuccessStore::historyGeneration();
  // Another instance shares the generation: clearing through it counts for every one.
  AutoConnectionSuccessStore(preferences, clock).clear();
  EXPECT_FALSE(preferences->contains(AutoConnectionSuccessStore::kKey));
  EXPECT_EQ(AutoConnectionSuccessStore::historyGeneration(), before + 1);

  // The outdated generation makes this a silent no-op, so the cleared key stays absent.
  store().recordVerified(before, 3, scope("fr"), 2);
  EXPECT_FALSE(preferences->contains(AutoConnectionSuccessStore::kKey));

  record(scope("nl"), 3);
  // A removal from before the clear is ignored too, or it would delete a success recorded after
  // it.
  store().remove(scope("nl"), before);
  EXPECT_EQ(store().lookup(scope("nl"))->serverId, 3);
}

TEST_F(AutoConnectionSuccessStoreTest, RefusedWritesAreReported) {
  record(scope("de"), 1);
  const AutoConnectionSuccessStore refusing(refusingWrites(), clock);
  const std::uint64_t generation = AutoConnectionSuccessStore::historyGeneration();
  EXPECT_THROW(refusing.recordVerified(generation, 3, scope("fr"), 2), storage::StorageException);
  EXPECT_THROW(refusing.remove(scope("de"), generation), storage::StorageException);
  // The refused removal leaves the entry in place, and reading still works on a store that cannot
  // write.
  EXPECT_EQ(refusing.lookup(scope("de"))->serverId, 1);
}

}  // namespace
}  // namespace corvane::home
