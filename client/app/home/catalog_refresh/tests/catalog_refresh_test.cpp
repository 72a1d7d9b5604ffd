/*
 * Checks how a catalogue refresh loads, prepares and applies a server catalogue to the home page,
 * and what starts or stops one. Most tests share a fixture that joins a page, a preference store
 * in a temporary folder and a scripted source, so a test sets the source's answer, starts a
 * refresh and reads the page, the log and the store. Gates hold a load open and a blocked thread
 * pool holds the preparation open, which lets a test change the page or start a second refresh at
 * a known point. Tables of cases run on one page, so their loops reset what the previous case
 * left. The last tests swap the scripted source for a page start-up and for a real service over a
 * fake backend.
 */
#include "client/app/home/catalog_refresh/catalog_refresh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/app/api/async_completer.h"
#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/stores/home_preference_store.h"
#include "client/app/home/stores/profile_store.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::ControlPlaneCatalog;
using api::testing::runTask;
using api::testing::TaskProbe;
using testing::ControllerHarness;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

// Loads answer from a queue: a gate the test completes, a failure, or the standing answer.
class FakeCatalogSource final : public CatalogSource {
 public:
  // The stored copy, answered as it stands; empty means nothing was stored. Tests that fill it
  // build the catalogue with the stale flag set, because the source passes the flag on and does
  // not add it.
  std::optional<ControlPlaneCatalog> cached;
  ControlPlaneCatalog answer;
  // A queued gate is taken before a queued failure, and a failure before the standing answer.
  // Gates are handed out in the order they were queued, so with two of them the first load waits
  // on the first gate and the second load on the second.
  std::deque<api::AsyncCompleter<ControlPlaneCatalog>> gates;
  std::deque<std::exception_ptr> failures;
  // One entry for each load begun, holding the flag it was asked with. Its size therefore counts
  // loads, and its contents show whether the API configuration was to be refreshed too.
  std::vector<bool> refreshFlags;
  int cachedReads = 0;

  // Counts the read even when nothing is stored, so a count of 0 proves that the refresh skipped
  // the stored copy instead of finding it empty.
  QCoro::Task<std::optional<ControlPlaneCatalog>> cachedCatalog(
      std::optional<std::string>) override {
    ++cachedReads;
    co_return cached;
  }
  QCoro::Task<ControlPlaneCatalog> loadCatalog(std::optional<std::string>,
                                               bool refreshApiConfig) override {
    // Recorded before the gate, the failure or the answer is looked at, so a load that is still
    // held or that ends in an error is counted as well.
    refreshFlags.push_back(refreshApiConfig);
    if (!gates.empty()) {
      // The completer is copied out before the pop, since the pop destroys the queue's own element
      // while this coroutine still has to wait on it.
      api::AsyncCompleter<ControlPlaneCatalog> gate = gates.front();
      gates.pop_front();
      co_return co_await gate;
    }
    if (!failures.empty()) {
      std::exception_ptr failure = failures.front();
      failures.pop_front();
      std::rethrow_exception(failure);
    }
    co_return answer;
  }
  api::AsyncCompleter<ControlPlaneCatalog> &gate() { return gates.emplace_back(); }
};

// Builds the catalogue through the same mapping from a summary that the application's types offer,
// so the profile ids, tags and order the tests compare are the mapping's own and not written by
// hand.
ControlPlaneCatalog catalogOf(const std::string &summary, bool stale = false) {
  return ControlPlaneCatalog::fromSummary(Json::parse(summary), stale);
}

// Two locations of Germany, with two servers each, and one protocol.
constexpr const char *kGermany = R"({"identity": "guest", "protocols": [{"id": 1, "name": "WG"}],
    "regions": [{"slug": "de", "servers": [{"id": 41, "protocols": [{"id": 1}]},
                                          {"id": 42, "protocols": [{"id": 1}]}]},
                {"slug": "fr", "servers": [{"id": 51, "protocols": [{"id": 1}]},
                                          {"id": 52, "protocols": [{"id": 1}]}]}]})";
// Maps to three profiles: backend-region-nl, backend-server-61 and backend-server-62. None of
// these ids occurs in the other small catalogue, so the first id of the list is enough to tell
// which of the two was applied.
constexpr const char *kNetherlands = R"({"identity": "guest", "protocols": [{"id": 1}],
    "regions": [{"slug": "nl", "servers": [{"id": 61, "protocols": [{"id": 1}]},
                                          {"id": 62, "protocols": [{"id": 1}]}]}]})";

// The config decides how the profile is listed: an empty or blank one cannot connect and gets the
// health noConfig, while one with an Endpoint line starts as checking. Many tests use an empty
// config so that an imported profile heads the list without being chosen as the server to connect
// to.
domain::VpnProfile importedProfile(const std::string &id, const std::string &config) {
  domain::VpnProfile profile;
  profile.id = id;
  profile.name = id;
  profile.city = id;
  profile.protocol = domain::VpnProtocol::wireGuard;
  profile.rawConfig = config;
  return profile;
}

// Ten regions of 45 servers: more profiles than are prepared at once, so that preparing them
// waits for the pool.
ControlPlaneCatalog largeCatalogOf(const std::string &slug, bool stale = false) {
  // Gives 460 profiles: 10 regions and 450 servers. Server ids are 1000 + region * 100 + server,
  // so region 0 ends at 1044 and region 9 at 1944; with 45 servers a region stays inside its own
  // hundred and no id repeats.
  Json summary = Json::parse(R"({"identity": "guest", "protocols": [{"id": 1}]})");
  Json regions = Json::array();
  for (int region = 0; region < 10; ++region) {
    Json servers = Json::array();
    for (int server = 0; server < 45; ++server) {
      servers.push_back({{"id", 1000 + region * 100 + server}, {"protocols", {{{"id", 1}}}}});
    }
    regions.push_back({{"slug", slug + std::to_string(region)}, {"servers", std::move(servers)}});
  }
  summary["regions"] = std::move(regions);
  return ControlPlaneCatalog::fromSummary(summary, stale);
}

// Holds every thread of the global pool until released: work handed to the pool meanwhile
// waits, so a refresh preparing its catalogue there is certain to be still preparing.
class HeldPool {
 public:
  // Starts as many waiting jobs as the pool may have threads, then waits until they have all
  // reported in, so that no thread is left for later work. The wait ends after 5 s at the latest,
  // so a pool that cannot be filled does not hang the test.
  HeldPool() {
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    for (int index = 0; index < threads; ++index) {
      // The job holds its own reference to the shared state. It may still be waking up when the
      // HeldPool is already gone, and the mutex and the condition must outlive it.
      pool->start([state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->holding;
        // The constructor and the jobs wait on the same condition, so everyone is notified; waking
        // a single waiter could pick another job and leave the constructor asleep until its time
        // limit.
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->released; });
      });
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, 5s, [&] { return state_->holding == threads; });
  }
  // Releases the threads also when a failed assertion leaves the test early. Otherwise the jobs
  // would block the process-wide pool for the tests that follow. A second release after an
  // explicit one changes nothing.
  ~HeldPool() { release(); }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  // Both fields are read and written under the mutex: holding counts the jobs that occupy a
  // thread, and released goes from false to true once and is not set back.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Spins the event loop until `done` holds, at most 5 s.
