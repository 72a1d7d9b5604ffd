#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/vpn_domain/map_reading.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::parser {

// One sing-box outbound read from a share link, tagged "proxy".
struct ShareLinkOutbound {
  domain::VpnProtocol protocol;
  domain::VpnMap outbound;
};

// A server text and a port, from the host part of a Shadowsocks link.
struct HostPort {
  std::string server;
  int64_t port;
};

// Each takes the whole link (scheme included, already recognised) and throws
// VpnConfigFormatException when it lacks what the engine needs.
ShareLinkOutbound parseVless(std::string_view link);
// Also throws domain::VpnTypeError when a payload member has the wrong kind.
ShareLinkOutbound parseVmess(std::string_view link);
ShareLinkOutbound parseTrojan(std::string_view link);
ShareLinkOutbound parseShadowsocks(std::string_view link);
ShareLinkOutbound parseHysteria2(std::string_view link);

// Percent-decodes `hostPart` and splits it; a missing or non-integer port gives 8388.
HostPort splitHostPort(std::string_view hostPart);

}  // namespace corvane::parser
