/*
 * Takes a report when its e-mail holds an "@" and its description is not empty, and answers with
 * the next number as its id. Refused reports return before the counter, so they use up no number.
 */
#include "client/app/api/testing/demo_backend/demo_issue_reports.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace corvane::api::demo {

using nlohmann::json;
using testing::FakeResponse;

testing::FakeResponse DemoIssueReports::submit(const testing::RecordedRequest &request) {
  // A malformed body becomes an empty object and is refused for its e-mail.
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) body = json::object();
  const auto text = [&body](const char *key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  const auto invalid = [](const char *field, const char *message) {
    return FakeResponse::json(
        422, json{{"message", message}, {"errors", {{field, json::array({message})}}}}.dump());
  };
  if (text("email").find('@') == std::string::npos)
    return invalid("email", "The email must be a valid email address.");
  if (text("description").empty()) return invalid("description", "The description is required.");

  // Held over both writes, so the counter and the last id move together.
  std::lock_guard lock(mutex_);
  // The first id is "CR-000001"; even a ten-digit count fits, with 13 characters and the
  // terminator.
  char id[16];
  std::snprintf(id, sizeof id, "CR-%06d", ++count_);
  lastId_ = id;
  return FakeResponse::json(201, json{{"data", {{"id", lastId_}, {"status", "received"}}}}.dump());
}

int DemoIssueReports::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::string DemoIssueReports::lastId() const {
  std::lock_guard lock(mutex_);
  return lastId_;
}

}  // namespace corvane::api::demo