template <typename Done>
bool eventually(Done done) {
  // Uses the real clock, not the harness's fake one, because what it waits for is real work such
  // as a file write on another thread. The condition is tested once more at the end, so one that
  // came true in the last round of events still counts.
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

std::vector<std::string> serverIds(const std::vector<VpnServer> &servers) {
  std::vector<std::string> ids;
  for (const VpnServer &server : servers) ids.push_back(server.profile.id);
  return ids;
}

// The members are declared in the order they need each other: the preferences live in the
// temporary folder, and the harness and the catalogue use the preferences. Destruction runs the
// other way round, so the catalogue releases its hold first and the folder is removed last.
class CatalogRefreshTest : public ::testing::Test {
 protected:
  CatalogRefreshTest()
      : preferences(std::make_shared<storage::PreferenceStore>(dir.path().toStdString())),
        harness(preferences) {
    // The harness's page starts with servers of its own. Clearing them and the selection leaves a
    // list that comes from the catalogues and the imported profiles of the test alone.
    HomePageTestSeam::of(*harness.page).selection().servers.clear();
    HomePageTestSeam::of(*harness.page).selection().selectedServerId.clear();
    // Both callbacks read the fixture's fields when they are called, not now. A test can hide the
    // page by setting routeVisible, or replace or remove the control plane by assigning source,
    // after the catalogue was created.
    catalog = CatalogRefresh::create(
        harness.page,
        CatalogRefreshEnvironment{
            .preferenceStore = preferences,
            .isCurrentRoute = [this] { return routeVisible; },
            .currentSource = [this]() -> std::shared_ptr<CatalogSource> { return source; }});
  }

  std::optional<ControlPlaneCatalog> refresh(CatalogRefreshOptions options = {}) {
    // Hands over the source as it is at the call and runs the event loop until the refresh has
    // ended. A test that must act in the middle of a refresh uses a TaskProbe on
    // refreshBackendCatalog instead.
    return runTask(catalog->refreshBackendCatalog(source, options));
  }
  HomePageState &page() { return *harness.page; }

  QTemporaryDir dir;
  std::shared_ptr<storage::PreferenceStore> preferences;
  ControllerHarness harness;
  std::shared_ptr<FakeCatalogSource> source = std::make_shared<FakeCatalogSource>();
  bool routeVisible = true;
  std::shared_ptr<CatalogRefresh> catalog;
};

// --- the server list ----------------------------------------------------------------------

TEST(CatalogServerListTest, MergeListsTheGivenProfilesFirstAndOnlyNewExtraOnes) {
  // The two given profiles cover both ways of colliding with the catalogue: home is unknown to it,
  // while backend-server-41 is one of its ids. The catalogue's six profiles therefore add five,
  // with each region ahead of its servers.
  const domain::VpnProfile withEndpoint =
      importedProfile("home", "[Peer]\nEndpoint = 192.0.2.7:51820\n");
  const domain::VpnProfile withoutConfig = importedProfile("backend-server-41", " \n");
  const std::vector<domain::VpnProfile> extra = catalogOf(kGermany).profiles;

  const std::vector<VpnServer> merged =
      CatalogRefresh::mergeServers({withEndpoint, withoutConfig}, extra);
  EXPECT_THAT(serverIds(merged),
              ElementsAre("home", "backend-server-41", "backend-region-de", "backend-server-42",
                          "backend-region-fr", "backend-server-51", "backend-server-52"));
  // The imported profile of the same id wins over the catalogue's.
  EXPECT_EQ(merged[1].profile.rawConfig, " \n");

  struct Case {
    std::size_t index;
    ServerHealthStatus health;
  };
  // Health comes from the config at the merge: an Endpoint line means there is something to probe,
  // a blank config means the server cannot connect, and the catalogue's own profile counts as
  // ready. Latency stays empty in all three, since nothing has been measured yet.
  for (const Case &c :
       {Case{0, ServerHealthStatus::checking}, Case{1, ServerHealthStatus::noConfig},
        Case{2, ServerHealthStatus::ready}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(merged[c.index].health, c.health);
    EXPECT_EQ(merged[c.index].latencyMs, std::nullopt);
  }
  EXPECT_TRUE(CatalogRefresh::mergeServers({}, {}).empty());
}

TEST(CatalogServerListTest, ListedIdsKeepEachIdOnceAndGrowPastWhatWasExpected) {
  std::vector<std::string> ids;
  for (int index = 0; index < 100; ++index)
    ids.push_back("backend-server-" + std::to_string(index));
  // Room is asked for 3 ids and 100 are inserted, so the set has to grow several times over. The
  // second round of inserts then shows that the ids from before the growth are still found and
  // that a refused insert does not raise the size.
  ListedIds listed(3);
  for (const std::string &id : ids) EXPECT_TRUE(listed.insert(id)) << id;
  for (const std::string &id : ids) EXPECT_FALSE(listed.insert(id)) << id;
  EXPECT_EQ(listed.size(), ids.size());
  for (const std::string &id : ids) EXPECT_TRUE(listed.contains(id)) << id;
  EXPECT_FALSE(listed.contains("backend-server-100"));
  EXPECT_FALSE(listed.contains(""));
  // A set made without an expected size has to answer a lookup before anything was inserted.
  EXPECT_FALSE(ListedIds().contains("backend-server-1"));
}

TEST(CatalogServerListTest, FirstAvailableServerIdTakesTheFirstListedCandidate) {
  const std::vector<VpnServer> servers = CatalogRefresh::mergeServers(catalogOf(kGermany).profiles);
  struct Case {
    const char *name;
    std::vector<VpnServer> servers;
    std::vector<std::string> candidates;
    std::string expected;
  };
  // The order of the candidates decides, not the order of the list: backend-server-52 is the last
  // server listed, yet it wins over backend-region-de because it comes earlier among the
  // candidates. With no match the first listed server is taken, and an empty list gives an empty
  // id.
  const Case cases[] = {
      {"FirstListedCandidate",
       servers,
       {"gone", "backend-server-52", "backend-region-de"},
       "backend-server-52"},
      {"EmptyCandidateSkipped", servers, {"", "backend-region-fr"}, "backend-region-fr"},
      {"NoneListed", servers, {"gone"}, "backend-region-de"},
      {"NoCandidates", servers, {}, "backend-region-de"},
      {"NoServers", {}, {"backend-region-de"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CatalogRefresh::firstAvailableServerId(c.servers, c.candidates), c.expected);
  }
}

TEST(CatalogServerListTest, RegionSlugPrefersTheRegionsOwnTag) {
  struct Case {
    std::vector<std::string> tags;
    std::optional<std::string> slug;
  };
  // In the first case the filter tag stands first but the region's own tag gives the slug, so the
  // prefix decides and not the position. The filter tag is used when it is the only one, and a
  // profile with neither has no slug.
  const Case cases[] = {
      {{"backend-filter-region-slug:f", "backend-region-slug:r"}, "r"},
      {{"backend-filter-region-slug:f"}, "f"},
      {{"backend"}, std::nullopt},
  };
  for (const Case &c : cases) {
    domain::VpnProfile profile;
    profile.tags = c.tags;
    EXPECT_EQ(CatalogRefresh::regionSlugForProfile(profile), c.slug);
  }
}

TEST(CatalogServerListTest, SummaryLabelCountsLocationsExactNodesAndProtocols) {
  struct Case {
    const char *name;
    const char *summary;
    std::string label;
  };
  // Locations are counted from the regions, even those without servers. The part about exact nodes
  // is left out when there are none, and the words stay plural for one, as in \"1 protocols\". The
  // second case has 2 regions with 2 servers each, hence 4 exact nodes.
  const Case cases[] = {
      {"LocationsOnly",
       R"({"protocols": [{"id": 1}, {"id": 2}],
           "regions": [{"slug": "a"}, {"slug": "b"}, {"slug": "c"}, {"slug": "d"}]})",
       "4 locations, 2 protocols"},
      {"WithExactNodes", kGermany, "2 locations, 4 exact nodes, 1 protocols"},
      {"Empty", "{}", "0 locations, 0 protocols"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CatalogRefresh::catalogSummaryLabel(catalogOf(c.summary)), c.label);
  }
}

// The backend recommends by its own server id; the page compares profile ids.
TEST_F(CatalogRefreshTest, RecommendationResolvesToTheListedProfileItNames) {
  struct Case {
    const char *name;
    const char *recommendation;
    std::optional<std::string> profileId;
    std::string autoServer;
    std::vector<domain::VpnProfile> imported = {};
  };
  // An imported profile made to look like server 52, by its id and by its tag. The recommendation
  // must still resolve to the catalogue's backend-server-52, so the match has to look at the
  // catalogue's profiles and not at the whole list.
  domain::VpnProfile lookalike = importedProfile("52", "[Peer]\nEndpoint = 192.0.2.7:51820\n");
  lookalike.tags = std::vector<std::string>{"backend-server-id:52"};
  // A listed server goes before its region, and the region is the fallback. Server 99 is not in
  // the catalogue, so its nested region fr is used; without a region nothing is recommended, and
  // auto then takes the first listed server, backend-region-de.
  const Case cases[] = {
      {"ServerIdToItsProfile", R"({"server": {"id": 52}})", "backend-server-52",
       "backend-server-52"},
      {"ServerIdAsText", R"({"server": {"id": "42"}})", "backend-server-42", "backend-server-42"},
      {"ServerWinsOverItsRegion", R"({"server": {"id": 52}, "region_slug": "fr"})",
       "backend-server-52", "backend-server-52"},
      {"RegionOnly", R"({"region": {"slug": "fr"}})", "backend-region-fr", "backend-region-fr"},
      {"UnlistedServerFallsBackToTheRegion", R"({"server": {"id": 99, "region": {"slug": "fr"}}})",
       "backend-region-fr", "backend-region-fr"},
      {"NothingListed", R"({"server": {"id": 99}})", std::nullopt, "backend-region-de"},
      {"NoRecommendation", "{}", std::nullopt, "backend-region-de"},
      {"ImportedLookalikeIgnored",
       R"({"server": {"id": 52}})",
       "backend-server-52",
       "backend-server-52",
       {lookalike}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HomePageTestSeam::of(page()).selection().importedProfiles = c.imported;
    Json summary = Json::parse(kGermany);
    summary["connection_recommendation"] = Json::parse(c.recommendation);
    source->answer = ControlPlaneCatalog::fromSummary(summary);
    ASSERT_TRUE(refresh().has_value());
    EXPECT_EQ(page().selection().recommendedServerId, c.profileId);
    // Set after the refresh because applying a catalogue chooses a selection itself. With auto
    // selected, the active server shows how the recommendation is used and not just what was
    // stored.
    HomePageTestSeam::of(page()).selection().selectedServerId = "auto";
    ASSERT_TRUE(page().resolveActiveServer().has_value());
    EXPECT_EQ(page().resolveActiveServer()->profile.id, c.autoServer);
  }
}

// --- applying a catalogue -------------------------------------------------------------------

TEST_F(CatalogRefreshTest, SelectionAfterACatalogue) {
  struct Case {
    const char *name;
    std::optional<std::string> remembered;
    std::string current;
    bool stale;
    std::string selected;
    // What the store holds afterwards (it held the remembered id); a stale catalogue persists
    // nothing.
    std::optional<std::string> saved;
  };
  // The remembered id wins while it is listed. If it is gone, the first server that can connect is
  // taken, even though the current backend-server-42 is still there: manual heads the list but has
  // no config, so the choice falls on backend-region-de. The current server is kept when nothing
  // is remembered and it can connect. A stale catalogue selects by the same rules but leaves the
  // stored id alone.
  const Case cases[] = {
      {"RememberedStillListed", "backend-server-52", "backend-region-de", false,
       "backend-server-52", "backend-server-52"},
      {"RememberedGone", "backend-region-xx", "backend-server-42", false, "backend-region-de",
       "backend-region-de"},
      {"RememberedAuto", "auto", "backend-server-42", false, "auto", "auto"},
      {"NothingRememberedKeepsTheConnectableCurrent", std::nullopt, "backend-server-42", false,
       "backend-server-42", "backend-server-42"},
      {"NothingRememberedCurrentCannotConnect", "", "manual", false, "backend-region-de",
       "backend-region-de"},
      {"StaleSelectsButDoesNotPersist", "backend-region-xx", "backend-server-42", true,
       "backend-region-de", "backend-region-xx"},
      {"StaleWithNothingRemembered", std::nullopt, "backend-server-42", true, "backend-server-42",
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have saved a selection, and the cases with nothing remembered must
    // start from a store without one.
    preferences->remove("corvanevpn.selected_profile_id");
    // An empty remembered id is given to the page but not written to the store. It counts as
    // nothing remembered, so the case with \"\" goes on to judge the current server.
    if (c.remembered && !c.remembered->empty()) {
      ProfileStore(preferences).saveSelectedProfileId(*c.remembered);
    }
    HomePageTestSeam::of(page()).selection().importedProfiles = {importedProfile("manual", "")};
    HomePageTestSeam::of(page()).selection().rememberedSelectedProfileId = c.remembered;
    // The list must already hold the current server before the catalogue is applied, because
    // whether that server can connect is part of the choice.
    HomePageTestSeam::of(page()).selection().servers = CatalogRefresh::mergeServers(
        page().selection().importedProfiles, catalogOf(kGermany).profiles);
    HomePageTestSeam::of(page()).selection().selectedServerId = c.current;

    catalog->applyBackendCatalog(catalogOf(kGermany, c.stale));
    EXPECT_EQ(page().selection().selectedServerId, c.selected);
    EXPECT_EQ(ProfileStore(preferences).loadSelectedProfileId(), c.saved);
    // The imported profile stays at the front whatever was selected, so choosing a server does not
    // reorder the list.
    EXPECT_EQ(serverIds(page().selection().servers).front(), "manual");
  }
}

TEST_F(CatalogRefreshTest, OnlyAFreshCatalogueClearsACountryItNoLongerOffers) {
  struct Case {
    const char *name;
    bool stale;
    const char *options;
    std::optional<std::string> country;
  };
  const Case cases[] = {
      {"FreshWithoutTheCountry", false, R"([{"country_code": "FR", "label": "France"}])",
       std::nullopt},
      {"FreshOffersIt", false, R"([{"country_code": "DE", "label": "Germany"}])", "DE"},
      {"StaleWithoutTheCountry", true, "[]", "DE"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, since the first one clears it. It is saved as well, so the store
    // starts with DE and the last check can tell a cleared value from one that was never written.
    HomePageTestSeam::of(page()).settings().preferences =
        page().settings().preferences.copyWith(HomePreferencesChanges{
            .connectionCompatibilityCountryCode = std::optional<std::string>("DE")});
    HomePreferenceStore(preferences).save(page().settings().preferences);
    // The summary gets its options from the case. The stale one offers no country at all and DE
    // still stays: an old copy is no proof that the backend has stopped offering it.
    Json summary = Json::parse(kGermany);
    summary["connection_compatibility"] = {{"options", Json::parse(c.options)}};
    catalog->applyBackendCatalog(ControlPlaneCatalog::fromSummary(summary, c.stale));
    EXPECT_EQ(page().settings().preferences.connectionCompatibilityCountryCode, c.country);
    EXPECT_EQ(HomePreferenceStore(preferences).load().connectionCompatibilityCountryCode,
              c.country);
  }
}

TEST_F(CatalogRefreshTest, SecurityPolicyNamesItselfAndLeavesTheUsersChoices) {
  // Choices opposite to what the policies below ask for: kill switch on and telemetry off. A
  // policy that says \"kill_switch\": false or \"telemetry\": true must not loosen either of them;
  // a policy can only tighten the settings.
  HomePageTestSeam::of(page()).settings().preferences = page().settings().preferences.copyWith(
      HomePreferencesChanges{.killSwitch = true, .telemetryEnabled = false});
  catalog->applyBackendSecurityPolicy(Json::object());
  EXPECT_EQ(page().selection().securityPolicyName, "Local policy");
  EXPECT_TRUE(page().settings().preferences.killSwitch);

  struct Case {
    const char *policy;
    std::string name;
  };
  // The name is taken from name, then from policy_name, and a policy with neither is called
  // \"Backend policy\". An empty policy object, applied above, counts as no policy. Telemetry is
  // written under both of its keys, telemetry and telemetry_enabled, so that each is seen to leave
  // the choice alone.
  for (const Case &c :
       {Case{R"({"name": "Strict", "policy_name": "x", "kill_switch": false})", "Strict"},
        Case{R"({"policy_name": "Office", "kill_switch": false, "telemetry": true})", "Office"},
        Case{R"({"kill_switch": false, "telemetry_enabled": true})", "Backend policy"}}) {
    SCOPED_TRACE(c.policy);
    catalog->applyBackendSecurityPolicy(Json::parse(c.policy));
    EXPECT_EQ(page().selection().securityPolicyName, c.name);
    EXPECT_TRUE(page().settings().preferences.killSwitch);
    EXPECT_FALSE(page().settings().preferences.telemetryEnabled);
    // The save does not finish inside the call, so the store is polled. The value was put into the
    // page's memory alone, which makes the policy's own save the one that brings it here.
    EXPECT_TRUE(eventually(
        [&] { return preferences->getBool(HomePreferenceStore::kKillSwitchKey) == true; }));
  }
  EXPECT_TRUE(harness.platform->killSwitchCommands.empty()) << "nothing changed, nothing sent";
  EXPECT_EQ(harness.neighbours->queueClears, 0);
}

// A policy that requires the kill switch turns it on for the running tunnel at once, as the
// settings row would; one that opts out of telemetry empties the queue as the row does.
TEST_F(CatalogRefreshTest, SecurityPolicyRequirementsTakeEffectAtOnce) {
  HomePageTestSeam::of(page()).settings().preferences = page().settings().preferences.copyWith(
      HomePreferencesChanges{.killSwitch = false, .telemetryEnabled = true});
  catalog->applyBackendSecurityPolicy(
      Json::parse(R"({"name": "Strict", "kill_switch": true, "telemetry": false})"));
  EXPECT_TRUE(page().settings().preferences.killSwitch);
  EXPECT_FALSE(page().settings().preferences.telemetryEnabled);
  EXPECT_TRUE(eventually(
      [&] { return preferences->getBool(HomePreferenceStore::kKillSwitchKey) == true; }));
  // One command for one change. Updating the setting alone would leave a tunnel that is already
  // running unprotected until something else sent the command.
  EXPECT_EQ(harness.platform->killSwitchCommands, std::vector<bool>{true});
  EXPECT_EQ(harness.neighbours->queueClears, 1);
  EXPECT_TRUE(harness.logged(
      "info", "Kill switch enabled. Traffic is blocked whenever the tunnel is not carrying it."));

  // The next catalogue with the same policy changes nothing more.
  catalog->applyBackendSecurityPolicy(
      Json::parse(R"({"name": "Strict", "kill_switch": true, "telemetry": false})"));
  // The counts stay at one because the settings already match the policy. Catalogues arrive again
  // and again with the same policy, and each of them would otherwise repeat the command and empty
  // the queue.
  EXPECT_EQ(harness.platform->killSwitchCommands, std::vector<bool>{true});
  EXPECT_EQ(harness.neighbours->queueClears, 1);
}

TEST_F(CatalogRefreshTest, AppliedCatalogueFillsTheProtocolsAndRotatingAddressFlag) {
  // The address in use belongs to server 42. The summary below names that server by the text
  // \"42\", so the flag is found only if ids given as text and as numbers are compared as the same
  // id.
  HomePageTestSeam::of(page()).network().rotatingIpServer = RotatingIpServer{"issued-1", 42};
  Json summary = Json::parse(kGermany);
  summary["servers"] = Json::parse(R"([{"id": 41, "show_rotating_ip": true},
                                       {"id": "42", "show_rotating_ip": true}])");
  // Taken before the catalogue is applied, so the check is for a rise of exactly one and does not
  // depend on what the fixture did before.
  const int revision = catalog->catalogRevision;
  catalog->applyBackendCatalog(ControlPlaneCatalog::fromSummary(summary));
  EXPECT_TRUE(page().network().showRotatingIp);
  EXPECT_TRUE(catalog->accessConfirmed);
  EXPECT_EQ(catalog->catalogRevision, revision + 1);
  ASSERT_EQ(page().selection().backendProtocols.size(), 1u);
  EXPECT_EQ(page().selection().backendProtocols[0].name, "WG");
  EXPECT_EQ(page().selection().catalogProfiles.size(), 6u);
  EXPECT_EQ(harness.neighbours->hookCount("startServerLatencyProbes"), 1);

  // Entry 1 is server 42, the one that counts. The text \"true\" is not the JSON value true, so
  // the flag is switched off again, although server 41 still has it set.
  summary["servers"][1]["show_rotating_ip"] = "true";
  catalog->applyBackendCatalog(ControlPlaneCatalog::fromSummary(summary));
  EXPECT_FALSE(page().network().showRotatingIp);
}

// The settings are saved without waiting for the file; a lost write is still logged, and the
// settings stay in memory for the next write to carry.
TEST_F(CatalogRefreshTest, ALostSaveOfTheCataloguesSettingsIsLoggedOnceKnown) {
  struct Case {
    const char *name;
    bool policy;
  };
  // Moving the whole folder away makes the write fail without touching the store object, whose
  // values in memory are what a later write has to carry.
  const std::filesystem::path folder = dir.path().toStdString();
  const std::filesystem::path moved = folder.string() + "-moved";
  for (const Case &c : {Case{"SecurityPolicy", true}, Case{"DroppedCompatibilityCountry", false}}) {
    SCOPED_TRACE(c.name);
    HomePageTestSeam::of(page()).settings().preferences =
        page().settings().preferences.copyWith(HomePreferencesChanges{
            .connectionCompatibilityCountryCode = std::optional<std::string>("DE"),
            .killSwitch = false});
    // Saved while the folder is in place, so the file is known to hold DE and an off kill switch.
    // What it holds at the end then has to come from the later write.
    ASSERT_TRUE(HomePreferenceStore(preferences).save(page().settings().preferences));
    // The first case logs the same warning, which would otherwise satisfy the second case before
    // its own save had failed.
    harness.log->clear();

    std::filesystem::rename(folder, moved);
    if (c.policy) {
      catalog->applyBackendSecurityPolicy(
          Json::parse(R"({"name": "Strict", "kill_switch": true})"));
    } else {
      // This catalogue has no compatibility options and is not stale, so the country DE is
      // dropped. That gives a change to save without any policy.
      catalog->applyBackendCatalog(catalogOf(kGermany));
    }
    // Applied without waiting for the file.
    EXPECT_EQ(page().settings().preferences.killSwitch, c.policy);
    EXPECT_EQ(page().settings().preferences.connectionCompatibilityCountryCode,
              c.policy ? std::optional<std::string>("DE") : std::nullopt);
    // The wait has to end before the folder is moved back, or the write could still find it and
    // succeed. The result is kept and checked afterwards, with the folder restored for the rest of
    // the test.
    const bool logged = eventually(
        [&] { return harness.logged("warn", "Could not save the catalog's settings."); });
    std::filesystem::rename(moved, folder);
    EXPECT_TRUE(logged);

    // Writing an unrelated key is enough to bring the lost settings to the file, since the write
    // carries what the store holds in memory.
    ASSERT_TRUE(preferences->setString("corvanevpn.unrelated", c.name));
    // A second store opened on the folder reads the file. Asking the first store would only repeat
    // its memory and prove nothing about the disk.
    const storage::PreferenceStore stored(folder);
    EXPECT_EQ(stored.getBool(HomePreferenceStore::kKillSwitchKey), c.policy);
    EXPECT_EQ(stored.getString(HomePreferenceStore::kCompatibilityCountryKey),
              c.policy ? std::optional<std::string>("DE") : std::nullopt);
  }
}

// --- refresh --------------------------------------------------------------------------------

// Preparing a large catalogue waits for the pool; a newer refresh started meanwhile wins, and
// the older one's catalogue (stored or loaded) never reaches the list.
TEST_F(CatalogRefreshTest, ARefreshSupersededWhilePreparingIsNotApplied) {
  struct Case {
    const char *name;
    bool storedCopy;
  };
  for (const Case &c : {Case{"StoredCopy", true}, Case{"LoadedCatalogue", false}}) {
    SCOPED_TRACE(c.name);
    source->refreshFlags.clear();
    source->cached.reset();
    // With a stored copy the older refresh is caught preparing that copy, before it has loaded
    // anything. Without one it has already loaded and is caught preparing the answer.
    if (c.storedCopy) source->cached = largeCatalogOf("stored-", true);
    source->answer = largeCatalogOf("loaded-");
    HeldPool held;
    TaskProbe<std::optional<ControlPlaneCatalog>> older(catalog->refreshBackendCatalog(source));
    ASSERT_FALSE(older.done());

    source->cached.reset();
    source->answer = catalogOf(kNetherlands);
    // Three profiles are few enough to be prepared without the pool, so this refresh can finish
    // while every pool thread is held. It skips the stored copy so that it has one catalogue to
    // apply.
    ASSERT_TRUE(refresh({.showCachedCatalog = false}).has_value());
    held.release();
    ASSERT_TRUE(older.runFor(5s));
    EXPECT_EQ(older.result(), std::nullopt);
    EXPECT_THAT(serverIds(page().selection().servers),
                ElementsAre("backend-region-nl", "backend-server-61", "backend-server-62"));
    EXPECT_EQ(page().selection().catalogProfiles.size(), 3u);
    EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::ready);
    // The older refresh stopped before loading when its stored copy was still preparing.
    EXPECT_EQ(source->refreshFlags.size(), c.storedCopy ? 1u : 2u);
  }
}

TEST_F(CatalogRefreshTest, ImportedProfilesChangedWhilePreparingAreMergedAfresh) {
  HomePageTestSeam::of(page()).selection().importedProfiles = {importedProfile("before", "")};
  source->answer = largeCatalogOf("r");
  HeldPool held;
  TaskProbe<std::optional<ControlPlaneCatalog>> probe(
      catalog->refreshBackendCatalog(source, {.showCachedCatalog = false}));
  ASSERT_FALSE(probe.done());
  // Both entries replace what the refresh saw when it started. Id 1044 is region 0, server 44 of
  // the large catalogue, so the new list also shadows a profile that was not shadowed when the
  // preparation began.
  HomePageTestSeam::of(page()).selection().importedProfiles = {
      importedProfile("after", ""), importedProfile("backend-server-1044", "")};
  held.release();
  ASSERT_TRUE(probe.runFor(5s));
  ASSERT_TRUE(probe.result().has_value());

  const std::vector<std::string> ids = serverIds(page().selection().servers);
  // Two imported profiles and 460 from the catalogue, less the one that the imported
  // backend-server-1044 stands for: 461 rows.
  ASSERT_EQ(ids.size(), 2u + 460u - 1u);
  EXPECT_EQ(ids[0], "after");
  EXPECT_EQ(ids[1], "backend-server-1044");
  EXPECT_EQ(ids[2], "backend-region-r0");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "backend-server-1044"), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "before"), 0);
  // The imported profile of the same id stands for the catalogue's.
  EXPECT_EQ(page().selection().servers[1].health, ServerHealthStatus::noConfig);
  // Still 460, because the catalogue's profiles are counted apart from the list and keep the one
  // that is shadowed there.
  EXPECT_EQ(page().selection().catalogProfiles.size(), 460u);
  // Neither imported profile has a config, so the first server that can connect is the catalogue's
  // first region.
  EXPECT_EQ(page().selection().selectedServerId, "backend-region-r0");
}

