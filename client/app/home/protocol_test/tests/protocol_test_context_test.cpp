/*
 * Checks how a saved protocol test report turns into a preferred server and protocol pair, and
 * when it must not. The first tests take the inputs one by one: the server id from profile tags,
 * the scope text from the control plane, the network type and identity from a path snapshot, and
 * the session built on that identity. The context tests then save a matching report, change a
 * condition and ask for the context. Time, random bytes and lookup answers are faked, so ids and
 * age limits can be compared exactly.
 */
#include "client/app/home/protocol_test/protocol_test_context.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/app/api/async_completer.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/protocol_test/tests/report_fixtures.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using api::Json;
using api::testing::FakeClock;
using api::testing::runTask;
using api::testing::TaskProbe;
using platform::VpnNetworkPathSnapshot;
using testing::CountingRandomSource;
using testing::failedResult;
using testing::kCompletedAt;
using testing::makeReport;
using testing::passedResult;

// Sets only what the code under test looks at here: `tags` carry the backend id, and `id` decides
// whether the profile about to connect is the active server.
domain::VpnProfile serverProfile(std::string id, std::vector<std::string> tags) {
  domain::VpnProfile profile;
  profile.id = std::move(id);
  profile.tags = std::move(tags);
  return profile;
}

// One flag sets both `status` and `isReachable`, so the two cannot disagree. The identity is
// filled in even for an unreachable path, which lets the tests show that reachability alone is
// enough to withhold it.
VpnNetworkPathSnapshot path(std::string type, std::optional<std::string> identity,
                            bool reachable = true) {
  VpnNetworkPathSnapshot snapshot;
  snapshot.status = reachable ? platform::VpnNetworkPathStatus::satisfied
                              : platform::VpnNetworkPathStatus::unsatisfied;
  snapshot.isReachable = reachable;
  snapshot.interfaceType = std::move(type);
  snapshot.networkIdentity = std::move(identity);
  return snapshot;
}

