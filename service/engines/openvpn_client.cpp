/*
 * Takes one OpenVPN connection from profile text to a single result. RunProfile holds its caller's
 * thread in connect() while the library reports back through event(), log() and the other
 * overrides. Those callbacks set atomic flags and keep the last error text, which RunProfile reads
 * after connect() returns to tell a session that came up from one that failed first. The callbacks
 * can also end the attempt themselves, on a pending stop request or on a failure before the first
 * CONNECTED.
 */
#include "service/engines/openvpn_client.h"

#include "native/openvpn_profile_check.h"

namespace corvane::service {

using native::BoolText;

OpenVpnRunResult MakeOpenVpnRunFailure(std::string code, std::string message) {
  return {true, std::move(code), std::move(message)};
}

// Base classes are initialised before members, so environment.core is still intact here although
// environment is moved further down.
CorvaneWindowsOpenVpnClient::CorvaneWindowsOpenVpnClient(std::string profileId,
                                                         OpenVpnCallbacks callbacks,
                                                         OpenVpnClientEnvironment environment,
                                                         std::function<bool()> stopWanted)
    : OpenVPNClient(environment.core),
      profileId_(std::move(profileId)),
      callbacks_(std::move(callbacks)),
      environment_(std::move(environment)),
      stopWanted_(std::move(stopWanted)) {}

OpenVpnRunResult CorvaneWindowsOpenVpnClient::RunProfile(const std::string &profile) {
  const native::OpenVpnDriverPreflight preflight =
      native::RunOpenVpnDriverPreflight(profile, *environment_.adapters);
  const native::ClientAPI::Config config =
      native::MakeOpenVpnClientConfig(profile, preflight.selectedDriver);
  // connect() takes no arguments: it runs with the configuration loaded by this call, so the
  // evaluation has to come first.
  const native::ClientAPI::EvalConfig evaluation = eval_config(config);
  if (evaluation.error) return MakeOpenVpnRunFailure("eval_config", evaluation.message);
  if (evaluation.externalPki) {
    return MakeOpenVpnRunFailure("external_pki_required",
                                 "OpenVPN external PKI profiles are not wired yet.");
  }
  if (evaluation.privateKeyPasswordRequired) {
    return MakeOpenVpnRunFailure("private_key_password_required",
                                 "Encrypted OpenVPN private keys are not wired yet.");
  }
  callbacks_.log(
      "debug",
      "OpenVPN3 Windows runtime starting: remote=" + evaluation.remoteHost + ":" +
          evaluation.remotePort + ", proto=" + evaluation.remoteProto +
          ", windowsDriver=" + native::DescribeOpenVpnDriver(evaluation, preflight.selectedDriver) +
          ", dcoCompatible=" + BoolText(evaluation.dcoCompatible) +
          ", autologinSessions=" + BoolText(config.autologinSessions) +
          ", nonPreferredDCAlgs=" + BoolText(config.enableNonPreferredDCAlgorithms) +
          ", legacyAlgs=" + BoolText(config.enableLegacyAlgorithms) +
          ", connTimeout=" + std::to_string(config.connTimeout) + ".");
  // The library ignores a stop until connect runs; one that came while the
  // profile was being read must not let the tunnel come up.
  if (stopWanted_ && stopWanted_()) {
    return MakeOpenVpnRunFailure("stopped", "OpenVPN disconnected.");
  }

  // Blocks until the session has ended; the status callbacks, and any stop() they issue, happen
  // during this call.
  const native::ClientAPI::Status status = connect();
  // A stop issued by event() or log() can end connect() without an error, which would read as a
  // normal end; the flag turns it into a failure. If the library does report an error, the next
  // check passes on its own status and message instead.
  if (stoppedBeforeConnect_.load() && !status.error) {
    return MakeOpenVpnRunFailure(
        "preconnect_failure",
        !lastError_.empty() ? lastError_ : "OpenVPN stopped before the tunnel was established.");
  }
  // A session that reached CONNECTED and ended cleanly gives failed = false; with status.error
  // set, failed is true whether or not it had connected.
  if (connected_.load() || status.error) return {status.error, status.status, status.message};
  return MakeOpenVpnRunFailure("preconnect_failure",
                               !lastError_.empty() ? lastError_
                               : !status.message.empty()
                                   ? status.message
                                   : "OpenVPN exited before reporting CONNECTED.");
}

// The exchange comes last, so the flag is used up only when a stop is really wanted, and repeated
// callbacks then issue one stop() rather than one each.
void CorvaneWindowsOpenVpnClient::HonourPendingStop() {
  if (stopWanted_ && stopWanted_() && !stopHonoured_.exchange(true)) stop();
}

bool CorvaneWindowsOpenVpnClient::socket_protect(int, std::string remote, bool ipv6) {
  callbacks_.log("debug", "OpenVPN socket protect remote=" + remote + " ipv6=" + BoolText(ipv6) +
                              ". OpenVPN3 Windows will add the bypass route when needed.");
  // Returning true lets the library go on with the socket; false would make it give up the
  // connection.
  return true;
}

void CorvaneWindowsOpenVpnClient::event(const native::ClientAPI::Event &ev) {
  HonourPendingStop();
  std::string line = "OpenVPN event: " + ev.name;
  if (!ev.info.empty()) line += " " + ev.info;
  const bool failure = ev.error || ev.fatal;
  callbacks_.log(failure ? "warn" : "debug", line);
  // Kept only until the first CONNECTED, as the reason RunProfile gives for a failed start. An
  // event named TRANSPORT_ERROR with info "timeout" is stored as "OpenVPN event: TRANSPORT_ERROR
  // timeout"; a later failure replaces it.
  if (failure && !connected_.load()) lastError_ = line;

  if (ev.name == "CONNECTED" || ev.name == "RESUME") {
    connected_.exchange(true);
    callbacks_.status("connected", profileId_, "");
    callbacks_.log("info", "OpenVPN connected.");
  } else if (ev.name == "RECONNECTING" || ev.name == "PAUSE") {
    // Before the first CONNECTED there is no session to rebuild, so the status stays as it was.
    if (connected_.load()) {
      callbacks_.status("reconnecting", profileId_, "");
      callbacks_.log("warn", "OpenVPN is rebuilding the session.");
    }
  } else if (ev.name == "TRANSPORT_ERROR") {
    // The exchange shares its flag with log(), so whichever callback sees a failure first issues
    // the stop. After CONNECTED a transport error is left to the library's own retries.
    if (!connected_.load() && !stoppedBeforeConnect_.exchange(true)) {
      callbacks_.log("warn",
                     "OpenVPN transport closed before CONNECTED; stopping instead of retrying "
                     "indefinitely.");
      stop();
    }
  }
}

void CorvaneWindowsOpenVpnClient::acc_event(
    const native::ClientAPI::AppCustomControlMessageEvent &ev) {
  callbacks_.log("debug", "OpenVPN app-control " + ev.protocol + ": " + ev.payload);
}

void CorvaneWindowsOpenVpnClient::log(const native::ClientAPI::LogInfo &info) {
  HonourPendingStop();
  callbacks_.log("debug", info.text);
  // The cheap flag checks come before the text search, and the exchange comes last: placed
  // earlier, an unrelated log line would mark the session as stopped.
  if (!connected_.load() && !stoppedBeforeConnect_.load() &&
      info.text.find("Session invalidated: KEEPALIVE_TIMEOUT") != std::string::npos &&
      !stoppedBeforeConnect_.exchange(true)) {
    callbacks_.log("warn",
                   "OpenVPN keepalive timed out before CONNECTED; stopping instead of retrying "
                   "indefinitely.");
    stop();
  }
}

void CorvaneWindowsOpenVpnClient::external_pki_cert_request(
    native::ClientAPI::ExternalPKICertRequest &request) {
  // Setting the error answers the request with a refusal. RunProfile already turns away profiles
  // that are evaluated as needing external PKI.
  request.error = true;
  request.errorText = "External PKI certificate requests are not wired yet.";
  callbacks_.log("error", request.errorText);
}

void CorvaneWindowsOpenVpnClient::external_pki_sign_request(
    native::ClientAPI::ExternalPKISignRequest &request) {
  request.error = true;
  request.errorText = "External PKI signing requests are not wired yet.";
  callbacks_.log("error", request.errorText);
}

}  // namespace corvane::service
