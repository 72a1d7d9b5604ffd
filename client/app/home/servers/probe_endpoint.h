#pragma once

// The host a latency probe pings, read from a profile's configuration: the
// first remote of an OpenVPN text, the Endpoint of a WireGuard text, the first
// proxy outbound of a sing-box or Xray document. A port is required to accept an
// endpoint but is not kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/app/home/servers/vpn_server.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

struct ProbeEndpoint {
  // A host name, an IPv4 address, or an IPv6 address possibly in brackets.
  std::string host;

  bool operator==(const ProbeEndpoint &other) const = default;
};

struct HostPort {
  std::string host;
  int64_t port = 0;

  bool operator==(const HostPort &other) const = default;
};

// None when the configuration is blank or names no host.
std::optional<ProbeEndpoint> probeEndpointForProfile(const domain::VpnProfile &profile);

std::optional<ProbeEndpoint> openVpnProbeEndpoint(std::string_view config);
std::optional<ProbeEndpoint> wireGuardProbeEndpoint(std::string_view config);
std::optional<ProbeEndpoint> singBoxProbeEndpoint(std::string_view config);
std::optional<ProbeEndpoint> xrayProbeEndpoint(std::string_view config);

// "[v6]:port" or "host:port" split at the last colon.
std::optional<HostPort> parseHostPort(std::string_view text);

// Trimmed, and without the brackets of a bracketed IPv6 address.
std::string normalizeProbeHost(std::string_view host);

// The health a server list entry starts with: no configuration to use, a host to
// probe, or nothing to probe but connectable.
ServerHealthStatus initialServerHealth(const domain::VpnProfile &profile);

}  // namespace corvane::home
