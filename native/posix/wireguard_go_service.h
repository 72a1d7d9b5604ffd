#pragma once

#include <cstdint>
#include <string>

namespace corvane::native {

// How long a start waits for the first handshake before it gives up: below
// the twelve seconds the service manager's caller waits for the running state.
inline constexpr std::uint32_t kFirstHandshakeWaitMillis = 9000;

// The per-tunnel service of this platform's tunnel library: runs under the
// service host as "WireGuardTunnel$<name>" (the name from the configuration
// file's name), brings up the WireGuard interface of that name, reports
// running once the first handshake with an endpoint peer has happened, and
// takes everything down again at the stop control or when wireguard-go ends.
// Lines go to log.bin beside the configuration, never a key. True when the
// tunnel ran and was stopped by the control.
bool RunWireGuardGoTunnelService(const std::string &configPath);

}  // namespace corvane::native
