/*
 * Turns connection stages into texts and back through one constant table indexed by the enum's
 * numeric value.
 */
#include "client/vpn_domain/vpn_connection_stage.h"

namespace corvane::domain {
namespace {

struct StageInfo {
  std::string_view name;
  std::string_view label;
};

// Row order must follow the enum: connected has value 3 and reads row 3. A missing row still
// compiles and leaves empty texts at the end.
constexpr std::array<StageInfo, kAllVpnConnectionStages.size()> kInfo = {{
    {"disconnected", "Disconnected"},
    {"preparing", "Preparing"},
    {"connecting", "Connecting"},
    {"connected", "Connected"},
    {"reconnecting", "Reconnecting"},
    {"disconnecting", "Disconnecting"},
    {"error", "Error"},
}};

const StageInfo &info(VpnConnectionStage stage) {
  // A value outside the enum makes at() throw std::out_of_range instead of reading past the table.
  return kInfo.at(static_cast<size_t>(stage));
}

}  // namespace

std::string_view memberName(VpnConnectionStage stage) {
  return info(stage).name;
}
std::string_view label(VpnConnectionStage stage) {
  return info(stage).label;
}

std::string toString(VpnConnectionStage stage) {
  return "VpnConnectionStage." + std::string(memberName(stage));
}

std::optional<VpnConnectionStage> vpnConnectionStageFromName(std::string_view name) {
  for (VpnConnectionStage stage : kAllVpnConnectionStages) {
    if (memberName(stage) == name) return stage;
  }
  return std::nullopt;
}

std::ostream &operator<<(std::ostream &out, VpnConnectionStage stage) {
  return out << toString(stage);
}

}  // namespace corvane::domain
