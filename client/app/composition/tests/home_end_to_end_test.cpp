// One run of the application through the face alone, as a user drives it: the catalogue
// shows, the toggle connects and verifies through the backend, the public address shows,
// the session events reach the backend, the toggle disconnects and the quit is granted.
#include <atomic>

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include "client/app/api/account/account_store.h"
#include "client/app/api/testing/wireguard_issue_answer.h"
#include "client/app/composition/tests/app_fixture.h"
#include "client/app/home/account_bridge/home_account_bridge.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/public_address/public_address_display.h"
#include "client/app/storage/stored_time.h"

namespace corvane::app {
namespace {

using api::testing::FakeResponse;
using home::HomePageFace;
using namespace std::chrono_literals;

constexpr const char *kSummary = R"({"data":{"servers":[{"id":11,"slug":"fra-2",
    "name":"Frankfurt 2","country_code":"DE","city":"Frankfurt",
    "protocols":[{"id":7,"slug":"wg","name":"WireGuard","protocol_type":"wireguard",
                  "config_format":"wireguard"}]}],
    "security_policy":{"version":1}}})";

std::string issueAnswer() {
  return api::testing::wireGuardIssueAnswer();
}

// The event types the backend received for the session, in order.
std::vector<std::string> deliveredEvents(const api::testing::FakeBackend &backend) {
  std::vector<std::string> types;
  for (const auto &request :
       backend.requests("POST", "/api/v1/connection-sessions/prof-1/events")) {
    const api::Json body = api::Json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains("event_type")) {
      types.push_back(body["event_type"].get<std::string>());
    } else if (body.is_object() && body.contains("type")) {
      types.push_back(body["type"].get<std::string>());
    }
  }
  return types;
}