// --- the catalogue's profiles ----------------------------------------------------------------

std::vector<domain::VpnProfile> profilesOf(const CatalogProfiles &profiles) {
  // Copies the profiles out, so they can be compared as a whole and a snapshot stays as it was
  // when the page takes a new catalogue.
  return std::vector<domain::VpnProfile>(profiles.begin(), profiles.end());
}

// The blank config marks these profiles: where one stands for a catalogue profile of the same id,
// the two differ in content and a comparison shows which of them was used.
std::vector<domain::VpnProfile> importedAs(const std::vector<std::string> &ids) {
  std::vector<domain::VpnProfile> imported;
  for (const std::string &id : ids) imported.push_back(importedProfile(id, " \n"));
  return imported;
}

// Whichever catalogue profiles imported ones stand for in the list (or an earlier catalogue
// profile of the same id does), the page reads the catalogue's own in catalogue order, and a
// re-merge without the imported ones lists them again at their place.
TEST_F(CatalogRefreshTest, CatalogueProfilesKeepTheirOrderBesideTheImportedOnes) {
  struct Case {
    const char *name;
    bool large;
    std::vector<std::string> imported;
    bool duplicateInCatalogue = false;
  };
  // The positions are chosen for a merge that has to put shadowed profiles back in place: none,
  // the first, one in the middle and the last ones. The imported order differs from the
  // catalogue's in two cases, and the large case takes the path through the pool.
  const Case cases[] = {
      {"NothingImported", false, {}},
      {"ImportedOfTheirOwn", false, {"home", "office"}},
      {"ShadowsTheFirst", false, {"backend-region-de"}},
      {"ShadowsAMiddleOne", false, {"home", "backend-server-51"}},
      {"ShadowsTheLastTwo", false, {"backend-server-52", "backend-region-fr"}},
      {"DuplicateWithinTheCatalogue", false, {"backend-server-42"}, true},
      {"LargeThroughThePool", true, {"backend-server-1044", "home", "backend-region-r9"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Builds an equal catalogue at each call, so the expected profiles do not depend on what the
    // refresh does with the one it was given. In the duplicate case a second backend-server-41
    // goes in at index 4, between backend-region-fr and backend-server-51.
    const auto catalogue = [&] {
      ControlPlaneCatalog made = c.large ? largeCatalogOf("r") : catalogOf(kGermany);
      // A catalogue listing one id twice: the first one is listed, the second left out.
      if (c.duplicateInCatalogue) made.profiles.insert(made.profiles.begin() + 4, made.profiles[1]);
      return made;
    };
    const std::vector<domain::VpnProfile> expected = catalogue().profiles;
    const std::vector<domain::VpnProfile> imported = importedAs(c.imported);
    HomePageTestSeam::of(page()).selection().importedProfiles = imported;
    source->answer = catalogue();
    ASSERT_TRUE(refresh({.showCachedCatalog = false}).has_value());

    EXPECT_EQ(page().selection().servers, CatalogRefresh::mergeServers(imported, expected));
    // Counts the duplicate too: 7 in that case, though the list shows the id once. The page keeps
    // the catalogue as it came, and the merge is what leaves repeated ids out.
    EXPECT_EQ(page().selection().catalogProfiles.size(), expected.size());
    EXPECT_EQ(profilesOf(page().selection().catalogProfiles), expected);

    // The imported profiles removed, the catalogue's own come back in order.
    HomePageTestSeam::of(page()).selection().importedProfiles.clear();
    // Merges from what the page holds, without another refresh. The profiles that imported ones
    // stood for must have been kept somewhere, or they would be missing here.
    const std::vector<VpnServer> remerged = page().mergeServers({});
    std::vector<domain::VpnProfile> listed;
    for (const VpnServer &server : remerged) listed.push_back(server.profile);
    std::vector<domain::VpnProfile> unique;
    // Keeps the first profile of each id, in catalogue order, which is the rule the merge has to
    // follow.
    for (const domain::VpnProfile &profile : expected) {
      if (std::none_of(unique.begin(), unique.end(),
                       [&](const domain::VpnProfile &p) { return p.id == profile.id; })) {
        unique.push_back(profile);
      }
    }
    EXPECT_EQ(listed, unique);
  }
}

TEST_F(CatalogRefreshTest, AnEmptyCatalogueLeavesNoCatalogueProfiles) {
  // A full catalogue goes first, so that the empty one has something to remove; on a fresh page
  // the checks below would pass without any work.
  source->answer = catalogOf(kGermany);
  ASSERT_TRUE(refresh().has_value());
  ASSERT_FALSE(page().selection().catalogProfiles.empty());

  HomePageTestSeam::of(page()).selection().importedProfiles = importedAs({"home"});
  source->answer = catalogOf(R"({"identity": "guest", "protocols": [], "regions": []})");
  ASSERT_TRUE(refresh().has_value());
  EXPECT_TRUE(page().selection().catalogProfiles.empty());
  EXPECT_EQ(page().selection().catalogProfiles.size(), 0u);
  EXPECT_EQ(page().selection().catalogProfiles.begin(), page().selection().catalogProfiles.end());
  EXPECT_THAT(serverIds(page().selection().servers), ElementsAre("home"));
  // home cannot connect, but it is the only server left, so it is selected instead of an id that
  // is no longer listed.
  EXPECT_EQ(page().selection().selectedServerId, "home");
}

// A refresh that is not applied answers its catalogue with every profile, in order, whatever
// the imported profiles took of them; an applied one answers without them.
TEST_F(CatalogRefreshTest, ARefreshNotAppliedAnswersItsProfiles) {
  struct Case {
    const char *name;
    bool large;
    bool stale;
    bool busy;
    std::vector<std::string> imported;
    bool applied;
  };
  // Two things keep a background answer off the page: a page that is no longer idle, and a stale
  // answer. Both come in a small form and in a large one that goes through the pool. The imported
  // profiles shadow some of the catalogue's, which must not be missing from the answer.
  const Case cases[] = {
      {"BusyPage", false, false, true, {"backend-server-41"}, false},
      {"BusyPageLarge", true, false, true, {"home", "backend-server-1044"}, false},
      {"StaleAnswer", false, true, false, {"backend-region-de"}, false},
      {"StaleAnswerLarge", true, true, false, {}, false},
      {"Applied", false, false, false, {"backend-server-41"}, true},
      {"AppliedLarge", true, false, false, {"backend-server-1044"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The page must be idle here, or the refresh that sets the starting catalogue might be
    // affected by the busy state of the case before.
    HomePageTestSeam::of(page()).connection().connectionState = ConnectionStateType::disconnected;
    HomePageTestSeam::of(page()).connection().wantsVpnConnected = false;
    HomePageTestSeam::of(page()).selection().importedProfiles.clear();
    source->answer = catalogOf(kNetherlands);
    ASSERT_TRUE(refresh().has_value());
    const std::vector<domain::VpnProfile> before = profilesOf(page().selection().catalogProfiles);

    HomePageTestSeam::of(page()).selection().importedProfiles = importedAs(c.imported);
    const auto catalogue = [&] {
      return c.large ? largeCatalogOf("r", c.stale) : catalogOf(kGermany, c.stale);
    };
    source->answer = catalogue();
    // Made busy after the starting catalogue is in place, so just the background refresh below
    // meets a connected page.
    if (c.busy) {
      HomePageTestSeam::of(page()).connection().connectionState = ConnectionStateType::connected;
      HomePageTestSeam::of(page()).connection().wantsVpnConnected = true;
    }
    const std::optional<ControlPlaneCatalog> answered =
        refresh({.showCachedCatalog = false, .background = true});
    ASSERT_TRUE(answered.has_value());
    if (c.applied) {
      // An applied catalogue has handed its profiles to the page. A caller that needs them must
      // read them there, not from the answer.
      EXPECT_TRUE(answered->profiles.empty());
      EXPECT_EQ(profilesOf(page().selection().catalogProfiles), catalogue().profiles);
    } else {
      EXPECT_EQ(answered->profiles, catalogue().profiles);
      EXPECT_EQ(profilesOf(page().selection().catalogProfiles), before);
    }
  }
}

TEST_F(CatalogRefreshTest, StoredCatalogueShowsFirstAndStaysWhenTheBackendFails) {
  // Six profiles: two regions and four servers. They are expected on the page while the load is
  // still held, and again after it has failed.
  source->cached = catalogOf(kGermany, true);
  api::AsyncCompleter<ControlPlaneCatalog> &gate = source->gate();
  TaskProbe<std::optional<ControlPlaneCatalog>> probe(catalog->refreshBackendCatalog(source));

  EXPECT_FALSE(probe.done());
  EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::loading);
  EXPECT_EQ(serverIds(page().selection().servers).size(), 6u);
  EXPECT_TRUE(harness.logged("debug",
                             "Showing stored Corvane catalog while refreshing: 2 locations, 4 "
                             "exact nodes, 1 protocols."));

  gate.completeError(std::make_exception_ptr(std::runtime_error("offline")));
  ASSERT_TRUE(probe.runFor(5s));
  EXPECT_TRUE(harness.logged("error", "Catalog refresh failed: offline"));
  EXPECT_TRUE(harness.logged(
      "warn", "Catalog refresh returned no usable data. Keeping the current server list."));
  EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::unavailable);
  EXPECT_EQ(serverIds(page().selection().servers).size(), 6u);
  // A failed refresh also sets the time of the last one. The hourly trigger counts from it, so a
  // backend that is down is not asked again at once.
  EXPECT_EQ(catalog->lastCatalogRefreshAt, harness.clock->monotonicNow());
}

TEST_F(CatalogRefreshTest, FreshCatalogueIsAppliedAndReadyWithoutTheStoredCopyWhenAsked) {
  // A stored copy that differs from the answer is there to be read, so a count of 0 reads means
  // that it was skipped on request.
  source->cached = catalogOf(kNetherlands, true);
  source->answer = catalogOf(kGermany);
  ASSERT_TRUE(refresh({.refreshApiConfig = false, .showCachedCatalog = false}).has_value());
  EXPECT_EQ(source->cachedReads, 0);
  EXPECT_THAT(source->refreshFlags, ElementsAre(false));
  EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::ready);
  EXPECT_EQ(serverIds(page().selection().servers).front(), "backend-region-de");
  EXPECT_TRUE(harness.logged("info", "Refreshing Corvane catalog."));
  EXPECT_TRUE(harness.logged("info", "Catalog loaded: 2 locations, 4 exact nodes, 1 protocols."));
  EXPECT_TRUE(harness.logged("debug", "Catalog applied to UI state."));
}

TEST_F(CatalogRefreshTest, StaleAnswerIsShownButLeavesTheListUnavailable) {
  // The load itself answers with a stale catalogue, as a service may do when it falls back to its
  // stored copy. The servers are listed, but the status stays unavailable and access is not
  // confirmed, since the backend confirmed neither.
  source->answer = catalogOf(kGermany, true);
  ASSERT_TRUE(refresh().has_value());
  EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::unavailable);
  EXPECT_EQ(serverIds(page().selection().servers).size(), 6u);
  EXPECT_FALSE(catalog->accessConfirmed);
  EXPECT_TRUE(harness.logged(
      "warn", "Using stored Corvane catalog: 2 locations, 4 exact nodes, 1 protocols."));
}

