/*
 * Checks that the local reset brings the client back to its first-start state, and that a store
 * failure on the way ends it with the secure store untouched. Each test fills the fixture's
 * preferences and secure store, runs clearAll() on both and then looks at what is left in them.
 */
#include "client/app/api/control_plane/corvane_local_reset.h"

#include <gtest/gtest.h>

#include "client/app/api/control_plane/tests/store_fixture.h"

namespace corvane::api {
namespace {

using testing::StoreFixture;

TEST(CorvaneLocalResetTest, ReturnsToFirstStartAndKeepsProtocolTestRecords) {
  StoreFixture fixture;
  auto store = fixture.makeStore();
  const std::string firstId = store->installationId();
  store->saveGuestCredential({"guest", std::nullopt});
  store->saveAccessSummary(Json::parse(R"({"servers":[1]})"));
  fixture.secure->write("corvanevpn.secure.wireguard.p1.private", "k");
  // Has no corvanevpn prefix and must still go: the secure store is emptied as a whole, whereas
  // protocol_test.records survives among the preferences.
  fixture.secure->write("unprefixed secret", "s");
  fixture.preferences->setString("protocol_test.records", "[]");
  fixture.preferences->setBool("corvanevpn.kill_switch", true);

  const CorvaneLocalResetResult result =
      CorvaneLocalReset(fixture.preferences, fixture.secure).clearAll();
  // installation id, access summary and its time, kill switch
  EXPECT_EQ(result.removedPreferenceCount, 4);
  EXPECT_TRUE(result.secureStorageCleared);

  fixture.reopen();
  auto restarted = fixture.makeStore();
  EXPECT_EQ(fixture.preferences->keys(), (std::vector<std::string>{"protocol_test.records"}));
  EXPECT_TRUE(fixture.secure->keys().empty());
  EXPECT_EQ(restarted->guestCredential(), std::nullopt);
  EXPECT_EQ(restarted->accessSummary(), std::nullopt);
  // Has to come after the keys() check, because asking a fresh store for its id creates and saves
  // a new one.
  EXPECT_NE(restarted->installationId(), firstId);
}

TEST(CorvaneLocalResetTest, StoreErrorEndsTheResetWithThatError) {
  StoreFixture fixture;
  fixture.preferences->setString("corvanevpn.a", "1");
  fixture.secure->write("corvanevpn.secure.auth_token", "t");
  std::filesystem::create_directories(fixture.folder() / "blocked");
  std::filesystem::remove(fixture.folder() / storage::PreferenceStore::kFileName);
  // A directory with something in it now stands where the preference file belongs, so the save
  // during clearAll() can neither write nor replace it.
  std::filesystem::create_directories(fixture.folder() / storage::PreferenceStore::kFileName / "x");
  EXPECT_THROW(CorvaneLocalReset(fixture.preferences, fixture.secure).clearAll(),
               storage::StorageException);
  // The secure store is only cleared after every preference went.
  EXPECT_EQ(fixture.secure->read("corvanevpn.secure.auth_token"), "t");
}

}  // namespace
}  // namespace corvane::api
