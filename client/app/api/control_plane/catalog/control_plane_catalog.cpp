/*
 * Maps a summary document to a ControlPlaneCatalog. fromSummary first derives the profiles, then
 * fromMappedSummary fills in the rest; callers that already have profiles can start at the second
 * step. Each part has its own reader, which looks up its section in the document and uses defaults
 * or an empty result when that section is missing. The catalogue shares ownership of the document,
 * while the parsed parts are its own values.
 */
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"

#include <array>

#include "client/app/api/control_plane/catalog/catalog_profiles.h"

namespace corvane::api {
namespace {

// Accepts capital ASCII letters only, so callers convert the code to upper case first.
bool isTwoLetterCode(std::string_view code) {
  return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

}  // namespace

std::optional<std::string> ControlPlaneCatalog::recommendedServerId() const {
  const Json &server = member(connectionRecommendation, "server");
  if (!server.is_object()) return std::nullopt;
  const Json &id = member(server, "id");
  if (id.is_null()) return std::nullopt;
  std::optional<std::string> text = textOf(id);
  // An id that textOf gives no text for is written as its JSON text, so a server with a non-null
  // id always has a result.
  return text ? text : id.dump();
}

// The object is created on the first call and then shared. That is safe to share because it is
// const.
std::shared_ptr<const Json> ControlPlaneCatalog::emptySummary() {
  static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::object());
  return empty;
}

// Summaries are compared by content, not by pointer, so catalogues from two separate copies of a
// document can be equal. Both pointers are dereferenced and must not be null.
bool ControlPlaneCatalog::operator==(const ControlPlaneCatalog &other) const {
  return profiles == other.profiles && protocols == other.protocols &&
         asMap(*summary) == asMap(*other.summary) && securityPolicy == other.securityPolicy &&
         dnsProfiles == other.dnsProfiles && isStale == other.isStale &&
         connectionRecommendation == other.connectionRecommendation &&
         connectionCompatibility == other.connectionCompatibility;
}

// This overload copies the whole document; pass a shared pointer to avoid that.
ControlPlaneCatalog ControlPlaneCatalog::fromSummary(const Json &document, bool isStale) {
  return fromSummary(std::make_shared<const Json>(document), isStale);
}

ControlPlaneCatalog ControlPlaneCatalog::fromSummary(std::shared_ptr<const Json> document,
                                                     bool isStale) {
  if (!document) return ControlPlaneCatalog{};
  // The profiles must be read before the next line moves the document away.
  std::vector<domain::VpnProfile> profiles = profilesFromSummary(*document);
  return fromMappedSummary(std::move(document), std::move(profiles), isStale);
}

ControlPlaneCatalog ControlPlaneCatalog::fromMappedSummary(std::shared_ptr<const Json> document,
                                                           std::vector<domain::VpnProfile> profiles,
                                                           bool isStale) {
  // A null document gives a default catalogue; the profiles and the stale flag passed with it are
  // dropped.
  if (!document) return ControlPlaneCatalog{};
  const Json &payload = dataMap(*document);
  ControlPlaneCatalog catalog;
  catalog.profiles = std::move(profiles);
  catalog.protocols = protocolsFromSummary(*document);
  // Points into the document, which the catalogue now keeps alive.
  if (payload.is_object()) catalog.summary = std::shared_ptr<const Json>(document, &payload);
  catalog.securityPolicy = securityPolicyFromSummary(*document);
  catalog.dnsProfiles = dnsProfilesFromSummary(*document);
  catalog.isStale = isStale;
  catalog.connectionRecommendation = asMap(member(payload, "connection_recommendation"));
  catalog.connectionCompatibility = connectionCompatibilityFromSummary(*document);
  return catalog;
}

domain::VpnProtocol protocol(std::string_view protocolType,
                             std::optional<std::string_view> configFormat) {
  using domain::VpnProtocol;
  // A known type wins over the format: "vless" with format "wireguard" stays vless. The format
  // matters only for other types, and only "openvpn" and "wireguard" are recognised there; the
  // rest become singBox.
  const std::string type = toLowerAscii(protocolType);
  if (type == "wireguard" || type == "amneziawg") return VpnProtocol::wireGuard;
  if (type == "openvpn") return VpnProtocol::openVpn;
  if (type == "vless") return VpnProtocol::vless;
  if (type == "vmess") return VpnProtocol::vmess;
  if (type == "trojan") return VpnProtocol::trojan;
  if (type == "shadowsocks") return VpnProtocol::shadowsocks;
  if (type == "hysteria2") return VpnProtocol::hysteria2;
  const std::string format = toLowerAscii(configFormat.value_or(""));
  if (format == "openvpn") return VpnProtocol::openVpn;
  if (format == "wireguard") return VpnProtocol::wireGuard;
  return VpnProtocol::singBox;
}

ControlPlaneProtocolAccess protocolAccessFromPayload(const Json &payload) {
  const Json &access = member(payload, "access");
  // An empty object is treated like a missing one, so the result then holds only defaults.
  if (!access.is_object() || access.empty()) return {};
  return ControlPlaneProtocolAccess{
      .canConnect = readBool(access, "can_connect"),
      .guestAllowed = readBool(access, "guest_allowed"),
      .reason = readString(access, "reason"),
      .payload = access,
  };
}

ControlPlaneProtocol protocolFromPayload(const Json &payload) {
  ControlPlaneProtocol result;
  result.id = readInt(payload, "id");
  result.slug = readString(payload, "slug");
  // The order of these steps matters, as each fallback uses an earlier field. With only
  // "config_format": "openvpn", the type becomes "openvpn", the protocol openVpn and the name that
  // protocol's label. With no fields at all the type is "singbox".
  result.configFormat = readString(payload, "config_format");
  result.protocolType =
      readString(payload, "protocol_type").value_or(result.configFormat.value_or("singbox"));
  result.protocol = protocol(result.protocolType, result.configFormat);
  result.name = readString(payload, "name")
                    .value_or(result.slug.value_or(std::string(domain::label(result.protocol))));
  result.access = protocolAccessFromPayload(payload);
  result.category = readString(payload, "category");
  result.description = readString(payload, "description");
  return result;
}

std::optional<std::string> protocolIdentityKey(const Json &payload) {
  // The prefix keeps the kinds apart, so id 7 ("id:7") cannot clash with a slug "7" ("slug:7").
  // Only the type is lower-cased; slugs that differ in case give different keys.
  if (std::optional<int64_t> id = readInt(payload, "id")) return "id:" + std::to_string(*id);
  if (std::optional<std::string> slug = readString(payload, "slug")) return "slug:" + *slug;
  if (std::optional<std::string> type = readString(payload, "protocol_type")) {
    return "type:" + toLowerAscii(*type);
  }
  return std::nullopt;
}

std::vector<ControlPlaneProtocol> protocolsFromSummary(const Json &document) {
  // Accepts two shapes: "data" may itself be the list of protocols, or the list may sit under
  // "protocols" in the payload.
  const Json &data = member(document, "data");
  const JsonMapList entries =
      data.is_array() ? asMapList(data) : asMapList(member(dataMap(document), "protocols"));
  std::vector<ControlPlaneProtocol> protocols;
  protocols.reserve(entries.size());
  for (const Json &entry : entries) protocols.push_back(protocolFromPayload(entry));
  return protocols;
}

Json dnsProfileFeatures(const Json &payload) {
  const Json &features = member(payload, "features");
  // A "features" object is taken whole, even when empty; the flags beside it are then ignored.
  if (features.is_object()) return features;
  Json result = Json::object();
  for (const char *key : {"ad_blocker", "tracker_blocker", "malware_shield", "family_filter"}) {
    // The contains test is required because operator[] on a const object must not be given a
    // missing key. Values are copied as they are, without conversion to bool.
    if (payload.is_object() && payload.contains(key)) result[key] = payload[key];
  }
  return result;
}

ControlPlaneDnsProfile dnsProfileFromPayload(const Json &payload) {
  ControlPlaneDnsProfile profile;
  profile.slug = readString(payload, "slug");
  // The slug is settled first because it also serves as a fallback for the name, after "name" and
  // "label".
  if (!profile.slug) profile.slug = readString(payload, "key");
  profile.name =
      readString(payload, "name")
          .value_or(readString(payload, "label").value_or(profile.slug.value_or("DNS profile")));
  profile.features = dnsProfileFeatures(payload);
  return profile;
}

std::vector<ControlPlaneDnsProfile> dnsProfilesFromSummary(const Json &document) {
  const Json &payload = dataMap(document);
  const Json &security = asMap(member(payload, "security"));
  // The order sets the priority. The first list with entries is used alone and lists are not
  // merged; an empty one does not block those after it.
  const std::array<const Json *, 5> candidates = {
      &member(payload, "dns_profiles"),        &member(payload, "dnsProfiles"),
      &member(payload, "dns_profile_options"), &member(security, "dns_profiles"),
      &member(security, "dnsProfiles"),
  };
  std::vector<ControlPlaneDnsProfile> profiles;
  for (const Json *candidate : candidates) {
    JsonMapList entries = asMapList(*candidate);
    if (entries.empty()) continue;
    for (const Json &entry : entries) profiles.push_back(dnsProfileFromPayload(entry));
    break;
  }
  return profiles;
}

Json securityPolicyFromSummary(const Json &document) {
  const Json &payload = dataMap(document);
  for (const char *key : {"security_policy", "security", "policy"}) {
    const Json &policy = member(payload, key);
    // The first object found wins even if it is empty, so an empty "security_policy" hides a
    // filled "policy".
    if (policy.is_object()) return policy;
  }
  return Json::object();
}

ConnectionCompatibility connectionCompatibilityFromSummary(const Json &document) {
  const Json &compatibility = member(dataMap(document), "connection_compatibility");
  if (!compatibility.is_object() || compatibility.empty()) return {};
  ConnectionCompatibility result;
  result.observedCountryCode = readString(compatibility, "observed_country_code");
  result.selectedCountryCode = readString(compatibility, "selected_country_code");
  result.effectiveCountryCode = readString(compatibility, "effective_country_code");
  result.source = readString(compatibility, "source").value_or("automatic");
  for (const Json &option : asMapList(member(compatibility, "options"))) {
    // "de" becomes "DE" and is kept; a missing code becomes empty text and is dropped by the
    // length test, as is "USA". Repeated codes are not filtered out.
    std::string code = toUpperAscii(readString(option, "country_code").value_or(""));
    if (!isTwoLetterCode(code)) continue;
    // The label may fall back to the code, so it has to be built before the code is moved into the
    // option.
    std::string label =
        readString(option, "label").value_or(readString(option, "name").value_or(code));
    result.options.push_back({std::move(code), std::move(label)});
  }
  return result;
}

}  // namespace corvane::api
