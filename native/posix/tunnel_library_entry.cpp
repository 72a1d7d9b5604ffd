// The tunnel library of this platform, installed as tunnel.dll: a shared
// object whose one entry runs the per-tunnel service on wireguard-go.
#include <cstdint>
#include <string>

#include "native/posix/wireguard_go_service.h"
#include "native/wireguard_tunnel_library.h"

extern "C" __attribute__((visibility("default"))) std::int32_t WireGuardTunnelService(
    const char16_t *configPath) {
  return corvane::native::RunWireGuardGoTunnelService(corvane::native::NarrowEntryText(configPath))
             ? 1
             : 0;
}
