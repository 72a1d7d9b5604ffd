/*
 * Builds the steps that a scripted connection plays back, and composes them into a script for a
 * server that accepts the profile. The Make functions set the kind and the fields which that kind
 * uses, leaving the others at their defaults. MakeAcceptingServerScript chooses between two
 * endings from the evaluation: a refusal for missing credentials or a tunnel that stays up.
 */
#include "native/recording/openvpn_core_script.h"

namespace corvane::native {

OpenVpnCoreStep OpenVpnCoreStep::MakeEvent(std::string name, std::string info, bool error,
                                           bool fatal) {
  OpenVpnCoreStep step;
  step.kind = Kind::Event;
  step.event = {error, fatal, std::move(name), std::move(info)};
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeLog(std::string text) {
  OpenVpnCoreStep step;
  step.kind = Kind::Log;
  step.text = std::move(text);
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeAppControl(std::string protocol, std::string payload) {
  OpenVpnCoreStep step;
  step.kind = Kind::AppControl;
  step.text = std::move(protocol);
  step.payload = std::move(payload);
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeSocketProtect(std::string remote, bool ipv6) {
  // The text field serves several kinds: here it is the remote, in an app-control step the
  // protocol, and in a log step the line itself.
  OpenVpnCoreStep step;
  step.kind = Kind::SocketProtect;
  step.text = std::move(remote);
  step.ipv6 = ipv6;
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeCertRequest() {
  OpenVpnCoreStep step;
  step.kind = Kind::CertRequest;
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeSignRequest() {
  OpenVpnCoreStep step;
  step.kind = Kind::SignRequest;
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeWait(std::uint64_t millis) {
  OpenVpnCoreStep step;
  step.kind = Kind::Wait;
  step.millis = millis;
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeHold() {
  // Relies on Hold being the default kind of a step; changing that default would change this
  // function.
  return OpenVpnCoreStep{};
}

OpenVpnCoreStep OpenVpnCoreStep::MakeEnd(bool error, std::string status, std::string message) {
  OpenVpnCoreStep step;
  step.kind = Kind::End;
  step.status = {error, std::move(status), std::move(message)};
  return step;
}

OpenVpnCoreScript MakeAcceptingServerScript(const ClientAPI::EvalConfig &evaluation) {
  using Step = OpenVpnCoreStep;
  const std::string endpoint = evaluation.remoteHost + ":" + evaluation.remotePort;
  std::vector<Step> steps = {
      Step::MakeEvent("RESOLVE", evaluation.remoteHost),
      Step::MakeSocketProtect(evaluation.remoteHost, false),
      Step::MakeLog("Contacting " + endpoint + " via " + evaluation.remoteProto),
      Step::MakeEvent("WAIT"),
      Step::MakeEvent("CONNECTING"),
  };
  if (!evaluation.autologin) {
    // The event is marked both error and fatal, and the End step after it makes connect return
    // instead of holding.
    steps.push_back(Step::MakeEvent("NEED_CREDS", "", true, true));
    steps.push_back(Step::MakeEnd(true, "NEED_CREDS",
                                  "the profile needs a username and password and none were given"));
    return {steps, steps};
  }
  for (const char *name : {"GET_CONFIG", "ASSIGN_IP", "ADD_ROUTES"}) {
    steps.push_back(Step::MakeEvent(name));
  }
  steps.push_back(Step::MakeEvent("CONNECTED", endpoint + " (" + evaluation.remoteProto + ")"));
  // CONNECTED is followed by a hold and no End step, so connect does not return by itself.
  steps.push_back(Step::MakeHold());
  // A reconnect repeats the full sequence from RESOLVE onwards.
  return {steps, steps};
}

}  // namespace corvane::native
