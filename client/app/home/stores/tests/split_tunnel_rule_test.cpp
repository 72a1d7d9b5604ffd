/*
 * Covers the split-tunnel rules themselves: normalising IPv4 routes and host names, building rules
 * from them, merging rules into one route list, and storing them as JSON. Address and network
 * rules take their label from the normalised route, while host rules keep the name as label and
 * carry the resolved addresses as /32 routes. Decoding passes stored text through the same
 * normalisation and is all or nothing: one bad entry or an exceeded limit gives an empty list.
 */
#include "client/app/home/stores/split_tunnel_rule.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::home {
namespace {

using Json = nlohmann::ordered_json;
using Routes = std::vector<std::string>;

TEST(SplitTunnelRuleTest, RoutesAreNormalisedWithTheirHostBitsCleared) {
  struct Case {
    const char *text;
    std::optional<std::string> route;
  };
  const std::vector<Case> cases = {
      {" 192.168.1.77/24 ", "192.168.1.0/24"},
      {"10.1.2.3", "10.1.2.3/32"},
      {"010.001.002.003/08", "10.0.0.0/8"},
      {"255.255.255.255/1", "128.0.0.0/1"},
      {"172.16.5.4/12", "172.16.0.0/12"},
      {"1.2.3.4/0", std::nullopt},
      {"1.2.3.4/33", std::nullopt},
      {"1.2.3.4/123", std::nullopt},
      {"256.0.0.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.4/", std::nullopt},
      {"1.2.3.0001", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"1.2.3.4 /24", std::nullopt},
      {"example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(normalizeIpv4Route(c.text), c.route) << '"' << c.text << '"';
  }
}

TEST(SplitTunnelRuleTest, AddressAndNetworkRulesAreLabelledByTheirRoute) {
  // A single address is labelled without its /32 suffix, though its route carries it.
  EXPECT_EQ(SplitTunnelRule::ip("8.8.8.8"), (SplitTunnelRule{"8.8.8.8", {"8.8.8.8/32"}}));
  // The label is the cleared network and not what was typed, so different spellings of one network
  // give equal rules.
  EXPECT_EQ(SplitTunnelRule::ip(" 10.9.8.7/8"), (SplitTunnelRule{"10.0.0.0/8", {"10.0.0.0/8"}}));
  EXPECT_EQ(SplitTunnelRule::ip("example.com"), std::nullopt);
}

TEST(SplitTunnelRuleTest, HostNamesAreCheckedAndNormalised) {
  struct Case {
    std::string text;
    std::optional<std::string> label;
  };
  const std::string label63(63, 'a');
  // Names are trimmed, lower-cased and freed of one trailing dot; a second one is refused. A name
  // needs at least two labels of 1 to 63 characters, with no hyphen at either end of a label.
  // Underscores and non-ASCII letters are refused, so "bücher.de" is not converted to its ASCII
  // form.
  const std::vector<Case> cases = {
      {" Mail.Example.COM. ", "mail.example.com"},
      {"a-b.example.io", "a-b.example.io"},
      {label63 + ".com", label63 + ".com"},
      {"localhost", std::nullopt},
      {"123.456", std::nullopt},
      {std::string(64, 'a') + ".com", std::nullopt},
      {"-a.example.com", std::nullopt},
      {"a-.example.com", std::nullopt},
      {"a..example.com", std::nullopt},
      {"example.com..", std::nullopt},
      {"exa_mple.com", std::nullopt},
      {"bücher.de", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    // No addresses are passed, since a host rule without routes is valid here; whether a rule
    // comes back then depends on the name alone.
    const std::optional<SplitTunnelRule> rule = SplitTunnelRule::hostname(c.text, {});
    EXPECT_EQ(rule ? std::optional(rule->label) : std::nullopt, c.label) << '"' << c.text << '"';
  }
  // 253 characters at most: four labels of 63 and one of one character make 253 with dots.
  const std::string longest =
      label63 + "." + label63 + "." + label63 + "." + std::string(59, 'b') + ".c";
  // Three labels of 63, one of 59 and one of 1 give 249 characters, and the four dots between them
  // make 253.
  ASSERT_EQ(longest.size(), 253u);
  EXPECT_TRUE(SplitTunnelRule::hostname(longest, {}).has_value());
  EXPECT_FALSE(SplitTunnelRule::hostname("a" + longest, {}).has_value());
  // With the dot the text is 254 characters long, so the trailing dot must be removed before the
  // length is checked.
  EXPECT_TRUE(SplitTunnelRule::hostname(longest + ".", {}).has_value());
}

TEST(SplitTunnelRuleTest, ResolvedAddressesBecomeSortedUniqueHostRoutes) {
  EXPECT_EQ(SplitTunnelRule::hostname("example.com",
                                      {"9.9.9.9", "10.0.0.5", "9.9.9.9", "1.2.3.0/24", "::1", "x"}),
            (SplitTunnelRule{"example.com", {"10.0.0.5/32", "9.9.9.9/32"}}));
  EXPECT_EQ(SplitTunnelRule::hostname("example.com", {"::1"}),
            (SplitTunnelRule{"example.com", {}}));
}

TEST(SplitTunnelRuleTest, ConnectionRoutesKeepTheFirstOccurrenceOfEachRoute) {
  EXPECT_TRUE(SplitTunnelRule::connectionRoutes({}).empty());
  EXPECT_TRUE(SplitTunnelRule::connectionRoutes({SplitTunnelRule{"example.com", {}}}).empty());
  const std::vector<SplitTunnelRule> rules = {
      SplitTunnelRule{"example.com", {"1.1.1.1/32", "8.8.8.8/32"}},
      SplitTunnelRule{"10.0.0.0/8", {"10.0.0.0/8"}},
      SplitTunnelRule{"8.8.8.8", {"8.8.8.8/32"}},
      SplitTunnelRule{"other.example", {"1.1.1.1/32", "2.2.2.2/32"}},
  };
  EXPECT_EQ(SplitTunnelRule::connectionRoutes(rules),
            (Routes{"1.1.1.1/32", "8.8.8.8/32", "10.0.0.0/8", "2.2.2.2/32"}));
}

TEST(SplitTunnelRuleTest, EncodedRulesDecodeToEqualRules) {
  const std::vector<SplitTunnelRule> rules = {
      *SplitTunnelRule::ip("8.8.8.8"),
      *SplitTunnelRule::ip("192.168.0.0/16"),
      *SplitTunnelRule::hostname("example.com", {"93.184.216.34", "93.184.216.35"}),
  };
  const std::string encoded = SplitTunnelRule::encode(rules);
  // The exact text fixes the stored form: label before routes, no blanks, and routes written even
  // where the label alone would be enough to rebuild them.
  EXPECT_EQ(encoded,
            R"([{"label":"8.8.8.8","routes":["8.8.8.8/32"]},)"
            R"({"label":"192.168.0.0/16","routes":["192.168.0.0/16"]},)"
            R"({"label":"example.com","routes":["93.184.216.34/32","93.184.216.35/32"]}])");
  EXPECT_EQ(SplitTunnelRule::decode(encoded), rules);
  EXPECT_EQ(SplitTunnelRule::encode({}), "[]");
}

TEST(SplitTunnelRuleTest, DecodingRebuildsRulesFromTheirLabels) {
  // Address and network rules come back from their labels; their stored routes do not count.
  EXPECT_EQ(
      SplitTunnelRule::decode(R"([{"label":" 10.1.2.3/8 ","routes":["9.9.9.9/32"]},)"
                              R"({"label":"1.1.1.1"}])"),
      (std::vector<SplitTunnelRule>{{"10.0.0.0/8", {"10.0.0.0/8"}}, {"1.1.1.1", {"1.1.1.1/32"}}}));
  // Host routes are normalised again and sorted.
  EXPECT_EQ(SplitTunnelRule::decode(
                R"([{"label":"Example.COM","routes":["9.9.9.9/32","010.0.0.1/32","9.9.9.9/32"]}])"),
            (std::vector<SplitTunnelRule>{{"example.com", {"10.0.0.1/32", "9.9.9.9/32"}}}));
}

TEST(SplitTunnelRuleTest, AnyBrokenEntryOrLimitDropsTheWholeList) {
  // Builds stored text with `count` host rules of `routesEach` routes each.
  const auto hostRules = [](std::size_t count, std::size_t routesEach) {
    Json array = Json::array();
    int next = 0;
    for (std::size_t i = 0; i < count; ++i) {
      Json routes = Json::array();
      for (std::size_t r = 0; r < routesEach; ++r, ++next) {
        routes.push_back("10.0." + std::to_string(next / 256) + "." + std::to_string(next % 256) +
                         "/32");
      }
      array.push_back(Json{{"label", "host" + std::to_string(i) + ".example"}, {"routes", routes}});
    }
    return array.dump();
  };
  // Placed before a broken entry in the cases below, so that a result of 0 shows the good rule
  // being dropped too; merely skipping the bad entry would give 1.
  const std::string valid = R"({"label":"8.8.8.8","routes":["8.8.8.8/32"]})";
  struct Case {
    const char *what;
    std::optional<std::string> stored;
    std::size_t rules;
  };
  // The limits are 32 rules and 128 routes. Routes are counted over the whole list: 2 rules of 64
  // make 128 and pass, while 3 rules of 43 make 129 and fail, although no single rule comes near
  // the limit.
  const std::vector<Case> cases = {
      {"no text", std::nullopt, 0},
      {"empty text", "", 0},
      {"not JSON", "[{", 0},
      {"not an array", R"({"label":"8.8.8.8"})", 0},
      {"32 rules", hostRules(32, 1), 32},
      {"33 rules", hostRules(33, 1), 0},
      {"128 routes", hostRules(2, 64), 2},
      {"129 routes", hostRules(3, 43), 0},
      {"a network among host routes",
       "[" + valid + R"(,{"label":"example.com","routes":["1.2.3.0/24"]}])", 0},
      {"host rule without routes", "[" + valid + R"(,{"label":"example.com","routes":[]}])", 0},
      {"host rule without a routes array", "[" + valid + R"(,{"label":"example.com"}])", 0},
      {"route that is not text", "[" + valid + R"(,{"label":"example.com","routes":[5]}])", 0},
      {"host routes that are not addresses",
       "[" + valid + R"(,{"label":"example.com","routes":["x/32"]}])", 0},
      {"invalid host name", "[" + valid + R"(,{"label":"localhost","routes":["1.2.3.4/32"]}])", 0},
      {"label not text", "[" + valid + R"(,{"label":7,"routes":["1.2.3.4/32"]}])", 0},
      {"entry not an object", "[" + valid + R"(,"8.8.8.8"])", 0},
      {"one valid rule", "[" + valid + "]", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SplitTunnelRule::decode(c.stored).size(), c.rules) << c.what;
  }
}

}  // namespace
}  // namespace corvane::home
