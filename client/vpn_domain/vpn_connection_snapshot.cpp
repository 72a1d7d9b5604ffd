/*
 * Reads a tunnel snapshot from a map and derives changed copies of it, starting from the default
 * snapshot so that whatever cannot be read keeps its default.
 */
#include "client/vpn_domain/vpn_connection_snapshot.h"

namespace corvane::domain {

VpnConnectionSnapshot VpnConnectionSnapshot::fromMap(const VpnMap &map) {
  requireMap(map, "A connection snapshot");
  VpnConnectionSnapshot snapshot;
  if (const VpnMap *stage = presentValue(map, "stage"); stage && stage->is_string()) {
    snapshot.stage = vpnConnectionStageFromName(stage->get_ref<const std::string &>())
                         .value_or(VpnConnectionStage::disconnected);
  }
  snapshot.activeProfileId = optionalText(map, "activeProfileId");
  snapshot.lastError = optionalText(map, "lastError");
  if (const VpnMap *connectedAt = presentValue(map, "connectedAtEpochMillis")) {
    snapshot.connectedAtEpochMillis = lenientInteger(*connectedAt);
  }
  return snapshot;
}

VpnConnectionSnapshot VpnConnectionSnapshot::copyWith(
    VpnConnectionStage newStage, std::optional<std::string> newLastError) const {
  VpnConnectionSnapshot copy = *this;
  copy.stage = newStage;
  // Replaces the old error even when the new one is nullopt, so a caller that wants to keep the
  // error must pass it in again.
  copy.lastError = std::move(newLastError);
  return copy;
}

}  // namespace corvane::domain
