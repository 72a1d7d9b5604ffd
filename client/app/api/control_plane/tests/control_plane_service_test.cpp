/*
 * Drives the control plane service against scripted fake HTTP backends and checks four things:
 * what the caller gets, which requests went out, what was stored and what was logged. A test
 * scripts answers by method and path, builds a service with makeService(), and either runs a
 * returned task to its end with run() or holds it in a TaskProbe when calls must overlap. Stores,
 * clock and log lines belong to the fixture, so a second makeService() within a test acts as a
 * restart over the same data. Answers must be scripted before the task that needs them runs.
 * Spacing and freshness rules are tested by moving the fixture's clock, not by waiting.
 */
#include "client/app/api/control_plane/control_plane_service.h"

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/control_plane/tests/service_fixture.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackend;
using testing::FakeResponse;
using testing::TaskProbe;

constexpr const char *kSummaryPath = "/api/v1/access/summary";
constexpr const char *kGuestPath = "/api/v1/guest/bootstrap";
constexpr const char *kBootstrapPath = "/api/v1/client/bootstrap-config";

// GoogleTest builds a new object of this class for each test, so stored data, scripted answers and
// logs do not carry over between tests. Within one test they do, which is why loops over cases
// reset or overwrite what they depend on.
class ControlPlaneServiceTest : public ::testing::Test, public testing::ServiceFixture {};

// Two guest answers are scripted although one is expected to be used. If the second service
// bootstrapped again, the POST count would be 2 instead of 1.
TEST_F(ControlPlaneServiceTest, GuestIsBootstrappedOnceAndItsCredentialSurvivesARestart) {
  scriptGuest({"guest-1", "guest-2"});
  backend.on("GET", kSummaryPath, FakeResponse::json(200, testing::kSummaryWithServer));
  const ControlPlaneCatalog catalog = run(makeService()->bootstrapCatalogData(std::nullopt, false));
  ASSERT_EQ(catalog.profiles.size(), 1u);
  EXPECT_FALSE(catalog.isStale);
  EXPECT_EQ(catalog.securityPolicy, Json::parse(R"({"version":1})"));

  // The second service is a new object, so guest-1 can reach it only through storage, not through
  // the memory of the first service.
  reopen();
  run(makeService()->bootstrapCatalogData(std::nullopt, false));
  EXPECT_EQ(count("POST", kGuestPath), 1u);
  const auto summaries = backend.requests("GET", kSummaryPath);
  ASSERT_EQ(summaries.size(), 2u);
  for (const auto &request : summaries) {
    EXPECT_EQ(request.header("X-Device-Credential"), "guest-1");
    // A guest is identified by the device credential header alone; an Authorization header would
    // mark the request as coming from an account.
    EXPECT_FALSE(request.header("Authorization").has_value());
  }
  // The guest is requested for the stored installation id, so the id in the body must equal the
  // one a separately built store reads back.
  const Json guestBody = Json::parse(backend.requests("POST", kGuestPath)[0].body);
  EXPECT_EQ(guestBody["installation_id"], makeStore()->installationId());
  // Credentials are secrets, so no log line may contain the token, whatever its level.
  EXPECT_FALSE(logs.mentions("guest-1"));
}

TEST_F(ControlPlaneServiceTest, ConcurrentCallersShareOneGuestBootstrap) {
  FakeResponse slow = FakeResponse::json(200, R"({"data":{"credential":{"token":"guest-1"}}})");
  // The delay keeps the first POST unanswered while the other two callers ask, so they meet a
  // bootstrap in flight rather than a stored credential.
  slow.delayBeforeHeaders = 200ms;
  backend.on("POST", kGuestPath, slow);
  auto service = makeService();
  std::vector<std::unique_ptr<TaskProbe<std::optional<CorvaneApiIdentity>>>> probes;
  // All three tasks exist before the loop below waits for the first one; running them one after
  // another would not test sharing.
  for (int i = 0; i < 3; ++i) {
    probes.push_back(
        std::make_unique<TaskProbe<std::optional<CorvaneApiIdentity>>>(service->accessIdentity()));
  }
  for (auto &probe : probes) {
    ASSERT_TRUE(probe->runFor(5s));
    // The first field is the account token and the second the device credential, so a guest
    // identity has an empty first field. All three callers must get the same one.
    EXPECT_EQ(probe->result(), (CorvaneApiIdentity{std::nullopt, "guest-1"}));
  }
  EXPECT_EQ(count("POST", kGuestPath), 1u);
}

