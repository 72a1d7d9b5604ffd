#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane::domain {

// Member order is significant: name lookups walk the members in this order.
enum class VpnProtocol {
  singBox,
  vless,
  vmess,
  trojan,
  shadowsocks,
  hysteria2,
  xray,
  wireGuard,
  openVpn,
};

inline constexpr std::array<VpnProtocol, 9> kAllVpnProtocols = {
    VpnProtocol::singBox, VpnProtocol::vless,       VpnProtocol::vmess,
    VpnProtocol::trojan,  VpnProtocol::shadowsocks, VpnProtocol::hysteria2,
    VpnProtocol::xray,    VpnProtocol::wireGuard,   VpnProtocol::openVpn,
};

// The member name: the form in which a protocol crosses the channel and is stored.
std::string_view memberName(VpnProtocol protocol);
std::string_view label(VpnProtocol protocol);
std::string_view shortCode(VpnProtocol protocol);
// "VpnProtocol.<member name>", for diagnostic texts.
std::string toString(VpnProtocol protocol);

// The member whose name equals `name` exactly (case-sensitive), if any.
std::optional<VpnProtocol> vpnProtocolFromName(std::string_view name);

std::ostream &operator<<(std::ostream &out, VpnProtocol protocol);

}  // namespace corvane::domain
