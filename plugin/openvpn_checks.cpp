/*
 * Binds the native OpenVPN profile check and driver preflight to one adapter list, as two
 * callables. Each lambda holds its own shared_ptr, so the list lives as long as either; it must
 * not be null, because they dereference it when called.
 */
#include "plugin/openvpn_checks.h"

namespace corvane::plugin {

OpenVpnChecks CoreOpenVpnChecks(std::shared_ptr<native::NetworkAdapterClass> adapters) {
  OpenVpnChecks checks;
  checks.evaluate = [adapters](const std::string &profile) {
    return native::EvaluateOpenVpnProfile(profile, *adapters);
  };
  checks.preflight = [adapters](const std::string &profile) {
    return native::RunOpenVpnDriverPreflight(profile, *adapters);
  };
  return checks;
}

std::string DescribeOpenVpnCoreSupport() {
  return "OpenVPN3 Core Windows runtime is linked. Native eval_config diagnostics and session "
         "startup are available; Wintun/TAP adapter availability and Administrator privileges are "
         "required for traffic.";
}

}  // namespace corvane::plugin
