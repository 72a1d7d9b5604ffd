#include "client/app/api/issue_reports/issue_report_client.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"

namespace corvane::api {
namespace {

using testing::FakeBackend;
using testing::FakeResponse;

class FixedRandom final : public CorvaneRandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    for (auto &byte : out) byte = 0xAB;
  }
};

class IssueReportClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<CorvaneApiClient> apiClient(const std::vector<const FakeBackend *> &backends) {
    std::string fallbacks;
    for (std::size_t i = 1; i < backends.size(); ++i) {
      if (!fallbacks.empty()) fallbacks += ",";
      fallbacks += CorvaneApiConfig::addressText(backends[i]->baseUrl());
    }
    return std::make_shared<CorvaneApiClient>(
        CorvaneApiConfig::fromSettings(CorvaneApiConfig::addressText(backends[0]->baseUrl()),
                                       fallbacks),
        CorvaneApiLog{}, CorvaneClientMetadata{}, CorvaneCertificateTrustWarmUp{},
        CorvaneTransportOptions{.clock = clock});
  }

  IssueReportResult submit(IssueReport report) {
    IssueReportClient client(apiClient({&backend}), clock, random);
    return testing::runTask(client.submit(std::move(report)));
  }

  std::string expectedKey() const {
    return "issue-report-" + std::to_string(clock->nowEpochMillis()) + "-abababababababab";
  }

  FakeBackend backend;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  std::shared_ptr<FixedRandom> random = std::make_shared<FixedRandom>();
};

TEST_F(IssueReportClientTest, SendsTheWholeReportSanitisedWithIdentityAndKey) {
  backend.on("POST", "/api/v1/issue-reports",
             FakeResponse::json(201, R"({"data":{"id":" r-7 "}})"));
  const IssueReportResult result = submit(IssueReport{
      .category = " connection ",
      .description = "  It drops every minute.\n",
      .email = " ann@example.test ",
      .identity = CorvaneApiIdentity{"acct-1", "dev-1"},
      .logs = "[INFO] Authorization: Bearer acct-1\n[WARN] PrivateKey = abc+def=\n",
      .metadata = Json{{"protocol", "wireguard"}, {"server", "de-fra-1"}},
      .severity = "high",
      .subject = " Drops ",
  });
  EXPECT_EQ(result.id, "r-7");

  const auto requests = backend.requests("POST", "/api/v1/issue-reports");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            R"({"email":"ann@example.test","description":"It drops every minute.",)"
            R"("subject":"Drops","category":"connection","severity":"high",)"
            R"("logs":"[INFO] Authorization: Bearer [redacted]\n[WARN] PrivateKey = [redacted]\n",)"
            R"("metadata":{"protocol":"wireguard","server":"de-fra-1"}})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer acct-1");
  EXPECT_EQ(requests[0].header("X-Device-Credential"), "dev-1");
  EXPECT_EQ(requests[0].header("X-Idempotency-Key"), expectedKey());
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

struct SparseCase {
  const char *name;
  IssueReport report;
  std::string body;
};

class IssueReportSparseTest : public IssueReportClientTest,
                              public ::testing::WithParamInterface<SparseCase> {};

TEST_P(IssueReportSparseTest, LeavesOutBlankParts) {
  backend.on("POST", "/api/v1/issue-reports", FakeResponse::json(201, "{}"));
  submit(GetParam().report);
  const auto requests = backend.requests("POST", "/api/v1/issue-reports");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, GetParam().body);
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  EXPECT_FALSE(requests[0].header("X-Device-Credential").has_value());
  EXPECT_EQ(requests[0].header("X-Idempotency-Key"), expectedKey());
}

INSTANTIATE_TEST_SUITE_P(
    Reports, IssueReportSparseTest,
    ::testing::Values(
        SparseCase{"BlankOptionalTexts",
                   IssueReport{.category = "",
                               .description = " Slow ",
                               .email = "a@b.test",
                               .logs = " \n\t ",
                               .severity = "\t",
                               .subject = "   "},
                   R"({"email":"a@b.test","description":"Slow"})"},
        SparseCase{"EmptyRequiredTextsStillSent", IssueReport{},
                   R"({"email":"","description":""})"},
        SparseCase{"NonObjectMetadata",
                   IssueReport{.description = "x", .email = "e", .metadata = Json::array({1})},
                   R"({"email":"e","description":"x"})"},
        // The log is sanitised as given, not trimmed.
        SparseCase{"LogKeptUntrimmed",
                   IssueReport{.description = "x", .email = "e", .logs = " a \n"},
                   R"({"email":"e","description":"x","logs":" a \n"})"}),
    [](const ::testing::TestParamInfo<SparseCase> &info) { return info.param.name; });

struct ReplyCase {
  const char *name;
  FakeResponse reply;
  std::string id;
};

class IssueReportReplyTest : public IssueReportClientTest,
                             public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(IssueReportReplyTest, ReadsTheId) {
  backend.on("POST", "/api/v1/issue-reports", GetParam().reply);
  EXPECT_EQ(submit(IssueReport{.description = "d", .email = "e"}).id, GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, IssueReportReplyTest,
    ::testing::Values(
        ReplyCase{"WrappedInData",
                  FakeResponse::json(201, R"({"data":{"id":"r-1","status":"open"}})"), "r-1"},
        ReplyCase{"Bare", FakeResponse::json(200, R"({"id":42,"email":"x"})"), "42"},
        ReplyCase{"NoId", FakeResponse::json(201, R"({"data":{"status":"open"}})"), ""},
        ReplyCase{"BlankId", FakeResponse::json(201, R"({"id":"  "})"), ""},
        ReplyCase{"NotAnObject", FakeResponse::json(201, "[1,2]"), ""},
        ReplyCase{"EmptyBody", FakeResponse::json(204, ""), ""},
        ReplyCase{"NotJson", FakeResponse::text(201, "Created"), ""}),
    [](const ::testing::TestParamInfo<ReplyCase> &info) { return info.param.name; });

TEST_F(IssueReportClientTest, MovesOnAfterAServerErrorWithTheSameKey) {
  FakeBackend second;
  backend.on("POST", "/api/v1/issue-reports", FakeResponse::json(503, ""));
  second.on("POST", "/api/v1/issue-reports", FakeResponse::json(201, R"({"id":"r-2"})"));
  IssueReportClient client(apiClient({&backend, &second}), clock, random);
  EXPECT_EQ(testing::runTask(client.submit(IssueReport{.description = "d", .email = "e"})).id,
            "r-2");
  const auto first = backend.requests("POST", "/api/v1/issue-reports");
  const auto retried = second.requests("POST", "/api/v1/issue-reports");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(retried.size(), 1u);
  EXPECT_EQ(first[0].header("X-Idempotency-Key"), retried[0].header("X-Idempotency-Key"));
  EXPECT_EQ(first[0].body, retried[0].body);
}

TEST_F(IssueReportClientTest, ARefusedReportFailsWithTheStatus) {
  FakeBackend second;
  backend.on("POST", "/api/v1/issue-reports", FakeResponse::json(422, R"({"detail":"email"})"));
  IssueReportClient client(apiClient({&backend, &second}), clock, random);
  try {
    testing::runTask(client.submit(IssueReport{.description = "d", .email = "bad"}));
    FAIL() << "expected a refusal";
  } catch (const CorvaneApiException &error) {
    EXPECT_EQ(error.statusCode(), 422);
  }
  EXPECT_TRUE(second.requests().empty());
}

}  // namespace
}  // namespace corvane::api
