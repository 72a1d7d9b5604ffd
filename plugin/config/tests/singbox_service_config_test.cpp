/*
 * Pins down how an imported sing-box JSON document is turned into the one the Windows service
 * gets. The first three tests drive BuildSingBoxServiceConfig from a ConnectProfile: full output
 * byte for byte, then the route text and summary tag over odd imports, then refusals. The rest
 * call the section builders directly, so a failure there narrows down which part of the full
 * document went wrong. Expected texts are compared as strings, so member order and spacing count
 * as behaviour, not just the JSON meaning.
 */
#include "plugin/config/singbox_service_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/config/tests/document_refusal.h"

namespace corvane::plugin {
namespace {

// Stops right after the "dns" key, so a DNS section has to be appended next. The pieces join in
// the order kLogPart, DNS section, kTunPart, outbounds text, route.
const std::string kLogPart = R"({"log":{"level":"debug","timestamp":true},"dns":)";
// Begins with the comma that follows the DNS section and ends at the "outbounds" key, ready for
// the array text taken from the import.
const std::string kTunPart =
    R"(,"inbounds":[{"type":"tun","tag":"corvane-tun","interface_name":"CorvaneVPN",)"
    R"("address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],"mtu":1500,"auto_route":true,)"
    R"("strict_route":true,"stack":"mixed"}],"outbounds":)";
// Leaves the rules array open on purpose: a test appends "]" when only the two fixed rules are
// expected, or a comma, the imported rules and "]" when there are more.
const std::string kRouteHead =
    R"({"auto_detect_interface":true,"default_domain_resolver":{"server":"corvane-dns-direct"},)"
    R"("rules":[{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"})";
// Expected both for input that is not a JSON object and for an object that cannot be read to its
// end; kNoOutbounds is for a readable object without a top-level outbounds array.
const char kNotImportJson[] =
    "Windows Sing-box currently expects JSON generated from the developer import flow.";
const char kNoOutbounds[] = "Imported Sing-box config must include outbounds.";

// The tag goes in as plain text without JSON escaping, so a tag such as proxy "q" keeps its bare
// quotes here while the route writes them escaped.
std::string Summary(const std::string &finalTag) {
  return "Generated Windows config: final=" + finalTag +
         "; dns=corvane-dns; app-owned tun inbound enabled.";
}

