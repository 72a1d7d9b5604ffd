#pragma once

#include <memory>

#include "client/app/api/testing/demo_backend/demo_accounts.h"
#include "client/app/api/testing/demo_backend/demo_issue_reports.h"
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

}  // namespace corvane::api::demo