// Every case starts without a credential, gets one guest, has it rejected with 401 or 403, and
// asks for one replacement. The cases differ in what becomes of that replacement. The service must
// stop after it, so that a backend rejecting all guests cannot keep it in a loop.
TEST_F(ControlPlaneServiceTest, RejectedGuestIsReplacedAtMostOnce) {
  struct Case {
    const char *name;
    std::vector<std::string> guests;
    std::vector<int> summaryStatuses;
    // Stays at 1 when the replacement equals the rejected credential, because sending the same
    // token again could not succeed.
    std::size_t summaryRequests;
    bool freshCatalog;
    // Whether a guest credential is still stored afterwards. A rejection removes it, but a server
    // error says nothing about the credential, so the replacement is kept.
    bool guestKept;
    const char *level;
    const char *line;
  };
  // Second case, traced: the first POST gives guest-1, the summary answers 403, the second POST
  // gives guest-1 again. The service sends no second summary request, clears the guest, logs an
  // error and returns the stored catalogue as stale. In the last case the retry with guest-2 meets
  // a 500, so the catalogue is stale too, but guest-2 stays stored.
  const std::vector<Case> cases = {
      {"replacement accepted",
       {"guest-1", "guest-2"},
       {403, 200},
       2,
       true,
       true,
       "debug",
       "Retry GET /access/summary completed."},
      {"replacement replays the rejected credential",
       {"guest-1", "guest-1"},
       {403},
       1,
       false,
       false,
       "error",
       "Guest rebootstrap replayed the rejected credential. Clearing the rejected guest identity."},
      {"replacement rejected too",
       {"guest-1", "guest-2"},
       {401, 401},
       2,
       false,
       false,
       "error",
       "Replacement guest credential was rejected. Clearing the rejected guest identity."},
      {"replacement meets a server error",
       {"guest-1", "guest-2"},
       {403, 500},
       2,
       false,
       true,
       "warn",
       "Using stored access summary after access summary retry error."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so requests and log lines of the previous case would spoil the
    // counts and the log check below.
    backend.clearRequests();
    logs.lines.clear();
    // With the secure store empty, the service has to bootstrap a guest first. That first POST
    // plus the replacement make the two that are expected in every case.
    secure->removeAll();
    preferences->remove(ControlPlaneStore::kAccessSummaryKey);
    // Gives the failing cases a catalogue to fall back to. Without it there would be no stored
    // profile to return.
    makeStore()->saveAccessSummary(Json::parse(testing::kSummaryWithServer));
    scriptGuest(c.guests);
    std::vector<FakeResponse> summaries;
    for (int status : c.summaryStatuses) {
      // The statuses are answered in order: 200 carries a usable summary, any other status a short
      // error body.
      summaries.push_back(FakeResponse::json(
          status, status == 200 ? testing::kSummaryWithServer : R"({"detail":"no"})"));
    }
    backend.on("GET", kSummaryPath, summaries);

    const ControlPlaneCatalog catalog =
        run(makeService()->bootstrapCatalogData(std::nullopt, false));
    EXPECT_EQ(count("GET", kSummaryPath), c.summaryRequests);
    EXPECT_EQ(count("POST", kGuestPath), 2u);
    EXPECT_EQ(catalog.isStale, !c.freshCatalog);
    // The stored and the answered summary are the same text, so the profile count is 1 either way
    // and isStale is what tells the two sources apart.
    EXPECT_EQ(catalog.profiles.size(), 1u);
    EXPECT_TRUE(logs.contains(c.level, c.line));
    // The second element exists only when a retry was sent; reading it in the replay case would
    // run past the end of the list.
    if (c.summaryRequests == 2) {
      EXPECT_EQ(backend.requests("GET", kSummaryPath)[1].header("X-Device-Credential"), "guest-2");
    }
    // Whatever was rejected is gone from the secure store.
    EXPECT_EQ(makeStore()->guestCredential().has_value(), c.guestKept);
  }
}

// An account rejected with 401 is not the end of the load: the service drops the account token,
// obtains a guest and repeats the summary request as that guest.
TEST_F(ControlPlaneServiceTest, RejectedAccountFallsBackToTheGuestWithoutAnotherRefresh) {
  storeAccount("acct-1", 12);
  scriptGuest({"guest-1"});
  backend.on("GET", kSummaryPath,
             {FakeResponse::json(401, R"({"detail":"expired"})"),
              FakeResponse::json(200, testing::kSummaryWithServer)});
  const ControlPlaneCatalog catalog = run(makeService()->bootstrapCatalogData(std::nullopt, true));
  EXPECT_FALSE(catalog.isStale);
  // The load was started with its second argument true and makes one bootstrap-config request. Had
  // the fallback restarted the whole load, the count would be 2.
  EXPECT_EQ(count("GET", kBootstrapPath), 1u);
  const auto summaries = backend.requests("GET", kSummaryPath);
  ASSERT_EQ(summaries.size(), 2u);
  // The account request carries both headers, the bearer token and the account's own device
  // credential. The guest request below must carry neither of these values.
  EXPECT_EQ(summaries[0].header("Authorization"), "Bearer acct-1");
  EXPECT_EQ(summaries[0].header("X-Device-Credential"), "device-acct-1");
  EXPECT_FALSE(summaries[1].header("Authorization").has_value());
  EXPECT_EQ(summaries[1].header("X-Device-Credential"), "guest-1");
  // Read through a separate AccountStore over the same stores, so this proves that the rejected
  // token is gone from storage and the next load will not try it again.
  EXPECT_EQ(AccountStore(preferences, secure).authToken(), std::nullopt);
  EXPECT_TRUE(
      logs.contains("error", "/access/summary failed with HTTP 401: {\"detail\":\"expired\"}"));
  // The error line above quotes the response body, but the token that was sent must not show up in
  // the log.
  EXPECT_FALSE(logs.mentions("acct-1"));
}

// One service goes through a whole life here: nothing stored, a stored summary, no identity, a
// fresh answer, and a broken answer. The steps build on each other, so their order matters.
TEST_F(ControlPlaneServiceTest, StoredCatalogueServesUntilTheNetworkAnswersAndOnlyForItsCountry) {
  auto service = makeService();
  EXPECT_EQ(service->cachedCatalogData(std::nullopt), std::nullopt);
  makeStore()->saveAccessSummary(Json::parse(testing::kSummaryWithServer));
  const auto cached = service->cachedCatalogData(std::nullopt);
  ASSERT_TRUE(cached.has_value());
  EXPECT_TRUE(cached->isStale);
  EXPECT_EQ(cached->profiles.size(), 1u);
  // The summary that served the call without a country yields nothing for a named one; a catalogue
  // for the wrong country is worse than none.
  EXPECT_EQ(service->cachedCatalogData("de"), std::nullopt);

  // No identity at all: the stored catalogue, said so in the log.
  backend.on("POST", kGuestPath, FakeResponse::json(500, "down"));
  // The failed guest request does not reach the caller as an exception. It turns into a stale
  // catalogue and the two log lines checked below.
  EXPECT_TRUE(run(service->bootstrapCatalogData(std::nullopt, false)).isStale);
  EXPECT_TRUE(logs.contains("warn", "Using stored access summary after missing identity."));
  EXPECT_TRUE(logs.contains("error", "/guest/bootstrap failed with HTTP 500: down"));

  // The same service asks for a guest again, which shows that the earlier 500 is not remembered as
  // a final answer.
  scriptGuest({"guest-1"});
  backend.on(
      "GET", kSummaryPath,
      FakeResponse::json(200, R"({"data":{"servers":[{"slug":"ams-1","protocols":[{"id":2}]}]}})"));
  const ControlPlaneCatalog fresh = run(service->bootstrapCatalogData(std::nullopt, false));
  EXPECT_FALSE(fresh.isStale);
  ASSERT_EQ(fresh.profiles.size(), 1u);
  // The profile id is derived from the server's slug: ams-1 becomes backend-server-ams-1. It also
  // differs from the seeded summary, so it proves that the new answer was used.
  EXPECT_EQ(fresh.profiles[0].id, "backend-server-ams-1");
  // The new summary must be visible to cached reads as soon as the load has finished, in place of
  // the one seeded above.
  EXPECT_EQ(service->cachedCatalogData(std::nullopt)->profiles[0].id, "backend-server-ams-1");

  // A transport failure of the summary falls back to what is stored.
  backend.on("GET", kSummaryPath, FakeResponse::json(200, "{broken"));
  // The status is 200, but the body does not parse as JSON, and that counts as a failed request
  // just like an error status.
  EXPECT_TRUE(run(service->bootstrapCatalogData(std::nullopt, false)).isStale);
}

// The stored text is a slice of the response body when the summary sits at the top or in one data
// wrapper, so that it need not be encoded again. Each case checks the exact stored text and that
// it maps to the same catalogue as the live answer.
TEST_F(ControlPlaneServiceTest, SummaryIsStoredAsItArrivedAndReadBackTheSame) {
  // Spacing, escapes and a repeated key, none of which a decoded and re-written copy keeps.
  const std::string payload =
      R"({"servers": [ {"slug":"fra-1", "name":"Fr\u00e4nk", "protocols":[{"id":1}]} ],)"
      R"(  "x" : 1, "x": 2 })";
  struct Case {
    const char *name;
    std::string body;
    // Exact text expected in the preferences. In the first two cases it equals the payload byte
    // for byte, with the wrapper's other members or the surrounding white space cut off. In the
    // third it is re-encoded: no spaces, the escape decoded, and the repeated key written once
    // with its last value.
    std::string stored;
  };
  for (const auto &c : std::vector<Case>{
           {"wrapped", R"({"status":"ok", "data": )" + payload + R"(, "meta": {}})", payload},
           {"unwrapped", " " + payload + "\n", payload},
           // Wrapped twice: read through both wrappers, so written from the document.
           {"wrapped twice", R"({"data": {"data": )" + payload + "}}",
            R"({"servers":[{"slug":"fra-1","name":"Fränk","protocols":[{"id":1}]}],"x":2})"}}) {
    SCOPED_TRACE(c.name);
    // With a guest already stored, the load goes straight to the summary and needs no scripted
    // guest answer.
    makeStore()->saveGuestCredential({"guest-1", std::nullopt});
    backend.on("GET", kSummaryPath, FakeResponse::json(200, c.body));
    auto service = makeService();
    const ControlPlaneCatalog fresh = run(service->bootstrapCatalogData(std::nullopt, false));
    ASSERT_EQ(fresh.profiles.size(), 1u);
    EXPECT_EQ(fresh.profiles[0].name, "Fränk");
    // The payload holds x twice, first 1 and then 2; the last one wins when it is decoded.
    EXPECT_EQ((*fresh.summary)["x"], 2);
    EXPECT_EQ(preferences->getString(ControlPlaneStore::kAccessSummaryKey), c.stored);
    EXPECT_TRUE(preferences->contains(ControlPlaneStore::kAccessSummaryUpdatedAtKey));

    // The stored copy maps to the same catalogue, marked stale, on and off the event loop.
    std::optional<ControlPlaneCatalog> stored = service->cachedCatalogData(std::nullopt);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->isStale);
    // The stale flag is the one permitted difference, so it is checked first and then levelled,
    // which allows the whole catalogues to be compared.
    stored->isStale = false;
    EXPECT_EQ(*stored, fresh);
    const std::optional<ControlPlaneCatalog> loaded =
        run(service->loadCachedCatalogData(std::nullopt));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->profiles, fresh.profiles);
    EXPECT_TRUE(loaded->isStale);
  }
}