// The first case spells out the whole document without the shared fragments, so a mistake in
// kLogPart, kTunPart or kRouteHead cannot hide in both sides of every comparison.
TEST(SingBoxServiceConfigTest, GeneratesTheServiceDocumentByteForByte) {
  struct Case {
    const char *label;
    std::string raw;
    std::vector<std::string> dns;
    std::string config;
    std::string summary;
  };
  const Case cases[] = {
      {"one direct outbound, no route, no DNS servers",
       R"({"outbounds":[{"type":"direct","tag":"direct"}]})",
       {},
       R"({"log":{"level":"debug","timestamp":true},"dns":{"servers":[)"
       R"({"type":"tcp","tag":"corvane-dns","server":"8.8.8.8","server_port":53,"detour":"direct"},)"
       R"({"type":"tcp","tag":"corvane-dns-2","server":"8.8.4.4","server_port":53,"detour":"direct"},)"
       R"({"type":"udp","tag":"corvane-dns-direct","server":"8.8.8.8","server_port":53}],)"
       R"("final":"corvane-dns","strategy":"ipv4_only"},)"
       R"("inbounds":[{"type":"tun","tag":"corvane-tun","interface_name":"CorvaneVPN",)"
       R"("address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],"mtu":1500,"auto_route":true,)"
       R"("strict_route":true,"stack":"mixed"}],)"
       R"("outbounds":[{"type":"direct","tag":"direct"}],)"
       R"("route":{"auto_detect_interface":true,)"
       R"("default_domain_resolver":{"server":"corvane-dns-direct"},)"
       R"("rules":[{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"}],)"
       R"("final":"direct"}})",
       Summary("direct")},
      {"imported route merged, own members dropped, outbounds kept as they stand",
       "\r\n  {\"log\":{\"level\":\"warn\"},\"dns\":{\"servers\":[]},\"inbounds\":[{\"type\":"
       "\"mixed\"}],\n \"outbounds\" : [ {\"type\":\"vless\",\"tag\":\"proxy\"} , "
       "{\"type\":\"direct\",\"tag\":\"direct\"} ],\n\"route\":{\"auto_detect_interface\":false,"
       "\"rules\":[ {\"rule_set\":\"geoip-cn\",\"outbound\":\"direct\"} ],\"rule_set\":[{\"tag\":"
       "\"geoip-cn\"}],\"final\":\"direct\",\"default_interface\":\"eth0\"},\"experimental\":{}}\n",
       {" 1.1.1.1 ", "", "dns.example"},
       kLogPart +
           R"({"servers":[)"
           R"({"type":"tcp","tag":"corvane-dns","server":"1.1.1.1","server_port":53,"detour":"proxy"},)"
           R"({"type":"tcp","tag":"corvane-dns-2","server":"dns.example","server_port":53,"detour":"proxy"},)"
           R"({"type":"udp","tag":"corvane-dns-direct","server":"1.1.1.1","server_port":53}],)"
           R"("final":"corvane-dns","strategy":"ipv4_only"})" +
           kTunPart +
           R"([ {"type":"vless","tag":"proxy"} , {"type":"direct","tag":"direct"} ],"route":)" +
           kRouteHead +
           R"(,{"rule_set":"geoip-cn","outbound":"direct"}],"rule_set":[{"tag":"geoip-cn"}],)"
           R"("final":"direct"}})",
       Summary("proxy")},
      {"empty outbounds: no detour, no final",
       R"({"outbounds":[]})",
       {"9.9.9.9"},
       kLogPart +
           R"({"servers":[{"type":"tcp","tag":"corvane-dns","server":"9.9.9.9","server_port":53},)"
           R"({"type":"udp","tag":"corvane-dns-direct","server":"9.9.9.9","server_port":53}],)"
           R"("final":"corvane-dns","strategy":"ipv4_only"})" +
           kTunPart + R"([],"route":)" + kRouteHead + "]}}",
       Summary("(first outbound)")},
  };
  for (const auto &c : cases) {
    ConnectProfile profile;
    profile.rawConfig = c.raw;
    profile.dnsServers = c.dns;
    std::string config, summary;
    // A marker value: success must leave the error string as the caller passed it, not clear it.
    std::string error = "untouched";
    ASSERT_TRUE(BuildSingBoxServiceConfig(profile, config, summary, error)) << c.label;
    EXPECT_EQ(config, c.config) << c.label;
    EXPECT_EQ(summary, c.summary) << c.label;
    EXPECT_EQ(error, "untouched") << c.label;
  }
}

