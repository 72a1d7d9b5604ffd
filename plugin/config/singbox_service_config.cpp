/*
 * Assembles the sing-box document for the tunnel service by pasting fixed JSON pieces around text
 * cut from the import. BuildSingBoxServiceConfig first extracts the outbounds and the tag that DNS
 * and the default route will use, then settles the route, and writes its outputs only after every
 * check has passed. The section builders return complete JSON values, so their results can be
 * joined with plain member names and commas. The DNS tags written in BuildDnsSection are referred
 * to by name in the route, so the two must change together.
 */
#include "plugin/config/singbox_service_config.h"

#include "plugin/config/json_scan.h"

namespace corvane::plugin {
namespace {

constexpr char kNotImportJson[] =
    "Windows Sing-box currently expects JSON generated from the developer import flow.";
constexpr char kNoOutbounds[] = "Imported Sing-box config must include outbounds.";

constexpr char kLog[] = R"({"level":"debug","timestamp":true})";
constexpr char kTunInbound[] = R"({"type":"tun","tag":"corvane-tun","interface_name":"CorvaneVPN",)"
                               R"("address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],"mtu":1500,)"
                               R"("auto_route":true,"strict_route":true,"stack":"mixed"})";
// Starts inside the object and ends with a comma, so the caller supplies the opening brace and
// must add a member after it. The resolver named here is the direct server that BuildDnsSection
// adds.
constexpr char kRouteHead[] =
    R"("auto_detect_interface":true,"default_domain_resolver":{"server":"corvane-dns-direct"},)";

std::string Quoted(std::string_view text) {
  return "\"" + EscapeJsonString(text) + "\"";
}

// Type and tag are pasted without escaping, which suits the fixed names passed here; the address
// and detour may hold any text and go through Quoted.
std::string DnsServer(std::string_view type, std::string_view tag, std::string_view address,
                      std::string_view detourTag) {
  std::string out = R"({"type":")" + std::string(type) + R"(","tag":")" + std::string(tag) +
                    R"(","server":)" + Quoted(address) + R"(,"server_port":53)";
  if (!detourTag.empty()) out += R"(,"detour":)" + Quoted(detourTag);
  return out + "}";
}

// Closes the route object in either case; with an empty tag no final member is written.
std::string RouteTail(std::string_view finalTag) {
  return finalTag.empty() ? "}" : R"(,"final":)" + Quoted(finalTag) + "}";
}

}  // namespace

// Blank entries are dropped and defaults step in when none is left, so front() below always has an
// element. Servers A and B give corvane-dns (A), corvane-dns-2 (B) and corvane-dns-direct (A
// again).
std::string BuildDnsSection(std::string_view detourTag, const std::vector<std::string> &servers) {
  std::vector<std::string> addresses;
  for (const std::string &server : servers) {
    std::string address = TrimWhitespace(server);
    if (!address.empty()) addresses.push_back(std::move(address));
  }
  if (addresses.empty()) addresses = {"8.8.8.8", "8.8.4.4"};
  std::string out = R"({"servers":[)";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::string tag = i == 0 ? "corvane-dns" : "corvane-dns-" + std::to_string(i + 1);
    // The trailing comma is always right, because the direct server follows the loop.
    out += DnsServer("tcp", tag, addresses[i], detourTag) + ",";
  }
  out += DnsServer("udp", "corvane-dns-direct", addresses.front(), {});
  return out + R"(],"final":"corvane-dns","strategy":"ipv4_only"})";
}

// Our two rules go first because sing-box takes rules in order. The imported array loses its outer
// brackets so its elements can be appended; anything that is not an array adds nothing.
std::string BuildRouteRules(std::string_view importedRules) {
  std::string out = R"([{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"})";
  const std::string rules = TrimWhitespace(importedRules);
  if (rules.size() >= 2 && rules.front() == '[' && rules.back() == ']') {
    const std::string inner = TrimWhitespace(std::string_view(rules).substr(1, rules.size() - 2));
    // An imported [] has no elements, and a comma for it would leave the array ending in one.
    if (!inner.empty()) out += "," + inner;
  }
  return out + "]";
}

