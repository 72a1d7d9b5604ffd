// The controller's side of the issued session's telemetry: which event closes or marks the
// session, and the bookkeeping of the active issued profile and the reported-id markers. The
// gate, the queue and the heartbeat timer sit behind HomeTelemetry.

#include "client/app/home/home_page_state.h"
#include "client/app/telemetry/connection_event.h"

namespace corvane::home {

namespace {
const Json kWaitingForNetwork = Json{{"client_state", "waiting_for_network"}};

// Turns a length under one second into none, so an event carries no duration instead of a zero: 0
// gives none, 1 gives 1.
std::optional<std::int64_t> positiveDuration(std::int64_t seconds) {
  if (seconds < 1) return std::nullopt;
  return seconds;
}
}  // namespace

void HomePageState::stopApiHeartbeat() {
  telemetry().stopApiHeartbeat(*this);
}

// Either marker holding this profile's id is enough, so a session that was up once still counts
// while the page is reconnecting. The last test covers a tunnel that is connected with a running
// clock but has not been reported yet.
bool HomePageState::activeIssuedProfileHasEstablishedSession() const {
  if (!connection_.activeIssuedProfile || connection_.activeIssuedProfile->profileId.empty())
    return false;
  const std::string &id = connection_.activeIssuedProfile->profileId;
  if (connection_.connectedReportedProfileId == id || connection_.verifiedIpReportedProfileId == id)
    return true;
  return connection_.connectionState == ConnectionStateType::connected &&
         connection_.connectedAt.has_value();
}

// Takes the issued profile out of the connection state and sends one closing event for it. A
// second call finds no profile and sends nothing, which keeps a session from being closed twice.
void HomePageState::closeActiveIssuedProfile(const std::string &reason, bool protocolTestFinished) {
  // Both values are read before the profile is moved out, because the established test looks at
  // activeIssuedProfile and would answer false afterwards.
  const bool established = activeIssuedProfileHasEstablishedSession();
  const std::int64_t elapsed = connection_.elapsedSeconds;
  std::optional<api::IssuedProfile> issued = std::move(connection_.activeIssuedProfile);
  // A moved-from optional still counts as holding a value, so it has to be reset for later checks
  // to see that no profile is active.
  connection_.activeIssuedProfile.reset();
  if (!issued || issued->profileId.empty()) return;
  stopApiHeartbeat();
  const auto closure = telemetry::ConnectionSessionClosure::decide(elapsed, established, reason);
  Json metadata = Json::object();
  // The extra reason goes only with a "disconnected" event; when the closure decides on another
  // type, the metadata stays an empty object.
  if (protocolTestFinished && closure.eventType == "disconnected") {
    metadata["disconnect_reason"] = "protocol_test_finished";
  }
  telemetry().reportConnectionEvent(issued->profileId, closure.eventType, closure.failureReason,
                                    closure.durationSeconds, metadata);
}

// Ends the session as a failure, with the message as the failure reason and no duration. Taking
// the profile out first means that a later close or disconnect report has nothing left to send.
void HomePageState::reportConnectionFailed(const std::string &message) {
  std::optional<api::IssuedProfile> issued = std::move(connection_.activeIssuedProfile);
  connection_.activeIssuedProfile.reset();
  if (!issued || issued->profileId.empty()) return;
  stopApiHeartbeat();
  telemetry().reportConnectionEvent(issued->profileId, "connection_failed", message, std::nullopt,
                                    Json::object());
}

// Works from the profile id carried by the error and leaves activeIssuedProfile and the heartbeat
// alone. The generation tells a real failure from a cancelled attempt: if the attempt began at 7
// and the page has moved on to 8, the reason is "client_cancelled_before_connect".
void HomePageState::reportFailedNodePreparation(
    const api::ConnectionProfilePreparationException &error, int generation) {
  if (error.profileId().empty()) return;
  const std::string reason = isCurrentConnectionGeneration(generation)
                                 ? "node_preparation_failed"
                                 : "client_cancelled_before_connect";
  telemetry().reportConnectionEvent(error.profileId(), "connection_failed", reason, std::nullopt,
                                    Json::object());
}

// Serves a profile the caller still holds itself, so neither the active profile nor the heartbeat
// is touched.
void HomePageState::reportAbandonedIssuedProfile(const std::optional<api::IssuedProfile> &issued,
                                                 const std::string &reason) {
  if (!issued || issued->profileId.empty()) return;
  telemetry().reportConnectionEvent(issued->profileId, "connection_failed", reason, std::nullopt,
                                    Json::object());
}

// Can be called again for the same session: the heartbeat is started on each call, but the event
// goes out once per profile id.
void HomePageState::reportConnectedIfNeeded() {
  if (!connection_.activeIssuedProfile || connection_.activeIssuedProfile->profileId.empty())
    return;
  telemetry().startApiHeartbeat(*this);
  const std::string id = connection_.activeIssuedProfile->profileId;
  if (connection_.connectedReportedProfileId == id) return;
  // The marker also feeds activeIssuedProfileHasEstablishedSession, so from here on closing this
  // profile counts as ending an established session.
  connection_.connectedReportedProfileId = id;
  telemetry().reportConnectionEvent(id, "connected", std::nullopt, std::nullopt, Json::object());
}

// Takes the profile out as the other closing reports do, so whichever of them runs first decides
// the session's final event.
void HomePageState::reportDisconnectedIfNeeded() {
  std::optional<api::IssuedProfile> issued = std::move(connection_.activeIssuedProfile);
  connection_.activeIssuedProfile.reset();
  if (!issued || issued->profileId.empty()) return;
  stopApiHeartbeat();
  telemetry().reportConnectionEvent(issued->profileId, "disconnected", std::nullopt,
                                    positiveDuration(connection_.elapsedSeconds), Json::object());
}

// Unlike the closing reports, this leaves activeIssuedProfile in place: the same session can be
// reported as restored or closed later.
void HomePageState::reportNetworkInterrupted(const std::string &reason) {
  if (!connection_.activeIssuedProfile || connection_.activeIssuedProfile->profileId.empty())
    return;
  // The caller took the established test before it reset the connected clock.
  stopApiHeartbeat();
  telemetry().reportConnectionEvent(connection_.activeIssuedProfile->profileId, "network_lost",
                                    reason, positiveDuration(connection_.elapsedSeconds),
                                    kWaitingForNetwork);
}

// Resumes the heartbeat that reportNetworkInterrupted stopped. The connected marker is not
// changed, so a restored session does not send "connected" again.
void HomePageState::reportNetworkRestored() {
  if (!connection_.activeIssuedProfile || connection_.activeIssuedProfile->profileId.empty())
    return;
  telemetry().startApiHeartbeat(*this);
  telemetry().reportConnectionEvent(connection_.activeIssuedProfile->profileId, "network_restored",
                                    std::nullopt, positiveDuration(connection_.elapsedSeconds),
                                    kWaitingForNetwork);
}

}  // namespace corvane::home