TEST_F(CatalogRefreshTest, NewerRefreshSupersedesTheOlderOne) {
  // Both gates are queued before either refresh starts. A refresh runs up to its load as soon as
  // it is called, so the older one takes the first gate and the newer one the second.
  api::AsyncCompleter<ControlPlaneCatalog> first = source->gate();
  api::AsyncCompleter<ControlPlaneCatalog> second = source->gate();
  TaskProbe<std::optional<ControlPlaneCatalog>> older(catalog->refreshBackendCatalog(source));
  TaskProbe<std::optional<ControlPlaneCatalog>> newer(catalog->refreshBackendCatalog(source));

  second.complete(catalogOf(kGermany));
  ASSERT_TRUE(newer.runFor(5s));
  ASSERT_TRUE(newer.result().has_value());
  EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::ready);
  const auto refreshedAt = catalog->lastCatalogRefreshAt;

  // Moves the time on before the older answer arrives. Without this step a late write of the
  // refresh time would store the same value and go unnoticed.
  harness.clock->advance(1s);
  first.complete(catalogOf(kNetherlands));
  ASSERT_TRUE(older.runFor(5s));
  EXPECT_EQ(older.result(), std::nullopt);
  EXPECT_EQ(serverIds(page().selection().servers).front(), "backend-region-de");
  EXPECT_EQ(catalog->lastCatalogRefreshAt, refreshedAt);
}

