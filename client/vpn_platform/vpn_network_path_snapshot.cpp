/*
 * Converts network path maps to snapshots and statuses to and from their names. Once the event is
 * known to be a map, odd field values fall back to defaults or text instead of failing.
 */
#include "client/vpn_platform/vpn_network_path_snapshot.h"

namespace corvane::platform {
namespace {

// Must follow the enum's order, since memberName uses the status value as index.
constexpr std::array<std::string_view, kAllVpnNetworkPathStatuses.size()> kNames = {
    "satisfied", "unsatisfied", "requiresConnection", "unknown"};

// Checks the type before reading, so the text "true" or the number 1 gives false without throwing.
bool isTrue(const domain::VpnMap &map, std::string_view key) {
  const domain::VpnMap *value = domain::presentValue(map, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<std::string> presentTextForm(const domain::VpnMap &map, std::string_view key) {
  const domain::VpnMap *value = domain::presentValue(map, key);
  if (value == nullptr) return std::nullopt;
  return domain::textForm(*value);
}

}  // namespace

std::string_view memberName(VpnNetworkPathStatus status) {
  // A value outside the enum makes at throw std::out_of_range.
  return kNames.at(static_cast<size_t>(status));
}

std::string toString(VpnNetworkPathStatus status) {
  return "VpnNetworkPathStatus." + std::string(memberName(status));
}

// Compares against memberName, so names are kept in one table.
VpnNetworkPathStatus vpnNetworkPathStatusFromValue(std::optional<std::string_view> value) {
  if (value) {
    for (VpnNetworkPathStatus status : kAllVpnNetworkPathStatuses) {
      if (memberName(status) == *value) return status;
    }
  }
  return VpnNetworkPathStatus::unknown;
}

std::ostream &operator<<(std::ostream &out, VpnNetworkPathStatus status) {
  return out << toString(status);
}

VpnNetworkPathSnapshot VpnNetworkPathSnapshot::fromMap(const domain::VpnMap &map) {
  domain::requireMap(map, "A network path event");
  VpnNetworkPathSnapshot snapshot;
  std::optional<std::string> status = presentTextForm(map, "status");
  // The argument becomes a view into the local status string, which outlives the call.
  snapshot.status = vpnNetworkPathStatusFromValue(status);
  snapshot.isReachable = isTrue(map, "isReachable");
  snapshot.interfaceType = presentTextForm(map, "interfaceType").value_or("unknown");
  snapshot.isExpensive = isTrue(map, "isExpensive");
  snapshot.isConstrained = isTrue(map, "isConstrained");
  // "timestampEpochMillis" is read leniently by the native contract and not kept.
  snapshot.networkIdentity = presentTextForm(map, "networkIdentity");
  return snapshot;
}

}  // namespace corvane::platform
