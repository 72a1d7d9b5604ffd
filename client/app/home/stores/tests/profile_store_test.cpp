/*
 * Exercises the home stores against real preference files in a temporary folder. A typical test
 * saves through a store object, calls reopen() to replace the shared `preferences` with a new
 * PreferenceStore on the same folder, and then reads back either the raw keys or the typed values.
 * Other tests put damaged or wrongly typed values straight into `preferences` and expect them to
 * load as absent instead of raising an error. Failing writes are covered through refusingWrites(),
 * which takes its copy of the file when it is called, so whatever the refusing view should read
 * must be saved before that.
 */
#include "client/app/home/stores/profile_store.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/home/stores/tests/store_test_fixture.h"
#include "client/app/storage/storage_exception.h"

namespace corvane::home {
namespace {

using ProfileStoreTest = testing::PreferenceStoreTest;

// The optional is dereferenced unchecked, so callers must pass values that create() accepts; a
// server id of 0 without a slug, for instance, gives an empty optional.
RecentConnection recent(std::int64_t serverId, const std::string &name) {
  return *RecentConnection::create(serverId, std::nullopt, 7, std::nullopt, name, "WireGuard");
}

TEST_F(ProfileStoreTest, WritesItsKeysInTheirStoredForms) {
  ProfileStore store(preferences);
  store.saveSelectedProfileId("auto");
  store.saveIpLabelServer("issued-1", 42);
  // Saved lists are normalised first: the duplicate of server 1 is not written.
  store.saveRecentConnections({recent(1, "A"), recent(2, "B"), recent(1, "A again")});

  // The reads below go through a newly built PreferenceStore, so they show what reached the file
  // and not what the first one held in memory.
  reopen();
  EXPECT_EQ(preferences->getString("corvanevpn.selected_profile_id"), "auto");
  // The profile id and the server number share one key as a two-element text list, so 42 is stored
  // as "42".
  EXPECT_EQ(preferences->getStringList("corvanevpn.ip_label_server"),
            (std::vector<std::string>{"issued-1", "42"}));
  // The comparison is on the exact text, so it also fixes the order of the keys and requires
  // absent slugs to be written as null instead of being left out.
  EXPECT_EQ(preferences->getString("corvanevpn.recent_connections"),
            R"([{"server_id":1,"server_slug":null,"protocol_id":7,"protocol_slug":null,)"
            R"("server_name":"A","protocol_name":"WireGuard"},)"
            R"({"server_id":2,"server_slug":null,"protocol_id":7,"protocol_slug":null,)"
            R"("server_name":"B","protocol_name":"WireGuard"}])");

  ProfileStore reread(preferences);
  EXPECT_EQ(reread.loadSelectedProfileId(), "auto");
  EXPECT_EQ(reread.loadIpLabelServer("issued-1"), 42);
  EXPECT_EQ(reread.loadRecentConnections(),
            (std::vector<RecentConnection>{recent(1, "A"), recent(2, "B")}));
}

TEST_F(ProfileStoreTest, AnEmptyStoreLoadsNothing) {
  ProfileStore store(preferences);
  EXPECT_TRUE(store.loadProfiles().empty());
  EXPECT_TRUE(store.loadRecentConnections().empty());
  EXPECT_EQ(store.loadSelectedProfileId(), std::nullopt);
  EXPECT_EQ(store.loadIpLabelServer("issued-1"), std::nullopt);
}

TEST_F(ProfileStoreTest, UnreadableRecentListsLoadEmpty) {
  // An object and a bare text are valid JSON but not arrays. The last text is an array, yet it
  // loads empty because none of its three elements is an object.
  for (const char *stored : {"", "not json", "{\"server_id\":1}", "\"text\"", "[1, \"x\", null]"}) {
    ASSERT_TRUE(preferences->setString(ProfileStore::kRecentConnectionsKey, stored));
    EXPECT_TRUE(ProfileStore(preferences).loadRecentConnections().empty()) << stored;
  }
  // Here the key holds a boolean instead of text, so the load must cope with the wrong preference
  // type before any JSON is parsed.
  ASSERT_TRUE(preferences->setBool(ProfileStore::kRecentConnectionsKey, true));
  EXPECT_TRUE(ProfileStore(preferences).loadRecentConnections().empty());
}

TEST_F(ProfileStoreTest, StoredRecentEntriesAreReadOneByOneAndCutToThree) {
  Json array = Json::array();
  array.push_back("not an object");
  for (int id = 1; id <= 5; ++id) array.push_back(recent(id, "S" + std::to_string(id)).toMap());
  // The array now holds the text, 1, the broken entry, 2, 3, 4, 5. The broken entry has its id as
  // text and no slug or names, so it is skipped. Getting 1, 2 and 3 back shows that skipped
  // elements do not use up any of the three places.
  array.insert(array.begin() + 2, Json{{"server_id", "3"}, {"protocol_id", 7}});
  ASSERT_TRUE(preferences->setString(ProfileStore::kRecentConnectionsKey, array.dump()));
  EXPECT_EQ(ProfileStore(preferences).loadRecentConnections(),
            (std::vector<RecentConnection>{recent(1, "S1"), recent(2, "S2"), recent(3, "S3")}));
}

TEST_F(ProfileStoreTest, TheIpLabelServerBelongsToOneProfileId) {
  struct Case {
    const char *what;
    std::vector<std::string> stored;
    const char *asked;
    std::optional<std::int64_t> expected;
  };
  // A number is returned only if the list has exactly two elements, the first equals the id asked
  // for and the whole second element parses as a number; "42x" is refused, not read as 42.
  const std::vector<Case> cases = {
      {"the same id", {"issued-1", "42"}, "issued-1", 42},
      {"another profile id", {"issued-1", "42"}, "issued-2", std::nullopt},
      {"empty id asked", {"", "42"}, "", std::nullopt},
      {"second element not a number", {"issued-1", "abc"}, "issued-1", std::nullopt},
      {"second element with a tail", {"issued-1", "42x"}, "issued-1", std::nullopt},
      {"three elements", {"issued-1", "42", "43"}, "issued-1", std::nullopt},
      {"one element", {"issued-1"}, "issued-1", std::nullopt},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(preferences->setStringList(ProfileStore::kIpLabelServerKey, c.stored));
    EXPECT_EQ(ProfileStore(preferences).loadIpLabelServer(c.asked), c.expected) << c.what;
  }
  // A plain text under the list key is a different preference type and reads as no value, even
  // though it equals the id asked for.
  ASSERT_TRUE(preferences->setString(ProfileStore::kIpLabelServerKey, "issued-1"));
  EXPECT_EQ(ProfileStore(preferences).loadIpLabelServer("issued-1"), std::nullopt);
}

TEST_F(ProfileStoreTest, ImportedProfilesReadObjectElementsAndSkipTheRest) {
  // Of the five elements, 7 and "x" are not objects and p2 is dropped because its name is a
  // number. p3 has no name at all and is kept, so a missing field is tolerated where one of the
  // wrong kind is not.
  const std::string stored =
      R"([{"id":"p1","name":"Home","protocol":"wireGuard","rawConfig":"[Interface]"},)"
      R"(7, "x", {"id":"p2","name":42}, {"id":"p3"}])";
  ASSERT_TRUE(preferences->setString("corvanevpn.imported_profiles", stored));
  const std::vector<domain::VpnProfile> profiles = ProfileStore(preferences).loadProfiles();
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].id, "p1");
  EXPECT_EQ(profiles[0].protocol, domain::VpnProtocol::wireGuard);
  EXPECT_EQ(profiles[0].rawConfig, "[Interface]");
  EXPECT_EQ(profiles[1].id, "p3");

