/*
 * Turns the native capabilities reply into flags, checking the reply with requireMap first and
 * then reading each flag on its own, so {"supportsLifecycle": true} gives true, false, false.
 */
#include "client/vpn_platform/platform_capabilities.h"

namespace corvane::platform {

PlatformCapabilities PlatformCapabilities::fromMap(const domain::VpnMap &map) {
  domain::requireMap(map, "The capabilities reply");
  return PlatformCapabilities{
      .supportsLifecycle = domain::optionalBool(map, "supportsLifecycle").value_or(false),
      .supportsTrafficStats = domain::optionalBool(map, "supportsTrafficStats").value_or(false),
      .supportsSplitTunnel = domain::optionalBool(map, "supportsSplitTunnel").value_or(false),
  };
}

}  // namespace corvane::platform