TEST(ProtocolBenchmarksTest, TestServerIdIsTheBackendIdOfOneExactServer) {
  struct Case {
    const char *name;
    std::vector<std::string> tags;
    std::optional<std::int64_t> id;
  };
  // The first tag with the exact key decides, even if its value is unusable: with an empty value
  // followed by 5, the 5 is not tried. A location kind of region voids a valid 42, while a missing
  // location kind does not, as the 7 and 9 cases show.
  const std::vector<Case> cases = {
      {"exact server", {"backend", "backend-server-id:42", "backend-location-kind:server"}, 42},
      {"first tag wins", {"backend-server-id:7", "backend-server-id:8"}, 7},
      {"surrounding blanks", {"backend-server-id: 9 "}, 9},
      {"region location", {"backend-server-id:42", "backend-location-kind:region"}, std::nullopt},
      {"no tag", {"backend", "backend-server-slug:ams-1"}, std::nullopt},
      {"not a number", {"backend-server-id:ams"}, std::nullopt},
      {"empty value", {"backend-server-id:", "backend-server-id:5"}, std::nullopt},
      {"a longer key is another tag", {"backend-server-id-old:5"}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const domain::VpnProfile profile = serverProfile("p", c.tags);
    EXPECT_EQ(ProtocolBenchmarks::testServerId(&profile), c.id);
  }
  EXPECT_EQ(ProtocolBenchmarks::testServerId(nullptr), std::nullopt);
}

TEST(ProtocolBenchmarksTest, ScopeTextIsCompactJsonOfEnvironmentAndIdentity) {
  EXPECT_EQ(ProtocolBenchmarks::testScopeText("https://api.corvanevpn.com/api/v1", "guest:cvn-1"),
            R"(["https://api.corvanevpn.com/api/v1","guest:cvn-1"])");
  EXPECT_EQ(ProtocolBenchmarks::testScopeText("env \"x\"", "account:7:cvn-\xC3\xBC"),
            "[\"env \\\"x\\\"\",\"account:7:cvn-\xC3\xBC\"]");
}

// Has just the two members that testScope needs from a control plane. Each instance holds one
// identity answer, so the test makes a new instance whenever it needs a different answer.
struct FakeControlPlane {
  std::string environment = "https://api.corvanevpn.com/api/v1";
  // A lookup stays suspended until the test completes this, which lets the test change the current
  // control plane while a lookup is running.
  api::AsyncCompleter<std::optional<std::string>> identity;
  // Records the flag of each lookup in call order, to show what testScope passed on.
  std::vector<bool> lookups;

  const std::string &apiEnvironment() const { return environment; }
  QCoro::Task<std::optional<std::string>> protocolTestIdentityScope(bool allowAccountLookup) {
    lookups.push_back(allowAccountLookup);
    co_return co_await identity;
  }
};

TEST(ProtocolBenchmarksTest, ScopeComesFromTheControlPlaneThatIsStillCurrent) {
  auto first = std::make_shared<FakeControlPlane>();
  std::shared_ptr<FakeControlPlane> current = first;
  // Captures `current` by reference, so assigning to `current` later is seen as a control plane
  // replacement when testScope asks again.
  std::function<std::shared_ptr<FakeControlPlane>()> currentControlPlane = [&] { return current; };

  TaskProbe<std::optional<std::string>> found(
      ProtocolBenchmarks::testScope(currentControlPlane, /*recoverMissingAccount=*/true));
  EXPECT_FALSE(found.done());
  // Completing the identity resumes the waiting task at once, so the result is there without
  // running the event loop.
  first->identity.complete(std::string("account:7:cvn-1"));
  ASSERT_TRUE(found.done());
  EXPECT_EQ(found.result(), R"(["https://api.corvanevpn.com/api/v1","account:7:cvn-1"])");
  EXPECT_EQ(first->lookups, std::vector<bool>{true});

  // Replaced while the lookup ran: the old answer is dropped.
  auto second = std::make_shared<FakeControlPlane>();
  current = second;
  TaskProbe<std::optional<std::string>> replaced(
      ProtocolBenchmarks::testScope(currentControlPlane));
  // The order matters: testScope has already taken `second` and waits on it, and only then does
  // `current` move on. `second` still gets an answer below, but it belongs to a control plane that
  // is no longer current.
  current = std::make_shared<FakeControlPlane>();
  second->identity.complete(std::string("guest:cvn-1"));
  ASSERT_TRUE(replaced.done());
  EXPECT_EQ(replaced.result(), std::nullopt);

  // No identity scope, no control plane.
  current->identity.complete(std::nullopt);
  EXPECT_EQ(runTask(ProtocolBenchmarks::testScope(currentControlPlane)), std::nullopt);
  // The flag was left out of the call, so this also fixes its default as false.
  EXPECT_EQ(current->lookups, std::vector<bool>{false});
  current = nullptr;
  EXPECT_EQ(runTask(ProtocolBenchmarks::testScope(currentControlPlane)), std::nullopt);

  // Lookup errors reach the caller.
  current = std::make_shared<FakeControlPlane>();
  // The error is stored before the lookup starts, so awaiting it throws straight away.
  current->identity.completeError(std::make_exception_ptr(std::runtime_error("offline")));
  EXPECT_THROW(runTask(ProtocolBenchmarks::testScope(currentControlPlane)), std::runtime_error);
}

TEST(ProtocolBenchmarksTest, ScopeLookupFitsTheControlPlaneService) {
  // Calls testScope with the service type itself, so a change to the service that breaks the calls
  // testScope makes stops this test from compiling. The null pointer means no service has to be
  // built.
  std::function<std::shared_ptr<api::ControlPlaneService>()> none = [] { return nullptr; };
  EXPECT_EQ(runTask(ProtocolBenchmarks::testScope(none, true)), std::nullopt);
}

TEST(ProtocolBenchmarksTest, NetworkTypeMapsInterfaceTypesInAnyCase) {
  struct Case {
    const char *interfaceType;
    const char *type;
  };
  // Letter case is ignored, but blanks are not trimmed: "wifi " is unknown, whereas a server id
  // tag accepts " 9 ". Types without a mapping, such as loopback, become unknown rather than an
  // error.
  const std::vector<Case> cases = {
      {"wifi", "wifi"},         {"Wi-Fi", "wifi"},
      {"WLAN", "wifi"},         {"cellular", "cellular"},
      {"Mobile", "cellular"},   {"wired", "ethernet"},
      {"Ethernet", "ethernet"}, {"WiredEthernet", "ethernet"},
      {"other", "unknown"},     {"unknown", "unknown"},
      {"", "unknown"},          {"wifi ", "unknown"},
      {"loopback", "unknown"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ProtocolBenchmarks::testNetworkType(path(c.interfaceType, "net")), c.type)
        << c.interfaceType;
  }
  EXPECT_EQ(ProtocolBenchmarks::testNetworkType(std::nullopt), "unknown");
}

TEST(ProtocolBenchmarksTest, NetworkIdentityIsConfirmedOnlyOnAReachableKnownNetwork) {
  struct Case {
    const char *name;
    std::optional<VpnNetworkPathSnapshot> path;
    std::optional<std::string> identity;
  };
  // The refused snapshots each lack a single condition: reachability, a known interface type or a
  // reported identity. Dropping one of these checks therefore breaks its own case.
  const std::vector<Case> cases = {
      {"reachable wifi", path("wifi", "home"), "home"},
      {"reachable wired", path("wired", "office"), "office"},
      {"unreachable", path("wifi", "home", false), std::nullopt},
      {"unknown type", path("other", "home"), std::nullopt},
      {"no identity reported", path("wired", std::nullopt), std::nullopt},
      {"no path", std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProtocolBenchmarks::confirmedTestNetworkIdentity(c.path), c.identity);
  }
}

// `clock` has to stay declared above `session`, whose initializer copies it. The session starts
// out empty for each test because gtest builds a new fixture every time.
class NetworkSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kCompletedAt);
  ProtocolTestNetworkSession session{clock, std::make_shared<CountingRandomSource>()};
};

TEST_F(NetworkSessionTest, SessionIsKeptWhileTheIdentityStaysAndRenewedWhenItChanges) {
  const std::optional<std::string> first = session.testNetworkSession(path("wifi", "home"));
  ASSERT_TRUE(first);
  // The id joins the clock's time in Unix milliseconds with eight random bytes in hex; the
  // counting source starts at b0.
  EXPECT_EQ(*first, "local-network-1773480600250-b0b1b2b3b4b5b6b7");
  EXPECT_EQ(session.testNetworkIdentity(), "home");

  // Neither the passing of time nor another spelling of the same interface type renews the
  // session.
  clock->advance(1min);
  EXPECT_EQ(session.testNetworkSession(path("Wi-Fi", "home")), first);

  // Nothing confirmed: no session, and the current one stays.
  EXPECT_EQ(session.testNetworkSession(path("wifi", "home", false)), std::nullopt);
  EXPECT_EQ(session.testNetworkSession(std::nullopt), std::nullopt);
  EXPECT_EQ(session.testNetworkSessionId(), first);

  const std::optional<std::string> second = session.testNetworkSession(path("wired", "office"));
  ASSERT_TRUE(second);
  // The time part grew by the one minute advanced, 60000 ms. The random part follows directly on
  // b7, so the calls in between drew no random bytes.
  EXPECT_EQ(*second, "local-network-1773480660250-b8b9babbbcbdbebf");
  EXPECT_EQ(session.testNetworkIdentity(), "office");

  // Back on the first network is a new session too.
  const std::optional<std::string> third = session.testNetworkSession(path("wifi", "home"));
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
}

TEST_F(NetworkSessionTest, PathChangesThatLeaveTheNetworkEndTheSession) {
  struct Case {
    const char *name;
    std::optional<VpnNetworkPathSnapshot> previous;
    VpnNetworkPathSnapshot current;
    bool forgotten;
  };
  // A session ends when the path is unreachable, when the identity changes or is lost, or when the
  // interface changes from one known type to another. An unknown type on either side proves no
  // change. Without a previous path there is nothing to compare, so even a wired path to "office"
  // keeps the session.
  const std::vector<Case> cases = {
      {"first path", std::nullopt, path("wired", "office"), false},
      {"same network", path("wifi", "home"), path("wifi", "home"), false},
      {"unreachable", path("wifi", "home"), path("wifi", "home", false), true},
      {"another identity", path("wifi", "home"), path("wifi", "cafe"), true},
      {"identity lost", path("wifi", "home"), path("wifi", std::nullopt), true},
      {"another interface type", path("wifi", "home"), path("wired", "home"), true},
      {"type becomes unknown", path("wifi", "home"), path("unknown", "home"), false},
      {"type was unknown", path("unknown", "home"), path("wifi", "home"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a session kept by the previous case would be handed out again as `before`.
    session.forget();
    const std::optional<std::string> before = session.testNetworkSession(path("wifi", "home"));
    ASSERT_TRUE(before);
    session.handleNetworkPathChange(c.previous, c.current);
    EXPECT_EQ(session.testNetworkSessionId() == std::nullopt, c.forgotten);
    EXPECT_EQ(session.testNetworkIdentity() == std::nullopt, c.forgotten);
    if (c.forgotten) {
      // The clock stands still here, so a new id can only come from fresh random bytes, which
      // means the old session was really gone.
      EXPECT_NE(session.testNetworkSession(path("wifi", "home")), before);
    }
  }
}

// Has the form that testScope produces, since the store key is built from this text.
constexpr const char *kScope = R"(["https://api.corvanevpn.com/api/v1","guest:cvn-1"])";
// Used both as the report's session and as the current one; the context needs the two to be equal.
constexpr const char *kSession = "local-network-1773480000000-b0b1b2b3b4b5b6b7";

// Members are public: the cases' change functions reach into the fixture.
class ProtocolTestContextTest : public ::testing::Test {
 public:
  // The store keeps its data in `preferences`, so that has to exist first. Tests also use
  // `preferences` directly to remove or spoil entries behind the store's back.
  ProtocolTestContextTest() {
    preferences = std::make_shared<storage::PreferenceStore>(dir.path().toStdString());
    store = std::make_shared<ProtocolTestStore>(preferences);
  }

  // The fastest protocol, 2, paused badly; the speed ranking prefers it all the same.
  ProtocolTestReport usableReport() const {
    // Protocol 2 wins with 9'000 against 1'000 for protocol 1; the failed protocol 3 must not be
    // chosen.
    ProtocolTestReport report =
        makeReport({passedResult(1, 1'000, 10), passedResult(2, 9'000, 10, 40, 3, 9'000),
                    failedResult(3, ProtocolTestOutcome::unstable)});
    report.useInAuto = true;
    report.networkSession = kSession;
    return report;
  }

  // The profiles are copied now, while the scope and session callbacks read the fixture when they
  // are called. A case may therefore change `scope` or `session` after this, but a new `server`
  // also has to be put into the request.
  ProtocolTestContextRequest request() {
    ProtocolTestContextRequest request;
    request.profile = server;
    request.activeServer = server;
    request.testScope = [this]() -> QCoro::Task<std::optional<std::string>> {
      // Thrown inside a coroutine, so the error appears when the task is awaited, as it would with
      // a failed lookup.
      if (scopeError) throw std::runtime_error("lookup failed");
      co_return scope;
    };
    request.store = store;
    request.testNetworkSession = [this] { return session; };
    request.clock = clock;
    return request;
  }

  // Declared first and so destroyed last, after the fixture has let go of the store and
  // preferences that use the directory.
  QTemporaryDir dir;
  std::shared_ptr<storage::PreferenceStore> preferences;
  std::shared_ptr<ProtocolTestStore> store;
  // One hour after the report was completed, well within the 48 hours a report stays usable.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kCompletedAt + 1h);
  domain::VpnProfile server =
      serverProfile("server-42", {"backend-server-id:42", "backend-location-kind:server"});
  std::optional<std::string> scope = kScope;
  bool scopeError = false;
  std::optional<std::string> session = kSession;
};

TEST_F(ProtocolTestContextTest, FreshReportOfThisNetworkPrefersItsFastestProtocol) {
  store->save(kScope, usableReport());
  EXPECT_EQ(runTask(ProtocolBenchmarks::protocolTestContext(request())),
            Json::parse(R"({"preferred_pair":{"server_id":42,"protocol_id":2}})"));
}

TEST_F(ProtocolTestContextTest, AnythingThatDoesNotMatchGivesAnEmptyContext) {
  struct Case {
    const char *name;
    std::function<void(ProtocolTestContextTest &, ProtocolTestContextRequest &)> change;
    bool preferred;
  };
  // The age limit is inclusive: exactly 48 hours still counts, one microsecond more does not. A
  // failing scope lookup ends in an empty context here, although testScope itself passes the error
  // on to its caller.
  const std::vector<Case> cases = {
      {"everything matches", [](auto &, auto &) {}, true},
      {"a report exactly 48 hours old",
       [](auto &t, auto &) { t.clock->setNow(kCompletedAt + 48h); }, true},
      {"a report a microsecond older",
       [](auto &t, auto &) { t.clock->setNow(kCompletedAt + 48h + 1us); }, false},
      {"a region location",
       [](auto &t, auto &r) {
         // The request already holds copies of the old server, so both profiles in it are replaced
         // too. They stay equal to each other, which leaves the region tag as the only reason to
         // refuse.
         t.server =
             serverProfile("server-42", {"backend-server-id:42", "backend-location-kind:region"});
         r.profile = t.server;
         r.activeServer = t.server;
       },
       false},
      {"no active server", [](auto &, auto &r) { r.activeServer.reset(); }, false},
      {"another profile about to connect", [](auto &, auto &r) { r.profile.id = "server-43"; },
       false},
      {"no scope", [](auto &t, auto &) { t.scope.reset(); }, false},
      {"the scope lookup fails", [](auto &t, auto &) { t.scopeError = true; }, false},
      {"another scope", [](auto &t, auto &) { t.scope = R"(["e","guest:other"])"; }, false},
      {"not allowed in Auto",
       [](auto &t, auto &) {
         // Saving again for the same scope and server replaces the report that the loop stored
         // before the change ran.
         ProtocolTestReport report = t.usableReport();
         report.useInAuto = false;
         t.store->save(kScope, report);
       },
       false},
      {"only a newer partial report besides",
       [](auto &t, auto &) {
         // Newer, and with protocol 1 as its only result. The expected answer is still protocol 2,
         // so the complete report must be the one that was used.
         ProtocolTestReport partial = t.usableReport();
         partial.isComplete = false;
         partial.results = {passedResult(1, 99'000, 10)};
         partial.completedAt += 30min;
         t.store->save(kScope, partial);
       },
       true},
      {"no network session now", [](auto &t, auto &) { t.session.reset(); }, false},
      {"another network session (an earlier start)",
       [](auto &t, auto &) { t.session = "local-network-1-b0"; }, false},
      {"a report without a session",
       [](auto &t, auto &) {
         ProtocolTestReport report = t.usableReport();
         report.networkSession.reset();
         t.store->save(kScope, report);
       },
       false},
      {"no passed protocol",
       [](auto &t, auto &) {
         ProtocolTestReport report = t.usableReport();
         report.results = {failedResult(1, ProtocolTestOutcome::downloadTimedOut)};
         t.store->save(kScope, report);
       },
       false},
      {"an unreadable report",
       [](auto &t, auto &) { t.preferences->setString(ProtocolTestStore::key(kScope, 42), "{"); },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The partial report has an entry of its own, which would otherwise stay behind for the cases
    // that follow.
    preferences->remove(ProtocolTestStore::key(kScope, 42) + ".partial");
    store->save(kScope, usableReport());
    server = serverProfile("server-42", {"backend-server-id:42", "backend-location-kind:server"});
    scope = kScope;
    scopeError = false;
    session = kSession;
    clock->setNow(kCompletedAt + 1h);
    // Built after the resets because it copies `server`, and before the change because some cases
    // edit the request itself.
    ProtocolTestContextRequest r = request();
    c.change(*this, r);
    const Json context = runTask(ProtocolBenchmarks::protocolTestContext(std::move(r)));
    if (c.preferred) {
      EXPECT_EQ(context, Json::parse(R"({"preferred_pair":{"server_id":42,"protocol_id":2}})"));
    } else {
      // Each mismatch gives an empty object rather than an exception, including the stored text
      // "{", which is not valid JSON.
      EXPECT_EQ(context, Json::object());
    }
  }
}

TEST_F(ProtocolTestContextTest, PlatformWithoutNetworkIdentityNeverGetsAContext) {
  // The desktop plugin reports no identity, so there is never a session to match.
  ProtocolTestNetworkSession sessions(clock, std::make_shared<CountingRandomSource>());
  const std::optional<VpnNetworkPathSnapshot> desktopPath = path("wired", std::nullopt);
  store->save(kScope, usableReport());
  ProtocolTestContextRequest r = request();
  // Goes through a real session object instead of the fixture's fixed id. The saved report would
  // match in every other way, so the missing identity alone causes the empty context.
  r.testNetworkSession = [&] { return sessions.testNetworkSession(desktopPath); };
  EXPECT_EQ(runTask(ProtocolBenchmarks::protocolTestContext(std::move(r))), Json::object());
  EXPECT_EQ(sessions.testNetworkSessionId(), std::nullopt);
}

}  // namespace
}  // namespace corvane::home