// A summary that does not parse would fail again on every later load, so it is removed. Its
// timestamp goes with it, since a time without a summary would describe nothing.
TEST_F(ControlPlaneServiceTest, DamagedStoredSummaryIsDroppedWhenLoadedOffTheEventLoop) {
  preferences->setString(ControlPlaneStore::kAccessSummaryKey, "{not json");
  preferences->setString(ControlPlaneStore::kAccessSummaryUpdatedAtKey, "2026-01-01");
  EXPECT_EQ(run(makeService()->loadCachedCatalogData(std::nullopt)), std::nullopt);
  EXPECT_FALSE(preferences->contains(ControlPlaneStore::kAccessSummaryKey));
  EXPECT_FALSE(preferences->contains(ControlPlaneStore::kAccessSummaryUpdatedAtKey));
}

// An answer with an empty server list keeps the stored servers, protocols and recommendation, but
// only when the requested country matches the one both summaries name. Everything the new answer
// does carry, such as the security policy, still replaces the old value.
TEST_F(ControlPlaneServiceTest, SummaryWithoutServersKeepsTheLastKnownOnesForTheSameCountry) {
  const char *stored =
      R"({"servers":[{"slug":"fra-1","protocols":[{"id":1}]}],"protocols":[{"id":1}],
          "connection_recommendation":{"server":{"id":5}},"security_policy":{"version":1},
          "connection_compatibility":{"selected_country_code":"de"}})";
  const char *empty = R"({"data":{"servers":[],"security_policy":{"version":2},
          "connection_compatibility":{"selected_country_code":"DE"}}})";
  struct Case {
    std::optional<std::string> country;
    std::size_t profiles;
  };
  // Asking for de keeps the stored server, giving 1 profile, although the answer spells the
  // country DE: the comparison ignores case. Asking without a country gives 0 profiles, because
  // the stored servers belong to an explicit choice of de.
  for (const auto &c : std::vector<Case>{{"de", 1}, {std::nullopt, 0}}) {
    SCOPED_TRACE(c.country.value_or("automatic"));
    // Seeded again in each round, because the previous round has overwritten the stored summary
    // with its own result.
    makeStore()->saveAccessSummary(Json::parse(stored));
    makeStore()->saveGuestCredential({"guest-1", std::nullopt});
    backend.on("GET", kSummaryPath, FakeResponse::json(200, empty));
    const ControlPlaneCatalog catalog = run(makeService()->bootstrapCatalogData(c.country, false));
    EXPECT_EQ(catalog.profiles.size(), c.profiles);
    EXPECT_EQ(catalog.securityPolicy, Json::parse(R"({"version":2})"));
    const Json saved = *makeStore()->accessSummary();
    // The merge must reach the stored copy as well as the returned catalogue, or the kept servers
    // would be lost at the next start.
    EXPECT_EQ(saved.contains("protocols"), c.profiles == 1);
    EXPECT_EQ(saved.contains("connection_recommendation"), c.profiles == 1);
    EXPECT_EQ(saved["security_policy"]["version"], 2);
  }
}

