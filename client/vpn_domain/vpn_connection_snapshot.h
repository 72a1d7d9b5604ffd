#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/vpn_domain/map_reading.h"
#include "client/vpn_domain/vpn_connection_stage.h"

namespace corvane::domain {

// The native side's report of its tunnel. The default value (disconnected,
// nothing else known) stands wherever the native side gives no answer.
struct VpnConnectionSnapshot {
  VpnConnectionStage stage = VpnConnectionStage::disconnected;
  std::optional<std::string> activeProfileId;
  std::optional<std::string> lastError;
  std::optional<int64_t> connectedAtEpochMillis;

  // An unknown or missing stage reads as disconnected; a present profile id or
  // error that is not text throws VpnTypeError; an unreadable time is dropped.
  static VpnConnectionSnapshot fromMap(const VpnMap &map);

  // The same tunnel with another stage and last error.
  VpnConnectionSnapshot copyWith(VpnConnectionStage newStage,
                                 std::optional<std::string> newLastError) const;

  bool operator==(const VpnConnectionSnapshot &other) const = default;
};

}  // namespace corvane::domain