bool contains(const std::vector<std::string> &list, const std::string &value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

class HomeEndToEndTest : public ::testing::Test, public testing::AppFixture {
 protected:
  // The backend sees the device's own address until a profile was issued.
  void serveOneWireGuardLocation() {
    backend.on("POST", testing::kGuestBootstrap,
               FakeResponse::json(200, R"({"data":{"credential":{"token":"guest-1"}}})"));
    backend.on("GET", testing::kAccessSummary, FakeResponse::json(200, kSummary));
    backend.onRequest("POST", "/api/v1/connection-profiles", [this](const auto &) {
      *tunnelUp = true;
      return FakeResponse::json(200, issueAnswer());
    });
    backend.onRequest("GET", "/api/v1/network/visitor", [this](const auto &) {
      return *tunnelUp ? FakeResponse::json(200, R"({"data":{"is_behind_corvane":true,)"
                                                 R"("visitor_ip":"198.51.100.9"}})")
                       : FakeResponse::json(200, R"({"data":{"is_behind_corvane":false,)"
                                                 R"("visitor_ip":"203.0.113.50"}})");
    });
    backend.on("POST", "/api/v1/connection-sessions/prof-1/events",
               FakeResponse::json(200, R"({"data":{}})"));
  }
  std::shared_ptr<std::atomic<bool>> tunnelUp = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(HomeEndToEndTest, CatalogueConnectPublicAddressEventsDisconnectQuit) {
  backend.on("POST", testing::kGuestBootstrap,
             FakeResponse::json(200, R"({"data":{"credential":{"token":"guest-1"}}})"));
  backend.on("GET", testing::kAccessSummary, FakeResponse::json(200, kSummary));
  backend.on("POST", "/api/v1/connection-profiles", FakeResponse::json(200, issueAnswer()));
  // The address the backend sees: the device's own until the tunnel carries the traffic.
  auto tunnelUp = std::make_shared<std::atomic<bool>>(false);
  backend.onRequest("GET", "/api/v1/network/visitor", [tunnelUp](const auto &) {
    if (*tunnelUp) {
      return FakeResponse::json(
          200, R"({"data":{"is_behind_corvane":true,"visitor_ip":"198.51.100.9"}})");
    }
    return FakeResponse::json(
        200, R"({"data":{"is_behind_corvane":false,"visitor_ip":"203.0.113.50"}})");
  });
  backend.on("POST", "/api/v1/connection-sessions/prof-1/events",
             FakeResponse::json(200, R"({"data":{}})"));
  create();
  HomePageFace &face = *app->face();
  app->start();

  // The catalogue shows.
  ASSERT_TRUE(waitUntil([&] { return face.catalogStatus() == "ready"; }));
  ASSERT_EQ(face.locations()->count(), 1);
  const QVariantMap location = face.locations()->get(0).value("location").toMap();
  EXPECT_EQ(location.value("displayName").toString(), "Frankfurt 2");
  EXPECT_EQ(face.activeServer().value("displayName").toString(), "Frankfurt 2");
  EXPECT_EQ(face.connectionState(), HomePageFace::Disconnected);

  // The device's own address shows before connecting.
  ASSERT_TRUE(waitUntil([&] { return !face.publicIp().isEmpty(); }, 50ms));
  EXPECT_EQ(face.publicIp(), "203.0.113.50");

  // Connects, verifies and shows the verified public address.
  *tunnelUp = true;
  face.toggleConnection();
  ASSERT_TRUE(waitUntil([&] { return face.connectionState() == HomePageFace::Connected; }, 50ms))
      << face.connectFailure().value("detail").toString().toStdString();
  ASSERT_EQ(platform->connects.size(), 1u);
  EXPECT_EQ(face.publicIp(), "198.51.100.9");
  EXPECT_EQ(face.liveProtocolLabel(), "WireGuard");
  EXPECT_FALSE(face.connectFailure().value("present").toBool());

  // The session's events reach the backend.
  ASSERT_TRUE(waitUntil([&] { return contains(deliveredEvents(backend), "connected"); }, 50ms));
  EXPECT_TRUE(contains(deliveredEvents(backend), "public_ip_verified"));

  // The elapsed time runs while connected.
  ASSERT_TRUE(waitUntil([&] { return face.elapsedSeconds() >= 3; }, 100ms));

  // Disconnects.
  face.toggleConnection();
  ASSERT_TRUE(
      waitUntil([&] { return face.connectionState() == HomePageFace::Disconnected; }, 50ms));
  EXPECT_GE(platform->disconnects, 1);
  EXPECT_EQ(face.elapsedSeconds(), 0);
  ASSERT_TRUE(waitUntil([&] { return deliveredEvents(backend).size() >= 3; }, 50ms));

  // Quits without asking once the disconnect has finished: nothing is connected.
  ASSERT_TRUE(waitUntil([&] { return !face.disconnectInProgress(); }, 50ms));
  face.requestQuit();
  ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 50ms));
  EXPECT_TRUE(face.dialog().isEmpty());
}

TEST_F(HomeEndToEndTest, AFlowThatWakesAfterTheAppIsGoneNeverReachesThePlatform) {
  serveOneWireGuardLocation();
  create();
  HomePageFace &face = *app->face();
  app->start();
  ASSERT_TRUE(waitUntil([&] { return face.catalogStatus() == "ready"; }));
  face.toggleConnection();
  ASSERT_TRUE(waitUntil([&] { return face.connectionState() == HomePageFace::Connected; }, 50ms));

  // The stop answers at once and its flow waits to read the settled snapshot; the
  // application goes (and with it the channels) in between.
  face.toggleConnection();
  ASSERT_EQ(face.connectionState(), HomePageFace::Disconnected);
  app.reset();
  platform->calls.clear();
  clock->advance(5s);
  EXPECT_TRUE(platform->calls.empty()) << platform->calls.front();
}