TEST_F(ControlPlaneServiceTest, SimultaneousRefreshesShareOneRequestAndRespectTheSpacing) {
  // The answer names no endpoints, so no freshness interval applies and the 60 second spacing
  // alone decides about the later refreshes.
  FakeResponse slow = FakeResponse::json(200, R"({"data":{}})");
  slow.delayBeforeHeaders = 150ms;
  backend.on("GET", kBootstrapPath, slow);
  auto service = makeService();
  // Both probes are made before either is waited for, and the 150 ms delay keeps the first request
  // open, so the second call joins it instead of sending its own.
  TaskProbe<void> first(service->refreshBootstrapConfigIfNeeded("startup"));
  TaskProbe<void> second(service->refreshBootstrapConfigIfNeeded("foreground"));
  ASSERT_TRUE(first.runFor(5s));
  ASSERT_TRUE(second.runFor(5s));
  EXPECT_EQ(count("GET", kBootstrapPath), 1u);
  EXPECT_TRUE(
      logs.contains("debug", "Bootstrap refresh already in flight; joining it (foreground)."));

  struct Step {
    std::chrono::seconds advance;
    std::size_t requests;
  };
  // The advances add up: 30 s and then 59 s after the refresh are below 60 s and send nothing, so
  // the count stays 1. At 61 s a second request goes out.
  for (const auto &step : std::vector<Step>{{30s, 1}, {29s, 1}, {2s, 2}}) {
    clock->advance(step.advance);
    run(service->refreshBootstrapConfigIfNeeded("foreground"));
    EXPECT_EQ(count("GET", kBootstrapPath), step.requests) << step.advance.count();
  }
  EXPECT_TRUE(logs.contains("debug",
                            "Skipping /client/bootstrap-config (foreground); the previous refresh "
                            "finished less than 60s ago."));
}

