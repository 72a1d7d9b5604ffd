#pragma once

// The server catalogue as the backend's access summary describes it, and the
// mappers for its protocols, protocol access, DNS profiles, security policy and
// connection compatibility. Every mapper is a pure function of the JSON it is
// given and never throws: malformed members take the documented defaults.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/vpn_domain/vpn_profile.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::api {

// What the backend allows the caller to do with one protocol. An absent
// canConnect does not forbid connecting; only an explicit false does.
struct ControlPlaneProtocolAccess {
  std::optional<bool> canConnect;
  std::optional<bool> guestAllowed;
  // The backend's reason code when connecting is not allowed.
  std::optional<std::string> reason;
  // The "access" object as received.
  Json payload = Json::object();

  bool operator==(const ControlPlaneProtocolAccess &) const = default;
};

// One protocol offered by the backend.
struct ControlPlaneProtocol {
  domain::VpnProtocol protocol = domain::VpnProtocol::singBox;
  std::string name;
  ControlPlaneProtocolAccess access;
  std::optional<int64_t> id;
  std::optional<std::string> slug;
  // "protocol_type", else "config_format", else "singbox"; trimmed, case kept.
  std::string protocolType = "singbox";
  std::optional<std::string> configFormat;
  std::optional<std::string> category;
  std::optional<std::string> description;

  bool operator==(const ControlPlaneProtocol &) const = default;
};

// One DNS protection profile offered by the backend.
struct ControlPlaneDnsProfile {
  std::string name;
  std::optional<std::string> slug;
  Json features = Json::object();

  bool operator==(const ControlPlaneDnsProfile &) const = default;
};

// One country the user may choose for connection compatibility.
struct ConnectionCompatibilityOption {
  // Two upper-case letters.
  std::string countryCode;
  std::string label;

  bool operator==(const ConnectionCompatibilityOption &) const = default;
};

// The backend's view of the connection-compatibility country. The default value
// is the automatic compatibility: no codes, source "automatic", no options.
struct ConnectionCompatibility {
  // Stored as received (trimmed), not upper-cased.
  std::optional<std::string> observedCountryCode;
  std::optional<std::string> selectedCountryCode;
  std::optional<std::string> effectiveCountryCode;
  std::string source = "automatic";
  std::vector<ConnectionCompatibilityOption> options;

  bool operator==(const ConnectionCompatibility &) const = default;
};

// Everything the client may connect to, mapped from one access summary. The
// default value is the empty catalogue of a client that has no summary at all.
struct ControlPlaneCatalog {
  std::vector<domain::VpnProfile> profiles;
  std::vector<ControlPlaneProtocol> protocols;
  // The summary's payload (its "data" object, or the document itself); never
  // null. Shared rather than copied: a summary can be large and catalogues are
  // passed around by value.
  std::shared_ptr<const Json> summary = emptySummary();
  // The backend's policy object as received; the mapper reads none of its keys.
  Json securityPolicy = Json::object();
  std::vector<ControlPlaneDnsProfile> dnsProfiles;
  // True when rebuilt from the stored summary rather than a fresh answer.
  bool isStale = false;
  Json connectionRecommendation = Json::object();
  ConnectionCompatibility connectionCompatibility;

  // The text form of connectionRecommendation's "server"."id", when that server
  // is an object with a non-null id.
  std::optional<std::string> recommendedServerId() const;

  // Maps a whole access-summary document (wrapped in "data" or not). This form
  // copies the payload into `summary`; the shared form below keeps the document.
  static ControlPlaneCatalog fromSummary(const Json &document, bool isStale = false);
  static ControlPlaneCatalog fromSummary(std::shared_ptr<const Json> document,
                                         bool isStale = false);
  // The same with the profiles already mapped from the document (profilesFromSummary's).
  static ControlPlaneCatalog fromMappedSummary(std::shared_ptr<const Json> document,
                                               std::vector<domain::VpnProfile> profiles,
                                               bool isStale = false);

  // Compares the summary's content, not its address.
  bool operator==(const ControlPlaneCatalog &other) const;

 private:
  static std::shared_ptr<const Json> emptySummary();
};

// The tunnel protocol of a backend protocol type, falling back to its
// configuration format only for "openvpn" and "wireguard". Case is ignored.
domain::VpnProtocol protocol(std::string_view protocolType,
                             std::optional<std::string_view> configFormat);

ControlPlaneProtocol protocolFromPayload(const Json &payload);
ControlPlaneProtocolAccess protocolAccessFromPayload(const Json &payload);

// "id:<id>", else "slug:<slug>", else "type:<lower-cased type>"; nullopt when the
// protocol object carries none of them and so cannot be recognised.
std::optional<std::string> protocolIdentityKey(const Json &payload);

// The protocols of a summary in backend order: the document's own "data" when
// that is a list, else the payload's "protocols".
std::vector<ControlPlaneProtocol> protocolsFromSummary(const Json &document);

// The first of "dns_profiles", "dnsProfiles", "dns_profile_options",
// "security"."dns_profiles", "security"."dnsProfiles" that holds any object.
std::vector<ControlPlaneDnsProfile> dnsProfilesFromSummary(const Json &document);
ControlPlaneDnsProfile dnsProfileFromPayload(const Json &payload);
// The profile's "features" object, else its own feature keys as received.
Json dnsProfileFeatures(const Json &payload);

// The first object among "security_policy", "security" and "policy", or an
// empty map.
Json securityPolicyFromSummary(const Json &document);

ConnectionCompatibility connectionCompatibilityFromSummary(const Json &document);

}  // namespace corvane::api