TEST_F(HomeEndToEndTest, AMinimisedWindowPausesAddressLookupsAndItsReturnRetriesAtOnce) {
  serveOneWireGuardLocation();
  create();
  HomePageFace &face = *app->face();
  app->start();
  ASSERT_TRUE(waitUntil([&] { return face.catalogStatus() == "ready"; }));
  QWindow window;
  window.show();
  window.requestActivate();
  ASSERT_TRUE(
      waitUntil([&] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
  face.toggleConnection();
  ASSERT_TRUE(waitUntil([&] { return face.connectionState() == HomePageFace::Connected; }, 50ms));
  ASSERT_TRUE(waitUntil([&] { return !face.publicIp().isEmpty(); }, 50ms));

  // The tunnel drops: a retry is armed six seconds out.
  platform->snapshot = home::testing::snapshotAt(domain::VpnConnectionStage::disconnected);
  ASSERT_TRUE(
      waitUntil([&] { return face.connectionState() == HomePageFace::Reconnecting; }, 100ms));
  const int restarts = platform->restarts;

  window.showMinimized();
  ASSERT_TRUE(waitUntil(
      [&] { return app->publicAddress().appLifecycleState() == home::AppLifecycleState::hidden; }));
  EXPECT_FALSE(app->publicAddress().isChecking());

  // Back in front: the retry runs now, long before its six seconds.
  const auto shownAt = clock->monotonicNow();
  window.showNormal();
  window.requestActivate();
  ASSERT_TRUE(waitUntil([&] { return platform->restarts > restarts; }, 1ms));
  EXPECT_LT(clock->monotonicNow() - shownAt, 1s);
  EXPECT_EQ(app->publicAddress().appLifecycleState(), home::AppLifecycleState::resumed);
}

TEST_F(HomeEndToEndTest, TheDeviceCredentialIsRenewedBeforeItLapsesAndAFailedRenewalIsShown) {
  serveOneWireGuardLocation();
  const auto start = clock->now();
  // A credential expiring at this time after the start.
  const auto device = [start](const char *token, std::chrono::minutes expiresAfter) {
    const std::string expires = storage::formatUtcIso8601(start + expiresAfter);
    return FakeResponse::json(200, std::string(R"({"device":{"id":"d1","credential":{"token":")") +
                                       token + R"(","expires_at":")" + expires + R"("}}})");
  };
  backend.on("POST", "/api/v1/auth/login",
             FakeResponse::json(200, R"({"data":{"token":"acct-1","user":{"id":5}}})"));
  backend.on("POST", "/api/v1/devices/register", device("dev-1", 120min));
  backend.on("GET", "/api/v1/me", FakeResponse::json(200, R"({"data":{"user":{"id":5}}})"));
  create();
  HomePageFace &face = *app->face();
  QStringList notices;
  QObject::connect(&face, &HomePageFace::message, &face,
                   [&notices](const QString &text) { notices << text; });
  app->start();
  ASSERT_TRUE(waitUntil([&] { return face.catalogStatus() == "ready"; }));
  QMetaObject::invokeMethod(face.account(), "submit", Q_ARG(QString, "login"),
                            Q_ARG(QString, "user@example.com"), Q_ARG(QString, "password-1"),
                            Q_ARG(QString, ""), Q_ARG(bool, false));
  ASSERT_TRUE(waitUntil([&] { return face.signedIn(); }));
  const auto registrations = [this] {
    return backend.requests("POST", "/api/v1/devices/register").size();
  };
  ASSERT_EQ(registrations(), 1u);

  // Due half an hour before the credential stops counting, five minutes before it expires.
  backend.on("POST", "/api/v1/devices/register", device("dev-2", 240min));
  clock->advance(84min);
  waitUntil([] { return false; }, 0ms, 200ms);
  EXPECT_EQ(registrations(), 1u);
  // In steps, so the renewal's request answers well within its time limit.
  ASSERT_TRUE(waitUntil([&] { return registrations() == 2u; }, 100ms));
  EXPECT_GE(clock->now() - start, 85min);
  EXPECT_EQ(backend.requests("POST", "/api/v1/devices/register")[1].header("Authorization"),
            "Bearer acct-1");
  api::AccountStore accounts(app->preferences(), app->secureStore());
  ASSERT_TRUE(waitUntil([&] { return accounts.registeredCredential()->token == "dev-2"; }));
  EXPECT_TRUE(face.signedIn());
  EXPECT_TRUE(notices.isEmpty()) << notices.join(" / ").toStdString();

  // The next renewal is refused: the user is told, and stays signed in while it still counts.
  backend.on("POST", "/api/v1/devices/register",
             FakeResponse::json(500, R"({"message":"unavailable"})"));
  clock->advance(118min);
  ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 100ms));
  EXPECT_EQ(notices.back().toStdString(), home::HomeAccountBridge::kDeviceRenewalFailed);
  EXPECT_TRUE(face.signedIn());
}

}  // namespace
}  // namespace corvane::app
