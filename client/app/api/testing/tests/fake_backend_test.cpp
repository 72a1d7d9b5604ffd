/*
 * Checks the scripted HTTP server that API tests run against, by sending it requests through the
 * real CorvaneApiTransport. A fixture test scripts answers by method and path, makes its calls,
 * then compares the answers or the recorded requests. The port test does without the fixture
 * because it has to control when each server starts and stops.
 */
#include "client/app/api/testing/fake_backend.h"

#include "client/app/api/corvane_api_transport.h"
#include "client/app/api/testing/task_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::api::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class FakeBackendTest : public ::testing::Test {
 protected:
  // Paths leave out "/api/v1", which the base address adds: a call to "/me" meets the script for
  // "/api/v1/me". The 2s request limit lies below the runner's 5s, so a stuck request can end as
  // its own time-out first.
  CorvaneApiResponse call(const std::string &method, const std::string &path,
                          CorvaneHeaders headers = {}) {
    CorvaneTransportRequest request;
    request.method = method;
    request.path = path;
    request.baseUri = backend.baseUrl();
    request.headers = std::move(headers);
    request.requestTimeout = 2s;
    return runTask(transport.send(std::move(request)), 5s);
  }

  FakeBackend backend;
  // Declared after the backend because its initializer reads the backend's address.
  CorvaneApiTransport transport{
      CorvaneApiConfig::fromSettings(CorvaneApiConfig::addressText(backend.baseUrl()), ""),
      CorvaneClientMetadata::fromPackageInfo({}, {})};
};

TEST_F(FakeBackendTest, AnswersInTurnThenRepeatsTheLast) {
  backend.on("GET", "/api/v1/bootstrap-config",
             {FakeResponse::json(503, "down"), FakeResponse::json(200, "up")});
  std::vector<int> statuses;
  for (int i = 0; i < 3; ++i) statuses.push_back(call("GET", "/bootstrap-config").statusCode);
  EXPECT_THAT(statuses, ElementsAre(503, 200, 200));
  EXPECT_EQ(backend.requests("GET", "/api/v1/bootstrap-config").size(), 3u);
}

TEST_F(FakeBackendTest, UnscriptedIsNotFoundAndMethodsAreSeparate) {
  backend.on("POST", "/api/v1/guest/bootstrap", FakeResponse::json(201, "{}"));
  const CorvaneApiResponse missing = call("GET", "/guest/bootstrap");
  EXPECT_EQ(missing.statusCode, 404);
  EXPECT_EQ(missing.body, R"({"detail":"Not found."})");
  EXPECT_EQ(call("POST", "/guest/bootstrap").statusCode, 201);
}

TEST_F(FakeBackendTest, HandlersSeeTheRequestAndHeadersAreRecorded) {
  backend.onRequest("GET", "/api/v1/me", [](const RecordedRequest &request) {
    // The lower-case lookup has to find the header that was sent as "Authorization".
    return FakeResponse::json(200, request.header("authorization").value_or("none"));
  });
  FakeResponse withHeader = FakeResponse::text(200, "ok");
  withHeader.headers = {{"X-Served-By", "fake"}};
  backend.on("GET", "/api/v1/plain", withHeader);
  EXPECT_EQ(call("GET", "/me", {{"Authorization", "Bearer abc"}}).body, "Bearer abc");
  EXPECT_EQ(call("GET", "/plain").body, "ok");
  EXPECT_EQ(backend.requests().size(), 2u);
  backend.clearRequests();
  EXPECT_TRUE(backend.requests().empty());
}

TEST(FakeBackendPortTest, ListensOnAGivenPortAndRefusesATakenOne) {
  int port = 0;
  {
    // Borrows a free port; the end of the block releases it for the backend below.
    FakeBackend probe;
    port = probe.port();
  }
  FakeBackend backend(FakeBackend::Scheme::http, port);
  EXPECT_EQ(backend.port(), port);
  EXPECT_EQ(backend.baseUrl().port(), port);
  EXPECT_THROW(FakeBackend(FakeBackend::Scheme::http, port), std::runtime_error);
}

}  // namespace
}  // namespace corvane::api::testing
