/*
 * Connects the demo's documents and state to the routes of a FakeBackend. serveDemo scripts the
 * documents that stay the same for the whole run as ready answers, and the routes that depend on
 * the request as handlers sharing one DemoControlPlane. serveDemoNetwork comes after it: it
 * scripts the visitor check and /ip again, this time answered from the request, and adds the
 * profile, node preparation and speed-test routes. Both return once the routes are set, and the
 * handlers hold the state from then on.
 */
#include "client/app/api/testing/demo_backend/demo_server.h"

#include <algorithm>
#include <exception>
#include <string>

#include "client/app/api/testing/demo_backend/demo_catalog.h"

namespace corvane::api::demo {

// Without a bytes parameter the size stays 0 and the answer is a 200 with an empty body. A size
// above the cap is cut, not refused: bytes=100000000 gives 67108864 characters.
testing::FakeResponse speedTestDownload(const testing::RecordedRequest &request) {
  constexpr std::size_t kLargest = 64u << 20;
  std::size_t bytes = 0;
  for (const auto &[name, value] : request.query) {
    if (name != "bytes") continue;
    try {
      bytes = static_cast<std::size_t>(std::stoull(value));
    } catch (const std::exception &) {
      // std::stoull throws for text that does not start with a number and for one too large for
      // its type; both end here as a 400 instead of leaving the handler as an exception.
      return testing::FakeResponse::json(400, R"({"message":"bytes is not a number."})");
    }
  }
  return testing::FakeResponse::text(200, std::string(std::min(bytes, kLargest), 'x'),
                                     "application/octet-stream");
}

// Each handler that needs the network copies the shared pointer, so the DemoNetwork lives on after
// this call even when the caller keeps no pointer, as in main.
void serveDemoNetwork(testing::FakeBackend &backend, std::shared_ptr<DemoNetwork> network) {
  using testing::RecordedRequest;
  backend.onRequest("POST", "/api/v1/connection-profiles",
                    [network](const RecordedRequest &r) { return network->issue(r); });
  backend.onRequest("POST", std::string("/api/v1") + DemoNetwork::kNodePreparePath,
                    [network](const RecordedRequest &r) { return network->prepareNode(r); });
  backend.onRequest("GET", "/api/v1/network/visitor",
                    [network](const RecordedRequest &r) { return network->visitor(r); });
  backend.onRequest("GET", "/ip", [](const RecordedRequest &r) {
    return testing::FakeResponse::text(200, r.remoteAddress);
  });
  backend.onRequest("GET", "/__down", speedTestDownload);
  backend.on("POST", "/__up", testing::FakeResponse::text(200, ""));
}

std::shared_ptr<DemoControlPlane> serveDemo(testing::FakeBackend &backend) {
  using testing::FakeResponse;
  using testing::RecordedRequest;
  backend.on("POST", "/api/v1/guest/bootstrap",
             FakeResponse::json(200, demoGuestBootstrap().dump()));
  backend.on("GET", "/api/v1/network/visitor", FakeResponse::json(200, demoVisitor().dump()));
  backend.on("GET", "/help-center/mobile-help-center.en.json",
             FakeResponse::json(200, demoHelpCenter().dump()));
  // Read from the visitor document, so that /ip and the visitor check name the same address.
  backend.on("GET", "/ip",
             FakeResponse::text(200, demoVisitor()["data"]["visitor_ip"].get<std::string>()));

  auto state = std::make_shared<DemoControlPlane>();
  // The stored handler copies the state pointer and the answer function. The backend is captured
  // by reference only in this helper, which is not used after serveDemo returns.
  const auto route = [&backend, state](const char *method, const char *path, auto answer) {
    backend.onRequest(method, path, [state, answer](const RecordedRequest &request) {
      return answer(*state, request);
    });
  };
  // The summary names whom it was made for: the application confirms an account's access only
  // on a summary made for that account.
  route("GET", "/api/v1/access/summary", [](DemoControlPlane &demo, const RecordedRequest &r) {
    Json summary = demoAccessSummary();
    summary["data"]["identity"] = demo.accounts.signedIn(r) ? "user" : "guest";
    return FakeResponse::json(200, summary.dump());
  });
  route("POST", "/api/v1/auth/register", [](DemoControlPlane &demo, const RecordedRequest &r) {
    return demo.accounts.registerAccount(r);
  });
  route("POST", "/api/v1/auth/login",
        [](DemoControlPlane &demo, const RecordedRequest &r) { return demo.accounts.login(r); });
  route("POST", "/api/v1/auth/logout",
        [](DemoControlPlane &demo, const RecordedRequest &r) { return demo.accounts.logout(r); });
  route("GET", "/api/v1/me",
        [](DemoControlPlane &demo, const RecordedRequest &r) { return demo.accounts.me(r); });
  route("DELETE", "/api/v1/me", [](DemoControlPlane &demo, const RecordedRequest &r) {
    return demo.accounts.deleteAccount(r);
  });
  route("POST", "/api/v1/devices/register", [](DemoControlPlane &demo, const RecordedRequest &r) {
    return demo.accounts.registerDevice(r);
  });
  route("POST", "/api/v1/issue-reports", [](DemoControlPlane &demo, const RecordedRequest &r) {
    return demo.issueReports.submit(r);
  });
  // The tests use this pointer to look at accounts and reports directly; main drops it and relies
  // on the handlers' copies.
  return state;
}

}  // namespace corvane::api::demo
