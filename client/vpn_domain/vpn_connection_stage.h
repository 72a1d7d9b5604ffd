#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane::domain {

// The native tunnel's stages; the member name is the "stage" text of snapshot maps.
enum class VpnConnectionStage {
  disconnected,
  preparing,
  connecting,
  connected,
  reconnecting,
  disconnecting,
  error,
};

inline constexpr std::array<VpnConnectionStage, 7> kAllVpnConnectionStages = {
    VpnConnectionStage::disconnected, VpnConnectionStage::preparing,
    VpnConnectionStage::connecting,   VpnConnectionStage::connected,
    VpnConnectionStage::reconnecting, VpnConnectionStage::disconnecting,
    VpnConnectionStage::error,
};

std::string_view memberName(VpnConnectionStage stage);
std::string_view label(VpnConnectionStage stage);
// "VpnConnectionStage.<member name>", for diagnostic texts.
std::string toString(VpnConnectionStage stage);

// The member whose name equals `name` exactly (case-sensitive), if any.
std::optional<VpnConnectionStage> vpnConnectionStageFromName(std::string_view name);

std::ostream &operator<<(std::ostream &out, VpnConnectionStage stage);

}  // namespace corvane::domain
