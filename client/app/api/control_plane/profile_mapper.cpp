/*
 * Builds the profile for connect out of an issue answer, with the catalogue profile filling the
 * gaps. issuedVpnProfile leads: clientConfig picks and completes the configuration text, a final
 * parse names its protocol, and the engine of that protocol is held against the declared one. The
 * text then gets its runtime blocks and the remaining fields are read from the answer. The order
 * inside clientConfig matters, because its placeholder check means something only once the
 * WireGuard values are filled in.
 */
#include "client/app/api/control_plane/profile_mapper.h"

#include <algorithm>
#include <string>
#include <utility>

#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/api/control_plane/catalog/compact_json.h"
#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"
#include "client/vpn_config_parser/vpn_config_parser.h"

namespace corvane::api::profile_mapper {
namespace {

using domain::VpnProtocol;

constexpr const char *kDefaultServerName = "Corvane server";

const parser::VpnConfigParser kParser;

// Turns every parse failure into none, so that issuedVpnProfile can go on with the unparsed text
// and take the protocol from fallbackProtocol.
std::optional<parser::ParsedVpnConfig> tryParse(std::string_view text,
                                                std::optional<std::string_view> fallbackName) {
  try {
    return kParser.parse(text, fallbackName);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> countryCode(const Json &server) {
  return readString(asMap(member(server, "region")), "country_code");
}

// The second pattern is "{{" in percent-encoding, the form it takes inside a URL.
bool hasPlaceholders(std::string_view text) {
  return text.find("{{") != std::string_view::npos || text.find("%7B%7B") != std::string_view::npos;
}

// A text source as it stands, an object or array as compact JSON, nothing else.
std::string sourceText(const Json &source) {
  if (source.is_string()) return source.get<std::string>();
  if (source.is_object() || source.is_array()) {
    std::string text;
    appendCompactJson(text, source);
    return text;
  }
  return {};
}

// The engine a protocol runs on, as far as a configuration text can tell: WireGuard and OpenVPN
// texts are their own, every other protocol is a JSON engine document.
enum class Engine { wireGuard, openVpn, document };

Engine engineOf(VpnProtocol protocol) {
  if (protocol == VpnProtocol::wireGuard) return Engine::wireGuard;
  if (protocol == VpnProtocol::openVpn) return Engine::openVpn;
  return Engine::document;
}

// The engine the answer's protocol object declares, read as the catalogue reads it (an unknown
// type is a JSON engine's); none when it declares neither a type nor a format.
std::optional<Engine> declaredEngine(const Json &protocol) {
  const std::optional<std::string> type = readString(protocol, "protocol_type");
  const std::optional<std::string> format = readString(protocol, "config_format");
  if (!type && !format) return std::nullopt;
  // The api:: prefix is needed: the parameter named protocol hides the function of that name.
  return engineOf(api::protocol(type.value_or(""), format));
}

}  // namespace

// The id decides alone when the answer has one and the catalogue lists ids: id 5 against the
// listed 3 and 4 is refused even if the slug is listed. The slug counts only when ids cannot be
// compared.
bool offeredByLocation(const Json &protocol, const domain::VpnProfile &catalogProfile) {
  auto listed = [&](std::string_view key, const std::string &value) {
    const std::vector<std::string> offered = tagValues(catalogProfile, key);
    return std::find(offered.begin(), offered.end(), value) != offered.end();
  };
  if (const std::optional<std::int64_t> id = readInt(protocol, "id");
      id && !tagValues(catalogProfile, catalog_tags::kAvailableProtocolId).empty()) {
    return listed(catalog_tags::kAvailableProtocolId, std::to_string(*id));
  }
  if (const std::optional<std::string> slug = readString(protocol, "slug");
      slug && !tagValues(catalogProfile, catalog_tags::kAvailableProtocolSlug).empty()) {
    return listed(catalog_tags::kAvailableProtocolSlug, *slug);
  }
  return true;
}

std::string profileId(const Json &answer) {
  return readString(dataMap(answer), "profile_id").value_or("");
}

// An array under "servers" wins even when it is empty; "servers_csv" is read only when there is no
// array.
std::vector<std::string> dnsPolicyServers(const Json &dnsPolicy) {
  std::vector<std::string> servers;
  if (const Json &list = member(dnsPolicy, "servers"); list.is_array()) {
    for (const Json &entry : list) {
      const std::optional<std::string> text = textOf(entry);
      const std::string_view server = trimmedText(text.value_or(""));
      if (!server.empty()) servers.emplace_back(server);
    }
    return servers;
  }
  const std::string csv = readString(dnsPolicy, "servers_csv").value_or("");
  std::size_t start = 0;
  // The bound includes csv.size() so that the part after the last comma is taken too. "a, ,b"
  // gives "a" and "b": the blank part is dropped, and the step past the end stops the loop.
  while (start <= csv.size()) {
    std::size_t comma = csv.find(',', start);
    if (comma == std::string::npos) comma = csv.size();
    const std::string_view part = trimmedText(std::string_view(csv).substr(start, comma - start));
    if (!part.empty()) servers.emplace_back(part);
    start = comma + 1;
  }
  return servers;
}

std::string clientConfig(const Json &data, const ClientKeyMap &clientPrivateKeys,
                         const std::vector<std::string> &dnsServers, VpnProtocol catalogProtocol,
                         const Json &nodePrepareResult) {
  const Json &outbound = member(data, "client_config_outbound");
  // A client_config_outbound that is present and not null wins over client_config, even when it is
  // blank; the call then throws instead of trying the other member.
  const bool outboundForm = !outbound.is_null();
  std::string text = sourceText(outboundForm ? outbound : member(data, "client_config"));
  if (trimmedText(text).empty()) {
    throw ControlPlaneException("Backend returned an empty VPN config.");
  }
  // The outbound form is replaced by the parser's configuration text, and the protocol is
  // remembered for the Xray choice below. A format error is final here, unlike in the last parse
  // of issuedVpnProfile.
  std::optional<VpnProtocol> outboundProtocol;
  if (outboundForm) {
    try {
      parser::ParsedVpnConfig parsed = kParser.parse(text);
      outboundProtocol = parsed.protocol;
      text = std::move(parsed.config);
    } catch (const parser::VpnConfigFormatException &error) {
      throw ControlPlaneException(
          std::string("Backend returned unsupported client_config_outbound: ") + error.what());
    }
  }
  // Client values go in first, then the DNS policy, and the placeholder check comes last: run
  // earlier, it would refuse templates that these steps are there to fill.
  text = withWireGuardClientValues(std::move(text), clientPrivateKeys, data, catalogProtocol,
                                   nodePrepareResult);
  text = withWireGuardDnsPolicy(text, data, dnsServers, catalogProtocol);
  if (hasPlaceholders(text)) {
    throw ControlPlaneException("Backend returned a VPN config with unresolved placeholders.");
  }

  const std::string format = toLowerAscii(readString(data, "client_config_format").value_or(""));
  // OpenVPN text leaves here with its credentials, before the steps for JSON documents.
  if (format == "openvpn") {
    return withOpenVpnCredentials(text, asMap(member(data, "runtime_credentials")));
  }
  // Any one sign of Xray is enough: the parser's verdict, the shape of the document or the
  // declared format. Everything else goes to the sing-box step, which hands text that is not a
  // JSON document, such as a WireGuard configuration, back unchanged.
  if (outboundProtocol == VpnProtocol::xray || isXrayConfig(text) || format == "xray" ||
      format == "xray_outbound") {
    return withCorvaneXrayRuntime(text, dnsServers);
  }
  return withCorvaneSingBoxInbound(text, dnsServers);
}

// A server "Berlin" with a protocol "WireGuard" shows as "Berlin · WireGuard"; without a protocol
// name the separator is left out as well.
std::string displayName(const Json &server, const Json &protocol) {
  std::string name = readString(server, "name").value_or(kDefaultServerName);
  if (const auto protocolName = readString(protocol, "name")) name += " · " + *protocolName;
  return name;
}

// Falls from the region's city to the region, then to the server's name; the catalogue's city is
// used only when the answer gives none of them.
std::string city(const Json &server, const domain::VpnProfile &catalogProfile) {
  const Json &region = asMap(member(server, "region"));
  if (auto name = readString(region, "city_name")) return *name;
  if (auto name = readString(region, "name")) return *name;
  if (auto name = readString(server, "name")) return *name;
  return catalogProfile.city;
}

// Supplies the protocol when the final parse gave none. The declared type goes before the format,
// and a type missing from this list does not end the search: the format is tried next, then the
// catalogue's protocol stands.
VpnProtocol fallbackProtocol(const Json &data, VpnProtocol catalogProtocol) {
  const std::string type =
      toLowerAscii(readString(asMap(member(data, "protocol")), "protocol_type").value_or(""));
  if (type == "wireguard" || type == "amneziawg") return VpnProtocol::wireGuard;
  if (type == "openvpn") return VpnProtocol::openVpn;
  if (type == "vless") return VpnProtocol::vless;
  if (type == "vmess") return VpnProtocol::vmess;
  if (type == "trojan") return VpnProtocol::trojan;
  if (type == "shadowsocks") return VpnProtocol::shadowsocks;
  if (type == "hysteria2") return VpnProtocol::hysteria2;
  if (type == "xray") return VpnProtocol::xray;
  const std::string format = toLowerAscii(readString(data, "client_config_format").value_or(""));
  if (format == "openvpn") return VpnProtocol::openVpn;
  if (format == "wireguard") return VpnProtocol::wireGuard;
  if (format == "xray" || format == "xray_outbound") return VpnProtocol::xray;
  return catalogProtocol;
}

domain::VpnProfile issuedVpnProfile(const ClientKeyMap &clientPrivateKeys,
                                    const Json &nodePrepareResult, const Json &answer,
                                    const domain::VpnProfile &catalogProfile, bool windows) {
  const Json &data = dataMap(answer);
  const Json &server = asMap(member(data, "server"));
  const Json &protocol = asMap(member(data, "protocol"));
  const Json &dnsPolicy = asMap(member(data, "dns_policy"));
  std::vector<std::string> dnsServers = dnsPolicyServers(dnsPolicy);

  const std::string config = clientConfig(data, clientPrivateKeys, dnsServers,
                                          catalogProfile.protocol, asMap(nodePrepareResult));
  const std::optional<std::string> serverName = readString(server, "name");
  // Built outside the call: a conditional temporary of a view is easy to leave dangling.
  std::optional<std::string_view> fallbackName;
  if (serverName) fallbackName = *serverName;
  const std::optional<parser::ParsedVpnConfig> parsed = tryParse(config, fallbackName);
  // The tunnel follows the configuration and the screen the declared protocol: when they name
  // different engines, one protocol would be shown while another runs.
  if (const std::optional<Engine> declared = declaredEngine(protocol);
      parsed && declared && *declared != engineOf(parsed->protocol)) {
    // Reached only when the parse succeeded and the answer declares something to compare. Engines
    // are compared, not protocols, so a declared VLESS with a Trojan configuration passes: both
    // are JSON engine documents.
    throw ControlPlaneException(kProtocolNotProvided);
  }
  const std::string &working = parsed ? parsed->config : config;
  // clientConfig may already have added these blocks, but without the platform flag, and the
  // parser may have returned different text. Both functions replace their own earlier blocks and
  // rules, so running them again does not double anything.
  std::string rawConfig = parsed && parsed->protocol == VpnProtocol::xray
                              ? withCorvaneXrayRuntime(working, dnsServers, windows)
                              : withCorvaneSingBoxInbound(working, dnsServers);

  domain::VpnProfile profile;
  const std::string issuedId = profileId(answer);
  // The "backend-profile-id:" tag below repeats this id, so it carries the catalogue's id when the
  // answer sent none.
  profile.id = issuedId.empty() ? catalogProfile.id : issuedId;
  profile.name = displayName(server, protocol);
  profile.protocol = parsed ? parsed->protocol : fallbackProtocol(data, catalogProfile.protocol);
  const std::optional<std::string> country = countryCode(server);
  profile.country = toUpperAscii(country.value_or(catalogProfile.country));
  profile.city = city(server, catalogProfile);
  profile.flagEmoji = toUpperAscii(country.value_or(catalogProfile.flagEmoji));
  profile.rawConfig = std::move(rawConfig);
  // Starting from the catalogue's tags keeps the protocol lists that offeredByLocation reads
  // available on the issued profile.
  profile.tags = catalogProfile.tags;
  profile.tags.push_back("backend-issued");
  profile.tags.push_back("backend-profile-id:" + profile.id);
  if (const auto slug = readString(dnsPolicy, "profile_slug")) {
    profile.tags.push_back("dns-policy-slug:" + *slug);
  }
  const std::optional<std::string> mode = readString(dnsPolicy, "mode");
  if (mode) profile.tags.push_back("dns-policy-mode:" + *mode);
  // Moved only now, because the configuration and its runtime blocks above still needed the list.
  profile.dnsServers = std::move(dnsServers);
  profile.dnsPolicyName = readString(dnsPolicy, "name");
  profile.dnsPolicyMode = mode;
  return profile;
}

}  // namespace corvane::api::profile_mapper
