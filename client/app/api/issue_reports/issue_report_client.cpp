#include "client/app/api/issue_reports/issue_report_client.h"

#include <utility>

#include "client/app/api/corvane_idempotency_key.h"
#include "client/app/api/issue_reports/issue_report_sanitizer.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

std::string trimmed(const std::string &text) {
  return std::string(domain::trimWhitespace(text));
}

void putIfPresent(Json &body, const char *key, const std::string &text) {
  std::string value = trimmed(text);
  if (!value.empty()) body[key] = std::move(value);
}

// The report has been accepted once the status says so: a reply that is not a JSON object
// only means there is no id to show, not that the report should be sent again.
std::string replyId(const CorvaneApiResponse &response) {
  Json decoded;
  try {
    decoded = response.json();
  } catch (const CorvaneFormatException &) {
    return {};
  }
  return readString(dataMap(asMap(decoded)), "id").value_or("");
}

}  // namespace

IssueReportClient::IssueReportClient(std::shared_ptr<CorvaneApiClient> apiClient,
                                     std::shared_ptr<CorvaneClock> clock,
                                     std::shared_ptr<CorvaneRandomSource> random)
    : apiClient_(std::move(apiClient)), clock_(std::move(clock)), random_(std::move(random)) {}

QCoro::Task<IssueReportResult> IssueReportClient::submit(IssueReport report) {
  Json body = Json::object();
  body["email"] = trimmed(report.email);
  body["description"] = trimmed(report.description);
  putIfPresent(body, "subject", report.subject);
  putIfPresent(body, "category", report.category);
  putIfPresent(body, "severity", report.severity);
  if (!domain::isBlank(report.logs)) body["logs"] = IssueReportSanitizer::sanitize(report.logs);
  if (report.metadata.is_object() && !report.metadata.empty()) {
    body["metadata"] = std::move(report.metadata);
  }

  CorvaneHeaders headers;
  if (report.identity) headers = report.identity->toHeaders();
  headers.emplace_back("X-Idempotency-Key",
                       CorvaneIdempotencyKey::create("issue-report", *clock_, *random_));
  const CorvaneApiResponse response =
      co_await apiClient_->postJson("/issue-reports", std::move(body), std::move(headers));
  co_return IssueReportResult{replyId(response)};
}

}  // namespace corvane::api