TEST_F(CatalogRefreshTest, SupersededOrGuestAccountRefreshFails) {
  struct Case {
    const char *name;
    bool superseded;
    const char *summary;
    std::string error;
  };
  // Each case leaves one reason to fail. The superseded refresh gets a catalogue with a user
  // identity, which would have been accepted, and the other one runs undisturbed but gets a
  // guest's catalogue.
  const Case cases[] = {
      {"Superseded", true, R"({"identity": "user", "regions": [{"slug": "de"}]})",
       CatalogRefresh::kSupersededAccountRefresh},
      {"GuestCatalogue", false, kGermany, CatalogRefresh::kAccountCatalogNotRefreshed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    api::AsyncCompleter<ControlPlaneCatalog> gate = source->gate();
    TaskProbe<std::optional<ControlPlaneCatalog>> account(
        catalog->refreshBackendCatalog(source, {.requireAccountIdentity = true}));
    if (c.superseded) {
      // The account refresh already holds the one gate, so this plain refresh finds the queue
      // empty, gets the standing answer at once and becomes the newer one.
      source->answer = catalogOf(kNetherlands);
      refresh();
    }
    gate.complete(catalogOf(c.summary));
    ASSERT_TRUE(account.runFor(5s));
    // The error of the refresh comes out when its result is read. Reaching the next line means
    // there was none, which has to be reported as a failure.
    try {
      account.result();
      ADD_FAILURE() << "the account refresh succeeded";
    } catch (const api::ControlPlaneException &error) {
      EXPECT_EQ(error.message(), c.error);
    }
  }
}

TEST_F(CatalogRefreshTest, FreshAccountCatalogueNamesAnAccountIdentity) {
  struct Case {
    const char *summary;
    bool stale;
    bool fresh;
  };
  // The identity is compared without its surrounding spaces and its case, so \" User \" counts. A
  // stale catalogue does not, whoever it names, and a missing identity is treated like a guest.
  const Case cases[] = {
      {R"({"identity": " User "})", false, true},
      {R"({"identity": "authenticated"})", false, true},
      {R"({"identity": "account"})", false, true},
      {R"({"identity": "account"})", true, false},
      {R"({"identity": "guest"})", false, false},
      {R"({"regions": []})", false, false},
      {"{}", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(CatalogRefresh::isFreshAccountCatalog(catalogOf(c.summary, c.stale)), c.fresh);
  }
}

TEST_F(CatalogRefreshTest, BackgroundRefreshIsNotAppliedOnceTheControllerIsBusy) {
  source->answer = catalogOf(kGermany);
  ASSERT_TRUE(refresh().has_value());
  ASSERT_EQ(catalog->catalogStatus, ServerCatalogStatus::ready);

  api::AsyncCompleter<ControlPlaneCatalog> gate = source->gate();
  TaskProbe<std::optional<ControlPlaneCatalog>> background(
      catalog->refreshBackendCatalog(source, {.showCachedCatalog = false, .background = true}));
  // The page was idle when the refresh started and turns busy while the answer is on its way, so
  // the check has to be made again just before applying. The catalogue is still answered, but the
  // list and the ready status stay as they were.
  HomePageTestSeam::of(page()).connection().connectionState = ConnectionStateType::connecting;
  HomePageTestSeam::of(page()).connection().wantsVpnConnected = true;
  gate.complete(catalogOf(kNetherlands));
  ASSERT_TRUE(background.runFor(5s));
  ASSERT_TRUE(background.result().has_value());
  EXPECT_EQ(serverIds(page().selection().servers).front(), "backend-region-de");
  EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::ready);
}

TEST_F(CatalogRefreshTest, BackgroundRefreshNeedsAnIdleVisiblePage) {
  struct Case {
    const char *name;
    ConnectionStateType state;
    bool wanted;
    bool action;
    bool disconnecting;
    bool visible;
    bool allowed;
  };
  using State = ConnectionStateType;
  // Every refused case differs from the idle one in what it is named for. Verifying is refused by
  // its state alone, with no connection wanted, and a page in the error state still counts as
  // idle.
  const Case cases[] = {
      {"Idle", State::disconnected, false, false, false, true, true},
      {"AfterAnError", State::error, false, false, false, true, true},
      {"Connected", State::connected, true, false, false, true, false},
      {"Verifying", State::verifying, false, false, false, true, false},
      {"Wanted", State::disconnected, true, false, false, true, false},
      {"ActionInFlight", State::disconnected, false, true, false, true, false},
      {"Disconnecting", State::disconnected, false, false, true, true, false},
      {"DialogOnTop", State::disconnected, false, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HomePageTestSeam::of(page()).connection().connectionState = c.state;
    HomePageTestSeam::of(page()).connection().wantsVpnConnected = c.wanted;
    HomePageTestSeam::of(page()).connection().connectionActionInFlight = c.action;
    HomePageTestSeam::of(page()).reconnect().nativeDisconnectInFlight = c.disconnecting;
    routeVisible = c.visible;
    EXPECT_EQ(catalog->canRefreshCatalogInBackground(), c.allowed);
  }
}

TEST_F(CatalogRefreshTest, GonePageRefreshesNothing) {
  source->answer = catalogOf(kGermany);
  page().dispose();
  EXPECT_EQ(refresh(), std::nullopt);
  EXPECT_TRUE(source->refreshFlags.empty());
  // The refresh stops before it takes a number, so it cannot supersede anything either.
  EXPECT_EQ(catalog->catalogRefreshSerial, 0);
}

// --- triggers -----------------------------------------------------------------------------

TEST_F(CatalogRefreshTest, HourlyRefreshStartsOnlyWhenDueAndIdle) {
  struct Case {
    const char *name;
    std::chrono::minutes since;
    ConnectionStateType state;
    bool signedIn;
    bool accountLoaded;
    bool refreshes;
  };
  using State = ConnectionStateType;
  // The limit belongs to the hour: at 60 minutes the refresh is due. A connected page is passed
  // over however long ago the last one was, and a signed-in page waits until its account's
  // catalogue has been loaded once.
  const Case cases[] = {
      {"After59Minutes", 59min, State::disconnected, false, false, false},
      {"After61Minutes", 61min, State::disconnected, false, false, true},
      {"ExactlyAnHourIsLate", 60min, State::disconnected, false, false, true},
      {"WhileConnected", 600min, State::connected, false, false, false},
      {"SignedInBeforeTheAccountCatalogue", 61min, State::disconnected, true, false, false},
      {"SignedInWithTheAccountCatalogue", 61min, State::disconnected, true, true, true},
  };
  source->answer = catalogOf(kGermany);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The refresh that follows sets the time the case counts from, so the page is put back to
    // disconnected first. The records are cleared after it, and what is counted then belongs to
    // the trigger alone.
    HomePageTestSeam::of(page()).connection().connectionState = State::disconnected;
    ASSERT_TRUE(refresh().has_value());
    source->refreshFlags.clear();
    source->cachedReads = 0;
    harness.clock->advance(c.since);
    HomePageTestSeam::of(page()).connection().connectionState = c.state;
    HomePageTestSeam::of(page()).settings().signedIn = c.signedIn;
    catalog->accountAccessLoaded = c.accountLoaded;
    catalog->refreshServerCatalogIfDue();
    QCoreApplication::processEvents();
    EXPECT_EQ(source->refreshFlags.size(), c.refreshes ? 1u : 0u);
    if (c.refreshes) {
      // A due refresh asks for the catalogue alone: the API configuration is not refreshed and the
      // stored copy is not shown, as the page already has a list.
      EXPECT_THAT(source->refreshFlags, ElementsAre(false));
      EXPECT_EQ(source->cachedReads, 0);
    }
  }
}

TEST_F(CatalogRefreshTest, StartUpRefreshUsesThePagesControlPlaneWithItsDefaults) {
  source->cached = catalogOf(kNetherlands, true);
  source->answer = catalogOf(kGermany);
  catalog->startCatalogRefresh();
  QCoreApplication::processEvents();
  // The defaults at start-up are the opposite of the hourly refresh: the stored copy is read
  // first, and the API configuration is refreshed with the load.
  EXPECT_EQ(source->cachedReads, 1);
  EXPECT_THAT(source->refreshFlags, ElementsAre(true));
  EXPECT_EQ(serverIds(page().selection().servers).front(), "backend-region-de");

  // Without a control plane there is nothing to refresh from.
  source = nullptr;
  catalog->startCatalogRefresh();
  // The number still stands at 1 from the first start, so the second ended before it began a
  // refresh.
  EXPECT_EQ(catalog->catalogRefreshSerial, 1);
}

TEST_F(CatalogRefreshTest, NoHourlyRefreshBeforeTheFirstRefreshOrWhileLoading) {
  // No refresh has run yet, so there is no time to count an hour from and nothing is due.
  catalog->refreshServerCatalogIfDue();
  EXPECT_TRUE(source->refreshFlags.empty());

  api::AsyncCompleter<ControlPlaneCatalog> gate = source->gate();
  TaskProbe<std::optional<ControlPlaneCatalog>> running(catalog->refreshBackendCatalog(source));
  // Puts the last refresh two hours back while one is still loading. It would be due by the time
  // alone, so the running load is what holds the second one back.
  catalog->lastCatalogRefreshAt = harness.clock->monotonicNow() - 2h;
  catalog->refreshServerCatalogIfDue();
  EXPECT_EQ(source->refreshFlags.size(), 1u);
  // Lets the held refresh finish, so that no coroutine is left waiting on a fixture that is about
  // to be destroyed.
  gate.complete(ControlPlaneCatalog{});
  ASSERT_TRUE(running.runFor(5s));
}

TEST_F(CatalogRefreshTest, RetryRunsTheAccountRefreshWhileTheAccountCatalogueIsMissing) {
  source->answer = catalogOf(R"({"identity": "user", "regions": [{"slug": "de"}]})");
  // Retrying is meant for a list that could not be loaded, so the status is set by hand before
  // both calls; the first one ends with a catalogue applied.
  catalog->catalogStatus = ServerCatalogStatus::unavailable;
  HomePageTestSeam::of(page()).settings().signedIn = true;
  runTask(catalog->retryServerCatalog());
  EXPECT_TRUE(catalog->accountAccessLoaded);
  EXPECT_FALSE(catalog->accountAccessRefreshing);
  EXPECT_TRUE(harness.logged("info", "Signed-in account access refreshed after authentication."));

  // Signed out: a plain refresh with the stored copy first.
  HomePageTestSeam::of(page()).settings().signedIn = false;
  source->cached = catalogOf(kGermany, true);
  catalog->catalogStatus = ServerCatalogStatus::unavailable;
  runTask(catalog->retryServerCatalog());
  // One read over both retries: the signed-in one did not ask for the stored copy, and the
  // signed-out one did.
  EXPECT_EQ(source->cachedReads, 1);
}

TEST_F(CatalogRefreshTest, AccountRefreshRetriesTwiceOnTheClockThenGivesUp) {
  HomePageTestSeam::of(page()).settings().signedIn = true;
  // A guest's catalogue is no use to an account refresh, so each attempt fails without a failure
  // having to be queued.
  source->answer = catalogOf(kGermany);
  TaskProbe<void> probe(catalog->refreshAccessAfterAuthentication(source));
  EXPECT_TRUE(catalog->accountAccessRefreshing);
  EXPECT_EQ(source->refreshFlags.size(), 1u);

  // The steps close in on the waits: the second attempt comes between 1.9 s and 2.1 s, and the
  // third between 6.9 s and 7.2 s, which fits waits of 2 s and 5 s. The margins leave room for
  // whether the second wait counts from the due time or from the end of the step.
  harness.advance(1900ms);
  EXPECT_EQ(source->refreshFlags.size(), 1u);
  harness.advance(200ms);
  EXPECT_EQ(source->refreshFlags.size(), 2u);
  harness.advance(4800ms);
  EXPECT_EQ(source->refreshFlags.size(), 2u);
  harness.advance(300ms);
  ASSERT_TRUE(probe.runFor(5s));

  // The API configuration is refreshed with the first attempt alone; the repeats ask just for the
  // catalogue.
  EXPECT_THAT(source->refreshFlags, ElementsAre(true, false, false));
  EXPECT_FALSE(catalog->accountAccessRefreshing);
  EXPECT_FALSE(catalog->accountAccessLoaded);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_TRUE(harness.logged(
        "warn", "Signed-in account access refresh attempt " + std::to_string(attempt) +
                    " failed: " + CatalogRefresh::kAccountCatalogNotRefreshed));
  }
}

