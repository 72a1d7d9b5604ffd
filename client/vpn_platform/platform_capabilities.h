#pragma once

#include "client/vpn_domain/map_reading.h"

namespace corvane::platform {

// What the native side supports. The default (all false) stands when the
// native side gives no answer.
struct PlatformCapabilities {
  bool supportsLifecycle = false;
  bool supportsTrafficStats = false;
  bool supportsSplitTunnel = false;

  // Absent or null gives false; a present value that is not a truth value
  // throws domain::VpnTypeError. Other keys are ignored.
  static PlatformCapabilities fromMap(const domain::VpnMap &map);

  bool operator==(const PlatformCapabilities &other) const = default;
};

}  // namespace corvane::platform
