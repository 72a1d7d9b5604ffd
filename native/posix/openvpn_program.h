#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "native/openvpn_core.h"

namespace corvane::native {

// The program's tunnel device, whatever the profile names: the tunnel
// adapters' name, so the kill switch lets the tunnel through. Names here hold
// no blank, so it cannot be "CorvaneVPN OpenVPN"; only one engine runs at a
// time, as sing-box and WireGuard share the name too.
inline constexpr char kOpenVpnDeviceName[] = "CorvaneVPN";

struct OpenVpnProgramOptions {
  std::string program = "/usr/sbin/openvpn";
  // How long the program has to end after it was told to before it is killed.
  std::uint32_t stopGraceMillis = 5000;
};

// The OpenVPN core layer on Debian's openvpn program: each session runs the
// program as a child, with the profile in a private file and the management
// interface on a socket in a private folder (both mode 0600 or stricter, under
// the temporary folder), and turns what the program reports there into the
// layer's events, log lines and outcome. Connection time-out and reconnect
// delays are the layer's timers on its clock. Only profiles that
// PrepareOpenVpnProgramProfile accepts are run.
std::shared_ptr<const OpenVpnCoreRuntime> MakeOpenVpnProgramRuntime(
    OpenVpnProgramOptions options = {});

}  // namespace corvane::native
