#pragma once

namespace corvane::service {

// The firewall filters that block traffic outside the tunnel.
class KillSwitch {
 public:
  virtual ~KillSwitch() = default;
  // Records the user's choice under the kill switch's own lock.
  virtual void SetEnabled(bool enabled) = 0;
  // Installs the filters for the interfaces present now when enabled; may
  // finish in the background. Does nothing while disabled.
  virtual void Arm() = 0;
  // Removes the filters; the enabled flag stays as it is.
  virtual void Disarm() = 0;
  virtual bool AreLeakProtectionFiltersInstalled() = 0;
};

}  // namespace corvane::service