TEST_F(ControlPlaneServiceTest, ASummaryThatCannotBeStoredIsStillMappedAndTheLossIsLogged) {
  // This goes to the secure store, so no preference file exists yet when the folder is made below.
  // With a regular file already at that path, create_directories would throw.
  makeStore()->saveGuestCredential({"guest-1", std::nullopt});
  backend.on(
      "GET", kSummaryPath,
      FakeResponse::json(200, R"({"data":{"servers":[{"slug":"fra-1","protocols":[{"id":1}]}]}})"));
  // A folder where the file goes: replacing it fails.
  std::filesystem::create_directories(preferences->filePath() / "blocked");
  auto service = makeService();
  const ControlPlaneCatalog fresh = run(service->bootstrapCatalogData(std::nullopt, false));
  EXPECT_EQ(fresh.profiles.size(), 1u);
  EXPECT_FALSE(fresh.isStale);
  // The write is not waited for; its failure is logged once it is known.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The write finishes outside this test's control, so the loop keeps handling Qt events until the
  // log line arrives. The deadline uses the real steady clock, because the fixture's clock moves
  // only when a test advances it.
  while (!logs.mentions("Could not store the access summary: Preference write failed: ") &&
         std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Checked once more because the loop also ends when the deadline passes.
  EXPECT_TRUE(logs.mentions("Could not store the access summary: Preference write failed: "));
}

TEST_F(ControlPlaneServiceTest,
       AnnouncedEndpointsThatCannotBeStoredAreStillUsedAndTheLossIsLogged) {
  FakeBackend edge;
  // The address of the fake backend is known only at run time, so it has to be joined into the
  // JSON text below.
  const std::string edgeUrl = CorvaneApiConfig::addressText(edge.baseUrl());
  backend.on("GET", kBootstrapPath,
             FakeResponse::json(200, R"({"data":{"api":{"base_urls":[")" + edgeUrl + R"("]}}})"));
  // A folder where the file goes: replacing it fails.
  std::filesystem::create_directories(preferences->filePath() / "blocked");
  auto service = makeService();
  run(service->refreshBootstrapConfigIfNeeded("startup"));
  // The announced address is in use as soon as the refresh returns; storing it matters only for
  // the next start.
  EXPECT_EQ(CorvaneApiConfig::addressText(service->apiClient()->activeBaseUri()), edgeUrl);
  // The write is not waited for; its failure is logged once it is known.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!logs.mentions("Could not store the API endpoints: Preference write failed: ") &&
         std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_TRUE(logs.mentions("Could not store the API endpoints: Preference write failed: "));
}

TEST_F(ControlPlaneServiceTest, AnnouncedEndpointsAreFreshForTheirInterval) {
  FakeBackend edge;
  const std::string edgeUrl = CorvaneApiConfig::addressText(edge.baseUrl());
  backend.on("GET", kBootstrapPath,
             FakeResponse::json(200, R"({"data":{"api":{"base_urls":[")" + edgeUrl +
                                         R"("],"refresh_interval_seconds":900}}})"));
  auto service = makeService();
  run(service->refreshBootstrapConfigIfNeeded("startup"));
  EXPECT_EQ(CorvaneApiConfig::addressText(service->apiClient()->activeBaseUri()), edgeUrl);
  EXPECT_TRUE(logs.mentions("API bootstrap endpoints refreshed (startup): http://127.0.0.1:"));
  // Loading the config through the store puts the announced address ahead of the built-in one,
  // which is how a restarted service finds it.
  EXPECT_EQ(makeStore()->loadApiConfig(testing::configFor({&backend})).baseUris().front(),
            edge.baseUrl());

  // Ten minutes on, a new service (a restart) still trusts the stored endpoints.
  clock->advance(10min);
  // A new service has no memory of the last refresh, so the stored record with its 900 s interval
  // must be what stops the request, not the 60 s spacing.
  auto restarted = makeService();
  run(restarted->refreshBootstrapConfigIfNeeded("startup"));
  EXPECT_EQ(count("GET", kBootstrapPath), 1u);
  EXPECT_TRUE(logs.contains("debug",
                            "Skipping /client/bootstrap-config (startup); cached API endpoints "
                            "are still fresh for 900s."));
  // Ten and six minutes make 960 s, which is past the 900 s interval, so this refresh is sent. It
  // goes to the edge backend, because the restarted service begins with the stored address.
  clock->advance(6min);
  edge.on("GET", kBootstrapPath, FakeResponse::json(200, R"({"data":{}})"));
  run(restarted->refreshBootstrapConfigIfNeeded("startup"));
  EXPECT_EQ(edge.requests("GET", kBootstrapPath).size(), 1u);
}

