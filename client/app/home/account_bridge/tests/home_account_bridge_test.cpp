// The account bridge against the fake backend on 127.0.0.1, over real preference and secure
// stores: what each action sends, stores, clears and shows, and that failures change nothing.

#include <algorithm>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "client/app/api/account/account_store.h"
#include "client/app/api/control_plane/control_plane_store.h"
#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/home/account_bridge/home_account_bridge.h"
#include "client/app/home/stores/auto_connection_success_store.h"
#include "client/app/home/stores/home_preference_store.h"
#include "client/app/home/stores/profile_store.h"
#include "client/app/home/tests/controller_fakes.h"
#include "client/app/storage/storage_exception.h"

namespace corvane::home {
namespace {

using api::testing::FakeResponse;
using State = ConnectionStateType;

constexpr const char *kLogin = "/api/v1/auth/login";
constexpr const char *kRegister = "/api/v1/auth/register";
constexpr const char *kDevices = "/api/v1/devices/register";
// One path serves two calls: sign-in scripts a GET for the account, deletion a DELETE, so request
// counts need the method as well as the path.
constexpr const char *kMe = "/api/v1/me";
constexpr const char *kLogout = "/api/v1/auth/logout";

// GoogleTest builds a new fixture for each test, so counters and lists start empty there. Within
// one test they run on: a looping test either zeroes them per case or compares with a size taken
// before the action.
class AccountBridgeTest : public ::testing::Test, public api::testing::ServiceFixture {
 protected:
  // Built over the fixture's own preferences, the ones the bridge also gets, so what the bridge
  // writes can be read back through either side.
  testing::ControllerHarness h{preferences};
  int accessRefreshes = 0;
  int accessResets = 0;
  int logClears = 0;
  std::vector<app::AppLanguage> languages;
  // Control planes handed to the bridge, in the order it asked for them. Holding them here lets a
  // test compare identity with the page's service, see whether one was closed, and count the
  // builds.
  std::vector<std::shared_ptr<api::ControlPlaneService>> built;
  // Must stay below the harness: members are initialised in declaration order, and this
  // initialiser already reads h.page.
  std::shared_ptr<HomeAccountBridge> bridge = HomeAccountBridge::create(h.page, environment());

  // The lambdas capture the fixture by pointer, so a bridge built from this must not run actions
  // after the fixture is gone. Callbacks left unset take the defaults the environment documents,
  // such as English texts. A test may also take a copy and replace one member before creating its
  // own bridge.
  AccountBridgeEnvironment environment() {
    AccountBridgeEnvironment env;
    env.preferenceStore = preferences;
    env.secureStore = secure;
    env.clock = clock;
    env.random = random;
    env.timeZoneName = [] { return std::string("CET"); };
    env.clientMetadata = [] { return api::testing::testMetadata(); };
    env.builtApiConfig = [this] { return api::testing::configFor({&backend}); };
    // Each call answers a new service and a new fake connection side, so a test can tell a
    // replaced control plane from a kept one by comparing pointers.
    env.createControlPlane = [this] {
      built.push_back(makeService());
      return ControlPlaneBuild{built.back(), std::make_shared<testing::FakeControlPlane>()};
    };
    // The catalogue refresh is left to the page's own (recorded by the harness).
    env.refreshAccessAfterAuthentication = [this] { ++accessRefreshes; };
    env.resetAccountAccess = [this] { ++accessResets; };
    env.changeLanguage = [this](app::AppLanguage language) { languages.push_back(language); };
    env.clearDiagnosticLog = [this] { ++logClears; };
    return env;
  }

  // The page is disposed before the services it may still hold are closed. Both calls can be
  // repeats, as in the gone-page test, where the page is already disposed and the bridge has
  // already closed the service.
  void TearDown() override {
    h.page->dispose();
    for (const auto &service : built) service->close();
  }

  // The two sign-in replies differ in shape on purpose of coverage: login wraps token and user in
  // "data", registration answers them at the top level. Both have to yield a token, "acct-1" and
  // "acct-2", before the device registration that follows.
  void scriptSignIn() {
    backend.on("POST", kLogin,
               FakeResponse::json(200, R"({"data":{"token":"acct-1","user":{"id":5}}})"));
    backend.on("POST", kRegister, FakeResponse::json(201, R"({"token":"acct-2","user":{"id":6}})"));
    backend.on("POST", kDevices,
               FakeResponse::json(200, R"({"device":{"id":"d1","credential":{"token":"dev-1"}}})"));
    backend.on("GET", kMe, FakeResponse::json(200, R"({"data":{"user":{"id":5}}})"));
  }

