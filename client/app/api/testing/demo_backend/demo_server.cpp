#include "client/app/api/testing/demo_backend/demo_server.h"

#include "client/app/api/testing/demo_backend/demo_catalog.h"

namespace corvane::api::demo {

void serveDemo(testing::FakeBackend &backend) {
  using testing::FakeResponse;
  backend.on("POST", "/api/v1/guest/bootstrap",
             FakeResponse::json(200, demoGuestBootstrap().dump()));
  backend.on("GET", "/api/v1/access/summary", FakeResponse::json(200, demoAccessSummary().dump()));
  backend.on("GET", "/api/v1/network/visitor", FakeResponse::json(200, demoVisitor().dump()));
  backend.on("GET", "/help-center/mobile-help-center.en.json",
             FakeResponse::json(200, demoHelpCenter().dump()));
  backend.on("GET", "/ip",
             FakeResponse::text(200, demoVisitor()["data"]["visitor_ip"].get<std::string>()));
}

}  // namespace corvane::api::demo