// Converting this many seconds to a finer clock unit overflows a 64-bit count. A wrapped value
// could be negative and make the endpoints look expired at once, so the interval must be limited
// before it is compared.
TEST_F(ControlPlaneServiceTest, AnIntervalBeyondTheClocksRangeKeepsTheEndpointsFresh) {
  // The largest integer there is: far more seconds than the clock counts in its own unit.
  FakeBackend edge;
  const std::string edgeUrl = CorvaneApiConfig::addressText(edge.baseUrl());
  backend.on(
      "GET", kBootstrapPath,
      FakeResponse::json(200, R"({"data":{"api":{"base_urls":[")" + edgeUrl +
                                  R"("],"refresh_interval_seconds":9223372036854775807}}})"));
  run(makeService()->refreshBootstrapConfigIfNeeded("startup"));
  ASSERT_EQ(count("GET", kBootstrapPath), 1u);
  clock->advance(10min);
  edge.on("GET", kBootstrapPath, FakeResponse::json(200, R"({"data":{}})"));
  run(makeService()->refreshBootstrapConfigIfNeeded("startup"));
  // The second service would ask the edge backend first, so an empty request list there shows that
  // the refresh was skipped.
  EXPECT_TRUE(edge.requests("GET", kBootstrapPath).empty());
  EXPECT_TRUE(logs.mentions("cached API endpoints are still fresh for"));
}

TEST_F(ControlPlaneServiceTest, LateAnswerOfAnOlderRequestDoesNotReplaceNewerEndpoints) {
  FakeBackend older;
  FakeBackend newer;
  FakeResponse late =
      FakeResponse::json(200, R"({"data":{"api":{"base_urls":[")" +
                                  CorvaneApiConfig::addressText(older.baseUrl()) + R"("]}}})");
  late.delayBeforeHeaders = 300ms;
  backend.on("GET", kBootstrapPath, late);
  makeStore()->saveGuestCredential({"guest-1", std::nullopt});
  // The summary, asked later, names other endpoints and answers first.
  backend.on("GET", kSummaryPath,
             FakeResponse::json(200, R"({"data":{"client_config":{"api":{"base_urls":[")" +
                                         CorvaneApiConfig::addressText(newer.baseUrl()) +
                                         R"("],"request_timeout_ms":4000}}}})"));
  auto service = makeService();
  // This request must start before the summary is asked for, as the order of asking decides which
  // answer is newer. It is still waiting, for 300 ms, when the summary answers.
  TaskProbe<void> refresh(service->refreshBootstrapConfig("foreground"));
  run(service->bootstrapCatalogData(std::nullopt, false));
  EXPECT_EQ(service->apiClient()->activeBaseUri(), newer.baseUrl());
  EXPECT_EQ(service->apiClient()->requestTimeout(), 4s);
  // The late answer has to arrive before the next check means anything; it names the older backend
  // and must leave the active address alone.
  ASSERT_TRUE(refresh.runFor(5s));
  EXPECT_EQ(service->apiClient()->activeBaseUri(), newer.baseUrl());
  EXPECT_TRUE(logs.mentions("Applied embedded API endpoints from access_summary: "));
}

// The timeout and the addresses are applied independently: 2500 ms takes effect, while the active
// address stays the built-in one.
TEST_F(ControlPlaneServiceTest, EmbeddedTimeoutWithoutAddressesChangesOnlyTheTimeout) {
  makeStore()->saveGuestCredential({"guest-1", std::nullopt});
  backend.on(
      "GET", kSummaryPath,
      FakeResponse::json(200, R"({"data":{"client_config":{"api":{"request_timeout_ms":2500}}}})"));
  auto service = makeService();
  run(service->bootstrapCatalogData(std::nullopt, false));
  EXPECT_EQ(service->apiClient()->requestTimeout(), 2500ms);
  EXPECT_EQ(service->apiClient()->activeBaseUri(), backend.baseUrl());
  // Nothing was announced that a later start could connect to, so no discovery record is written.
  EXPECT_FALSE(makeStore()->apiEndpointDiscovery(backend.baseUrl()).has_value());
}

