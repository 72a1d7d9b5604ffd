/*
 * Checks how protocol test reports and the active profile marker are kept in a preference file.
 * Each scope and server has one entry for a complete report and another, with the suffix
 * ".partial", for an incomplete one; the tests follow how saving and loading choose between them.
 * They run against a real file, so a restart can be imitated by building the stores anew and a
 * failed write by blocking the file's path. Several tests write entries directly through the
 * preferences, to reach states that saving through the store would not leave behind.
 */
#include "client/app/home/protocol_test/protocol_test_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/app/home/protocol_test/tests/report_fixtures.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using testing::failedResult;
using testing::kCompletedAt;
using testing::makeReport;
using testing::passedResult;

// Passed around as plain text; the raw string keeps the inner quotes, which become part of the
// encoded key.
constexpr const char *kScope = R"(["https://api.corvanevpn.com/api/v1","guest:cvn-1"])";

// A real preference file in a temporary folder, reopened as after a restart.
class ProtocolTestStoreTest : public ::testing::Test {
 protected:
  ProtocolTestStoreTest() { reopen(); }

  // Both objects are rebuilt, so whatever the new store returns must have come from the folder and
  // not from values held in memory.
  void reopen() {
    preferences = std::make_shared<storage::PreferenceStore>(dir.path().toStdString());
    store = std::make_unique<ProtocolTestStore>(preferences);
  }

  // A directory in the file's place makes every later write fail; what was read stays.
  void refuseWrites() {
    // The file has to go first, since a directory cannot be created where a file stands. The inner
    // folder keeps the new directory from being empty, so a plain remove cannot clear it out of
    // the way.
    std::filesystem::remove(preferences->filePath());
    std::filesystem::create_directories(preferences->filePath() / "blocked");
  }

  // Declared first so that it is ready when the constructor opens the store and is destroyed last,
  // after the objects that use the folder.
  QTemporaryDir dir;
  std::shared_ptr<storage::PreferenceStore> preferences;
  std::unique_ptr<ProtocolTestStore> store;
};

// A key is the fixed prefix, the encoded bytes of the scope and the decimal server id, joined by
// dots. Reports already stored are found only while this text stays the same.
TEST_F(ProtocolTestStoreTest, KeyIsThePaddedUrlSafeBase64OfTheScopeAndTheServerId) {
  struct Case {
    std::string scope;
    std::int64_t serverId;
    const char *key;
  };
  // The scopes ending in a, ab and abc are 15, 16 and 17 bytes long, which covers no padding, two
  // "=" and one "=". The escaped bytes are a two-byte UTF-8 character, encoded as they are. Upper
  // and lower case give different keys.
  const std::vector<Case> cases = {
      {kScope, 42,
       "protocol_test.v1.WyJodHRwczovL2FwaS5jb3J2YW5ldnBuLmNvbS9hcGkvdjEiLCJndWVzdDpjdm4tMSJd.42"},
      {R"(["e","guest:a"])", 7, "protocol_test.v1.WyJlIiwiZ3Vlc3Q6YSJd.7"},
      {R"(["e","guest:ab"])", 7, "protocol_test.v1.WyJlIiwiZ3Vlc3Q6YWIiXQ==.7"},
      {R"(["e","guest:abc"])", 7, "protocol_test.v1.WyJlIiwiZ3Vlc3Q6YWJjIl0=.7"},
      // Bytes that plain Base64 writes as "/" and "+".
      {R"(["e","guest:???~~~"])", 7, "protocol_test.v1.WyJlIiwiZ3Vlc3Q6Pz8_fn5-Il0=.7"},
      {"[\"e\",\"account:7:\xC3\xBC\"]", 1234567890123,
       "protocol_test.v1.WyJlIiwiYWNjb3VudDo3OsO8Il0=.1234567890123"},
      {R"(["E","guest:a"])", 7, "protocol_test.v1.WyJFIiwiZ3Vlc3Q6YSJd.7"},
      {"", 0, "protocol_test.v1..0"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ProtocolTestStore::key(c.scope, c.serverId), c.key) << c.scope;
    // Building the key twice must give the same text, or a saved report could not be found again.
    EXPECT_EQ(ProtocolTestStore::key(c.scope, c.serverId),
              ProtocolTestStore::key(c.scope, c.serverId));
  }
}

