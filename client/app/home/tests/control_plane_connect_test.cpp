// The connect road over the real control-plane service and a scripted backend on 127.0.0.1:
// the issue carries this installation's keys, the issued WireGuard configuration holds the
// private key only where the platform needs it, and the verification asks the backend.

#include <algorithm>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/api/testing/wireguard_issue_answer.h"
#include "client/app/home/stores/profile_store.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::FakeResponse;
using api::testing::TaskProbe;
using namespace std::chrono_literals;

// Also serves as the redirect target further down.
constexpr const char *kIssuePath = "/api/v1/connection-profiles";
constexpr const char *kVisitorPath = "/api/v1/network/visitor";

// The clock and both stores come from ServiceFixture. It is a base class and so is constructed
// before the members below, which is what lets `log` take `clock` in its initializer.
class ControlPlaneConnectTest : public ::testing::Test, public api::testing::ServiceFixture {
 protected:
  std::shared_ptr<testing::FakeVpnPlatform> platform = std::make_shared<testing::FakeVpnPlatform>();
  std::shared_ptr<testing::RecordingNeighbours> neighbours =
      std::make_shared<testing::RecordingNeighbours>();
  std::shared_ptr<DiagnosticLog> log = std::make_shared<DiagnosticLog>(clock, nullptr);
  std::shared_ptr<api::ControlPlaneService> service;
  std::shared_ptr<HomePageState> page;

  // The guest answer is scripted before the service exists. The page is created next, and only
  // then are its capabilities, control plane and location set through the seam, because the seam
  // needs a finished page.
  void SetUp() override {
    scriptGuest({"guest-1"});
    service = makeService();
    HomePageEnvironment environment;
    environment.clock = clock;
    environment.platform = platform;
    environment.log = log;
    environment.preferenceStore = preferences;
    environment.secureStore = secure;
    testing::giveRoles(environment, neighbours);
    page = HomePageState::create(std::move(environment));
    HomePageTestSeam::of(*page).settings().capabilities.supportsLifecycle = true;
    // Puts the real service behind the control-plane interface; the platform and the neighbours
    // stay fakes.
    HomePageTestSeam::of(*page).controlPlane() = ConnectControlPlane::over(service);
    VpnServer location = testing::backendLocation("loc-de", "Frankfurt");
    // Marks the location as offering the slug `wg`, the same slug the WireGuard option in the
    // first test carries.
    location.profile.tags.push_back("backend-available-protocol-slug:wg");
    HomePageTestSeam::of(*page).selection().servers = {location};
    HomePageTestSeam::of(*page).selection().selectedServerId = "loc-de";
  }

  // The page goes first because its control plane works through the service, which must not be
  // closed under a page still in use.
  void TearDown() override {
    page->dispose();
    service->close();
  }

  // Lets the real requests run on the event loop, a little at a time.
  template <typename T>
  bool spinUntil(TaskProbe<T> &probe, const std::function<bool()> &done) {
    // At most 400 rounds of 10 ms, about four seconds. The condition is evaluated once more at the
    // end, so false means the time ran out.
    for (int round = 0; round < 400 && !done(); ++round) probe.runFor(10ms);
    return done();
  }
};