// Builds the answer in its data wrapper. The service hands out the object inside, so the expected
// results below take the data member.
Json visitorAnswer(const std::string &ip, bool behind) {
  return Json{{"data", {{"visitor_ip", ip}, {"is_behind_corvane", behind}}}};
}

FakeResponse delayed(int status, const Json &body, std::chrono::milliseconds delay) {
  FakeResponse response = FakeResponse::json(status, body.dump());
  response.delayBeforeHeaders = delay;
  return response;
}

// Decides whether an answer is accepted. A missing member counts as not accepted instead of
// throwing.
const auto kBehind = [](const Json &answer) {
  const auto it = answer.find("is_behind_corvane");
  return it != answer.end() && *it == true;
};

TEST_F(ControlPlaneServiceTest, VisitorCheckAsksEveryAddressAndTakesTheFirstAcceptedAnswer) {
  FakeBackend second;
  FakeBackend third;
  const char *path = "/api/v1/network/visitor";
  struct Case {
    const char *name;
    FakeResponse first, secondAnswer, thirdAnswer;
    // What the caller gets: the first accepted answer, else the last one that arrived, else
    // nothing when all addresses failed.
    std::optional<Json> result;
  };
  const std::vector<Case> cases = {
      {"accepted answer wins over a later one",
       delayed(200, visitorAnswer("8.8.8.8", false), 400ms),
       delayed(200, visitorAnswer("9.9.9.9", true), 100ms), delayed(500, Json::object(), 20ms),
       visitorAnswer("9.9.9.9", true)["data"]},
      {"none accepted: the last answer", delayed(200, visitorAnswer("8.8.8.8", false), 50ms),
       delayed(200, visitorAnswer("9.9.9.9", false), 250ms), delayed(500, Json::object(), 20ms),
       visitorAnswer("9.9.9.9", false)["data"]},
      {"every address failed", delayed(500, Json::object(), 0ms), delayed(404, Json::object(), 0ms),
       delayed(503, Json::object(), 0ms), std::nullopt},
  };
  auto service = makeService({&second, &third});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    logs.lines.clear();
    backend.on("GET", path, c.first);
    second.on("GET", path, c.secondAnswer);
    third.on("GET", path, c.thirdAnswer);
    CorvaneRequestCancellation token(clock);
    EXPECT_EQ(run(service->verifyVisitor(kBehind, token, CorvaneApiIdentity{"acct", "dev"}, 10s)),
              c.result);
    // The third address fails in all cases, so this line is due even when another address gives
    // the result.
    EXPECT_TRUE(
        logs.contains("debug", "GET /network/visitor failed on 127.0.0.1: CorvaneApiException."));
  }
  EXPECT_EQ(second.requests("GET", path).back().header("Authorization"), "Bearer acct");
}

TEST_F(ControlPlaneServiceTest, VisitorCheckEndsWithTheCallerAndWithItsTimeLimit) {
  const char *path = "/api/v1/network/visitor";
  // An answer far later than any wait below, so only the caller or the limit can end a check.
  backend.on("GET", path, delayed(200, visitorAnswer("8.8.8.8", true), 60s));
  auto service = makeService();

  // A token cancelled beforehand ends the check before anything is sent, which is why the request
  // list stays empty.
  CorvaneRequestCancellation fired(clock);
  fired.cancel();
  EXPECT_EQ(run(service->verifyVisitor(kBehind, fired, std::nullopt, 10s)), std::nullopt);
  EXPECT_TRUE(backend.requests("GET", path).empty());

  CorvaneRequestCancellation token(clock);
  TaskProbe<std::optional<Json>> cancelled(
      service->verifyVisitor(kBehind, token, std::nullopt, 10s));
  // The check must still be running here; otherwise the cancellation below would prove nothing.
  EXPECT_FALSE(cancelled.runFor(50ms));
  token.cancel();
  ASSERT_TRUE(cancelled.runFor(10s));
  EXPECT_EQ(cancelled.result(), std::nullopt);

  TaskProbe<std::optional<Json>> limited(
      service->verifyVisitor(kBehind, CorvaneRequestCancellation(clock), std::nullopt, 3s));
  EXPECT_FALSE(limited.runFor(50ms));
  // The 3 s limit is measured on the fixture's clock, so this step alone ends the check. The 10 s
  // in the next line is only the longest real time the test waits for that.
  clock->advance(3s);
  ASSERT_TRUE(limited.runFor(10s));
  EXPECT_EQ(limited.result(), std::nullopt);
}

