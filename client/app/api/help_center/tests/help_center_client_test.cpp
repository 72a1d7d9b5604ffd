/*
 * Runs the real client against a fake HTTP backend and a fake clock, with preferences kept in a
 * temporary directory. The fixture's load() makes a fresh client for one request and waits for it,
 * while TaskProbe lets a test act during a pending load. Most tests then look at the stored copy,
 * since only a successful load may change it.
 */
#include "client/app/api/help_center/help_center_client.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/corvane_user_agent.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::runTask;
using testing::TaskProbe;

constexpr const char *kPath = "/help-center/mobile-help-center.en.json";
// The entries have no sort_order and the support texts are absent, so defaults are exercised as
// well.
constexpr const char *kDocument =
    R"({"support":{"live_chat":{"enabled":true,"url":"https://chat.corvanevpn.com/"}},)"
    R"("categories":[{"id":"c-1","title":"Connecting"}],)"
    R"("articles":[{"id":"a-1","category_id":"c-1","title":"First steps","tags":["start"]}]})";

class HelpCenterClientTest : public ::testing::Test {
 protected:
  // Runs in the constructor body, when dir_ exists even though it is declared last.
  HelpCenterClientTest() { reopen(); }

  // A new store on the same directory, so what it returns must have been written to disk. Clients
  // made earlier keep the store they were given.
  void reopen() {
    preferences = std::make_shared<storage::PreferenceStore>(dir_.path().toStdString());
  }

  std::unique_ptr<HelpCenterClient> makeClient() {
    return std::make_unique<HelpCenterClient>(
        metadata, preferences,
        HelpCenterClientOptions{.contentUri = backend.baseUrl(kPath), .clock = clock});
  }

  static FakeResponse slowDocument() {
    FakeResponse response = FakeResponse::json(200, kDocument);
    // Far beyond the 15-second limit, so such a load can end only by timeout or by closing.
    response.delayBeforeHeaders = 60s;
    return response;
  }

  // The temporary client lives until runTask returns, because it is destroyed at the end of the
  // full expression.
  HelpCenterContent load() { return runTask(makeClient()->load()); }

  // An exception of another type escapes and fails the test; a load that succeeds returns a text
  // that no expectation uses.
  template <typename Error>
  std::string loadFailure() {
    try {
      load();
    } catch (const Error &error) {
      return error.what();
    }
    return "no failure";
  }

  testing::FakeBackend backend;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  CorvaneClientMetadata metadata = CorvaneClientMetadata::fromPackageInfo(
      {"CorvaneVPN", "com.corvane.vpn", "2.4.1", "57"}, {"10.0.19045", "x64", "en_US", "6.4.2", 4});
  std::shared_ptr<storage::PreferenceStore> preferences;

 private:
  QTemporaryDir dir_;
};

// Spells out the whole address, so a change to the host or the path constant is noticed.
TEST(HelpCenterAddressTest, LivesAtTheRootOfTheProductionApiHost) {
  EXPECT_EQ(HelpCenterClient::defaultContentUri().toString().toStdString(),
            "https://api.corvanevpn.com/help-center/mobile-help-center.en.json");
}

TEST_F(HelpCenterClientTest, FetchesWithItsOwnHeadersOnlyAndKeepsTheCopy) {
  backend.on("GET", kPath, FakeResponse::json(200, kDocument));
  const HelpCenterContent content = load();
  ASSERT_EQ(content.articles.size(), 1u);
  EXPECT_EQ(content.articles[0].title, "First steps");
  EXPECT_EQ(content.support.liveChat.url, "https://chat.corvanevpn.com/");

  const auto requests = backend.requests("GET", kPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), CorvaneUserAgent::build(metadata));
  // Covers headers that Qt adds by itself too, since the list is what the backend received.
  for (const auto &[name, value] : requests[0].headers) {
    EXPECT_EQ(QString::fromStdString(name).startsWith("X-", Qt::CaseInsensitive), false) << name;
    EXPECT_NE(QString::fromStdString(name).toLower(), "authorization");
    EXPECT_NE(QString::fromStdString(name).toLower(), "cookie");
  }

  EXPECT_EQ(Json::parse(*preferences->getString(HelpCenterStore::kContentKey)),
            Json::parse(kDocument));
  // The fake clock's starting time, as nothing has advanced it.
  EXPECT_EQ(preferences->getString(HelpCenterStore::kUpdatedAtKey), "2023-11-14T22:13:20.000Z");
  // The equality holds only if the stored JSON text, read again from disk, yields the same records
  // as the live answer.
  reopen();
  EXPECT_EQ(makeClient()->cached(), content);
}