TEST_F(CatalogRefreshTest, AccountRefreshStopsWhenTheControlPlaneIsReplacedOrSignedOut) {
  struct Case {
    const char *name;
    bool replace;
  };
  for (const Case &c : {Case{"Replaced", true}, Case{"SignedOut", false}}) {
    SCOPED_TRACE(c.name);
    // Keeps hold of the source the refresh was given, because the first case puts another in its
    // place and the loads have to be counted on the old one.
    const auto given = source;
    HomePageTestSeam::of(page()).settings().signedIn = true;
    given->answer = catalogOf(kGermany);
    given->refreshFlags.clear();
    TaskProbe<void> probe(catalog->refreshAccessAfterAuthentication(given));
    if (c.replace) {
      source = std::make_shared<FakeCatalogSource>();
    } else {
      HomePageTestSeam::of(page()).settings().signedIn = false;
    }
    // Longer than both waits together, about 7 s, so any further attempt would have been made by
    // now. One load means the check after the wait ended the refresh.
    harness.advance(8s);
    ASSERT_TRUE(probe.runFor(5s));
    EXPECT_EQ(given->refreshFlags.size(), 1u);
    EXPECT_FALSE(catalog->accountAccessRefreshing);
  }
}

// The page's seam runs its refreshes through the catalogue, as the application's does.
class CatalogNeighbours final : public HomeCatalogue {
 public:
  // A weak reference, filled in once the catalogue exists: the catalogue is created from the page,
  // and the page already needs this role. It does not keep the catalogue alive, and until it is
  // set a request to refresh does nothing.
  std::weak_ptr<CatalogRefresh> catalog;
  int probeStarts = 0;
  void refreshBackendCatalog(HomePageState &, CatalogRefreshOptions options) override {
    if (auto refresher = catalog.lock()) refresher->startCatalogRefresh(options);
  }
  void startServerLatencyProbes(HomePageState &) override { ++probeStarts; }
};

