#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "native/openvpn_core.h"

namespace corvane::native {

// One thing the far side (network and server) does while connect runs.
struct OpenVpnCoreStep {
  enum class Kind {
    Event,          // the library reports `event`
    Log,            // the library writes `text`
    AppControl,     // an app-control message `text` (protocol) with `payload`
    SocketProtect,  // the transport socket to `text` is opened
    CertRequest,    // the library asks for an external certificate
    SignRequest,    // the library asks for an external signature
    Wait,           // `millis` pass
    Hold,           // nothing more happens until a stop or reconnect
    End,            // connect returns `status`
  };
  Kind kind = Kind::Hold;
  ClientAPI::Event event;
  std::string text;
  std::string payload;
  bool ipv6 = false;
  std::uint64_t millis = 0;
  ClientAPI::Status status;

  static OpenVpnCoreStep MakeEvent(std::string name, std::string info = {}, bool error = false,
                                   bool fatal = false);
  static OpenVpnCoreStep MakeLog(std::string text);
  static OpenVpnCoreStep MakeAppControl(std::string protocol, std::string payload);
  static OpenVpnCoreStep MakeSocketProtect(std::string remote, bool ipv6);
  static OpenVpnCoreStep MakeCertRequest();
  static OpenVpnCoreStep MakeSignRequest();
  static OpenVpnCoreStep MakeWait(std::uint64_t millis);
  static OpenVpnCoreStep MakeHold();
  static OpenVpnCoreStep MakeEnd(bool error, std::string status, std::string message);
};

// What connect meets: `connect` from its start, `reconnect` after each
// reconnect request. Past the last step the session holds.
struct OpenVpnCoreScript {
  std::vector<OpenVpnCoreStep> connect;
  std::vector<OpenVpnCoreStep> reconnect;
};

// The steps of a server that accepts the evaluated profile: the transport
// opens, the usual events up to CONNECTED, then the tunnel stays up. A profile
// that needs a username and password (none are ever provided) is refused.
OpenVpnCoreScript MakeAcceptingServerScript(const ClientAPI::EvalConfig &evaluation);

}  // namespace corvane::native
