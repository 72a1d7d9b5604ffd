#pragma once

// Turns the answer of a connection-profile issue into the profile handed to the platform's
// connect: picks the configuration, fills WireGuard templates, applies the DNS policy, embeds
// OpenVPN run-time credentials and gives sing-box and Xray documents the application's own
// tunnel inbound, DNS and routing. Pure functions; nothing here keeps state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/vpn_domain/vpn_profile.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::api::profile_mapper {

inline constexpr const char *kProtocolNotProvided =
    "The server did not provide the requested protocol.";
inline constexpr const char *kProtocolNotOffered =
    "This protocol is unavailable for this location.";

// The profile ready for connect. Throws ControlPlaneException for an empty configuration, an
// outbound the parser refuses, placeholders left unfilled and a configuration whose engine is
// not the one the answer's protocol declares (kProtocolNotProvided); a configuration the final
// parse refuses is used as filled.
domain::VpnProfile issuedVpnProfile(const ClientKeyMap &clientPrivateKeys,
                                    const Json &nodePrepareResult, const Json &answer,
                                    const domain::VpnProfile &catalogProfile, bool windows);

// Whether the location the profile stands for offers the answer's protocol object: by id, else
// by slug, where the location lists them; true when nothing can be compared.
bool offeredByLocation(const Json &protocol, const domain::VpnProfile &catalogProfile);

// The answer's "profile_id", or the empty text.
std::string profileId(const Json &answer);

// The configuration text of the answer's data object before the final parse.
std::string clientConfig(const Json &data, const ClientKeyMap &clientPrivateKeys,
                         const std::vector<std::string> &dnsServers,
                         domain::VpnProtocol catalogProtocol, const Json &nodePrepareResult);

// "wireguard" or "amneziawg" from the protocol's type, else "wireguard" for a WireGuard
// catalogue profile.
std::optional<std::string> wireGuardProtocolKey(const Json &protocol,
                                                domain::VpnProtocol catalogProtocol);

// The servers of a DNS policy object: its "servers" array, else its "servers_csv".
std::vector<std::string> dnsPolicyServers(const Json &dnsPolicy);

std::string withWireGuardClientValues(std::string text, const ClientKeyMap &clientPrivateKeys,
                                      const Json &data, domain::VpnProtocol catalogProtocol,
                                      const Json &nodePrepareResult);
std::optional<std::string> clientAddress(const Json &data, const Json &nodePrepareResult);

// One DNS line in the [Interface] section, in place of any upper-case DNS line.
std::string withWireGuardDnsPolicy(std::string_view text, const Json &data,
                                   const std::vector<std::string> &dnsServers,
                                   domain::VpnProtocol catalogProtocol);

// Inline credentials for "auth-user-pass", and no "auth-nocache" that would drop them.
std::string withOpenVpnCredentials(std::string_view text, const Json &runtimeCredentials);
std::string preserveEmbeddedOpenVpnCredentials(std::string_view text);

// A JSON document with an outbound naming a proxy protocol in "protocol" (the Xray form).
bool isXrayConfig(std::string_view text);

std::string displayName(const Json &server, const Json &protocol);
std::string city(const Json &server, const domain::VpnProfile &catalogProfile);
domain::VpnProtocol fallbackProtocol(const Json &data, domain::VpnProtocol catalogProtocol);

// The application's TUN inbound, DNS and first route rules in a sing-box document; the proxy
// servers' own addresses stay out of the tunnel. Any other text comes back unchanged.
std::string withCorvaneSingBoxInbound(std::string_view text,
                                      const std::vector<std::string> &dnsServers);

// The application's TUN inbound, DNS and first routing rule in an Xray document; with
// `tunOwnsSystemRouting` the inbound also takes over the system's routes. Any other text comes
// back unchanged.
std::string withCorvaneXrayRuntime(std::string_view text,
                                   const std::vector<std::string> &dnsServers,
                                   bool tunOwnsSystemRouting = false);

// Four dot-separated decimal parts of 0 to 255, without signs or leading zeros.
bool isIpv4Address(std::string_view text);

}  // namespace corvane::api::profile_mapper
