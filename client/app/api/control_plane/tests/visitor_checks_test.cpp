/*
 * Drives lookupDisplayIp and verifyInternetConnection against a scripted backend and a fake clock.
 * The echo services are paths on that same backend, so its request log shows both what was asked
 * and what was left out. Simple cases run the task to its end, while tests of waiting and
 * cancelling hold it in a TaskProbe, let it run for a while, then cancel the token or advance the
 * clock and look at the result. Delays inside a verification pass only when the test moves the
 * clock.
 */
#include "client/app/api/control_plane/visitor_checks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/control_plane/tests/service_fixture.h"

namespace corvane::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::TaskProbe;

constexpr const char *kVisitorPath = "/api/v1/network/visitor";

class VisitorChecksTest : public ::testing::Test, public testing::ServiceFixture {
 protected:
  // Replaces the default public services with paths on the fake backend, in the order in which the
  // lookup is to try them.
  std::vector<QUrl> echoServices() const {
    return {backend.baseUrl("/echo1"), backend.baseUrl("/echo2"), backend.baseUrl("/echo3")};
  }
};

TEST_F(VisitorChecksTest, DisplayAddressComesFromTheBackendElseTheEchoServices) {
  struct Case {
    const char *name;
    FakeResponse visitor;
    std::vector<FakeResponse> echoes;  // echo1..echo3
    std::optional<std::string> ignore;
    bool requireBehind;
    std::optional<DisplayAddress> result;
    std::size_t echoRequests;
  };
  const auto text = [](int status, std::string body) { return FakeResponse::text(status, body); };
  // Points at /echo3 so that a followed redirect would show up as an extra request there. The case
  // that uses it expects exactly three echo requests, one for each service.
  FakeResponse redirect = text(302, "");
  redirect.headers = {{"Location", "/echo3"}};
  // A backend answer with a usable address and a boolean flag is final, even when it leads to no
  // result, hence the zero echo requests in the first four cases. Otherwise the echoes are tried
  // in order until one gives a usable address that is not ignored. Such an address is reported
  // with false, even where being behind the service was required.
  const std::vector<Case> cases = {
      {"backend behind the service",
       FakeResponse::json(200, R"({"data":{"visitor_ip":"8.8.8.8","is_behind_corvane":true}})"),
       {},
       std::nullopt,
       true,
       DisplayAddress{"8.8.8.8", true},
       0},
      {"user_ip when visitor_ip is blank",
       FakeResponse::json(
           200, R"({"visitor_ip":" ","user_ip":"203.0.113.5","is_behind_corvane":false})"),
       {},
       std::nullopt,
       false,
       DisplayAddress{"203.0.113.5", false},
       0},
      {"backend names the address to ignore",
       FakeResponse::json(200, R"({"visitor_ip":"203.0.113.5","is_behind_corvane":true})"),
       {},
       "203.0.113.5",
       false,
       std::nullopt,
       0},
      {"backend not behind while required",
       FakeResponse::json(200, R"({"visitor_ip":"203.0.113.5","is_behind_corvane":false})"),
       {},
       std::nullopt,
       true,
       std::nullopt,
       0},
      {"flag given as text falls back to the echoes",
       FakeResponse::json(200, R"({"visitor_ip":"203.0.113.5","is_behind_corvane":"true"})"),
       {text(200, "198.51.100.7\n")},
       std::nullopt,
       true,
       DisplayAddress{"198.51.100.7", false},
       1},
      {"private backend address falls back",
       FakeResponse::json(200, R"({"visitor_ip":"100.72.1.9","is_behind_corvane":true})"),
       {text(500, ""), text(200, "2001:db8::5")},
       std::nullopt,
       false,
       DisplayAddress{"2001:db8::5", false},
       2},
      {"oversized, redirected and ignored echoes are skipped",
       FakeResponse::json(204, ""),
       {text(200, std::string(65, '1')), redirect, text(200, "2001:db8::1")},
       "2001:DB8:0::1",
       false,
       std::nullopt,
       3},
      {"non-ASCII echo is skipped",
       FakeResponse::json(500, "{}"),
       {text(200, "8.8.8.8\xC2\xA0"), text(200, "9.9.9.9")},
       std::nullopt,
       false,
       DisplayAddress{"9.9.9.9", false},
       2},
  };
  // One service handles all the cases, so the request log is cleared for each of them; otherwise
  // the counts below would add up from case to case.
  auto service = makeService();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    backend.clearRequests();
    backend.on("GET", kVisitorPath, c.visitor);
    for (int i = 0; i < 3; ++i) {
      const std::string path = "/echo" + std::to_string(i + 1);
      // Echoes the case doesn't script answer 404. This also replaces the answers of the case
      // before, which would otherwise still be in place.
      backend.on("GET", path, i < int(c.echoes.size()) ? c.echoes[i] : text(404, ""));
    }
    CorvaneRequestCancellation token(clock);
    EXPECT_EQ(
        run(lookupDisplayIp(c.ignore, token, service->client(), c.requireBehind, echoServices())),
        c.result);
    // Echo services are outside parties in real use, so their requests must carry neither the
    // platform header nor the device credential that belong to the control plane.
    std::size_t echoes = 0;
    for (const auto &request : backend.requests()) {
      if (!request.path.starts_with("/echo")) continue;
      ++echoes;
      EXPECT_EQ(request.header("Accept"), "text/plain");
      EXPECT_FALSE(request.header("X-Corvane-Platform").has_value());
      EXPECT_FALSE(request.header("X-Device-Credential").has_value());
    }
    EXPECT_EQ(echoes, c.echoRequests);
    const auto visitor = backend.requests("GET", kVisitorPath);
    // Has to be an ASSERT, as the next line indexes the first element. The backend is asked once
    // in each case, whatever the echoes do later.
    ASSERT_EQ(visitor.size(), 1u);
    EXPECT_EQ(visitor[0].query, (testing::FakeHeaders{{"purpose", "display"}}));
  }
}

