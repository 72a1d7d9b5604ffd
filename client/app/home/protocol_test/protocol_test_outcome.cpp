/*
 * Turns outcomes into the text kept in stored reports and back again. The switch is the single
 * table of names, used by the reverse lookup and the stream operator alike, so changing a string
 * makes reports stored with the former one unreadable.
 */
#include "client/app/home/protocol_test/protocol_test_outcome.h"

namespace corvane::home {

std::string_view memberName(ProtocolTestOutcome outcome) {
  switch (outcome) {
    case ProtocolTestOutcome::passed:
      return "passed";
    case ProtocolTestOutcome::connectionFailed:
      return "connectionFailed";
    case ProtocolTestOutcome::setupFailed:
      return "setupFailed";
    case ProtocolTestOutcome::trafficUnverified:
      return "trafficUnverified";
    case ProtocolTestOutcome::downloadFailed:
      return "downloadFailed";
    case ProtocolTestOutcome::downloadUnavailable:
      return "downloadUnavailable";
    case ProtocolTestOutcome::downloadTimedOut:
      return "downloadTimedOut";
    case ProtocolTestOutcome::downloadIncomplete:
      return "downloadIncomplete";
    case ProtocolTestOutcome::unstable:
      return "unstable";
  }
  return "passed";
}

// Searches kAllProtocolTestOutcomes, so a new enumerator belongs in that array as well as in the
// switch.
std::optional<ProtocolTestOutcome> protocolTestOutcomeFromName(std::string_view name) {
  for (ProtocolTestOutcome outcome : kAllProtocolTestOutcomes) {
    if (memberName(outcome) == name) return outcome;
  }
  return std::nullopt;
}

std::ostream &operator<<(std::ostream &out, ProtocolTestOutcome outcome) {
  return out << memberName(outcome);
}

}  // namespace corvane::home
