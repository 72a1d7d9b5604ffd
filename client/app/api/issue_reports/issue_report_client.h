#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/corvane_api_client.h"
#include "client/app/api/corvane_api_identity.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"

namespace corvane::api {

struct IssueReportResult {
  // Empty when the reply names none.
  std::string id;
};

// What the form and the controller hand over; blank texts and an empty map are left out.
struct IssueReport {
  std::string category{};
  std::string description{};
  std::string email{};
  std::optional<CorvaneApiIdentity> identity{};
  // Sanitised before sending.
  std::string logs{};
  Json metadata = Json::object();
  std::string severity{};
  std::string subject{};
};

// POST /issue-reports with its own idempotency key, so the report may move on to another
// base address after a server error or time-out without arriving twice.
class IssueReportClient {
 public:
  explicit IssueReportClient(
      std::shared_ptr<CorvaneApiClient> apiClient,
      std::shared_ptr<CorvaneClock> clock = CorvaneClock::system(),
      std::shared_ptr<CorvaneRandomSource> random = CorvaneRandomSource::system());

  // Fails with the API client's exceptions.
  QCoro::Task<IssueReportResult> submit(IssueReport report);

 private:
  std::shared_ptr<CorvaneApiClient> apiClient_;
  std::shared_ptr<CorvaneClock> clock_;
  std::shared_ptr<CorvaneRandomSource> random_;
};

}  // namespace corvane::api
