/*
 * Gives each protocol its texts from one constant table and finds a protocol again by comparing
 * names along the member list.
 */
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::domain {
namespace {

struct ProtocolInfo {
  std::string_view name;
  std::string_view label;
  std::string_view shortCode;
};

// Rows are matched to members by position alone: wireGuard has value 7 and reads row 7. Inserting
// or moving an enum member means doing the same here.
constexpr std::array<ProtocolInfo, kAllVpnProtocols.size()> kInfo = {{
    {"singBox", "Sing-box", "SB"},
    {"vless", "VLESS", "VL"},
    {"vmess", "VMess", "VM"},
    {"trojan", "Trojan", "TR"},
    {"shadowsocks", "Shadowsocks", "SS"},
    {"hysteria2", "Hysteria2", "HY2"},
    {"xray", "Xray", "XR"},
    {"wireGuard", "WireGuard", "WG"},
    {"openVpn", "OpenVPN", "OV"},
}};

const ProtocolInfo &info(VpnProtocol protocol) {
  // The bounds check turns a number cast from outside the enum into std::out_of_range.
  return kInfo.at(static_cast<size_t>(protocol));
}

}  // namespace

std::string_view memberName(VpnProtocol protocol) {
  // The view refers to a string literal, so it stays valid for the whole run.
  return info(protocol).name;
}
std::string_view label(VpnProtocol protocol) {
  return info(protocol).label;
}
std::string_view shortCode(VpnProtocol protocol) {
  return info(protocol).shortCode;
}

std::string toString(VpnProtocol protocol) {
  return "VpnProtocol." + std::string(memberName(protocol));
}

std::optional<VpnProtocol> vpnProtocolFromName(std::string_view name) {
  for (VpnProtocol protocol : kAllVpnProtocols) {
    if (memberName(protocol) == name) return protocol;
  }
  return std::nullopt;
}

std::ostream &operator<<(std::ostream &out, VpnProtocol protocol) {
  return out << toString(protocol);
}

}  // namespace corvane::domain
