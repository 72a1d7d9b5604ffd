#include "client/app/api/testing/demo_backend/demo_server.h"

#include "client/app/api/testing/demo_backend/demo_catalog.h"

namespace corvane::api::demo {

std::shared_ptr<DemoControlPlane> serveDemo(testing::FakeBackend &backend) {
  using testing::FakeResponse;
  using testing::RecordedRequest;
  backend.on("POST", "/api/v1/guest/bootstrap",
             FakeResponse::json(200, demoGuestBootstrap().dump()));
  backend.on("GET", "/api/v1/access/summary", FakeResponse::json(200, demoAccessSummary().dump()));
  backend.on("GET", "/api/v1/network/visitor", FakeResponse::json(200, demoVisitor().dump()));
  backend.on("GET", "/help-center/mobile-help-center.en.json",
             FakeResponse::json(200, demoHelpCenter().dump()));
  backend.on("GET", "/ip",
             FakeResponse::text(200, demoVisitor()["data"]["visitor_ip"].get<std::string>()));

  auto state = std::make_shared<DemoControlPlane>();
  const auto route = [&backend, state](const char *method, const char *path, auto answer) {
    backend.onRequest(method, path, [state, answer](const RecordedRequest &request) {
      return answer(*state, request);
    });
  };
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
  return state;
}

}  // namespace corvane::api::demo