TEST_F(VisitorChecksTest, DisplayLookupStopsWithItsToken) {
  auto service = makeService();
  CorvaneRequestCancellation fired(clock);
  // A token that has fired before the call must prevent even the first backend request.
  fired.cancel();
  EXPECT_EQ(run(lookupDisplayIp(std::nullopt, fired, service->client(), false, echoServices())),
            std::nullopt);
  EXPECT_TRUE(backend.requests().empty());

  FakeResponse slowEcho = FakeResponse::text(200, "8.8.8.8");
  // Far later than the wait after the cancel, so only the cancel can end the lookup.
  slowEcho.delayBeforeHeaders = 60s;
  // An empty 204 carries no address, which sends the lookup on to /echo1, where it hangs.
  backend.on("GET", kVisitorPath, FakeResponse::json(204, ""));
  backend.on("GET", "/echo1", slowEcho);
  CorvaneRequestCancellation token(clock);
  TaskProbe<std::optional<DisplayAddress>> lookup(
      lookupDisplayIp(std::nullopt, token, service->client(), false, echoServices()));
  // Gives the lookup time to get past the backend answer and into the slow echo before the cancel.
  EXPECT_FALSE(lookup.runFor(100ms));
  token.cancel();
  ASSERT_TRUE(lookup.runFor(10s));
  EXPECT_EQ(lookup.result(), std::nullopt);
  // A cancel ends the whole lookup. Were it treated like a failed echo, the loop would go on to
  // /echo2.
  EXPECT_TRUE(backend.requests("GET", "/echo2").empty());
}

TEST_F(VisitorChecksTest, VerificationAssessesEachAnswerAgainstTheBaseline) {
  struct Case {
    const char *name;
    std::string answer;
    std::optional<std::string> baseline;
    InternetVerificationResult result;
  };
  const std::vector<Case> cases = {
      {"new address behind the service",
       R"({"visitor_ip":" 9.9.9.9 ","is_behind_corvane":true})",
       "8.8.8.8",
       {true, "CorvaneVPN internet access verified.", "9.9.9.9"}},
      {"new address not behind",
       R"({"visitor_ip":"9.9.9.9","is_behind_corvane":false})",
       "8.8.8.8",
       {false, "CorvaneVPN egress not verified.", "9.9.9.9"}},
      {"baseline address",
       R"({"visitor_ip":"8.8.8.8","is_behind_corvane":true})",
       " 8.8.8.8 ",
       {false, "Visitor IP matches the pre-VPN baseline.", "8.8.8.8"}},
      {"no address",
       R"({"is_behind_corvane":true})",
       "8.8.8.8",
       {false, "Visitor IP missing.", std::nullopt}},
      {"blank baseline",
       R"({"visitor_ip":"8.8.8.8","is_behind_corvane":true})",
       "  ",
       {true, "CorvaneVPN internet access verified.", "8.8.8.8"}},
      {"no answer", "", std::nullopt, {false, "No verification response.", std::nullopt}},
  };
  auto service = makeService();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty answer text in the table stands for a 503 from the backend.
    backend.on("GET", kVisitorPath,
               c.answer.empty() ? FakeResponse::json(503, "") : FakeResponse::json(200, c.answer));
    // A single step with no delay, so the attempt starts without the fake clock having to move.
    EXPECT_EQ(
        run(verifyInternetConnection(c.baseline, CorvaneRequestCancellation(clock), std::nullopt,
                                     nullptr, nullptr, service, {{0ms, 3s}}, 0ms)),
        c.result);
  }
  // With no steps the loop body doesn't run, and the result prepared before it is returned.
  EXPECT_EQ(run(verifyInternetConnection(std::nullopt, CorvaneRequestCancellation(clock),
                                         std::nullopt, nullptr, nullptr, service, {}, 0ms)),
            (InternetVerificationResult{false, "No verification response.", std::nullopt}));
}

