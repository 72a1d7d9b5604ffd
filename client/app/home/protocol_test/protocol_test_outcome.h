#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string_view>

namespace corvane::home {

// How one protocol fared in a protocol test; stored by member name.
enum class ProtocolTestOutcome {
  passed,
  connectionFailed,
  setupFailed,
  trafficUnverified,
  downloadFailed,
  downloadUnavailable,
  downloadTimedOut,
  downloadIncomplete,
  unstable,
};

inline constexpr std::array<ProtocolTestOutcome, 9> kAllProtocolTestOutcomes = {
    ProtocolTestOutcome::passed,           ProtocolTestOutcome::connectionFailed,
    ProtocolTestOutcome::setupFailed,      ProtocolTestOutcome::trafficUnverified,
    ProtocolTestOutcome::downloadFailed,   ProtocolTestOutcome::downloadUnavailable,
    ProtocolTestOutcome::downloadTimedOut, ProtocolTestOutcome::downloadIncomplete,
    ProtocolTestOutcome::unstable,
};

std::string_view memberName(ProtocolTestOutcome outcome);
// The member named exactly `name`; nullopt for any other text.
std::optional<ProtocolTestOutcome> protocolTestOutcomeFromName(std::string_view name);

std::ostream &operator<<(std::ostream &out, ProtocolTestOutcome outcome);

}  // namespace corvane::home
