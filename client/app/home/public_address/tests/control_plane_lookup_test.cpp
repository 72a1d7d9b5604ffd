/*
 * Runs the lookup built by `lookupThroughControlPlane` over HTTP against a scripted local backend,
 * first by itself and then behind a display on a page. The fixture builds the lookup once and
 * assigns `current` later, so the tests also show that the service is fetched at lookup time and
 * not when the lookup is built. Answers come from the visitor path first and from the echo path
 * when the backend has none.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/api/control_plane/tests/service_fixture.h"
#include "client/app/home/public_address/public_address_display.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using api::DisplayAddress;
using api::testing::FakeResponse;
using api::testing::TaskProbe;

constexpr const char *kVisitorPath = "/api/v1/network/visitor";

// The real lookup against a scripted backend on 127.0.0.1, echo service included.
class ControlPlaneLookupTest : public ::testing::Test, public api::testing::ServiceFixture {
 protected:
  std::vector<QUrl> echoServices() const { return {backend.baseUrl("/echo1")}; }
  std::shared_ptr<api::ControlPlaneService> current;
  // The lambda captures the fixture and reads `current` on each call, so a test switches services
  // by assigning that member without rebuilding the lookup.
  PublicAddressLookup lookup =
      lookupThroughControlPlane([this] { return current; }, echoServices());
};

TEST_F(ControlPlaneLookupTest, AsksTheCurrentServiceAndAnswersNothingWithoutOne) {
  api::CorvaneRequestCancellation token(clock);
  EXPECT_EQ(run(lookup(std::nullopt, token, false)), std::nullopt);
  EXPECT_TRUE(backend.requests().empty());

  backend.on("GET", kVisitorPath,
             std::vector<FakeResponse>{
                 FakeResponse::json(200, R"({"visitor_ip":"8.8.8.8","is_behind_corvane":true})"),
                 FakeResponse::json(204, "")});
  backend.on("GET", "/echo1", FakeResponse::text(200, "7.7.7.7"));
  current = makeService();
  EXPECT_EQ(run(lookup(std::nullopt, token, true)), (DisplayAddress{"8.8.8.8", true}));
  // Without a backend answer the given echo services are asked, never the built-in ones.
  EXPECT_EQ(run(lookup(std::nullopt, token, false)), (DisplayAddress{"7.7.7.7", false}));
  // Two lookups but one echo request: the first was settled by the backend's own answer.
  EXPECT_EQ(backend.requests("GET", "/echo1").size(), 1u);
}

TEST_F(ControlPlaneLookupTest, TheDisplayShowsTheAnswerAndTakesItAsTheBaseline) {
  backend.on("GET", kVisitorPath,
             FakeResponse::json(200, R"({"visitor_ip":"9.9.9.9","is_behind_corvane":false})"));
  current = makeService();
  HomePageEnvironment environment;
  environment.clock = clock;
  environment.platform = std::make_shared<testing::FakeVpnPlatform>();
  const std::shared_ptr<HomePageState> page = HomePageState::create(std::move(environment));
  // The page needs a control plane of its own before it allows a lookup; the address itself still
  // comes from `current`.
  HomePageTestSeam::of(*page).controlPlane() = std::make_shared<testing::FakeControlPlane>();
  const std::shared_ptr<PublicAddressDisplay> display = PublicAddressDisplay::create(clock, lookup);

  TaskProbe<void> run(display->refreshPublicIp(*page));
  ASSERT_TRUE(run.runFor(5s));
  EXPECT_EQ(page->network().publicIpText, "9.9.9.9");
  EXPECT_EQ(page->network().preVpnPublicIp, "9.9.9.9");
  EXPECT_FALSE(display->isChecking());
}

}  // namespace
}  // namespace corvane::home
