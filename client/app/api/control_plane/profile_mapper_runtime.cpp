// The application-owned runtime blocks of sing-box and Xray documents.

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "client/app/api/control_plane/profile_mapper.h"
#include "client/vpn_config_parser/text_decoding.h"

namespace corvane::api::profile_mapper {
namespace {

// Also the mark by which isAppOwnedXrayRouteRule finds the rule of an earlier run; after a change
// here, rules written under the old tag would no longer be recognised and would stay.
constexpr const char *kTunTag = "corvane-tun";
constexpr const char *kXrayInterface = "corvane-xray0";
constexpr const char *kTunIpv4 = "172.19.0.1/30";
constexpr const char *kTunIpv6 = "fdfe:dcba:9876::1/126";
constexpr int kTunMtu = 1500;
constexpr const char *kDnsTag = "corvane-dns";
constexpr const char *kXrayFallbackOutbound = "proxy";

// A member's text the way a loosely typed reader would print it: strings as they are, other
// values in their JSON form; none for null or a missing member.
std::optional<std::string> looseText(const Json &object, std::string_view key) {
  const Json &value = member(object, key);
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string trimmed(std::string_view text) {
  return std::string(trimmedText(text));
}

// The type test must come first, since get_ref throws on a value that is not a string.
bool isStringEqual(const Json &value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string &>() == expected;
}

// The result has at least one entry, which corvaneDnsBlock relies on: its "final" names the tag of
// the first server.
std::vector<std::string> usableDnsServers(const std::vector<std::string> &dnsServers) {
  std::vector<std::string> servers;
  for (const std::string &server : dnsServers) {
    std::string text = trimmed(server);
    if (!text.empty()) servers.push_back(std::move(text));
  }
  if (servers.empty()) servers = {"8.8.8.8", "8.8.4.4"};
  return servers;
}

// The document as an object with a non-empty outbound list, or none.
std::optional<Json> runtimeDocument(std::string_view text) {
  // An exception from decoding is not handled here; both callers catch it and return their input
  // text.
  Json document = parser::decodeJson(text);
  if (!document.is_object()) return std::nullopt;
  const Json &outbounds = member(document, "outbounds");
  if (!outbounds.is_array() || outbounds.empty()) return std::nullopt;
  return document;
}

// Works by exclusion: a type not named here counts as a proxy, and so do groups such as
// "selector". A missing type does not.
bool isSingBoxProxyType(const std::optional<std::string> &type) {
  return type && *type != "direct" && *type != "block" && *type != "dns";
}

// The first proxy outbound settles the answer: if it has no tag the result is none, even when a
// later one has a tag.
std::optional<std::string> firstProxyOutboundTag(const Json &outbounds) {
  for (const Json &outbound : outbounds) {
    if (!outbound.is_object()) continue;
    if (!isSingBoxProxyType(looseText(outbound, "type"))) continue;
    return looseText(outbound, "tag");
  }
  return std::nullopt;
}

// A character test, not a parser: at least one colon and otherwise hex digits. A host name cannot
// pass, as it has no colon, and an address with a zone suffix fails on the percent sign.
bool isIpv6Literal(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ':' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Connections to the proxy server must not enter the tunnel they carry, or they would loop. A
// literal address becomes a single-host route (/32 or /128), while a host name adds nothing. The
// set drops duplicates when several outbounds share a server.
std::vector<std::string> proxyEndpointExclusions(const Json &outbounds) {
  std::set<std::string> exclusions;
  for (const Json &outbound : outbounds) {
    if (!outbound.is_object()) continue;
    if (!isSingBoxProxyType(looseText(outbound, "type"))) continue;
    const std::string server = trimmed(looseText(outbound, "server").value_or(""));
    if (server.empty()) continue;
    if (isIpv4Address(server)) {
      exclusions.insert(server + "/32");
    } else if (isIpv6Literal(server)) {
      exclusions.insert(server + "/128");
    }
  }
  return {exclusions.begin(), exclusions.end()};
}

Json corvaneDnsBlock(const std::vector<std::string> &servers,
                     const std::optional<std::string> &proxyTag) {
  Json list = Json::array();
  for (std::size_t i = 0; i < servers.size(); ++i) {
    Json server = Json::object();
    server["type"] = "tcp";
    // Three servers get the tags "corvane-dns", "corvane-dns-2" and "corvane-dns-3"; the first
    // stays without a number because "final" below refers to it.
    server["tag"] =
        i == 0 ? std::string(kDnsTag) : std::string(kDnsTag) + "-" + std::to_string(i + 1);
    server["server"] = servers[i];
    server["server_port"] = 53;
    // Sends the queries through the proxy outbound; without a usable tag the member is left out,
    // as a detour must name an existing outbound.
    if (proxyTag && !proxyTag->empty()) server["detour"] = *proxyTag;
    list.push_back(std::move(server));
  }
  Json dns = Json::object();
  dns["servers"] = std::move(list);
  dns["final"] = kDnsTag;
  dns["strategy"] = "ipv4_only";
  dns["timeout"] = "5s";
  return dns;
}

// Order matters: sing-box goes through the rules from the top, and the sniff action must have
// recognised the traffic as DNS before the hijack rule can match on that protocol.
Json corvaneRouteRules(const Json &route) {
  Json rules = Json::array();
  Json sniff = Json::object();
  sniff["action"] = "sniff";
  rules.push_back(std::move(sniff));
  Json hijack = Json::object();
  hijack["protocol"] = "dns";
  hijack["action"] = "hijack-dns";
  rules.push_back(std::move(hijack));
  const Json &existing = member(route, "rules");
  if (!existing.is_array()) return rules;
  for (const Json &rule : existing) {
    if (!rule.is_object()) continue;
    const Json &action = member(rule, "action");
    // Existing sniff and DNS hijack rules are dropped because the two above replace them;
    // otherwise each run over the same document would add another pair.
    if (isStringEqual(action, "sniff")) continue;
    if (isStringEqual(member(rule, "protocol"), "dns") && isStringEqual(action, "hijack-dns")) {
      continue;
    }
    rules.push_back(rule);
  }
  return rules;
}

// A missing or blank protocol does not count as a proxy. That also keeps sing-box documents apart,
// since their outbounds carry "type" instead of "protocol".
bool isXrayProxyProtocol(const Json &outbound) {
  const std::string protocol = toLowerAscii(trimmed(looseText(outbound, "protocol").value_or("")));
  return !protocol.empty() && protocol != "freedom" && protocol != "blackhole" && protocol != "dns";
}

std::optional<std::string> firstXrayProxyOutboundTag(const Json &outbounds) {
  for (const Json &outbound : outbounds) {
    if (!outbound.is_object() || !isXrayProxyProtocol(outbound)) continue;
    const std::string tag = trimmed(looseText(outbound, "tag").value_or(""));
    return tag.empty() ? std::string(kXrayFallbackOutbound) : tag;
  }
  return std::nullopt;
}

// Recognises the rule withCorvaneXrayRuntime writes, so that a second run replaces it. A rule that
// names a balancer and no outboundTag is kept, even if it lists the TUN tag.
bool isAppOwnedXrayRouteRule(const Json &rule) {
  const Json &inboundTags = member(rule, "inboundTag");
  if (!inboundTags.is_array()) return false;
  const bool fromTun = std::any_of(inboundTags.begin(), inboundTags.end(),
                                   [](const Json &tag) { return isStringEqual(tag, kTunTag); });
  return fromTun && isStringEqual(member(rule, "type"), "field") &&
         !trimmed(looseText(rule, "outboundTag").value_or("")).empty();
}

}  // namespace

// Walks the parts from dot to dot. "1.2.3" ends with three parts and fails the final count, and
// "1.2.3." fails on its empty last part. The limit of three digits keeps the value at 999 or less,
// so it cannot overflow.
bool isIpv4Address(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

std::string withCorvaneSingBoxInbound(std::string_view text,
                                      const std::vector<std::string> &dnsServers) {
  try {
    // The edits are made on a decoded copy, so an exception at any step still returns the caller's
    // text whole, not half changed.
    std::optional<Json> document = runtimeDocument(text);
    if (!document) return std::string(text);
    const Json &outbounds = (*document)["outbounds"];
    // The tag and the exclusions are copied out before the document is edited; the outbounds
    // reference is not used after that.
    const std::optional<std::string> proxyTag = firstProxyOutboundTag(outbounds);
    const std::vector<std::string> exclusions = proxyEndpointExclusions(outbounds);

    Json inbound = Json::object();
    inbound["type"] = "tun";
    inbound["tag"] = kTunTag;
    inbound["address"] = Json::array({kTunIpv4, kTunIpv6});
    inbound["mtu"] = kTunMtu;
    inbound["dns_mode"] = "hijack";
    inbound["auto_route"] = true;
    inbound["stack"] = "mixed";
    if (!exclusions.empty()) inbound["route_exclude_address"] = exclusions;

    document->erase("inbounds");
    (*document)["dns"] = corvaneDnsBlock(usableDnsServers(dnsServers), proxyTag);
    (*document)["inbounds"] = Json::array({std::move(inbound)});

    const Json &oldRoute = member(*document, "route");
    // A copy is edited while oldRoute still refers to the untouched original, from which the
    // existing rules are read below.
    Json route = asMap(oldRoute);
    // A fixed interface or mark would compete with auto_detect_interface, which binds outgoing
    // connections to the system's default interface and so keeps them from looping back into the
    // TUN.
    route.erase("default_interface");
    route.erase("default_mark");
    route["auto_detect_interface"] = true;
    route["rules"] = corvaneRouteRules(oldRoute);
    // A "final" from the document is respected; otherwise traffic that no rule matches goes to the
    // first proxy outbound.
    if (!route.contains("final") && proxyTag && !proxyTag->empty()) route["final"] = *proxyTag;
    (*document)["route"] = std::move(route);
    return parser::encodeIndentedJson(*document);
  } catch (...) {
    return std::string(text);
  }
}

std::string withCorvaneXrayRuntime(std::string_view text,
                                   const std::vector<std::string> &dnsServers,
                                   bool tunOwnsSystemRouting) {
  try {
    std::optional<Json> document = runtimeDocument(text);
    if (!document) return std::string(text);
    const std::optional<std::string> proxyTag = firstXrayProxyOutboundTag((*document)["outbounds"]);
    const std::vector<std::string> servers = usableDnsServers(dnsServers);

    Json dns = Json::object();
    dns["queryStrategy"] = "UseIPv4";
    dns["servers"] = servers;
    (*document)["dns"] = std::move(dns);

    Json settings = Json::object();
    settings["name"] = kXrayInterface;
    settings["MTU"] = kTunMtu;
    if (tunOwnsSystemRouting) {
      settings["gateway"] = Json::array({kTunIpv4});
      settings["dns"] = servers;
      settings["autoSystemRoutingTable"] = Json::array({"0.0.0.0/0"});
      settings["autoOutboundsInterface"] = "auto";
    }
    Json sniffing = Json::object();
    // TUN traffic arrives with bare IP destinations; sniffing recovers the host name from HTTP,
    // TLS or QUIC, so that routing rules on domains can match.
    sniffing["enabled"] = true;
    sniffing["destOverride"] = Json::array({"http", "tls", "quic"});
    Json inbound = Json::object();
    inbound["tag"] = kTunTag;
    inbound["protocol"] = "tun";
    inbound["settings"] = std::move(settings);
    inbound["sniffing"] = std::move(sniffing);
    (*document)["inbounds"] = Json::array({std::move(inbound)});

    Json routing = asMap(member(*document, "routing"));
    // A strategy from the document is kept. The default resolves a domain to its addresses and
    // tries the IP rules when no rule matched the name.
    if (member(routing, "domainStrategy").is_null()) routing["domainStrategy"] = "IPIfNonMatch";
    Json appRule = Json::object();
    appRule["type"] = "field";
    appRule["inboundTag"] = Json::array({kTunTag});
    appRule["outboundTag"] = proxyTag.value_or(kXrayFallbackOutbound);
    // Xray uses the first rule that matches, so the application's rule has to stand ahead of the
    // document's own rules to decide for TUN traffic.
    Json rules = Json::array({std::move(appRule)});
    if (const Json &old = member(routing, "rules"); old.is_array()) {
      for (const Json &rule : old) {
        if (rule.is_object() && isAppOwnedXrayRouteRule(rule)) continue;
        rules.push_back(rule);
      }
    }
    // Assigned after the loop, because the old rules were being read from this same member.
    routing["rules"] = std::move(rules);
    (*document)["routing"] = std::move(routing);
    return parser::encodeIndentedJson(*document);
  } catch (...) {
    return std::string(text);
  }
}

// One proxy outbound in the Xray form is enough; a document with just "freedom" or "blackhole"
// outbounds is not taken for Xray. Text that fails to decode, such as an OpenVPN configuration,
// gives false instead of an error.
bool isXrayConfig(std::string_view text) {
  try {
    const Json document = parser::decodeJson(text);
    const Json &outbounds = member(document, "outbounds");
    if (!outbounds.is_array()) return false;
    return std::any_of(outbounds.begin(), outbounds.end(), [](const Json &outbound) {
      return outbound.is_object() && isXrayProxyProtocol(outbound);
    });
  } catch (...) {
    return false;
  }
}

}  // namespace corvane::api::profile_mapper
