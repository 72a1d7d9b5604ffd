/*
 * Pins the order and the texts of both enums against hand-written tables, so a renamed, reordered
 * or added member fails here until its table follows. Each row is sent through the text functions
 * and then back through the name lookup, which must return the member it started from. Separate
 * tests feed near misses to the name lookups and expect no value.
 */
#include <gtest/gtest.h>

#include "client/vpn_domain/vpn_connection_stage.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::domain {
namespace {

struct ProtocolRow {
  VpnProtocol protocol;
  std::string_view name;
  std::string_view label;
  std::string_view shortCode;
};

// In member order: the order itself is part of the contract.
const ProtocolRow kProtocols[] = {
    {VpnProtocol::singBox, "singBox", "Sing-box", "SB"},
    {VpnProtocol::vless, "vless", "VLESS", "VL"},
    {VpnProtocol::vmess, "vmess", "VMess", "VM"},
    {VpnProtocol::trojan, "trojan", "Trojan", "TR"},
    {VpnProtocol::shadowsocks, "shadowsocks", "Shadowsocks", "SS"},
    {VpnProtocol::hysteria2, "hysteria2", "Hysteria2", "HY2"},
    {VpnProtocol::xray, "xray", "Xray", "XR"},
    {VpnProtocol::wireGuard, "wireGuard", "WireGuard", "WG"},
    {VpnProtocol::openVpn, "openVpn", "OpenVPN", "OV"},
};

TEST(VpnProtocolTest, MembersInOrderWithNamesLabelsAndShortCodes) {
  // Stops the test on a length mismatch: the loop takes its bound from the member array and would
  // otherwise read past the end of a shorter table.
  ASSERT_EQ(std::size(kProtocols), kAllVpnProtocols.size());
  for (size_t i = 0; i < kAllVpnProtocols.size(); ++i) {
    // One index walks both arrays, so row i must describe member i; row 7, for example, pairs
    // wireGuard with "WG".
    const ProtocolRow &row = kProtocols[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kAllVpnProtocols[i], row.protocol);
    EXPECT_EQ(memberName(row.protocol), row.name);
    EXPECT_EQ(label(row.protocol), row.label);
    EXPECT_EQ(shortCode(row.protocol), row.shortCode);
    EXPECT_EQ(toString(row.protocol), "VpnProtocol." + std::string(row.name));
    EXPECT_EQ(vpnProtocolFromName(row.name), row.protocol);
  }
}

TEST(VpnProtocolTest, LookupIsExactAndCaseSensitive) {
  // Near misses of real members: other letter case, padding, the label "WireGuard", the short code
  // "WG" and the toString form "VpnProtocol.xray". A hit on one of them would mean the lookup
  // folds case, trims or reads another column.
  for (std::string_view name : {"wireguard", "WireGuard", "SINGBOX", "openvpn", " vless", "vless ",
                                "", "VpnProtocol.xray", "WG"}) {
    EXPECT_EQ(vpnProtocolFromName(name), std::nullopt) << name;
  }
}

struct StageRow {
  VpnConnectionStage stage;
  std::string_view name;
  std::string_view label;
};

const StageRow kStages[] = {
    {VpnConnectionStage::disconnected, "disconnected", "Disconnected"},
    {VpnConnectionStage::preparing, "preparing", "Preparing"},
    {VpnConnectionStage::connecting, "connecting", "Connecting"},
    {VpnConnectionStage::connected, "connected", "Connected"},
    {VpnConnectionStage::reconnecting, "reconnecting", "Reconnecting"},
    {VpnConnectionStage::disconnecting, "disconnecting", "Disconnecting"},
    {VpnConnectionStage::error, "error", "Error"},
};

TEST(VpnConnectionStageTest, MembersInOrderWithNamesAndLabels) {
  // Must hold before the loop, which indexes the table by member position.
  ASSERT_EQ(std::size(kStages), kAllVpnConnectionStages.size());
  for (size_t i = 0; i < kAllVpnConnectionStages.size(); ++i) {
    const StageRow &row = kStages[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kAllVpnConnectionStages[i], row.stage);
    EXPECT_EQ(memberName(row.stage), row.name);
    EXPECT_EQ(label(row.stage), row.label);
    EXPECT_EQ(toString(row.stage), "VpnConnectionStage." + std::string(row.name));
    EXPECT_EQ(vpnConnectionStageFromName(row.name), row.stage);
  }
}

TEST(VpnConnectionStageTest, LookupIsExactAndCaseSensitive) {
  // "Connected" and "Error" are labels of real members and differ from the member names only in
  // the first letter.
  for (std::string_view name : {"Connected", "CONNECTED", "connected ", "", "Error"}) {
    EXPECT_EQ(vpnConnectionStageFromName(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace corvane::domain
