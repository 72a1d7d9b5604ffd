/*
 * Checks the text chosen for backend, platform and other failures. Backend cases are rows of
 * status, body and expected text, and a body with several candidates shows which of them wins. The
 * remaining tests cover the exception_ptr form and bodies in which firstValidationError finds
 * nothing to show.
 */
#include "client/app/home/diagnostics/friendly_api_error.h"

#include <gtest/gtest.h>

#include "client/app/api/corvane_api_errors.h"
#include "client/vpn_platform/vpn_platform_errors.h"

namespace corvane::home {
namespace {

api::CorvaneApiException httpFailure(int status, std::string body) {
  return api::CorvaneApiException(api::CorvaneApiResponse{status, std::move(body), {}});
}

TEST(FriendlyApiErrorTest, BackendFailures) {
  // Folding turns the line break and two spaces into one space, so the text starts with the 13
  // characters "<html> <body>" and 227 of the x's fit before the cut at 240.
  const std::string html = "<html>\n  <body>" + std::string(1000, 'x') + "</body></html>";
  struct Case {
    const char *name;
    int status;
    std::string body;
    std::string expected;
  };
  // In the first row detail stands before message in the body, yet message wins. The number 42 is
  // valid JSON, so it gives the status text and is not shown as plain text. The last body has 241
  // characters in 242 bytes; "<", "é" and 238 x's make up the 240 that are kept.
  const std::vector<Case> cases = {
      {"message first", 400, R"({"detail":"d","message":" Try later. "})", "Try later."},
      {"detail only", 404, R"({"detail":"Server not found."})", "Server not found."},
      {"error object message", 409, R"({"error":{"detail":"dd","message":"Busy."}})", "Busy."},
      {"error object detail", 409, R"({"error":{"detail":"Conflict detail."}})",
       "Conflict detail."},
      {"first validation error of a list", 422,
       R"({"errors":{"email":[],"name":["  "],"password":["Too short.","Too weak."]}})",
       "Too short."},
      {"validation error as text", 422, R"({"errors":{"email":" ","name":"Required."}})",
       "Required."},
      {"validation errors before the error code", 422,
       R"({"error":{"code":"invalid"},"errors":{"email":["Invalid e-mail."]}})", "Invalid e-mail."},
      {"error code last", 403, R"({"error":{"code":"device_blocked"}})", "device_blocked"},
      {"blank texts are skipped", 500, R"({"message":"  ","detail":""})", "Request failed (500)."},
      {"JSON list", 500, R"(["a"])", "Request failed (500)."},
      {"JSON number", 502, "42", "Request failed (502)."},
      {"empty body", 404, "", "Request failed (404)."},
      {"blank body", 404, " \n ", "Request failed (404)."},
      {"plain text body, white space folded", 503, "  Service\n\tunavailable  ",
       "Service unavailable"},
      {"HTML body cut at 240 characters", 502, html,
       QString::fromStdString(html).simplified().left(240).toStdString() + "..."},
      {"exactly 240 characters are not cut", 502, std::string(240, 'y'), std::string(240, 'y')},
      {"cut between characters, not bytes", 502,
       "<" + std::string(300, 'x') + std::string(150, 'x'), "<" + std::string(239, 'x') + "..."},
      {"non-ASCII body counted in characters", 502, "<" + std::string(240, 'x').replace(0, 1, "é"),
       "<é" + std::string(238, 'x') + "..."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(friendlyApiError(httpFailure(c.status, c.body)), c.expected) << c.name;
  }
}

TEST(FriendlyApiErrorTest, PlatformAndOtherFailures) {
  EXPECT_EQ(friendlyApiError(platform::PlatformException("connect_failed", "Adapter missing.")),
            "Adapter missing.");
  // An empty message falls back to what(), which gives the code here.
  EXPECT_EQ(friendlyApiError(platform::PlatformException("no_response", "")), "no_response");
  EXPECT_EQ(friendlyApiError(std::runtime_error("Backend API is not ready yet.")),
            "Backend API is not ready yet.");
  // Rethrowing keeps the dynamic type, so the backend rules still apply.
  EXPECT_EQ(friendlyApiError(std::make_exception_ptr(httpFailure(401, ""))),
            "Request failed (401).");
  // Thrown as an int, so no std::exception handler matches it.
  EXPECT_EQ(friendlyApiError(std::make_exception_ptr(42)), "Unknown error.");
}

TEST(FirstValidationErrorTest, NoneWithoutAUsableText) {
  using Json = nlohmann::ordered_json;
  // A list starting with a number, an object and a list starting with a blank text are passed over
  // in turn, until no field is left.
  EXPECT_EQ(firstValidationError(Json::parse(R"({"errors":{"a":[1],"b":{},"c":[" "]}})")),
            std::nullopt);
  // "errors" must be an object; a plain list is not searched.
  EXPECT_EQ(firstValidationError(Json::parse(R"({"errors":["x"]})")), std::nullopt);
  EXPECT_EQ(firstValidationError(Json::parse(R"({})")), std::nullopt);
}

}  // namespace
}  // namespace corvane::home