  // Reads through a new AccountStore on each call, so the answer comes from what was persisted and
  // not from an object the bridge holds.
  std::optional<std::string> storedToken() {
    return api::AccountStore(preferences, secure).authToken();
  }
  // Only the presence of the key matters to the checks, so an empty list is enough to show whether
  // an action cleared it.
  void rememberAutoSuccess() { preferences->setString(AutoConnectionSuccessStore::kKey, "[]"); }
  bool autoHistoryKept() const { return preferences->contains(AutoConnectionSuccessStore::kKey); }

  // As a signed-in page with a verified tunnel.
  void signedInAndConnected() {
    storeAccount("acct-9", 9);
    // A guest identity is stored beside the account to tell the endings apart: sign-out must leave
    // it, while a completed deletion or a local reset must remove it.
    makeStore()->saveGuestCredential({"guest-1", std::nullopt});
    h.seam().settings().signedIn = true;
    h.seam().connection().connectionState = State::connected;
    // The platform has to report the same tunnel as the page state; otherwise the page would claim
    // a connection that the platform side does not know of.
    h.platform->snapshot = testing::snapshotAt(domain::VpnConnectionStage::connected, "loc-de");
    h.seam().connection().wantsVpnConnected = true;
    h.seam().connection().activeIssuedProfile = testing::issuedProfile("loc-de", 11, 7, "vless");
    // A non-zero time and, below, a public address give the disconnect something to clear, so
    // finding zero and none afterwards proves a change.
    h.seam().connection().elapsedSeconds = 40;
    h.seam().network().publicIpText = "198.51.100.7";
    h.seam().selection().selectedServerId = "loc-de";
  }