TEST_F(ProtocolTestStoreTest, SavedReportsSurviveARestartUnderTheirKeys) {
  const ProtocolTestReport complete = makeReport({passedResult(7, 1'310'720, 1'000)});
  store->save(kScope, complete);
  const std::string key = ProtocolTestStore::key(kScope, 42);
  // The entry holds the full local form, including the session and both flags, not the shorter
  // exchange form.
  EXPECT_EQ(preferences->getString(key), storage::jsonText(complete.toLocalJson()));
  EXPECT_FALSE(preferences->contains(key + ".partial"));

  reopen();
  EXPECT_EQ(store->load(kScope, 42), complete);
  // Neither another server nor another scope may fall back to the report that is there.
  EXPECT_EQ(store->load(kScope, 43), std::nullopt);
  EXPECT_EQ(store->load(R"(["https://api.corvanevpn.com/api/v1","guest:cvn-2"])", 42),
            std::nullopt);
}

// Saves a partial, a complete and a later partial report in turn and checks both entries after
// each step. load() answers only from the complete entry, while loadLatest() weighs both.
TEST_F(ProtocolTestStoreTest, CompleteAndPartialReportsReplaceTheirOwnEntries) {
  const std::string key = ProtocolTestStore::key(kScope, 42);
  // The three completion times lie an hour apart, so the newest report is decided by its own time.
  const ProtocolTestReport firstPartial =
      makeReport({failedResult(7, ProtocolTestOutcome::unstable)}, false, kCompletedAt);
  const ProtocolTestReport complete =
      makeReport({passedResult(7, 1'000, 10)}, true, kCompletedAt + 1h);
  const ProtocolTestReport laterPartial =
      makeReport({passedResult(8, 1'000, 10)}, false, kCompletedAt + 2h);

  store->save(kScope, firstPartial);
  EXPECT_FALSE(preferences->contains(key));
  EXPECT_EQ(store->load(kScope, 42), std::nullopt);
  EXPECT_EQ(store->loadLatest(kScope, 42), firstPartial);

  // A complete report drops the partial one.
  store->save(kScope, complete);
  EXPECT_FALSE(preferences->contains(key + ".partial"));
  EXPECT_EQ(store->loadLatest(kScope, 42), complete);

  // A partial report leaves the complete one in place and, being newer, is the latest.
  store->save(kScope, laterPartial);
  EXPECT_EQ(store->load(kScope, 42), complete);
  EXPECT_EQ(store->loadLatest(kScope, 42), laterPartial);
}

// With equal completion times the complete report wins; the partial one must be later by at least
// a microsecond.
TEST_F(ProtocolTestStoreTest, LatestIsThePartialReportOnlyWhenItCompletedStrictlyLater) {
  struct Case {
    const char *name;
    std::optional<std::chrono::microseconds> complete;  // completion offsets, none: not stored
    std::optional<std::chrono::microseconds> partial;
    std::optional<bool> latestIsComplete;  // none: no report
  };
  const std::vector<Case> cases = {
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"complete only", 0us, std::nullopt, true},
      {"partial only", std::nullopt, 0us, false},
      {"partial later", 0us, 1us, false},
      {"same instant", 5us, 5us, true},
      {"partial earlier", 10us, 0us, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one preference file, so entries of the previous row have to be cleared first.
    preferences->remove(ProtocolTestStore::key(kScope, 42));
    preferences->remove(ProtocolTestStore::key(kScope, 42) + ".partial");
    // The partial entry is written directly: saving a complete report would remove it.
    if (c.partial) {
      // The store picks this up without being reopened, so the test depends on loadLatest()
      // looking at the current preferences.
      preferences->setString(
          ProtocolTestStore::key(kScope, 42) + ".partial",
          storage::jsonText(makeReport({}, false, kCompletedAt + *c.partial).toLocalJson()));
    }
    if (c.complete) {
      preferences->setString(
          ProtocolTestStore::key(kScope, 42),
          storage::jsonText(makeReport({}, true, kCompletedAt + *c.complete).toLocalJson()));
    }
    const std::optional<ProtocolTestReport> latest = store->loadLatest(kScope, 42);
    // Ends the test on a mismatch, because the check below reads the optional expectation and may
    // do so only if it has a value.
    ASSERT_EQ(latest.has_value(), c.latestIsComplete.has_value());
    if (latest) {
      // The flag tells which entry was chosen, and for equal times it is the only difference
      // between the two reports.
      EXPECT_EQ(latest->isComplete, *c.latestIsComplete);
    }
  }
}

// A damaged entry is treated as if nothing were stored: reading it neither raises nor hides the
// other entry.
TEST_F(ProtocolTestStoreTest, UnreadableEntriesReadAsNoReport) {
  const std::string key = ProtocolTestStore::key(kScope, 42);
  const ProtocolTestReport partial = makeReport({}, false);
  // Saved once before the loop and untouched by the rows, which write only to the complete entry.
  store->save(kScope, partial);
  struct Case {
    const char *name;
    std::function<void()> write;
  };
  const std::vector<Case> cases = {
      {"not JSON", [&] { preferences->setString(key, "{\"run_id\":"); }},
      {"a JSON list", [&] { preferences->setString(key, "[1,2]"); }},
      {"a JSON text", [&] { preferences->setString(key, "\"report\""); }},
      {"an empty text", [&] { preferences->setString(key, ""); }},
      {"not a text value", [&] { preferences->setInt(key, 5); }},
      {"a report with an unknown outcome",
       [&] {
         // Valid apart from the outcome "won", so it is JSON of the right shape that fails only
         // when read as a report.
         preferences->setString(
             key, R"({"run_id":"r","server_id":42,"completed_at":"2026-03-14T09:30:00.000Z",)"
                  R"("network_type":"wifi","results":[{"protocol_id":1,"outcome":"won"}]})");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    EXPECT_EQ(store->load(kScope, 42), std::nullopt);
    // An unreadable complete entry leaves the partial one as the latest.
    EXPECT_EQ(store->loadLatest(kScope, 42), partial);
  }
  // The next save replaces the damaged entry.
  const ProtocolTestReport complete = makeReport({passedResult(1, 10, 10)});
  // Saving does not need the old entry to be readable.
  store->save(kScope, complete);
  EXPECT_EQ(store->load(kScope, 42), complete);
}

// After a failed write the store must keep answering with the earlier report and marker, not with
// the values it could not write.
TEST_F(ProtocolTestStoreTest, RefusedWritesRaiseAndChangeNothing) {
  const ProtocolTestReport complete = makeReport({passedResult(1, 10, 10)});
  // The report and the marker are stored while writing still works, so there is something that
  // must survive.
  store->save(kScope, complete);
  store->recordActiveProfile("profile-1");
  refuseWrites();

  try {
    // Completed an hour later than the stored report, so the two cannot be confused in the check
    // at the end.
    store->save(kScope, makeReport({}, true, kCompletedAt + 1h));
    ADD_FAILURE() << "a refused save must raise";
  } catch (const ProtocolTestStoreError &error) {
    EXPECT_STREQ(error.what(), "Could not save the protocol test result");
  }
  // A partial report goes to its own entry, and a failure there is raised in the same way.
  EXPECT_THROW(store->save(kScope, makeReport({}, false)), ProtocolTestStoreError);
  try {
    store->recordActiveProfile("profile-2");
    ADD_FAILURE() << "a refused marker must raise";
  } catch (const ProtocolTestStoreError &error) {
    EXPECT_STREQ(error.what(), "Could not track the test tunnel");
  }
  // Removing the marker never raises, even when it cannot be written.
  EXPECT_NO_THROW(store->clearActiveProfile());
  EXPECT_EQ(store->load(kScope, 42), complete);
  // Still the first profile: neither the refused replacement nor the clearing that could not be
  // written took effect.
  EXPECT_EQ(store->activeProfile(), "profile-1");
}

// The marker has one fixed key without scope or server, so there is a single one per preference
// file, and it survives a restart until it is cleared.
TEST_F(ProtocolTestStoreTest, ActiveProfileMarkerIsWrittenReadAndCleared) {
  EXPECT_EQ(store->activeProfile(), std::nullopt);
  store->recordActiveProfile("profile-9");
  EXPECT_EQ(preferences->getString("protocol_test.active_profile.v1"), "profile-9");
  reopen();
  EXPECT_EQ(store->activeProfile(), "profile-9");
  store->clearActiveProfile();
  EXPECT_EQ(store->activeProfile(), std::nullopt);
  EXPECT_FALSE(preferences->contains("protocol_test.active_profile.v1"));
  // Clearing without a marker is allowed, so callers need not check first.
  EXPECT_NO_THROW(store->clearActiveProfile());
  // A marker of another type is unreadable.
  preferences->setBool("protocol_test.active_profile.v1", true);
  EXPECT_EQ(store->activeProfile(), std::nullopt);
}

TEST_F(ProtocolTestStoreTest, ScopesAndServersKeepSeparateReports) {
  // Differs from the other scope only in letter case, which must be enough to keep the reports
  // apart.
  const std::string otherScope = R"(["https://api.corvanevpn.com/api/v1","GUEST:CVN-1"])";
  ProtocolTestReport first = makeReport({passedResult(1, 10, 10)});
  ProtocolTestReport second = makeReport({passedResult(2, 10, 10)});
  ProtocolTestReport third = makeReport({passedResult(3, 10, 10)});
  // save() takes no server id, so the one in the report decides the entry.
  third.serverId = 43;
  store->save(kScope, first);
  store->save(otherScope, second);
  store->save(kScope, third);
  EXPECT_EQ(store->load(kScope, 42), first);
  EXPECT_EQ(store->load(otherScope, 42), second);
  EXPECT_EQ(store->load(kScope, 43), third);
  EXPECT_NE(ProtocolTestStore::key(kScope, 42), ProtocolTestStore::key(otherScope, 42));
}

}  // namespace
}  // namespace corvane::home
