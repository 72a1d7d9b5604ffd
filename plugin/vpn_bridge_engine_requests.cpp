/*
 * Sends the start, stop and status requests of the four engines to the tunnel service and turns
 * the answers into stages and log lines. Starts go through StartEngineInService and stops through
 * SendEngineStop, which together keep two bit sets: ours_ holds the engines this application may
 * have running, and owedStops_ those whose last request went unanswered. ReconcileStatus first
 * sends the owed stops, then compares the stage with what the service reports. Submitted flags for
 * OpenVPN, sing-box and Xray decide which of them are asked; WireGuard has no such flag and is
 * asked on each full pass.
 */
#include "plugin/vpn_bridge_plugin.h"

namespace corvane::plugin {

using manager_pipe::ManagerCommand;

namespace {

// The reply split at its first line feed.
void SplitStatus(const std::string &reply, std::string &state, std::string &detail) {
  // For "error\nno route" the state is "error" and the detail "no route". Without a line feed,
  // substr gets npos as its length and the whole reply becomes the state, with an empty detail.
  const auto lineFeed = reply.find('\n');
  state = reply.substr(0, lineFeed);
  detail = lineFeed == std::string::npos ? std::string() : reply.substr(lineFeed + 1);
}

bool Contains(const std::string &text, const char *part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Tells the service why it is stopping an engine. A switch to another tunnel carries the internal
// payload; a stop by the user carries none.
std::string VpnBridgePlugin::StopPayload(EngineStop stop) {
  return stop == EngineStop::TunnelStillWanted ? std::string(manager_pipe::kInternalStopPayload)
                                               : std::string();
}

bool VpnBridgePlugin::SetServiceKillSwitch(bool enabled, std::string &error) {
  return client_.SendTunnelServiceRequest(ManagerCommand::KillSwitchSet, enabled ? "1" : "0",
                                          nullptr, error, kStartOpenDeadlineMillis);
}

// Common path of the four starts. It succeeds only when the request went through and the reply
// equals expectedReply exactly; any other reply becomes otherReplyText in error. The submitted
// argument may be null, as it is for WireGuard.
bool VpnBridgePlugin::StartEngineInService(ManagerCommand command, unsigned engine,
                                           const std::string &payload, const char *expectedReply,
                                           const char *otherReplyText, std::atomic<bool> *submitted,
                                           std::string &error) {
  // Nothing was sent if this fails, so neither the bit sets nor the submitted flag change.
  if (!client_.EnsureTunnelServiceReady(error)) return false;
  // Set before the request goes out, so that the engine counts as possibly running even if the
  // answer is lost. A failed start leaves the bit set, and the quit then sends the stops to be
  // sure.
  ours_.fetch_or(engine);
  std::string reply;
  bool answered = false;
  bool started = client_.SendTunnelServiceRequest(command, payload, &reply, error,
                                                  kStartOpenDeadlineMillis, &answered);
  // Example: WireGuard expects "running", so a delivered request answered with "stopped" ends as a
  // failed start with the fixed text as its error.
  if (started && reply != expectedReply) {
    error = otherReplyText;
    started = false;
  }
  // A start the service took but never answered may have left the engine running.
  if (!answered) {
    // The later owed stop ends an engine nobody is tracking. An answered success clears an older
    // debt, since otherwise SendOwedStops would stop the tunnel that has just started. An answered
    // failure leaves the debt as it was.
    owedStops_.fetch_or(engine);
  } else if (started) {
    owedStops_.fetch_and(~engine);
  }
  if (submitted != nullptr) submitted->exchange(started);
  return started;
}

bool VpnBridgePlugin::StartWireGuardInService(const std::string &payload, std::string &error) {
  if (!StartEngineInService(ManagerCommand::WireGuardStart, kWireGuardBit, payload, "running",
                            "The CorvaneVPN WireGuard service did not report a running tunnel.",
                            nullptr, error)) {
    return false;
  }
  EmitLog("debug", "Tunnel service accepted the config and reports tunnel running.");
  return true;
}

// Waits for "connecting" and not "connected": the service takes the session first and builds it
// afterwards, and ReconcileStatus follows the rest.
bool VpnBridgePlugin::StartOpenVpnInService(const std::string &payload, std::string &error) {
  if (!StartEngineInService(ManagerCommand::OpenVpnStart, kOpenVpnBit, payload, "connecting",
                            "The CorvaneVPN tunnel service did not accept the OpenVPN session.",
                            &openVpnSubmitted_, error)) {
    return false;
  }
  EmitLog("debug", "Windows tunnel service accepted the OpenVPN config as LocalSystem.");
  return true;
}

// The child engines must answer "connected", so a true result lets the caller show the tunnel as
// up at once.
bool VpnBridgePlugin::StartSingBoxInService(const std::string &payload, std::string &error) {
  return StartEngineInService(ManagerCommand::SingBoxStart, kSingBoxBit, payload, "connected",
                              "The tunnel service did not start Sing-box.", &singBoxSubmitted_,
                              error);
}

bool VpnBridgePlugin::StartXrayInService(const std::string &payload, std::string &error) {
  return StartEngineInService(ManagerCommand::XrayStart, kXrayBit, payload, "connected",
                              "The tunnel service did not start Xray.", &xraySubmitted_, error);
}

// Sends one stop and updates the books. Any answer settles the debt, but only a successful stop
// removes the engine from ours_; after a refusal the quit will still try to stop it.
bool VpnBridgePlugin::SendEngineStop(ManagerCommand command, unsigned engine, EngineStop stop,
                                     std::uint32_t openDeadlineMillis, std::string &error) {
  bool answered = false;
  const bool stopped = client_.SendTunnelServiceRequest(command, StopPayload(stop), nullptr, error,
                                                        openDeadlineMillis, &answered);
  if (answered) {
    owedStops_.fetch_and(~engine);
    // Without an answer, a debt is recorded only for an engine this application may have started.
    // Stops sent as a precaution while the service is down therefore leave nothing to repeat.
    if (stopped) ours_.fetch_and(~engine);
  } else if ((ours_.load() & engine) != 0) {
    owedStops_.fetch_or(engine);
    // One flag serves all four engines, so the latest unanswered stop decides which kind of stop
    // is sent for every debt.
    owedStopKeepsKillSwitch_.exchange(stop == EngineStop::TunnelStillWanted);
  }
  return stopped;
}

// WireGuard has no submitted flag, so the result is logged on each call. An unavailable service is
// passed over quietly, as it is expected when the service is not running.
void VpnBridgePlugin::StopWireGuardInService(EngineStop stop, std::uint32_t openDeadlineMillis) {
  std::string error;
  if (SendEngineStop(ManagerCommand::WireGuardStop, kWireGuardBit, stop, openDeadlineMillis,
                     error)) {
    EmitLog("debug", "Tunnel service reports tunnel stopped.");
  } else if (!Contains(error, "system service is unavailable")) {
    EmitLog("warn", "Unable to stop WireGuard through helper: " + error);
  }
}

void VpnBridgePlugin::StopOpenVpnInService(EngineStop stop, std::uint32_t openDeadlineMillis) {
  // The flag is taken down before the request, whatever the outcome. It only decides whether the
  // result is logged; the stop itself is sent even if no session was submitted, in case the
  // service still runs one.
  const bool wasSubmitted = openVpnSubmitted_.exchange(false);
  std::string error;
  const bool stopped =
      SendEngineStop(ManagerCommand::OpenVpnStop, kOpenVpnBit, stop, openDeadlineMillis, error);
  if (!wasSubmitted) return;
  if (stopped) {
    EmitLog("debug", "Windows tunnel service reports OpenVPN disconnected.");
  } else if (!Contains(error, "system service is unavailable")) {
    EmitLog("warn", "Unable to stop OpenVPN through tunnel service: " + error);
  }
}

void VpnBridgePlugin::StopSingBoxInService(EngineStop stop, std::uint32_t openDeadlineMillis) {
  const bool wasSubmitted = singBoxSubmitted_.exchange(false);
  std::string error;
  // Success is silent here, and a failure is logged only if this application had submitted a
  // session and the service could be reached.
  if (!SendEngineStop(ManagerCommand::SingBoxStop, kSingBoxBit, stop, openDeadlineMillis, error) &&
      wasSubmitted && !Contains(error, "service is unavailable")) {
    EmitLog("warn", "Unable to stop Sing-box through tunnel service: " + error);
  }
}

void VpnBridgePlugin::StopXrayInService(EngineStop stop, std::uint32_t openDeadlineMillis) {
  const bool wasSubmitted = xraySubmitted_.exchange(false);
  std::string error;
  if (!SendEngineStop(ManagerCommand::XrayStop, kXrayBit, stop, openDeadlineMillis, error) &&
      wasSubmitted && !Contains(error, "service is unavailable")) {
    EmitLog("warn", "Unable to stop Xray through tunnel service: " + error);
  }
}

// Repeats the stops that went unanswered. Returns true when nothing is owed or every debt was
// answered, and false at the first one that is still open.
bool VpnBridgePlugin::SendOwedStops() {
  // The debts are read once; the loop works from this copy because SendEngineStop changes the set
  // as it goes.
  const unsigned owed = owedStops_.load();
  if (owed == 0) return true;
  const EngineStop stop =
      owedStopKeepsKillSwitch_.load() ? EngineStop::TunnelStillWanted : EngineStop::User;
  const struct {
    unsigned engine;
    ManagerCommand command;
  } stops[] = {{kWireGuardBit, ManagerCommand::WireGuardStop},
               {kOpenVpnBit, ManagerCommand::OpenVpnStop},
               {kSingBoxBit, ManagerCommand::SingBoxStop},
               {kXrayBit, ManagerCommand::XrayStop}};
  for (const auto &owedStop : stops) {
    if ((owed & owedStop.engine) == 0) continue;
    std::string error;
    SendEngineStop(owedStop.command, owedStop.engine, stop, kStatusOpenDeadlineMillis, error);
    // The bit is tested and not the result of the stop, because an answered refusal also settles
    // the debt. If it is still set, the service did not answer, and giving up here spares the wait
    // for the remaining engines.
    if ((owedStops_.load() & owedStop.engine) != 0) return false;
  }
  EmitLog("info",
          "The tunnel service answers again; the tunnel it kept running while it could not be "
          "reached is stopped.");
  return true;
}

void VpnBridgePlugin::StopEnginesAtTeardown() {
  // Several signs are combined because each can miss a case: a restored stage, for example, may be
  // active while no engine bit is set. With none of them present the quit sends nothing and does
  // not wait.
  const bool mayRun = ours_.load() != 0 || owedStops_.load() != 0 || openVpnSubmitted_.load() ||
                      singBoxSubmitted_.load() || xraySubmitted_.load() ||
                      IsActiveStage(CopyStage().stage);
  if (!mayRun) return;
  // The four stops share one deadline: with the service gone, a quit waits for it once.
  native::Clock &clock = *services_.tickClock;
  const std::uint64_t end = clock.TickMillis() + kStopOpenDeadlineMillis;
  // If the end is at tick 5000, a stop at tick 4200 may wait 800 ms and one at 5000 or later gets
  // 0. Testing first keeps the unsigned subtraction from wrapping round to a huge wait.
  const auto left = [&clock, end]() -> std::uint32_t {
    const std::uint64_t now = clock.TickMillis();
    return now >= end ? 0 : static_cast<std::uint32_t>(end - now);
  };
  StopOpenVpnInService(EngineStop::User, left());
  StopXrayInService(EngineStop::User, left());
  StopSingBoxInService(EngineStop::User, left());
  StopWireGuardInService(EngineStop::User, left());
}

// Returns true only for a state the caller can act on. When the request fails, state is empty and
// detail holds the error; when the state is unexpected, both keep what the service sent. The two
// in-between states are accepted for OpenVPN alone, so "connecting" from sing-box returns false.
bool VpnBridgePlugin::QueryEngineStatus(ManagerCommand command, bool openVpn, std::string &state,
                                        std::string &detail) {
  std::string reply;
  std::string error;
  if (!client_.SendTunnelServiceRequest(command, "", &reply, error, kStatusOpenDeadlineMillis)) {
    state.clear();
    detail = error;
    return false;
  }
  SplitStatus(reply, state, detail);
  if (state == "connected" || state == "disconnected" || state == "error") return true;
  return openVpn && (state == "connecting" || state == "reconnecting");
}

// A failed request also reads as not running.
bool VpnBridgePlugin::IsWireGuardTunnelRunning() {
  std::string reply;
  std::string error;
  return client_.SendTunnelServiceRequest(ManagerCommand::WireGuardStatus, "", &reply, error,
                                          kStatusOpenDeadlineMillis) &&
         reply == "running";
}

// Brings the stage into line with the service. Each engine is asked in turn, and at the end an
// active stage with no running engine falls back to "disconnected". A busy service ends the pass
// early with stage and flags as they are, since being busy says nothing about the tunnel.
void VpnBridgePlugin::ReconcileStatus(bool atStart) {
  // A tunnel given up while the service was gone is stopped before its status is read, so
  // it is never shown as ended while it runs.
  SendOwedStops();
  // These stay empty for an engine that is not asked, and the final check reads them again.
  std::string openVpnState;
  std::string singBoxState;
  std::string xrayState;

  if (openVpnSubmitted_.load()) {
    std::string detail;
    const bool known = QueryEngineStatus(ManagerCommand::OpenVpnStatus, true, openVpnState, detail);
    if (!known && detail == kServiceBusyText) return;
    if (known) {
      const StageFields current = CopyStage();
      // Comparing with the current stage keeps repeated passes from logging the same change again.
      if (openVpnState == "connected" && current.stage != "connected") {
        SetStage("connected", current.activeProfileId, "");
        EmitLog("info", "OpenVPN connected through the Windows tunnel service.");
      } else if (openVpnState == "reconnecting" && current.stage != "reconnecting") {
        SetStage("reconnecting", current.activeProfileId, "");
        EmitLog("warn", "OpenVPN is rebuilding the session.");
      } else if (openVpnState == "error" && current.stage != "error") {
        // Cleared before SetStage, because that call writes the state file and takes the engine
        // name from the submitted flags.
        openVpnSubmitted_.exchange(false);
        const std::string message = detail.empty() ? "OpenVPN service session failed." : detail;
        SetStage("error", current.activeProfileId, message);
        EmitLog("error", message);
      } else if (openVpnState == "disconnected") {
        // No stage change here: with the flag down, the check at the end no longer counts OpenVPN
        // as running and resets an active stage.
        openVpnSubmitted_.exchange(false);
      }
    } else {
      openVpnSubmitted_.exchange(false);
      const std::string message =
          detail.empty() ? "OpenVPN service status is unavailable." : detail;
      SetStage("error", CopyStage().activeProfileId, message);
      EmitLog("error", message);
    }
  }

  // Asked only while connected and until one clear answer has been logged. A failed request or any
  // other reply leaves the flag down, so the next pass asks again.
  if (killSwitchEnabled_.load() && !killSwitchReported_.load() &&
      CopyStage().stage == "connected") {
    std::string reply;
    std::string error;
    if (client_.SendTunnelServiceRequest(ManagerCommand::KillSwitchStatus, "", &reply, error,
                                         kStatusOpenDeadlineMillis)) {
      if (reply == "absent") {
        killSwitchReported_.exchange(true);
        EmitLog("warn",
                "The kill switch is on but the tunnel service could not install its firewall "
                "rules, so traffic is not blocked when the tunnel drops.");
      } else if (reply == "installed") {
        killSwitchReported_.exchange(true);
        EmitLog("debug", "Kill switch firewall rules are installed.");
      }
    }
  }

  struct ChildEngine {
    // References, so that the loop changes the plugin's own flag and fills the state string read
    // by the final check.
    std::atomic<bool> &submitted;
    ManagerCommand command;
    std::string &state;
    const char *failedText;
    const char *unavailableText;
  };
  ChildEngine children[] = {
      {singBoxSubmitted_, ManagerCommand::SingBoxStatus, singBoxState,
       "Sing-box service session failed.", "Sing-box service status is unavailable."},
      {xraySubmitted_, ManagerCommand::XrayStatus, xrayState, "Xray service session failed.",
       "Xray service status is unavailable."},
  };
  for (ChildEngine &child : children) {
    if (!child.submitted.load()) continue;
    std::string detail;
    const bool known = QueryEngineStatus(child.command, false, child.state, detail);
    if (!known && detail == kServiceBusyText) return;
    // The flag survives only in this case. Every other answer, except busy, means the engine is no
    // longer tracked, and a plain "disconnected" is not treated as an error.
    if (known && child.state == "connected") continue;
    child.submitted.exchange(false);
    if (known && child.state == "disconnected") continue;
    // The service's own words come first. With no detail, a reported "error" gives the failed
    // text, and a state that could not be read gives the unavailable text.
    const std::string message =
        !detail.empty() ? detail : (known ? child.failedText : child.unavailableText);
    SetStage("error", CopyStage().activeProfileId, message);
    EmitLog("error", message);
  }

  const bool wireGuardRunning = IsWireGuardTunnelRunning();
  // Adoption is limited to the start. The profile id is kept from the restored fields, since the
  // service's reply names no profile.
  if (atStart && wireGuardRunning && !IsActiveStage(CopyStage().stage)) {
    // The state file may be old (its writes can fail): the service says what runs.
    ours_.fetch_or(kWireGuardBit);
    SetStage("connected", CopyStage().activeProfileId, "");
    EmitLog("info", "The tunnel service runs the WireGuard tunnel; adopting it as connected.");
    return;
  }
  // The service runs its one WireGuard tunnel for this application only: whatever the stage
  // says, the quit stops a tunnel seen running.
  if (wireGuardRunning) ours_.fetch_or(kWireGuardBit);
  // OpenVPN counts while it is connecting or reconnecting, so a session still being built is not
  // shown as disconnected. The flags are read again because the steps above may have cleared them.
  const bool running =
      wireGuardRunning ||
      (openVpnSubmitted_.load() && (openVpnState == "connecting" || openVpnState == "connected" ||
                                    openVpnState == "reconnecting")) ||
      (singBoxSubmitted_.load() && singBoxState == "connected") ||
      (xraySubmitted_.load() && xrayState == "connected");
  if (!running && IsActiveStage(CopyStage().stage)) SetStage("disconnected", "", "");
}

}  // namespace corvane::plugin