TEST_F(HelpCenterClientTest, FailuresLeaveTheStoredCopyAlone) {
  HelpCenterStore(preferences, clock).save(Json::parse(kDocument));
  // The backend hands these out in order, one for each load below.
  backend.on("GET", kPath,
             {FakeResponse::json(503, R"({"detail":"busy"})"), FakeResponse::json(404, ""),
              FakeResponse::json(200, "[1,2]"), FakeResponse::json(200, R"("text")"),
              FakeResponse::text(200, "<html>"), FakeResponse::json(200, "")});
  EXPECT_EQ(loadFailure<HelpCenterException>(), "Help center request failed (503).");
  EXPECT_EQ(loadFailure<HelpCenterException>(), "Help center request failed (404).");
  EXPECT_EQ(loadFailure<HelpCenterException>(), "Help center response was not an object.");
  EXPECT_EQ(loadFailure<HelpCenterException>(), "Help center response was not an object.");
  // rfind with position 0 tests for a prefix and leaves the parser's own detail after it open.
  EXPECT_EQ(
      loadFailure<CorvaneFormatException>().rfind("The help center document is not valid JSON", 0),
      0u);
  EXPECT_EQ(
      loadFailure<CorvaneFormatException>().rfind("The help center document is not valid JSON", 0),
      0u);

  const auto cached = makeClient()->cached();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->categories[0].title, "Connecting");
}

// An empty object is a successful answer, unlike the failures above: load() returns defaults and
// save() clears both keys.
TEST_F(HelpCenterClientTest, AnEmptyDocumentClearsTheCopyAndShowsDefaults) {
  HelpCenterStore(preferences, clock).save(Json::parse(kDocument));
  backend.on("GET", kPath, FakeResponse::json(200, "{}"));
  const HelpCenterContent content = load();
  EXPECT_EQ(content, HelpCenterContent::fromJson(Json::object()));
  EXPECT_EQ(content.support.issueReportEntry, "Use Report Issue if you need support.");
  EXPECT_FALSE(preferences->contains(HelpCenterStore::kContentKey));
  EXPECT_FALSE(preferences->contains(HelpCenterStore::kUpdatedAtKey));
  EXPECT_EQ(makeClient()->cached(), std::nullopt);
}

TEST_F(HelpCenterClientTest, TheWholeExchangeIsBoundedToFifteenSeconds) {
  HelpCenterStore(preferences, clock).save(Json::parse(kDocument));
  backend.on("GET", kPath, slowDocument());
  auto client = makeClient();
  TaskProbe<HelpCenterContent> probe(client->load());
  // Real time, which lets the request start and the timer be armed before the fake clock moves.
  EXPECT_FALSE(probe.runFor(200ms));
  // 14999 ms is one short of the limit; the next step makes it 15000 and triggers the timeout.
  clock->advance(14999ms);
  EXPECT_FALSE(probe.runFor(50ms));
  clock->advance(1ms);
  ASSERT_TRUE(probe.runFor(1s));
  EXPECT_THROW(probe.result(), CorvaneTimeoutException);
  // The timeout is thrown before load() reaches its save, so the earlier copy remains.
  EXPECT_TRUE(client->cached().has_value());
}

TEST_F(HelpCenterClientTest, ClosingEndsALoadInFlight) {
  backend.on("GET", kPath, slowDocument());
  auto client = makeClient();
  TaskProbe<HelpCenterContent> probe(client->load());
  EXPECT_FALSE(probe.runFor(100ms));
  client->close();
  // The failure is queued by settle(), so the event loop has to run before the probe sees it.
  ASSERT_TRUE(probe.runFor(10s));
  EXPECT_THROW(probe.result(), CorvaneTransportException);
  // A load on a closed client fails at its first check, before any request is made.
  EXPECT_THROW(runTask(client->load()), CorvaneTransportException);
}

// The refusal comes before the request is built, so the test needs neither the backend nor the
// fake clock.
TEST_F(HelpCenterClientTest, RefusesPlainHttpToAnotherComputer) {
  HelpCenterClient client(
      metadata, preferences,
      HelpCenterClientOptions{.contentUri = QUrl("http://192.0.2.1/help.json")});
  EXPECT_THROW(runTask(client.load()), CorvaneTransportException);
}

struct StoredCase {
  const char *name;
  std::optional<std::string> stored;
  bool present;
  // Tells whether the update time survives, which shows if clear() ran.
  bool keptInStore;
};

// Inherits the fixture, so each case gets its own directory and store.
class HelpCenterCachedTest : public HelpCenterClientTest,
                             public ::testing::WithParamInterface<StoredCase> {};

TEST_P(HelpCenterCachedTest, ShowsOnlyAUsableCopy) {
  // Set in each case, even without a document, so that its absence afterwards can only come from
  // clear().
  preferences->setString(HelpCenterStore::kUpdatedAtKey, "2023-11-14T22:13:20.000Z");
  if (GetParam().stored) preferences->setString(HelpCenterStore::kContentKey, *GetParam().stored);
  EXPECT_EQ(makeClient()->cached().has_value(), GetParam().present);
  EXPECT_EQ(preferences->contains(HelpCenterStore::kUpdatedAtKey), GetParam().keptInStore);
}

// Undecodable text alone is wiped. The empty object and the array give no content yet stay stored.
INSTANTIATE_TEST_SUITE_P(
    Stored, HelpCenterCachedTest,
    ::testing::Values(StoredCase{"Document", kDocument, true, true},
                      StoredCase{"Missing", std::nullopt, false, true},
                      StoredCase{"Empty", "", false, true},
                      StoredCase{"EmptyObject", "{}", false, true},
                      StoredCase{"NotAnObject", "[1]", false, true},
                      StoredCase{"Undecodable", "{\"support\":", false, false}),
    [](const ::testing::TestParamInfo<StoredCase> &info) { return info.param.name; });

}  // namespace
}  // namespace corvane::api