// Two different choices meet here: the summary names the first tag found among the outbounds,
// while the route's final prefers a non-empty string from the import and falls back to that tag.
// With tag "a" and an imported final "b", the route ends in "b" and the summary still says "a".
TEST(SingBoxServiceConfigTest, TakesTheFirstOutboundTagAndTheRouteOfTheImport) {
  struct Case {
    const char *label;
    std::string raw;
    // The text the route member must hold, and the summary's final tag.
    std::string route;
    std::string summaryTag;
  };
  // The rules array closed straight after the fixed rules, as expected whenever the import brings
  // no usable rules array.
  const std::string defaultRules = kRouteHead + "]";
  const Case cases[] = {
      {"first outbound without tag", R"({"outbounds":[{"type":"direct"},{"tag":"proxy"}]})",
       defaultRules + R"(,"final":"proxy"})", "proxy"},
      {"a tag nested in the first outbound is not its tag",
       R"({"outbounds":[{"type":"vless","transport":{"tag":"inner"},"tag":"proxy"}]})",
       defaultRules + R"(,"final":"proxy"})", "proxy"},
      {"escaped tag is decoded, then written escaped",
       R"({"outbounds":[{"tag":"pro\u0078y \"q\""}]})", defaultRules + R"(,"final":"proxy \"q\""})",
       "proxy \"q\""},
      {"route null", R"({"outbounds":[{"tag":"a"}],"route":null})",
       defaultRules + R"(,"final":"a"})", "a"},
      {"route array", R"({"outbounds":[{"tag":"a"}],"route":[1]})",
       defaultRules + R"(,"final":"a"})", "a"},
      {"route string", R"({"outbounds":[{"tag":"a"}],"route":"x"})",
       defaultRules + R"(,"final":"a"})", "a"},
      {"imported final wins in the route, not in the summary",
       R"({"outbounds":[{"tag":"a"}],"route":{"final":"b"}})", defaultRules + R"(,"final":"b"})",
       "a"},
      {"final nested in a rule is not the route's",
       R"({"outbounds":[{"tag":"a"}],"route":{"rules":[{"final":"deep"}]}})",
       kRouteHead + R"(,{"final":"deep"}],"final":"a"})", "a"},
      {"rules as object and rule_set as object contribute nothing",
       R"({"outbounds":[{"tag":"a"}],"route":{"rules":{"x":1},"rule_set":{"tag":"s"}}})",
       defaultRules + R"(,"final":"a"})", "a"},
      {"a non-string final falls back to the first tag",
       R"({"outbounds":[{"tag":"a"}],"route":{"final":5}})", defaultRules + R"(,"final":"a"})",
       "a"},
      {"members need no commas", R"({"outbounds":[{"tag":"a"}] "route":{"final":"b"}})",
       defaultRules + R"(,"final":"b"})", "a"},
  };
  for (const auto &c : cases) {
    ConnectProfile profile;
    profile.rawConfig = c.raw;
    std::string config, summary, error;
    ASSERT_TRUE(BuildSingBoxServiceConfig(profile, config, summary, error)) << c.label;
    // Finds the route by its key text, which works because no outbound in these cases contains the
    // same characters ahead of it.
    const std::size_t route = config.find(R"(,"route":)");
    ASSERT_NE(route, std::string::npos) << c.label;
    // The 9 is the length of the searched text: comma, two quotes, five letters and colon. The
    // added "}" closes the whole document, since route is its last member.
    EXPECT_EQ(config.substr(route + 9), c.route + "}") << c.label;
    EXPECT_EQ(summary, Summary(c.summaryTag)) << c.label;
  }
}

// Only a top-level array named outbounds counts; one nested under log, or the string "[]", does
// not. A broken value refuses the document even in a member that would be dropped anyway, such as
// "mtu":15oo, whereas a missing comma between members is accepted by the test above.
TEST(SingBoxServiceConfigTest, RefusesDocumentsItCannotUse) {
  const std::pair<std::string, std::string> cases[] = {
      {"", kNotImportJson},
      {" \n\t", kNotImportJson},
      {R"([{"outbounds":[]}])", kNotImportJson},
      {"outbounds: []", kNotImportJson},
      {"{}", kNoOutbounds},
      {R"({"log":{"outbounds":[]}})", kNoOutbounds},
      {R"({"outbounds":{"tag":"a"}})", kNoOutbounds},
      {R"({"outbounds":"[]"})", kNoOutbounds},
      {R"({"outbounds":null})", kNoOutbounds},
      // Unreadable documents are refused, not half read.
      {"{", kNotImportJson},
      {R"({"log":{"level":"x"],"outbounds":[]})", kNotImportJson},
      {R"({"outbounds":[{"tag":"a"}],"route":{"final":"b")", kNotImportJson},
      {R"({"outbounds":[{"tag":"a\q"}]})", kNotImportJson},
      {R"({"outbounds":[{"tag":"a"}],"route":{"final" "b"}})", kNotImportJson},
      {R"({"outbounds":[{"tag":"a"}],"route":{"rules":[],"rule_set":yes}})", kNotImportJson},
      {R"({"outbounds":[{"tag":"a"}],"mtu":15oo})", kNotImportJson},
  };
  // The builder is passed in as an argument, so the same helper also serves the Xray tests, whose
  // validator is called in the same way.
  for (const auto &[raw, expected] : cases) ExpectRefusal(BuildSingBoxServiceConfig, raw, expected);
}