TEST(CatalogStartUpTest, StartUpListsTheStoredThenTheFreshCatalogueAfterTheImportedProfiles) {
  QTemporaryDir dir;
  auto preferences = std::make_shared<storage::PreferenceStore>(dir.path().toStdString());
  preferences->setString("corvanevpn.imported_profiles",
                         R"([{"id": "manual", "name": "Manual", "protocol": "wireGuard"}])");
  // The remembered server is in the stored catalogue but not in the fresh one, so the test sees it
  // selected first and then given up.
  ProfileStore(preferences).saveSelectedProfileId("backend-server-61");
  auto neighbours = std::make_shared<CatalogNeighbours>();
  auto source = std::make_shared<FakeCatalogSource>();
  source->cached = catalogOf(kNetherlands, true);
  api::AsyncCompleter<ControlPlaneCatalog> gate = source->gate();

  HomePageEnvironment environment;
  environment.clock = std::make_shared<api::testing::FakeClock>();
  environment.platform = std::make_shared<testing::FakeVpnPlatform>();
  environment.preferenceStore = preferences;
  testing::giveRoles(environment, neighbours);
  environment.createControlPlane = [] {
    return ControlPlaneBuild{nullptr, std::make_shared<testing::FakeControlPlane>()};
  };
  auto page = HomePageState::create(std::move(environment));
  CatalogRefreshEnvironment catalogEnvironment;
  catalogEnvironment.preferenceStore = preferences;
  catalogEnvironment.currentSource = [source]() -> std::shared_ptr<CatalogSource> {
    return source;
  };
  auto catalog = CatalogRefresh::create(page, catalogEnvironment);
  // Must be done before the page's start-up, which asks this role for the refresh; without it the
  // request would be dropped and no catalogue would be listed.
  neighbours->catalog = catalog;

  // Finishes although the gate is still closed: start-up does not wait for the backend, and the
  // stored catalogue is listed after the imported profile by then.
  runTask(page->bootstrap());
  EXPECT_THAT(serverIds(page->selection().servers),
              ElementsAre("manual", "backend-region-nl", "backend-server-61", "backend-server-62"));
  EXPECT_EQ(page->selection().selectedServerId, "backend-server-61");
  EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::loading);

  gate.complete(catalogOf(kGermany));
  QCoreApplication::processEvents();
  EXPECT_EQ(catalog->catalogStatus, ServerCatalogStatus::ready);
  // The imported profile and the six of the fresh catalogue. The stored one's three are gone, so
  // the fresh catalogue replaces it and is not added to it.
  EXPECT_EQ(serverIds(page->selection().servers).size(), 7u);
  EXPECT_EQ(serverIds(page->selection().servers).front(), "manual");
  // backend-server-61 is no longer listed and manual has no config, so the first server that can
  // connect is taken. As the catalogue is fresh, the new choice is saved too.
  EXPECT_EQ(page->selection().selectedServerId, "backend-region-de");
  EXPECT_EQ(ProfileStore(preferences).loadSelectedProfileId(), "backend-region-de");
  EXPECT_GE(neighbours->probeStarts, 2);
  page->dispose();
}

