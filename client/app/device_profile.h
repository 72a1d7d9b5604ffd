#pragma once

namespace corvane::app {

// Questions about the device's form. This build runs on desktops only.
class DeviceProfile {
 public:
  static constexpr bool isTelevision() { return false; }
  // Desktops do not dim for an idle app; nothing to do.
  static constexpr void setKeepScreenOn(bool /*enabled*/) {}
};

}  // namespace corvane::app