  bool logged(const std::string &level, const std::string &message) const {
    return h.logged(level, message);
  }
};

// --- sign-in and registration ---------------------------------------------------------------

TEST_F(AccountBridgeTest, SignInAndRegistrationKeepTheSessionAndSignThePageIn) {
  struct Case {
    AuthMode mode;
    const char *path;
    const char *token;
  };
  for (const Case &c : {Case{AuthMode::login, kLogin, "acct-1"},
                        Case{AuthMode::registration, kRegister, "acct-2"}}) {
    SCOPED_TRACE(c.path);
    // Both cases register a device on the same path, so without this the second case would count
    // two requests instead of one.
    backend.clearRequests();
    scriptSignIn();
    rememberAutoSuccess();
    h.seam().settings().signedIn = false;
    h.seam().settings().authPanelHidden = false;
    // Set to registration even for the login case, so that finding login afterwards shows the form
    // was switched back and had not simply stayed there.
    h.seam().settings().authMode = AuthMode::registration;
    // The checks below want exactly one reset and one refresh for this case, so the previous
    // case's counts must go.
    accessRefreshes = accessResets = 0;

    const auto answer = api::testing::runTask(
        bridge->handleAuthSubmission({c.mode, "a@b.test", "hunter2-secret", "Ann"}));

    EXPECT_EQ(answer, std::nullopt);
    EXPECT_EQ(storedToken(), c.token);
    EXPECT_TRUE(h.page->settings().signedIn);
    EXPECT_TRUE(h.page->settings().authPanelHidden);
    EXPECT_EQ(h.page->settings().authMode, AuthMode::login);
    EXPECT_EQ(accessResets, 1);
    EXPECT_EQ(accessRefreshes, 1);
    EXPECT_FALSE(autoHistoryKept());
    const auto sent = backend.requests("POST", c.path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Json::parse(sent[0].body)["password"], "hunter2-secret");
    const auto device = backend.requests("POST", kDevices);
    ASSERT_EQ(device.size(), 1u);
    // The name sent is deviceName over the test metadata, whose platform is "windows".
    EXPECT_EQ(Json::parse(device[0].body)["name"], "Corvane windows device");
    EXPECT_FALSE(logs.mentions("hunter2-secret"));
    // Neither the password nor the new token may reach the diagnostics log, which the user can
    // see; the line above covers the other log for the password.
    for (const auto &entry : h.log->entries()) {
      EXPECT_EQ(entry.message.find("hunter2-secret"), std::string::npos) << entry.message;
      EXPECT_EQ(entry.message.find(c.token), std::string::npos) << entry.message;
    }
    // Takes the first case's session away, so the registration case also starts without a stored
    // account.
    api::AccountStore(preferences, secure).clear();
  }
}

// The background load runs on the page's control plane. With none present the sign-in still
// succeeds and the page turns signed in, but the load is not started.
TEST_F(AccountBridgeTest, SignInWithoutAControlPlaneLoadsNoAccountAccess) {
  scriptSignIn();
  h.seam().controlPlane() = nullptr;
  const auto answer =
      api::testing::runTask(bridge->handleAuthSubmission({AuthMode::login, "a@b.test", "pw", ""}));
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_TRUE(h.page->settings().signedIn);
  EXPECT_EQ(accessRefreshes, 0);
}

TEST_F(AccountBridgeTest, AFailedSignInAnswersTheFriendlyTextAndChangesNothing) {
  struct Case {
    const char *name;
    AuthMode mode;
    const char *path;
    FakeResponse answer;
    bool deviceFails;
    std::string expected;
  };
  // The rows cover where the shown text comes from: the "message" of a JSON body, the first entry
  // under "errors", and a body that is not JSON, used as it is. In the last row login itself
  // succeeds and the device step fails, so a token was already issued and must not remain stored.
  const std::vector<Case> cases{
      {"refused", AuthMode::login, kLogin,
       FakeResponse::json(401, R"({"message":"Invalid email or password."})"), false,
       "Invalid email or password."},
      {"validation", AuthMode::registration, kRegister,
       FakeResponse::json(422, R"({"errors":{"email":["The email has already been taken."]}})"),
       false, "The email has already been taken."},
      {"plain body", AuthMode::login, kLogin, FakeResponse::text(503, "Maintenance window"), false,
       "Maintenance window"},
      {"device step", AuthMode::login, kLogin,
       FakeResponse::json(200, R"({"data":{"token":"acct-1","user":{"id":5}}})"), true,
       "Device limit reached."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    backend.on("POST", c.path, c.answer);
    // Only the "device step" row expects its text from this reply. In the other rows the answer
    // has to be that of the sign-in request, not of this empty 500.
    backend.on("POST", kDevices,
               c.deviceFails ? FakeResponse::json(409, R"({"message":"Device limit reached."})")
                             : FakeResponse::json(500, ""));
    rememberAutoSuccess();
    h.seam().settings().authPanelHidden = false;
    h.seam().settings().authMode = c.mode;
    // Taken before the action because the harness keeps its list across cases; a failed sign-in
    // must add nothing to it.
    const auto catalogueRefreshes = h.neighbours->catalogRefreshes.size();

    const auto answer = api::testing::runTask(
        bridge->handleAuthSubmission({c.mode, "a@b.test", "hunter2-secret", "Ann"}));

    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_FALSE(api::AccountStore(preferences, secure).registeredCredential());
    EXPECT_FALSE(h.page->settings().signedIn);
    EXPECT_FALSE(h.page->settings().authPanelHidden);
    EXPECT_EQ(h.page->settings().authMode, c.mode);
    // The counters are not zeroed between cases, so zero here holds for the earlier cases too.
    EXPECT_EQ(accessResets, 0);
    EXPECT_EQ(accessRefreshes, 0);
    EXPECT_EQ(h.neighbours->catalogRefreshes.size(), catalogueRefreshes);
    // Cleared before the backend is asked, whatever it answers.
    EXPECT_FALSE(autoHistoryKept());
  }
}

TEST_F(AccountBridgeTest, ASignInThatFailsAtTheDeviceStepKeepsAnEarlierSession) {
  // The difference from the "device step" case above: there no session existed beforehand and none
  // may remain, here one did, so the failure must not leave the user signed out.
  storeAccount("acct-old", 3);
  backend.on("POST", kLogin, FakeResponse::json(200, R"({"data":{"token":"acct-1"}})"));
  backend.on("POST", kDevices, FakeResponse::json(500, R"({"message":"Busy."})"));
  const auto answer =
      api::testing::runTask(bridge->handleAuthSubmission({AuthMode::login, "a@b.test", "pw", ""}));
  EXPECT_EQ(answer, "Busy.");
  // Only a half-finished new session is taken back, never one that was there before.
  EXPECT_TRUE(storedToken().has_value());
}

// --- sign-out --------------------------------------------------------------------------------

TEST_F(AccountBridgeTest, SignOutSignsOutLocallyWhateverTheBackendAnswers) {
  for (const FakeResponse &reply :
       {FakeResponse::json(204, ""), FakeResponse::json(500, R"({"message":"down"})")}) {
    SCOPED_TRACE(reply.status);
    backend.clearRequests();
    backend.on("POST", kLogout, reply);
    // Repeated in each round because the sign-out of the previous one cleared the account, the
    // tunnel state and the page's signed-in mark.
    signedInAndConnected();
    // Without a running timer the later check that none exists would pass even if sign-out never
    // stopped it.
    h.page->startElapsedTimer();
    rememberAutoSuccess();
    const auto refreshes = h.neighbours->catalogRefreshes.size();

    api::testing::runTask(bridge->handleSignOut());

    EXPECT_EQ(backend.requests("POST", kLogout).size(), 1u);
    EXPECT_EQ(storedToken(), std::nullopt);
    // The guest identity stays: sign-out is not a reset.
    EXPECT_TRUE(makeStore()->guestCredential().has_value());
    EXPECT_FALSE(h.page->settings().signedIn);
    EXPECT_TRUE(h.page->settings().authPanelHidden);
    EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
    EXPECT_FALSE(h.page->connection().activeIssuedProfile);
    EXPECT_EQ(h.page->connection().elapsedSeconds, 0);
    EXPECT_FALSE(h.page->network().publicIpText);
    EXPECT_FALSE(h.page->hasElapsedTimer());
    EXPECT_FALSE(autoHistoryKept());
    // A lower bound, since the counter runs on over both rounds.
    EXPECT_GE(accessResets, 1);
    // The environment sets no refresh of its own, so this goes through the page's refresh. Exactly
    // one is expected, and it must ask for the API addresses anew and allow the cached catalogue
    // to be shown meanwhile.
    ASSERT_EQ(h.neighbours->catalogRefreshes.size(), refreshes + 1);
    EXPECT_TRUE(h.neighbours->catalogRefreshes.back().refreshApiConfig);
    EXPECT_TRUE(h.neighbours->catalogRefreshes.back().showCachedCatalog);
    // The account's tunnel ends as a user's disconnect ends it, its session closed first.
    EXPECT_GE(h.platform->disconnects, 1);
    EXPECT_FALSE(h.page->connection().wantsVpnConnected);
    ASSERT_FALSE(h.neighbours->events.empty());
    EXPECT_EQ(h.neighbours->events.back().type, "disconnected");
    EXPECT_TRUE(logged("info", "Stopping active VPN tunnel before signing out."));
  }
}

// --- account deletion ------------------------------------------------------------------------

TEST_F(AccountBridgeTest, ABlankPasswordIsAskedForAndNothingIsSent) {
  signedInAndConnected();
  for (const char *password : {"", "   ", "\t \n"}) {
    const auto answer = api::testing::runTask(bridge->handleDeleteAccount(password));
    EXPECT_EQ(answer, "Enter your current account password to delete this account.");
  }
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_EQ(h.platform->disconnects, 0);
  EXPECT_TRUE(h.page->settings().signedIn);
  EXPECT_EQ(storedToken(), "acct-9");
}

// Each row sets either an answer or a message. A message means the account is gone and the page
// went to guest mode; an answer means the deletion failed and the session stays. A 401 falls on
// the message side, with its own wording, because an expired session leaves nothing to sign in
// with.
TEST_F(AccountBridgeTest, DeletionEndsInAFreshGuestModeOrAnswersTheFailure) {
  struct Case {
    const char *name;
    FakeResponse reply;
    std::optional<std::string> answer;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases{
      {"deleted", FakeResponse::json(204, ""), std::nullopt,
       "Account deleted. CorvaneVPN is back in guest mode."},
      {"session expired", FakeResponse::json(401, R"({"message":"Unauthenticated."})"),
       std::nullopt, "Your account session expired. CorvaneVPN is back in guest mode."},
      {"wrong password", FakeResponse::json(422, R"({"errors":{"password":["Wrong password."]}})"),
       "Wrong password.", std::nullopt},
      {"server error", FakeResponse::json(500, R"({"message":"Try again later."})"),
       "Try again later.", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    backend.clearRequests();
    backend.on("DELETE", kMe, c.reply);
    signedInAndConnected();
    // Installed as the page's current service to follow its fate: closed once guest mode replaces
    // it, still open and still the page's own when the deletion fails.
    auto previous = makeService();
    h.seam().controlPlaneService() = previous;
    const auto previousConnect = h.page->controlPlane();
    const auto messages = h.neighbours->messages.size();
    const auto disconnects = h.platform->disconnects;
    const auto builds = built.size();

    // The padding checks trimming: "  hunter2-secret " must be sent as "hunter2-secret" and "
    // moving on " as "moving on".
    const auto answer =
        api::testing::runTask(bridge->handleDeleteAccount("  hunter2-secret ", "  moving on "));

    EXPECT_EQ(answer, c.answer);
    // The tunnel went down before the backend was asked, whatever it answered.
    EXPECT_EQ(h.platform->disconnects, disconnects + 1);
    EXPECT_TRUE(logged("warn", "Signed-in account deletion requested."));
    EXPECT_TRUE(logged("info", "Stopping active VPN tunnel before deleting account."));
    const auto sent = backend.requests("DELETE", kMe);
    ASSERT_EQ(sent.size(), 1u);
    // Compares the whole object, so a field added to the request fails here too.
    EXPECT_EQ(Json::parse(sent[0].body),
              (Json{{"password", "hunter2-secret"}, {"reason", "moving on"}}));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer acct-9");
    // Runs for failed deletions as well, where an error text could have carried the password into
    // the log.
    for (const auto &entry : h.log->entries()) {
      EXPECT_EQ(entry.message.find("hunter2-secret"), std::string::npos) << entry.message;
    }

    if (c.message) {
      EXPECT_EQ(storedToken(), std::nullopt);
      EXPECT_FALSE(makeStore()->guestCredential());
      EXPECT_FALSE(h.page->settings().signedIn);
      ASSERT_EQ(built.size(), builds + 1);
      EXPECT_EQ(h.page->controlPlaneService(), built.back());
      // The connection side has to change together with the service; keeping the old one would tie
      // the fresh guest to the previous identity's control plane.
      EXPECT_NE(h.page->controlPlane(), previousConnect);
      EXPECT_TRUE(previous->isClosed());
      ASSERT_EQ(h.neighbours->messages.size(), messages + 1);
      EXPECT_EQ(h.neighbours->messages.back(), *c.message);
    } else {
      EXPECT_EQ(storedToken(), "acct-9");
      EXPECT_TRUE(makeStore()->guestCredential());
      EXPECT_TRUE(h.page->settings().signedIn);
      EXPECT_EQ(built.size(), builds);
      EXPECT_EQ(h.page->controlPlaneService(), previous);
      EXPECT_FALSE(previous->isClosed());
      EXPECT_EQ(h.neighbours->messages.size(), messages);
    }
    // This service was not made by the bridge's factory, so TearDown does not know it. After a
    // failed deletion nothing else has closed it.
    previous->close();
  }
}

TEST_F(AccountBridgeTest, WithoutALifecycleThePreviewTunnelStopsBeforeDeletion) {
  backend.on("DELETE", kMe, FakeResponse::json(204, ""));
  signedInAndConnected();
  // Without lifecycle support there is no platform tunnel to take down: the page must turn
  // disconnected by itself, and the platform must receive no disconnect call.
  h.seam().settings().capabilities.supportsLifecycle = false;
  const auto answer = api::testing::runTask(bridge->handleDeleteAccount("pw"));
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(h.platform->disconnects, 0);
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
}

// The password is not blank, so it is the missing session that ends the action. That is found
// before a request is sent, and no guest control plane is built for it.
TEST_F(AccountBridgeTest, DeletionWithoutASessionAnswersWhy) {
  const auto answer = api::testing::runTask(bridge->handleDeleteAccount("pw"));
  EXPECT_EQ(answer, "No signed-in account session is available.");
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(built.empty());
}

// --- fresh guest mode and the local reset -----------------------------------------------

TEST_F(AccountBridgeTest, FreshGuestModeKeepsImportedProfilesAndPicksAListedSelection) {
  struct Case {
    const char *selected;
    const char *expected;
  };
  // The selection must name a profile that is still listed. "imp-2" is among the imported ones and
  // stays; "loc-gone" is not, so the first listed profile, "imp-1", takes its place. The result
  // must agree in the page's selection, its remembered id and the stored id.
  for (const Case &c : {Case{"imp-2", "imp-2"}, Case{"loc-gone", "imp-1"}}) {
    SCOPED_TRACE(c.selected);
    domain::VpnProfile first;
    first.id = "imp-1";
    first.protocol = domain::VpnProtocol::wireGuard;
    domain::VpnProfile second = first;
    second.id = "imp-2";
    h.seam().selection().importedProfiles = {first, second};
    h.seam().selection().selectedServerId = c.selected;
    // Changed from the default so that keeping it is visible: without the local reset, preferences
    // and log survive, while the backend's protocols and the connection's leftovers below do not.
    h.seam().settings().preferences.killSwitch = true;
    h.seam().selection().backendProtocols = {api::ControlPlaneProtocol{}};
    h.seam().connection().connectedReportedProfileId = "loc-de";
    h.seam().connection().pendingProtocolLabel = "VLESS";
    h.page->addDiagnosticLog("info", "kept");
    const int heartbeatStops = h.neighbours->heartbeatStops;

    api::testing::runTask(bridge->returnToFreshGuestMode("Back to guest."));

    ASSERT_EQ(h.page->selection().importedProfiles.size(), 2u);
    ASSERT_EQ(h.page->selection().servers.size(), 2u);
    EXPECT_EQ(h.page->selection().selectedServerId, c.expected);
    EXPECT_EQ(h.page->selection().rememberedSelectedProfileId, c.expected);
    EXPECT_EQ(ProfileStore(preferences).loadSelectedProfileId(), c.expected);
    EXPECT_TRUE(h.page->settings().preferences.killSwitch);
    EXPECT_TRUE(h.page->selection().backendProtocols.empty());
    EXPECT_FALSE(h.page->connection().connectedReportedProfileId);
    EXPECT_FALSE(h.page->connection().pendingProtocolLabel);
    EXPECT_EQ(logClears, 0);
    EXPECT_EQ(h.neighbours->heartbeatStops, heartbeatStops + 1);
    ASSERT_FALSE(h.neighbours->attachedServices.empty());
    // The neighbours must be attached to the very service the page now holds, or they would go on
    // working with the closed one.
    EXPECT_EQ(h.neighbours->attachedServices.back(), built.back());
    EXPECT_EQ(h.neighbours->messages.back(), "Back to guest.");
  }
}

// Deletion, an expired session and the local reset all end here: the next identity's
// catalogue starts from nothing, so no server of the previous one can be merged back.
TEST_F(AccountBridgeTest, FreshGuestModeKeepsNothingOfThePreviousCatalogue) {
  for (const bool resetLocalState : {false, true}) {
    SCOPED_TRACE(resetLocalState ? "local reset" : "guest mode");
    domain::VpnProfile imported;
    imported.id = "imp-1";
    imported.protocol = domain::VpnProtocol::wireGuard;
    h.seam().selection().importedProfiles = {imported};
    // The previous catalogue is placed wherever it could come back from: the profile list, the
    // merged servers, the summary in memory and the summary in preferences. Clearing only some of
    // these would let "loc-de" return with a later merge.
    h.seam().selection().catalogProfiles = {
        testing::backendLocation("loc-de", "Frankfurt").profile};
    h.seam().selection().servers = h.page->mergeServers(h.page->selection().importedProfiles);
    h.seam().selection().selectedServerId = "loc-de";
    h.seam().selection().recommendedServerId = "loc-de";
    h.seam().selection().catalogSummary =
        std::make_shared<const Json>(Json::parse(R"({"servers":[{"id":1}]})"));
    h.seam().selection().compatibilityOptions = {{"DE", "Germany"}};
    preferences->setString(api::ControlPlaneStore::kAccessSummaryKey, R"({"servers":[{"id":1}]})");

    api::testing::runTask(bridge->returnToFreshGuestMode("Back to guest.", resetLocalState));

    EXPECT_TRUE(h.page->selection().catalogProfiles.empty());
    // An empty object, not a null pointer: the summary can be dereferenced directly after the
    // reset.
    EXPECT_EQ(*h.page->selection().catalogSummary, Json::object());
    EXPECT_FALSE(h.page->selection().recommendedServerId);
    EXPECT_TRUE(h.page->selection().compatibilityOptions.empty());
    EXPECT_FALSE(preferences->contains(api::ControlPlaneStore::kAccessSummaryKey));
    for (const VpnServer &server : h.page->selection().servers)
      EXPECT_NE(server.profile.id, "loc-de");
    // A later merge (the next catalogue) brings back only what that catalogue lists.
    for (const VpnServer &server : h.page->mergeServers(h.page->selection().importedProfiles)) {
      EXPECT_NE(server.profile.id, "loc-de");
    }
    // Only the old id is ruled out, because the outcome differs: guest mode keeps the imported
    // profile, while the local reset drops it and leaves nothing to select.
    EXPECT_NE(h.page->selection().selectedServerId, "loc-de");
  }
}

// The bridge owns a new control plane until the page takes it. A disposed page cannot, so the
// bridge has to close it, leave the page's old service in place and show no message.
TEST_F(AccountBridgeTest, AGonePageClosesTheNewControlPlane) {
  auto previous = makeService();
  h.seam().controlPlaneService() = previous;
  h.page->dispose();
  api::testing::runTask(bridge->returnToFreshGuestMode("Back to guest."));
  ASSERT_EQ(built.size(), 1u);
  EXPECT_TRUE(built[0]->isClosed());
  EXPECT_EQ(h.page->controlPlaneService(), previous);
  EXPECT_TRUE(h.neighbours->messages.empty());
  previous->close();
}

TEST_F(AccountBridgeTest, LocalResetRemovesTheAppDataAndReturnsToAFreshGuest) {
  signedInAndConnected();
  domain::VpnProfile imported;
  imported.id = "imp-1";
  h.seam().selection().importedProfiles = {imported};
  h.seam().selection().servers = {VpnServer{imported, std::nullopt, ServerHealthStatus::ready}};
  h.seam().selection().selectedServerId = "imp-1";
  // Two values differ from the defaults, in the store and in the page, so both places must show
  // they were put back.
  HomePreferences changed = HomePreferences::defaults();
  changed.killSwitch = true;
  changed.telemetryEnabled = false;
  HomePreferenceStore(preferences).save(changed);
  h.seam().settings().preferences = changed;
  rememberAutoSuccess();
  ProfileStore(preferences).saveSelectedProfileId("imp-1");
  // Kept: outside the application's own keys.
  preferences->setString("protocol_test.last_report", "{}");
  auto previous = makeService();
  h.seam().controlPlaneService() = previous;

  const auto answer = api::testing::runTask(bridge->handleClearLocalAppData());

  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(h.platform->disconnects, 1);
  EXPECT_TRUE(logged("warn", "Hidden local app data reset requested."));
  EXPECT_TRUE(logged("info", "Stopping active VPN tunnel before clearing local app data."));
  // The number of removed preferences in the middle of the line is left open; only its start, its
  // end and its level are fixed.
  bool completedLine = false;
  for (const auto &entry : h.log->entries()) {
    completedLine = completedLine ||
                    (entry.level == "warn" &&
                     entry.message.starts_with("Local app data reset completed: preferences=") &&
                     entry.message.ends_with(", secure_storage=true."));
  }
  EXPECT_TRUE(completedLine);

  // Left: the saved defaults and the key outside the application's own.
  QTemporaryDir fresh;
  // The expected keys come from saving the defaults into an empty store, so a newly added
  // preference needs no change here. The temporary directory is declared first and so outlives the
  // store using it.
  auto defaultsOnly = std::make_shared<storage::PreferenceStore>(fresh.path().toStdString());
  HomePreferenceStore(defaultsOnly).save(HomePreferences::defaults());
  std::vector<std::string> expectedKeys = defaultsOnly->keys();
  expectedKeys.push_back("protocol_test.last_report");
  std::vector<std::string> keys = preferences->keys();
  std::sort(keys.begin(), keys.end());
  std::sort(expectedKeys.begin(), expectedKeys.end());
  EXPECT_EQ(keys, expectedKeys);
  EXPECT_TRUE(secure->keys().empty());
  EXPECT_EQ(HomePreferenceStore(preferences).load(), HomePreferences::defaults());
  EXPECT_EQ(h.page->settings().preferences, HomePreferences::defaults());
  // Exactly one language switch, back to following the system.
  EXPECT_EQ(languages, std::vector<app::AppLanguage>{app::AppLanguage::system});
  EXPECT_EQ(logClears, 1);
  EXPECT_TRUE(h.page->selection().importedProfiles.empty());
  EXPECT_TRUE(h.page->selection().servers.empty());
  EXPECT_EQ(h.page->selection().selectedServerId, "");
  EXPECT_EQ(h.page->selection().rememberedSelectedProfileId, "");
  EXPECT_FALSE(h.page->settings().signedIn);
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->connection().activeIssuedProfile);
  EXPECT_TRUE(previous->isClosed());
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(h.page->controlPlaneService(), built[0]);
  EXPECT_EQ(h.neighbours->messages.back(),
            "Local app data cleared. CorvaneVPN is back in fresh guest mode.");
  ASSERT_FALSE(h.neighbours->catalogRefreshes.empty());
  EXPECT_TRUE(h.neighbours->catalogRefreshes.back().refreshApiConfig);
}

// The file store until asked to wipe everything.
class WipeRefusingSecureStore final : public storage::SecureStore {
 public:
  // Wraps the fixture's own store instead of a new one, so the test can still read the account's
  // token directly from the inner store afterwards.
  explicit WipeRefusingSecureStore(std::shared_ptr<storage::SecureStore> inner)
      : inner_(std::move(inner)) {}
  std::optional<std::string> read(const std::string &key) override { return inner_->read(key); }
  void write(const std::string &key, const std::string &value) override {
    inner_->write(key, value);
  }
  void remove(const std::string &key) override { inner_->remove(key); }
  std::vector<std::string> keys() override { return inner_->keys(); }
  // The text of this exception is what the reset must answer to the screen. The other calls are
  // passed on, so the failure comes only when everything is to be wiped.
  void removeAll() override { throw storage::StorageException("Credential vault is locked."); }

 private:
  std::shared_ptr<storage::SecureStore> inner_;
};

TEST_F(AccountBridgeTest, AFailedLocalResetAnswersTheErrorAndKeepsThePage) {
  signedInAndConnected();
  AccountBridgeEnvironment env = environment();
  env.secureStore = std::make_shared<WipeRefusingSecureStore>(secure);
  // A second bridge over the same page; the fixture's own takes no part in this test, but both
  // report into the same counters and lists.
  auto refusing = HomeAccountBridge::create(h.page, std::move(env));
  auto previous = makeService();
  h.seam().controlPlaneService() = previous;
  const auto refreshes = h.neighbours->catalogRefreshes.size();

  const auto answer = api::testing::runTask(refusing->handleClearLocalAppData());

  EXPECT_EQ(answer, "Credential vault is locked.");
  // The wipe has to succeed before the page is touched: after a failure there is no new control
  // plane, language switch, emptied log, message or refresh, and the page still matches the
  // session that remains stored.
  EXPECT_TRUE(h.page->settings().signedIn);
  EXPECT_EQ(h.page->controlPlaneService(), previous);
  EXPECT_FALSE(previous->isClosed());
  EXPECT_TRUE(built.empty());
  EXPECT_TRUE(languages.empty());
  EXPECT_EQ(logClears, 0);
  EXPECT_TRUE(h.neighbours->messages.empty());
  EXPECT_EQ(h.neighbours->catalogRefreshes.size(), refreshes);
  EXPECT_EQ(secure->read(api::AccountStore::kAuthTokenKey), "acct-9");
  previous->close();
}

// The action outlives the page because the bridge keeps both alive. It still finishes and stores
// the token, but must check for a disposed page before changing its state or loading the
// catalogue.
TEST_F(AccountBridgeTest, ASignInThatEndsAfterThePageClosedChangesNoPageState) {
  scriptSignIn();
  h.page->dispose();
  const auto answer =
      api::testing::runTask(bridge->handleAuthSubmission({AuthMode::login, "a@b.test", "pw", ""}));
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_FALSE(h.page->settings().signedIn);
  EXPECT_EQ(accessRefreshes, 0);
  // The backend holds the session; the next start finds it.
  EXPECT_EQ(storedToken(), "acct-1");
}

TEST_F(AccountBridgeTest, DeviceNameFallsBackForABlankPlatform) {
  struct Case {
    const char *platform;
    const char *expected;
  };
  // The platform is trimmed first, so "  linux \t" gives "linux". If nothing is left, the word
  // "device" takes its place, which is why the blank rows expect "device" twice.
  for (const Case &c :
       {Case{"windows", "Corvane windows device"}, Case{"  linux \t", "Corvane linux device"},
        Case{"", "Corvane device device"}, Case{"   ", "Corvane device device"}}) {
    api::CorvaneClientMetadata metadata;
    metadata.platform = c.platform;
    EXPECT_EQ(HomeAccountBridge::deviceName(metadata), c.expected) << c.platform;
  }
}

}  // namespace
}  // namespace corvane::home
