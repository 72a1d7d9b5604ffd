/*
 * Checks what the control plane store writes to the secure store and the preferences, and how it
 * reads whole, damaged and missing records. The tests build their own StoreFixture and make stores
 * over it; reopen() followed by a new store plays a restart. Several tests write raw text under
 * the store's public keys, because the store itself would not produce such records. The key names
 * and stored forms are therefore part of what is tested: changing them would orphan data already
 * kept on a device.
 */
#include "client/app/api/control_plane/control_plane_store.h"

#include <QRegularExpression>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/guest_bootstrap.h"
#include "client/app/api/control_plane/tests/store_fixture.h"
#include "client/app/storage/stored_time.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using testing::StoreFixture;

TEST(ControlPlaneStoreTest, InstallationIdIsMadeOnceAndKeptAcrossRestarts) {
  StoreFixture fixture;
  const std::string id = fixture.makeStore()->installationId();
  EXPECT_TRUE(QRegularExpression("^cvn-[0-9]{13}-[0-9a-f]{32}$")
                  .match(QString::fromStdString(id))
                  .hasMatch())
      << id;
  // The whole id can be compared because the fixture makes its parts repeatable.
  EXPECT_EQ(id, "cvn-1773478800000-a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  // The clock moves on so that an id made anew from the current time would differ from the kept
  // one.
  fixture.clock->advance(5s);
  EXPECT_EQ(fixture.makeStore()->installationId(), id);
  fixture.reopen();
  EXPECT_EQ(fixture.makeStore()->installationId(), id);
}

TEST(ControlPlaneStoreTest, InstallationIdThatCannotBeKeptIsRefused) {
  StoreFixture fixture;
  const auto blocked = fixture.folder() / storage::PreferenceStore::kFileName;
  auto store = fixture.makeStore();
  // A directory in the file's place makes every replacement fail.
  std::filesystem::create_directories(blocked / "x");
  // An id that cannot be written would be a different one after the next start, so the call throws
  // instead of handing it out.
  EXPECT_THROW(store->installationId(), storage::StorageException);
}

TEST(ControlPlaneStoreTest, GuestCredentialRoundTripsThroughTheSecureStoreOnly) {
  StoreFixture fixture;
  const UtcDateTime expiry = fixture.clock->now() + 24h;
  struct Case {
    const char *name;
    StoredCredential saved;
    std::optional<std::string> expiryText;  // overwritten after saving, when set
    std::optional<StoredCredential> read;
  };
  // A damaged expiry costs only the expiry: guest-3 is still returned, without a time limit, since
  // the token itself is readable.
  const std::vector<Case> cases = {
      {"with expiry", {"guest-1", expiry}, std::nullopt, StoredCredential{"guest-1", expiry}},
      {"without expiry",
       {"guest-2", std::nullopt},
       std::nullopt,
       StoredCredential{"guest-2", std::nullopt}},
      {"damaged expiry",
       {"guest-3", expiry},
       "tomorrow",
       StoredCredential{"guest-3", std::nullopt}},
      {"empty token", {"", expiry}, std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto store = fixture.makeStore();
    // Leaves an older token and expiry in place first. In the case without expiry, the save must
    // delete that old time, or guest-2 would inherit it.
    store->saveGuestCredential({"previous", expiry});
    store->saveGuestCredential(c.saved);
    if (c.expiryText) fixture.secure->write(ControlPlaneStore::kGuestExpiresAtKey, *c.expiryText);
    fixture.reopen();
    EXPECT_EQ(fixture.makeStore()->guestCredential(), c.read);
    // The key is expected when the saved credential had an expiry or the test wrote one by hand;
    // reading a damaged value does not remove it.
    EXPECT_EQ(fixture.secure->read(ControlPlaneStore::kGuestExpiresAtKey).has_value(),
              c.saved.expiry.has_value() || c.expiryText.has_value());
    // Credentials must not leak into the preferences, which are kept apart from the secure store.
    EXPECT_TRUE(fixture.preferences->keys().empty());
  }
  auto store = fixture.makeStore();
  store->saveGuestBootstrap(GuestBootstrap{{"guest-4", expiry}, Json::object()});
  EXPECT_EQ(store->guestCredential(), (StoredCredential{"guest-4", expiry}));
  // Clearing removes the token and its expiry together, so the secure store ends up without any
  // key.
  store->clearGuestBootstrap();
  EXPECT_EQ(store->guestCredential(), std::nullopt);
  EXPECT_TRUE(fixture.secure->keys().empty());
}

// An answer is unwrapped from its data member and replaces the stored one only if something is in
// it. This way an empty answer does not wipe a usable summary.
TEST(ControlPlaneStoreTest, AccessSummaryKeepsTheLastNonEmptyDataObject) {
  StoreFixture fixture;
  auto store = fixture.makeStore();
  EXPECT_EQ(store->accessSummary(), std::nullopt);
  store->saveAccessSummary(Json::parse(R"({"data":{"servers":[{"id":1}],"b":true}})"));
  const auto savedAt =
      fixture.preferences->getString(ControlPlaneStore::kAccessSummaryUpdatedAtKey);
  EXPECT_EQ(savedAt, storage::formatUtcIso8601(fixture.clock->now()));

  fixture.clock->advance(1h);
  // The last entry becomes {"x":1}: the data object is taken and y, which stands outside it, is
  // dropped.
  for (const char *empty : {R"({"data":{}})", "{}", "[]", R"({"data":{"x":1}, "y":2})"}) {
    store->saveAccessSummary(Json::parse(empty));
  }
  // The last answer had a non-empty data object and replaced the summary.
  EXPECT_EQ(store->accessSummary(), Json::parse(R"({"x":1})"));
  // An empty data object after a good summary must change nothing, and the reopened store still
  // reads x as 1.
  store->saveAccessSummary(Json::parse(R"({"data":{}})"));
  fixture.reopen();
  EXPECT_EQ(fixture.makeStore()->accessSummary(), Json::parse(R"({"x":1})"));
}

TEST(ControlPlaneStoreTest, DamagedAccessSummaryIsRemovedAndReadsAsNone) {
  struct Case {
    std::string stored;
    bool keysRemoved;
  };
  // Only text that is not JSON gets its two keys removed. A list or an empty object parses, so it
  // reads as no summary but stays stored until it is overwritten.
  for (const auto &c : std::vector<Case>{{"{not json", true}, {"[1,2]", false}, {"{}", false}}) {
    SCOPED_TRACE(c.stored);
    StoreFixture fixture;
    fixture.preferences->setString(ControlPlaneStore::kAccessSummaryKey, c.stored);
    fixture.preferences->setString(ControlPlaneStore::kAccessSummaryUpdatedAtKey, "2026-01-01");
    EXPECT_EQ(fixture.makeStore()->accessSummary(), std::nullopt);
    EXPECT_EQ(fixture.preferences->contains(ControlPlaneStore::kAccessSummaryKey), !c.keysRemoved);
    EXPECT_EQ(fixture.preferences->contains(ControlPlaneStore::kAccessSummaryUpdatedAtKey),
              !c.keysRemoved);
  }
}

// Made once and shared; the tests use its address both to find the record and as the fallback.
const CorvaneApiConfig &builtConfig() {
  static const CorvaneApiConfig config =
      CorvaneApiConfig::fromSettings("https://api.example.test/api/v1", "");
  return config;
}

// The record's key contains the built-in address, so a build configured for another address does
// not pick up these endpoints.
std::string discoveryKey() {
  return std::string(ControlPlaneStore::kEndpointDiscoveryPrefix) +
         CorvaneApiConfig::addressText(builtConfig().discoveryKey());
}

TEST(ControlPlaneStoreTest, EndpointDiscoveryIsWrittenInItsStoredForm) {
  StoreFixture fixture;
  auto store = fixture.makeStore();
  CorvaneApiBootstrapConfig config;
  // An interval without addresses is not worth a record, so the first save writes nothing.
  config.refreshInterval = 900s;
  store->saveApiEndpointDiscovery(builtConfig().discoveryKey(), config);
  EXPECT_FALSE(fixture.preferences->contains(discoveryKey()));

  config.baseUrls = CorvaneApiConfig::normalizeBaseUris(
      {"https://edge-1.example.test/api/v1", "https://edge-2.example.test/api/v1"});
  ASSERT_EQ(config.baseUrls.size(), 2u);
  store->saveApiEndpointDiscovery(builtConfig().discoveryKey(), config);
  const Json record = Json::parse(*fixture.preferences->getString(discoveryKey()));
  std::vector<std::string> keys;
  for (const auto &item : record.items()) keys.push_back(item.key());
  // Compares the order too. Sorted keys would put refresh_interval_seconds before updated_at, so
  // this holds only while the Json type keeps insertion order.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"base_urls", "updated_at", "refresh_interval_seconds"}));
  EXPECT_EQ(record["base_urls"].size(), 2u);
  EXPECT_EQ(record["refresh_interval_seconds"], 900);
  EXPECT_EQ(record["updated_at"], storage::formatUtcIso8601(fixture.clock->now()));

  // Without an interval the member is written as null rather than left out, so the record keeps
  // its three members.
  config.refreshInterval.reset();
  store->saveApiEndpointDiscovery(builtConfig().discoveryKey(), config);
  EXPECT_TRUE(
      Json::parse(*fixture.preferences->getString(discoveryKey()))["refresh_interval_seconds"]
          .is_null());
}

TEST(ControlPlaneStoreTest, EndpointDiscoveryReadsOnlyWholeRecords) {
  struct Case {
    const char *name;
    std::string stored;
    bool leads;  // whether loadApiConfig starts from the stored addresses
    std::optional<std::chrono::seconds> interval;
  };
  const std::string edge = R"("https://edge.example.test/api/v1")";
  // The addresses need a readable updated_at, but its age does not matter: a record from 2001
  // still leads. The interval is judged separately: 0 reads as none, the text "60" as 60 s, and
  // neither spoils the addresses.
  const std::vector<Case> cases = {
      {"whole, years old",
       R"({"base_urls":[)" + edge +
           R"(],"updated_at":"2001-01-01T00:00:00Z","refresh_interval_seconds":900})",
       true, 900s},
      {"interval zero",
       R"({"base_urls":[)" + edge +
           R"(],"updated_at":"2026-01-01T00:00:00Z","refresh_interval_seconds":0})",
       true, std::nullopt},
      {"interval text",
       R"({"base_urls":[)" + edge +
           R"(],"updated_at":"2026-01-01T00:00:00Z","refresh_interval_seconds":"60"})",
       true, 60s},
      {"no updated_at", R"({"base_urls":[)" + edge + R"(]})", false, std::nullopt},
      {"bad updated_at", R"({"base_urls":[)" + edge + R"(],"updated_at":"soon"})", false,
       std::nullopt},
      {"only invalid addresses",
       R"({"base_urls":["ftp://x","not a url",5],"updated_at":"2026-01-01T00:00:00Z"})", false,
       std::nullopt},
      {"base_urls not a list",
       R"({"base_urls":"https://edge.example.test","updated_at":"2026-01-01T00:00:00Z"})", false,
       std::nullopt},
      {"not JSON", "{", false, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture fixture;
    fixture.preferences->setString(discoveryKey(), c.stored);
    auto store = fixture.makeStore();
    const auto record = store->apiEndpointDiscovery(builtConfig().discoveryKey());
    // One flag covers both reads: a record that is rejected here must not influence loadApiConfig
    // either.
    EXPECT_EQ(record.has_value(), c.leads);
    if (record) {
      EXPECT_EQ(record->refreshInterval, c.interval);
    }
    // Starts from the stored address when the record is whole and otherwise from the built-in one,
    // so a damaged record cannot leave the client without an address.
    const CorvaneApiConfig loaded = store->loadApiConfig(builtConfig());
    EXPECT_EQ(CorvaneApiConfig::addressText(loaded.baseUris().front()),
              c.leads ? "https://edge.example.test/api/v1"
                      : CorvaneApiConfig::addressText(builtConfig().baseUri()));
    // A damaged record stays until it is overwritten.
    EXPECT_TRUE(fixture.preferences->contains(discoveryKey()));
  }
}

}  // namespace
}  // namespace corvane::api