// A connection report needs a device credential. With none stored and the guest bootstrap failing,
// the call throws; once a guest is stored, the same service sends the report.
TEST_F(ControlPlaneServiceTest, ConnectionEventsNeedAnIdentity) {
  backend.on("POST", kGuestPath, FakeResponse::json(503, ""));
  auto service = makeService();
  try {
    run(service->sendConnectionEvent(std::nullopt, "e1", std::nullopt, Json::object(), clock->now(),
                                     "p1", "connected"));
    FAIL() << "sent without identity";
  } catch (const ControlPlaneException &error) {
    EXPECT_EQ(error.message(), "Device credential is unavailable for a connection report.");
  }
  makeStore()->saveGuestCredential({"guest-1", std::nullopt});
  backend.on("POST", "/api/v1/connection-sessions/p1/events", FakeResponse::json(201, ""));
  run(service->sendConnectionEvent(5, "e2", std::nullopt, Json::object(), clock->now(), "p1",
                                   "disconnected"));
  const auto events = backend.requests("POST", "/api/v1/connection-sessions/p1/events");
  // One event in total: e2 arrived, and the refused e1 was not sent later.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].header("X-Device-Credential"), "guest-1");
}

// A scope ties stored results to an identity on this installation, so guest and accounts do not
// mix. The history scope is answered at once from what is stored, while the protocol test scope is
// a task whose argument permits a network lookup.
TEST_F(ControlPlaneServiceTest, IdentityScopesNameTheGuestOrTheAccount) {
  const std::string installation = makeStore()->installationId();
  auto service = makeService();
  EXPECT_EQ(service->autoHistoryIdentityScope(), "guest:" + installation);
  EXPECT_EQ(run(service->protocolTestIdentityScope(true)), "guest:" + installation);

  storeAccount("acct-1", 12);
  EXPECT_EQ(service->autoHistoryIdentityScope(), "account:12:" + installation);
  EXPECT_EQ(run(service->protocolTestIdentityScope(false)), "account:12:" + installation);

  // Without a stored user id the history scope is unknown; the protocol test may look it up,
  // once for callers that ask together.
  storeAccount("acct-2", std::nullopt);
  FakeResponse me = FakeResponse::json(200, R"({"data":{"user":{"id":77}}})");
  me.delayBeforeHeaders = 100ms;
  backend.on("GET", "/api/v1/me", me);
  EXPECT_EQ(service->autoHistoryIdentityScope(), std::nullopt);
  // With false the lookup is not allowed, so the missing user id leaves the scope unknown.
  EXPECT_EQ(run(service->protocolTestIdentityScope(false)), std::nullopt);
  // Both callers ask while the delayed answer is outstanding, so they share one request and both
  // get user id 77 from it.
  TaskProbe<std::optional<std::string>> a(service->protocolTestIdentityScope(true));
  TaskProbe<std::optional<std::string>> b(service->protocolTestIdentityScope(true));
  ASSERT_TRUE(a.runFor(5s));
  ASSERT_TRUE(b.runFor(5s));
  EXPECT_EQ(a.result(), "account:77:" + installation);
  EXPECT_EQ(b.result(), "account:77:" + installation);
  EXPECT_EQ(count("GET", "/api/v1/me"), 1u);
  EXPECT_EQ(backend.requests("GET", "/api/v1/me")[0].header("Authorization"), "Bearer acct-2");
  // Remembered for the session: no second lookup.
  EXPECT_EQ(run(service->protocolTestIdentityScope(true)), "account:77:" + installation);
  EXPECT_EQ(count("GET", "/api/v1/me"), 1u);

  // A closed service names no scope, whatever is stored.
  storeAccount("acct-1", 12);
  // The account stored just above has a known user id, so the empty scopes below come from closing
  // the service and not from missing data.
  service->close();
  EXPECT_EQ(run(service->protocolTestIdentityScope(true)), std::nullopt);
  EXPECT_EQ(service->autoHistoryIdentityScope(), std::nullopt);
}

// Runs of white space, line breaks included, become one space so that a body fits on one log line.
// Longer texts are cut after 240 characters and marked with three dots; one of exactly 240 stays
// whole.
TEST(ControlPlaneServiceTextTest, ShortResponseBodyFitsOnOneLine) {
  struct Case {
    std::string body;
    std::string text;
  };
  std::vector<Case> cases = {
      {"  ", "empty response"},
      {"{\n  \"detail\":\t\"x\"\r\n}", "{ \"detail\": \"x\" }"},
      {std::string(300, 'a'), std::string(240, 'a') + "..."},
      {std::string(240, 'b'), std::string(240, 'b')},
  };
  // The limit counts characters: two-byte ones are neither cut short nor split.
  std::string accented, cut;
  // 300 characters take 600 bytes here, so a limit counted in bytes would stop after 120 of them
  // instead of 240.
  for (int i = 0; i < 300; ++i) accented += "\u00e9";
  for (int i = 0; i < 240; ++i) cut += "\u00e9";
  cases.push_back({accented, cut + "..."});
  cases.push_back({cut, cut});
  for (const auto &c : cases) {
    EXPECT_EQ(ControlPlaneService::shortResponseBody(c.body), c.text);
  }
}

}  // namespace
}  // namespace corvane::api