TEST(SingBoxServiceConfigTest, DnsSectionTagsAndEscapesEveryServer) {
  struct Case {
    std::string detour;
    std::vector<std::string> servers;
    std::string section;
  };
  const Case cases[] = {
      {"",
       {"\t", ""},
       R"({"servers":[{"type":"tcp","tag":"corvane-dns","server":"8.8.8.8","server_port":53},)"
       R"({"type":"tcp","tag":"corvane-dns-2","server":"8.8.4.4","server_port":53},)"
       R"({"type":"udp","tag":"corvane-dns-direct","server":"8.8.8.8","server_port":53}],)"
       R"("final":"corvane-dns","strategy":"ipv4_only"})"},
      {"p\"x",
       {"a", "b", "c\\\x01"},
       R"({"servers":[)"
       R"({"type":"tcp","tag":"corvane-dns","server":"a","server_port":53,"detour":"p\"x"},)"
       R"({"type":"tcp","tag":"corvane-dns-2","server":"b","server_port":53,"detour":"p\"x"},)"
       R"({"type":"tcp","tag":"corvane-dns-3","server":"c\\\u0001","server_port":53,)"
       R"("detour":"p\"x"},)"
       R"({"type":"udp","tag":"corvane-dns-direct","server":"a","server_port":53}],)"
       R"("final":"corvane-dns","strategy":"ipv4_only"})"},
  };
  for (const auto &c : cases) EXPECT_EQ(BuildDnsSection(c.detour, c.servers), c.section);
}

// The fixed rules stay in front, so sniffing and DNS hijacking come before anything imported.
// Whitespace just inside the outer brackets is trimmed but that between elements stays: [ {"a":1},
// {"b":2} ] adds ,{"a":1}, {"b":2}. Text that is no closed array, such as "[" or "7", adds
// nothing.
TEST(SingBoxServiceConfigTest, RouteRulesKeepTheImportedRulesAfterOurs) {
  const std::string fixed = R"([{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"})";
  const std::pair<std::string, std::string> cases[] = {
      {"", fixed + "]"},           {"[]", fixed + "]"},
      {" [ \n ] ", fixed + "]"},   {R"( [ {"a":1}, {"b":2} ] )", fixed + R"(,{"a":1}, {"b":2}])"},
      {R"({"a":1})", fixed + "]"}, {"[", fixed + "]"},
      {"7", fixed + "]"},
  };
  for (const auto &[rules, expected] : cases) EXPECT_EQ(BuildRouteRules(rules), expected) << rules;
}

TEST(SingBoxServiceConfigTest, DefaultAndMergedRoutes) {
  EXPECT_EQ(BuildDefaultRoute(""), kRouteHead + "]}");
  EXPECT_EQ(BuildDefaultRoute("a\"b"), kRouteHead + R"(],"final":"a\"b"})");
  // An empty imported final is treated as absent, and with an empty fallback too, the member is
  // left out altogether.
  EXPECT_EQ(MergeImportedRoute(R"({"rule_set": [1] ,"final":""})", ""),
            kRouteHead + R"(],"rule_set":[1]})");
  EXPECT_EQ(MergeImportedRoute("{}", "f"), kRouteHead + R"(],"final":"f"})");
  // A route that cannot be read gives no value instead of the default route, so the caller can
  // tell a broken import from one that merely has nothing to merge.
  EXPECT_EQ(MergeImportedRoute(R"({"rules":[1,2})", "f"), std::nullopt);
}

}  // namespace
}  // namespace corvane::plugin