std::string BuildDefaultRoute(std::string_view finalTag) {
  return std::string("{") + kRouteHead + R"("rules":)" + BuildRouteRules({}) + RouteTail(finalTag);
}

std::optional<std::string> MergeImportedRoute(std::string_view routeText,
                                              std::string_view fallbackFinal) {
  // Only the route's own members count: a "final" nested in a rule is not the
  // route's final outbound.
  std::string finalTag;
  if (ExtractJsonField(routeText, "final", finalTag, 1) == JsonScan::kMalformed) {
    return std::nullopt;
  }
  // Covers a route whose final is missing, empty or not a string.
  if (finalTag.empty()) finalTag = std::string(fallbackFinal);

  std::string rules;
  const JsonScan rulesScan = FindJsonMember(routeText, "rules", rules);
  std::string ruleSet;
  const JsonScan ruleSetScan = FindJsonMember(routeText, "rule_set", ruleSet);
  if (rulesScan == JsonScan::kMalformed || ruleSetScan == JsonScan::kMalformed) {
    return std::nullopt;
  }
  if (rulesScan == JsonScan::kAbsent) rules.clear();
  if (ruleSetScan == JsonScan::kAbsent) ruleSet.clear();

  std::string out = std::string("{") + kRouteHead + R"("rules":)" + BuildRouteRules(rules);
  // A rule_set that is not an array is left out rather than copied.
  if (ruleSet.starts_with("[")) out += R"(,"rule_set":)" + ruleSet;
  return out + RouteTail(finalTag);
}

bool BuildSingBoxServiceConfig(const ConnectProfile &profile, std::string &config,
                               std::string &summary, std::string &error) {
  const std::string document = TrimWhitespace(profile.rawConfig);
  if (document.empty() || document.front() != '{') {
    error = kNotImportJson;
    return false;
  }

  std::string outbounds;
  switch (FindJsonMember(document, "outbounds", outbounds)) {
    case JsonScan::kMalformed:
      error = kNotImportJson;
      return false;
    case JsonScan::kAbsent:
      error = kNoOutbounds;
      return false;
    case JsonScan::kFound:
      break;
  }
  // A found value that is not an array is reported like a missing one.
  if (!outbounds.starts_with("[")) {
    error = kNoOutbounds;
    return false;
  }

  // The tag of an outbound itself, not of something nested inside one.
  std::string firstTag;
  // Depth 2 is the array plus the outbound object. The result is the first string tag in text
  // order, so an untagged first outbound is passed over; with no tag at all it stays empty, and
  // DNS gets no detour.
  if (ExtractJsonField(outbounds, "tag", firstTag, 2) == JsonScan::kMalformed) {
    error = kNotImportJson;
    return false;
  }

  std::string routeText;
  std::string route;
  switch (FindJsonMember(document, "route", routeText)) {
    case JsonScan::kMalformed:
      error = kNotImportJson;
      return false;
    case JsonScan::kAbsent:
      route = BuildDefaultRoute(firstTag);
      break;
    case JsonScan::kFound:
      // A route that is not an object, such as null, is treated as if the import had none.
      if (!routeText.starts_with("{")) {
        route = BuildDefaultRoute(firstTag);
        break;
      }
      // An empty result means the route could not be read, which refuses the whole import instead
      // of falling back to the default route.
      if (auto merged = MergeImportedRoute(routeText, firstTag)) {
        route = std::move(*merged);
        break;
      }
      error = kNotImportJson;
      return false;
  }

  config = std::string(R"({"log":)") + kLog + R"(,"dns":)" +
           BuildDnsSection(firstTag, profile.dnsServers) + R"(,"inbounds":[)" + kTunInbound +
           R"(],"outbounds":)" + outbounds + R"(,"route":)" + route + "}";
  summary =
      "Generated Windows config: final=" + (firstTag.empty() ? "(first outbound)" : firstTag) +
      "; dns=corvane-dns; app-owned tun inbound enabled.";
  return true;
}

}  // namespace corvane::plugin