// --- the application's control plane ----------------------------------------------------

CatalogRefreshEnvironment storingIn(std::shared_ptr<storage::PreferenceStore> preferences) {
  // Leaves currentSource empty, so the catalogue makes its source from the control plane service
  // of the page. This is the path the scripted source of the other tests bypasses.
  CatalogRefreshEnvironment environment;
  environment.preferenceStore = std::move(preferences);
  return environment;
}

class CatalogRefreshServiceTest : public ::testing::Test, public api::testing::ServiceFixture {};

TEST_F(CatalogRefreshServiceTest, RefreshListsTheBackendsCatalogueAndStoresItForNextTime) {
  scriptGuest({"guest-1"});
  // The backend wraps the summary in a data object, so the service has to unwrap it before the
  // mapping sees the regions.
  backend.on("GET", "/api/v1/access/summary",
             api::testing::FakeResponse::json(200, std::string(R"({"data":)") + kGermany + "}"));
  ControllerHarness harness(preferences);
  HomePageTestSeam::of(*harness.page).selection().servers.clear();
  HomePageTestSeam::of(*harness.page).controlPlaneService() = makeService();
  auto refresher = CatalogRefresh::create(harness.page, storingIn(preferences));

  const auto source = refresher->currentSource();
  ASSERT_NE(source, nullptr);
  // Asking again gives the same source while the service is the same. An account refresh ends when
  // its source is no longer the current one, so a new object at each call could be taken for a
  // replaced control plane.
  EXPECT_EQ(source, refresher->currentSource());
  ASSERT_TRUE(runTask(refresher->refreshBackendCatalog(source)).has_value());
  EXPECT_EQ(refresher->catalogStatus, ServerCatalogStatus::ready);
  EXPECT_EQ(harness.page->selection().servers.size(), 6u);
  EXPECT_EQ(harness.page->selection().selectedServerId, "backend-region-de");
  EXPECT_EQ(ProfileStore(preferences).loadSelectedProfileId(), "backend-region-de");

  // The stored copy is what the next start shows while the backend is down.
  backend.on("GET", "/api/v1/access/summary", api::testing::FakeResponse::json(503, "{}"));
  // A second page over the same preferences stands for the next start of the application. The
  // stored catalogue is all that links it to the first.
  ControllerHarness next(preferences);
  HomePageTestSeam::of(*next.page).selection().servers.clear();
  HomePageTestSeam::of(*next.page).controlPlaneService() = makeService();
  auto again = CatalogRefresh::create(next.page, storingIn(preferences));
  // There is a catalogue although the backend answers 503, and it can only be the stored one. Its
  // six servers show that the whole catalogue was kept, not just the selection.
  ASSERT_TRUE(runTask(again->refreshBackendCatalog(again->currentSource())).has_value());
  EXPECT_EQ(next.page->selection().servers.size(), 6u);
  EXPECT_TRUE(next.logged("debug",
                          "Showing stored Corvane catalog while refreshing: 2 locations, 4 exact "
                          "nodes, 1 protocols."));
  harness.page->controlPlaneService()->close();
  next.page->controlPlaneService()->close();
}

}  // namespace
}  // namespace corvane::home