  for (const char *unreadable : {"", "[", "{\"id\":\"p1\"}", "null"}) {
    ASSERT_TRUE(preferences->setString(ProfileStore::kImportedProfilesKey, unreadable));
    EXPECT_TRUE(ProfileStore(preferences).loadProfiles().empty()) << unreadable;
  }
}

TEST_F(ProfileStoreTest, SelectedIdOfTheWrongKindReadsAsNone) {
  ASSERT_TRUE(preferences->setInt(ProfileStore::kSelectedProfileIdKey, 5));
  EXPECT_EQ(ProfileStore(preferences).loadSelectedProfileId(), std::nullopt);
}

TEST_F(ProfileStoreTest, RefusedWritesAreReportedAndChangeNothing) {
  // This must be saved before refusingWrites() runs, because that call copies the preference file
  // as it stands at that moment.
  ProfileStore(preferences).saveSelectedProfileId("server-1");
  const ProfileStore refusing(refusingWrites());
  EXPECT_THROW(refusing.saveSelectedProfileId("auto"), storage::StorageException);
  EXPECT_THROW(refusing.saveIpLabelServer("issued-1", 3), storage::StorageException);
  EXPECT_THROW(refusing.saveRecentConnections({recent(1, "A")}), storage::StorageException);
  // This second refusingWrites() call deletes and rebuilds the same blocked folder while
  // `refusing` is still in use; the file's place is again taken by a folder afterwards.
  EXPECT_THROW(ReviewPromptStore(refusingWrites()).recordConnectionAttemptStarted(),
               storage::StorageException);
  // The refused "auto" must not linger in memory: the store still answers with the last value that
  // was really written.
  EXPECT_EQ(refusing.loadSelectedProfileId(), "server-1");
}

TEST_F(ProfileStoreTest, TheSelectionSavedLaterIsReadAtOnceAndReportsItsWrite) {
  QFuture<storage::PreferenceWriteResult> saving =
      ProfileStore(preferences).saveSelectedProfileIdLater("server-7");
  // Read before the future is waited for, so the new selection has to be visible while its write
  // may still be running.
  EXPECT_EQ(ProfileStore(preferences).loadSelectedProfileId(), "server-7");
  // result() blocks until the write has finished. Reopening before that could read a file without
  // the new selection.
  ASSERT_TRUE(saving.result().written) << saving.result().error;
  reopen();
  EXPECT_EQ(ProfileStore(preferences).loadSelectedProfileId(), "server-7");

  const ProfileStore refusing(refusingWrites());
  // Unlike saveSelectedProfileId(), which throws, the later form reports a refused write through
  // the `written` flag of its result.
  EXPECT_FALSE(refusing.saveSelectedProfileIdLater("auto").result().written);
}

TEST_F(ProfileStoreTest, ReviewPromptRecordsAnAttemptAsNotSucceeded) {
  // Starting from true makes sure that the false read below comes from recording the attempt.
  ASSERT_TRUE(preferences->setBool(ReviewPromptStore::kLastConnectionSucceededKey, true));
  ReviewPromptStore(preferences).recordConnectionAttemptStarted();
  reopen();
  EXPECT_EQ(preferences->getBool("corvanevpn.review_prompt.last_connection_succeeded"), false);
}

}  // namespace
}  // namespace corvane::home
