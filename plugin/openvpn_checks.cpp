#include "plugin/openvpn_checks.h"

namespace corvane::plugin {

OpenVpnChecks DefaultOpenVpnChecks() {
  return {};
}

std::string DescribeOpenVpnCoreSupport(const OpenVpnChecks &checks) {
  if (!checks.available()) return "OpenVPN3 Core runtime is not linked in this build.";
  return "OpenVPN3 Core Windows runtime is linked. Native eval_config diagnostics and session "
         "startup are available; Wintun/TAP adapter availability and Administrator privileges are "
         "required for traffic.";
}

}  // namespace corvane::plugin
