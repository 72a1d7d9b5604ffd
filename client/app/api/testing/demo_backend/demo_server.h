#pragma once

#include <memory>

#include "client/app/api/testing/demo_backend/demo_accounts.h"
#include "client/app/api/testing/demo_backend/demo_issue_reports.h"
#include "client/app/api/testing/demo_backend/demo_network.h"
#include "client/app/api/testing/fake_backend.h"

namespace corvane::api::demo {

// What the demo control plane keeps while it serves: accounts and their sessions and devices,
// and the issue reports it took.
struct DemoControlPlane {
  DemoAccounts accounts;
  DemoIssueReports issueReports;
};

// Scripts the backend with the demo documents: guest bootstrap, access summary, visitor check,
// the help centre at its address on the API host, a plain-text address echo at /ip, the
// account routes (register, login, logout, GET and DELETE /me, device registration) and issue
// reports. The answer is the state behind those routes; the backend's scripts keep it alive.
std::shared_ptr<DemoControlPlane> serveDemo(testing::FakeBackend &backend);

// On the demo internet, over what serveDemo scripted: connection profiles of its servers, their
// node preparation, the visitor check (and the /ip echo) by the address each request came from,
// and the speed-test endpoints.
void serveDemoNetwork(testing::FakeBackend &backend, std::shared_ptr<DemoNetwork> network);

// The speed-test download: exactly the `bytes` the query asks for (at most 64 MiB).
testing::FakeResponse speedTestDownload(const testing::RecordedRequest &request);

}  // namespace corvane::api::demo