// Follows one run from the issue to the verified connection and checks what each side received:
// the backend the public key, the platform the private one, and the logs neither form of the
// private key's text.
TEST_F(ControlPlaneConnectTest, IssuesWithTheInstallationKeysConnectsAndVerifiesThroughTheBackend) {
  backend.on("POST", kIssuePath, FakeResponse::json(200, api::testing::wireGuardIssueAnswer()));
  backend.on("GET", kVisitorPath,
             FakeResponse::json(200, R"({"data":{"is_behind_corvane":true,)"
                                     R"("visitor_ip":"198.51.100.9"}})"));
  ProtocolPreferenceOption wireGuard;
  wireGuard.backendProtocol.id = 7;
  wireGuard.backendProtocol.slug = "wg";
  wireGuard.backendProtocol.name = "WireGuard";
  wireGuard.backendProtocol.protocolType = "wireguard";
  wireGuard.backendProtocol.protocol = domain::VpnProtocol::wireGuard;
  wireGuard.key = "backend:7";
  wireGuard.label = "WireGuard";

  // The lambda holds its own shared pointer, so the page stays alive for as long as the action can
  // still run.
  auto state = page;
  TaskProbe<void> run(state->runConnectionAction([state, wireGuard]() -> QCoro::Task<> {
    co_await state->connectSelectedProfile(wireGuard);
  }));
  // Also stops when the run ends without a connect. The assertion below can then print the
  // failure's detail at once instead of waiting out the limit.
  ASSERT_TRUE(spinUntil(run, [&] { return !platform->connects.empty() || run.done(); }));
  ASSERT_EQ(platform->connects.size(), 1u) << (run.done() && page->connection().connectFailure
                                                   ? page->connection().connectFailure->detail
                                                   : std::string("no connect"));

  // The issue named the public key; the platform got the private key inside the configuration.
  const std::string privateKey = std::string(42, 'P') + "E=";
  // Both strings repeat what the fake platform's generateWireGuardKeyPair() returns, 42 equal
  // letters and "E=", 44 characters in all. They have to be changed together with the fake.
  const std::string publicKey = std::string(42, 'Q') + "E=";
  const auto issues = backend.requests("POST", kIssuePath);
  ASSERT_EQ(issues.size(), 1u);
  // The public key must be in the request body and the private key must not. Checking both also
  // catches the two being swapped.
  EXPECT_NE(issues[0].body.find(publicKey), std::string::npos);
  EXPECT_EQ(issues[0].body.find(privateKey), std::string::npos);
  EXPECT_NE(platform->connects[0].rawConfig.find("PrivateKey = " + privateKey), std::string::npos);

  // The event loop moves the network requests but not the fake clock, so pauses of the run after
  // the connect need this push.
  clock->advance(1s);
  ASSERT_TRUE(spinUntil(run, [&] { return run.done(); }));
  // Rethrows an error that escaped the run, which done() alone would not reveal.
  run.result();
  EXPECT_EQ(page->connection().connectionState, ConnectionStateType::connected);
  // The address comes from the scripted visitor answer, so it shows that the verification really
  // read the backend's reply.
  EXPECT_EQ(page->network().publicIpText, "198.51.100.9");
  EXPECT_EQ(ProfileStore(preferences).loadActiveProtocolLabel("prof-1"), "WireGuard")
      << "what a later start that adopts the tunnel shows";
  EXPECT_EQ(backend.requests("GET", kVisitorPath).size(), 1u);
  // The order is part of the check: the address is verified first, and only then is the session
  // reported as connected.
  EXPECT_EQ(neighbours->eventTypes(),
            (std::vector<std::string>{"public_ip_verified:prof-1", "connected:prof-1"}));

  // The page's diagnostic log and the fixture's own log capture are separate, so each is searched
  // for the key.
  for (const auto &entry : log->entries()) {
    EXPECT_EQ(entry.message.find(privateKey), std::string::npos) << entry.message;
  }
  EXPECT_FALSE(logs.mentions(privateKey));
}

// The detail is compared as a whole, so the word "maintenance" from the response body must not
// show up in what the user reads.
TEST_F(ControlPlaneConnectTest, AServiceUnavailableIssueShowsTheRetryText) {
  backend.on("POST", kIssuePath, FakeResponse::json(503, R"({"detail":"maintenance"})"));
  auto state = page;
  TaskProbe<void> run(state->runConnectionAction(
      [state]() -> QCoro::Task<> { co_await state->connectSelectedProfile(); }));
  ASSERT_TRUE(spinUntil(run, [&] { return run.done(); }));
  EXPECT_EQ(page->connection().connectionState, ConnectionStateType::error);
  ASSERT_TRUE(page->connection().connectFailure);
  EXPECT_EQ(page->connection().connectFailure->detail,
            "Could not reach the VPN service. Please try again.");
  EXPECT_TRUE(platform->connects.empty());
}

// Answers that cannot be read show the plain unreachable-service text; what was wrong with
// them goes to the diagnostics log only.
TEST_F(ControlPlaneConnectTest, AnUnreadableAnswerShowsThePlainTextAndLogsTheDetail) {
  // The target is the same path, which answers with this redirect again. A client that followed it
  // would go round in circles, so the answer has to be turned down as it is.
  FakeResponse redirect = FakeResponse::json(302, "");
  redirect.headers = {{"Location", kIssuePath}};
  struct Case {
    const char *name;
    FakeResponse answer;
    const char *logged;
  };
  // Each row needs log text of its own. The three cases share one page and one log, so a line left
  // by an earlier case could otherwise satisfy a later one.
  const std::vector<Case> cases = {
      {"HTML",
       FakeResponse::text(200, "<html><body>Sign in to the hotel Wi-Fi</body></html>", "text/html"),
       "not valid JSON"},
      {"redirect", redirect, "redirect 302"},
      {"oversize", FakeResponse::json(200, std::string(17 * 1024 * 1024, ' ') + "{}"),
       "is larger than"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts the answer for the same route anew before each run on the shared page.
    backend.on("POST", kIssuePath, c.answer);
    auto state = page;
    TaskProbe<void> run(state->runConnectionAction(
        [state]() -> QCoro::Task<> { co_await state->connectSelectedProfile(); }));
    ASSERT_TRUE(spinUntil(run, [&] { return run.done(); }));
    ASSERT_TRUE(page->connection().connectFailure);
    EXPECT_EQ(page->connection().connectFailure->detail,
              "Could not reach the VPN service. Please try again.");
    // Looks for part of a warning's text, because the logged line may say more than the fragment
    // in the table.
    EXPECT_TRUE(std::any_of(log->entries().begin(), log->entries().end(),
                            [&](const platform::VpnLogEntry &entry) {
                              return entry.level == "warn" &&
                                     entry.message.find(c.logged) != std::string::npos;
                            }))
        << c.logged;
    EXPECT_TRUE(platform->connects.empty());
  }
}

}  // namespace
}  // namespace corvane::home
