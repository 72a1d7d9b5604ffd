/*
 * Checks the Xray side, where the document is validated and passed on, not rebuilt as for
 * sing-box. Accepted input must come out unchanged apart from the whitespace around it, together
 * with a one-line summary of inbound, outbound, transport and server. Refused input must give the
 * message of the check that failed.
 */
#include "plugin/config/xray_service_config.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/config/tests/document_refusal.h"

namespace corvane::plugin {
namespace {

const char kNotIssuedJson[] = "Windows Xray expects full JSON generated from /connection-profiles.";
// Inbounds are looked for before outbounds: a document that wraps both in a "config" member has
// neither at the top level and gets this message.
const char kNoInbounds[] = "Generated Xray config must include an inbounds array.";
const char kNoOutbounds[] = "Generated Xray config must include an outbounds array.";
const char kNoTunFirst[] = "Generated Xray config must include a TUN inbound as the first inbound.";

// The server address sits two levels down, under settings and vnext, and the transport under
// streamSettings, so the summary has to search inside the outbound for them.
const std::string kVless =
    R"([{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"edge.example",)"
    R"("port":443}]},"streamSettings":{"network":"ws","security":"tls"}}])";

// The inbound that counts is the first one with a protocol, so one holding only a tag is passed
// over. "TUN" is matched without regard to case and reported as tun, whereas the outbound's
// "Freedom" keeps its spelling. Details that are not found read "unknown", even with an empty
// outbounds array.
TEST(XrayServiceConfigTest, PassesTheTrimmedDocumentOnWithItsSummary) {
  struct Case {
    const char *label;
    std::string raw;
    std::string summary;
  };
  const Case cases[] = {
      {"vless over ws", R"({"inbounds":[{"protocol":"tun"}],"outbounds":)" + kVless + "}",
       "Validated Windows Xray config: inbound=tun; outbound=vless; transport=ws; "
       "server=edge.example."},
      {"protocol in capitals, whitespace around",
       "\r\n\t{ \"log\": {}, \"inbounds\": [ {\"protocol\": \"TUN\"} ],\n \"outbounds\": "
       "[{\"protocol\":\"Freedom\"}] }\n ",
       "Validated Windows Xray config: inbound=tun; outbound=Freedom; transport=unknown; "
       "server=unknown."},
      {"first inbound without protocol, then tun",
       R"({"inbounds":[{"tag":"a"},{"protocol":"tun"}],"outbounds":[]})",
       "Validated Windows Xray config: inbound=tun; outbound=unknown; transport=unknown; "
       "server=unknown."},
      {"server address in a nested server list",
       R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"protocol":"trojan","settings":)"
       R"({"servers":[{"address":"10.0.0.1"}]}}]})",
       "Validated Windows Xray config: inbound=tun; outbound=trojan; transport=unknown; "
       "server=10.0.0.1."},
      {"a nested protocol is not the outbound's",
       R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"mux":{"protocol":"x"},)"
       R"("protocol":"vmess"}]})",
       "Validated Windows Xray config: inbound=tun; outbound=vmess; transport=unknown; "
       "server=unknown."},
  };
  for (const auto &c : cases) {
    ConnectProfile profile;
    profile.rawConfig = c.raw;
    std::string config, summary;
    std::string error = "untouched";
    ASSERT_TRUE(ValidateXrayServiceConfig(profile, config, summary, error)) << c.label;
    // Cuts from the first "{" to the last "}", both included, which leaves inner spaces and
    // newlines in the expected text.
    EXPECT_EQ(config,
              std::string(c.raw.substr(c.raw.find('{'), c.raw.rfind('}') - c.raw.find('{') + 1)))
        << c.label;
    EXPECT_EQ(summary, c.summary) << c.label;
    EXPECT_EQ(error, "untouched") << c.label;
  }
}

// A numeric protocol is skipped like a missing one, so 7 followed by socks is judged by socks and
// refused. A protocol nested under settings does not count, and " tun" with a leading space is not
// trimmed into a match.
TEST(XrayServiceConfigTest, RefusesAtTheFirstFailedCheck) {
  const std::pair<std::string, std::string> cases[] = {
      {"", kNotIssuedJson},
      {"  ", kNotIssuedJson},
      {R"([{"inbounds":[]}])", kNotIssuedJson},
      {R"({"outbounds":[]})", kNoInbounds},
      {R"({"inbounds":{"protocol":"tun"}})", kNoInbounds},
      {R"({"config":{"inbounds":[{"protocol":"tun"}],"outbounds":[]}})", kNoInbounds},
      {R"({"inbounds":[{"protocol":"tun"}]})", kNoOutbounds},
      {R"({"inbounds":[{"protocol":"tun"}],"outbounds":{}})", kNoOutbounds},
      {R"({"inbounds":[],"outbounds":[]})", kNoTunFirst},
      {R"({"inbounds":[{"protocol":"socks"},{"protocol":"tun"}],"outbounds":[]})", kNoTunFirst},
      {R"({"inbounds":[{"protocol":7},{"protocol":"socks"}],"outbounds":[]})", kNoTunFirst},
      {R"({"inbounds":[{"settings":{"protocol":"tun"}}],"outbounds":[]})", kNoTunFirst},
      {R"({"inbounds":[{"protocol":" tun"}],"outbounds":[]})", kNoTunFirst},
      // Unreadable documents are refused as such.
      {"{", kNotIssuedJson},
      {R"({"inbounds":[{"protocol":"tun"}],"outbounds":[{"address":"a\x"}]})", kNotIssuedJson},
      {R"({"log":{"level":"x"],"inbounds":[{"protocol":"tun"}],"outbounds":[]})", kNotIssuedJson},
      {R"({"inbounds":[{"protocol":"tun"}] "port":1o80, "outbounds":[]})", kNotIssuedJson},
  };
  // Each pair runs separately through the shared helper, with the raw text as the profile's config
  // and the message as the expected error.
  for (const auto &[raw, expected] : cases) ExpectRefusal(ValidateXrayServiceConfig, raw, expected);
}

}  // namespace
}  // namespace corvane::plugin
