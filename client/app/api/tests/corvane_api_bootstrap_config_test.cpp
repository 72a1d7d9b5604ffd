/*
 * Pins down how a bootstrap document is turned into API addresses, a refresh interval and a
 * request time-out. Each case parses a JSON text, hands it to CorvaneApiBootstrapConfig::fromJson
 * and compares the three results. Unusable parts are expected to drop out one by one without an
 * exception, so a partly bad document still yields its good values.
 */
#include "client/app/api/corvane_api_bootstrap_config.h"

#include "client/app/api/corvane_api_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::api {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct BootstrapCase {
  std::string name;
  std::string document;
  std::vector<std::string> baseUrls;
  // Empty both when the document has no such value and when the value is unusable; the reader does
  // not tell the two apart.
  std::optional<seconds> refresh;
  std::optional<milliseconds> timeout;
};

class BootstrapConfigTest : public ::testing::TestWithParam<BootstrapCase> {};

TEST_P(BootstrapConfigTest, ReadsTheApiSection) {
  const auto &param = GetParam();
  const auto config = CorvaneApiBootstrapConfig::fromJson(Json::parse(param.document));
  std::vector<std::string> urls;
  for (const QUrl &url : config.baseUrls) urls.push_back(CorvaneApiConfig::addressText(url));
  // Order matters here as well as content, since the list tells which address comes first.
  EXPECT_THAT(urls, ::testing::ElementsAreArray(param.baseUrls));
  EXPECT_EQ(config.refreshInterval, param.refresh);
  EXPECT_EQ(config.requestTimeout, param.timeout);
}

// In the first case the endpoints entry gives a, then base_urls adds b and repeats a, which is
// kept once: a, b. Among the bad items the number, the bare string, the non-text base_url and the
// plain http address drop out, as does a base_urls that is text instead of a list, which leaves c.
// Whole numbers count even as text ("900"), while 3600.0 is refused because it is written as a
// fraction. An empty "data" object makes the reader look for "api" at the root.
INSTANTIATE_TEST_SUITE_P(
    Documents, BootstrapConfigTest,
    ::testing::Values(
        BootstrapCase{"EndpointsBeforeListDuplicatesOnce",
                      R"({"data":{"api":{"endpoints":[{"base_url":"https://a.example.com/api/"}],
                          "base_urls":["https://b.example.com/api","https://a.example.com/api"],
                          "refresh_interval_seconds":900,"request_timeout_ms":2500,
                          "strategy":"ordered","failure_threshold":3}}})",
                      {"https://a.example.com/api", "https://b.example.com/api"},
                      seconds(900),
                      milliseconds(2500)},
        BootstrapCase{"EmptyDataReadsRoot",
                      R"({"data":{},"api":{"base_urls":["https://a.example.com/api"]}})",
                      {"https://a.example.com/api"},
                      std::nullopt,
                      std::nullopt},
        BootstrapCase{"BadItemsIgnored",
                      R"({"api":{"endpoints":[1,"https://x.example.com",{"base_url":5},
                          {"base_url":"http://example.com/api"},{"base_url":"https://c.example.com"}],
                          "base_urls":"https://d.example.com"}})",
                      {"https://c.example.com"},
                      std::nullopt,
                      std::nullopt},
        BootstrapCase{"IntervalAsText",
                      R"({"api":{"refresh_interval_seconds":"900"}})",
                      {},
                      seconds(900),
                      std::nullopt},
        BootstrapCase{"ZeroIsNone",
                      R"({"api":{"refresh_interval_seconds":0}})",
                      {},
                      std::nullopt,
                      std::nullopt},
        BootstrapCase{"NegativeIsNone",
                      R"({"api":{"refresh_interval_seconds":-5}})",
                      {},
                      std::nullopt,
                      std::nullopt},
        BootstrapCase{"FractionIsNone",
                      R"({"api":{"refresh_interval_seconds":900.5,"request_timeout_ms":3600.0}})",
                      {},
                      std::nullopt,
                      std::nullopt},
        BootstrapCase{"NonNumbersAreNone",
                      R"({"api":{"refresh_interval_seconds":true,"request_timeout_ms":"soon"}})",
                      {},
                      std::nullopt,
                      std::nullopt},
        BootstrapCase{"ApiNotAnObject",
                      R"({"api":["https://a.example.com"]})",
                      {},
                      std::nullopt,
                      std::nullopt},
        BootstrapCase{
            "RootNotAnObject", R"(["https://a.example.com"])", {}, std::nullopt, std::nullopt},
        BootstrapCase{"NullRoot", "null", {}, std::nullopt, std::nullopt}),
    [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace corvane::api
