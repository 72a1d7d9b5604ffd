// One run of the application through the face alone, as a user drives it: the catalogue
// shows, the toggle connects and verifies through the backend, the public address shows,
// the session events reach the backend, the toggle disconnects and the quit is granted.
#include <atomic>

#include <gtest/gtest.h>

#include "client/app/api/testing/wireguard_issue_answer.h"
#include "client/app/composition/tests/app_fixture.h"
#include "client/app/home/face/home_page_face.h"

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

class HomeEndToEndTest : public ::testing::Test, public testing::AppFixture {};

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

}  // namespace
}  // namespace corvane::app
