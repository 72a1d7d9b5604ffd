#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "client/vpn_domain/map_reading.h"

namespace corvane::platform {

enum class VpnNetworkPathStatus {
  satisfied,
  unsatisfied,
  requiresConnection,
  unknown,
};

inline constexpr std::array<VpnNetworkPathStatus, 4> kAllVpnNetworkPathStatuses = {
    VpnNetworkPathStatus::satisfied,
    VpnNetworkPathStatus::unsatisfied,
    VpnNetworkPathStatus::requiresConnection,
    VpnNetworkPathStatus::unknown,
};

std::string_view memberName(VpnNetworkPathStatus status);
// "VpnNetworkPathStatus.<member name>".
std::string toString(VpnNetworkPathStatus status);
// The member named exactly `value` (case-sensitive); anything else, no value
// included, gives unknown.
VpnNetworkPathStatus vpnNetworkPathStatusFromValue(std::optional<std::string_view> value);

std::ostream &operator<<(std::ostream &out, VpnNetworkPathStatus status);

// One report of the machine's network path.
struct VpnNetworkPathSnapshot {
  VpnNetworkPathStatus status = VpnNetworkPathStatus::unknown;
  bool isReachable = false;
  std::string interfaceType = "unknown";  // "wifi", "wired", "cellular", "other", "unknown"
  bool isExpensive = false;
  bool isConstrained = false;
  std::optional<std::string> networkIdentity;

  // Lenient throughout: flags are true only for the truth value true, texts
  // take the text form of whatever value is present.
  static VpnNetworkPathSnapshot fromMap(const domain::VpnMap &map);

  bool operator==(const VpnNetworkPathSnapshot &other) const = default;
};

}  // namespace corvane::platform
