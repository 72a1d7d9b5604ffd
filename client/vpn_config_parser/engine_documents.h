#pragma once

#include <string>

#include "client/vpn_domain/map_reading.h"

namespace corvane::parser {

// The outbound's trimmed "tag", or "proxy" when it has none.
std::string outboundTag(const domain::VpnMap &outbound);

// A complete sing-box document around one outbound: the outbound, a direct
// outbound, and a route that sends everything to the outbound.
domain::VpnMap singBoxDocument(const domain::VpnMap &outbound);

// A complete Xray document around one outbound: a TUN inbound, the outbound
// with freedom and blackhole companions, and routing from the TUN inbound to it.
domain::VpnMap xrayDocument(const domain::VpnMap &outbound);

}  // namespace corvane::parser