TEST_F(VisitorChecksTest, VerificationRetriesUntilVerifiedAndLogsEachStep) {
  // The answers are served in turn: the first attempt sees the flag as false, the second as true.
  backend.on("GET", kVisitorPath,
             {FakeResponse::json(200, R"({"visitor_ip":"9.9.9.9","is_behind_corvane":false})"),
              FakeResponse::json(200, R"({"visitor_ip":"9.9.9.9","is_behind_corvane":true})")});
  auto service = makeService();
  testing::LogRecorder verification;
  std::vector<std::pair<int, int>> progress;
  // The first step's 2 s were already spent (3 s have passed), so it starts at once; the
  // second waits its own second on the fake clock, moved on only once the first attempt has
  // ended (a request the backend already saw may still be on its way back).
  TaskProbe<InternetVerificationResult> probe(verifyInternetConnection(
      "8.8.8.8", CorvaneRequestCancellation(clock), CorvaneApiIdentity{std::nullopt, "guest"},
      verification.callback(),
      [&](int attempt, int attempts) { progress.emplace_back(attempt, attempts); }, service,
      {{2s, 3s}, {1s, 4s}}, 3s));
  // Limits the loop to 50 turns of 20 ms, about one second, so a verification that never finishes
  // fails the ASSERT below instead of hanging the test.
  for (int i = 0; i < 50 && !probe.done(); ++i) {
    probe.runFor(20ms);
    // One progress call and one log line together mean that attempt 1 is over and attempt 2 has
    // not begun. Advancing earlier would add to the measured time and break the elapsed=0ms
    // expected below.
    if (progress.size() == 1 && verification.lines.size() == 1) clock->advance(1s);
  }
  ASSERT_TRUE(probe.done());
  EXPECT_EQ(probe.result(),
            (InternetVerificationResult{true, "CorvaneVPN internet access verified.", "9.9.9.9"}));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  ASSERT_EQ(verification.lines.size(), 2u);
  EXPECT_EQ(verification.lines[0],
            (std::pair<std::string, std::string>{
                "debug",
                "Internet verification 1/2: timeout=3000ms, elapsed=0ms, CorvaneVPN egress not "
                "verified."}));
  EXPECT_EQ(verification.lines[1].first, "info");
  // Compares only the start of the line, leaving the elapsed time of the second attempt open.
  EXPECT_TRUE(
      verification.lines[1].second.starts_with("Internet verification 2/2: timeout=4000ms"));
  // The credential in the identity given to the verification must reach the backend as this
  // header.
  EXPECT_EQ(backend.requests("GET", kVisitorPath)[0].header("X-Device-Credential"), "guest");
}

TEST_F(VisitorChecksTest, VerificationStopsWhenCancelledDuringAWait) {
  auto service = makeService();
  CorvaneRequestCancellation token(clock);
  TaskProbe<InternetVerificationResult> probe(verifyInternetConnection(
      std::nullopt, token, std::nullopt, nullptr, nullptr, service, {{5s, 3s}}, 0ms));
  // The clock stands still, so the 5 s delay can't run out, and only the cancel can end the wait.
  // It comes before the first attempt, which is why no request is expected.
  EXPECT_FALSE(probe.runFor(20ms));
  token.cancel();
  ASSERT_TRUE(probe.runFor(1s));
  EXPECT_EQ(probe.result(),
            (InternetVerificationResult{false, "Verification cancelled.", std::nullopt}));
  EXPECT_TRUE(backend.requests().empty());
}

}  // namespace
}  // namespace corvane::api
