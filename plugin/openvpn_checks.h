#pragma once

#include <functional>
#include <memory>
#include <string>

#include "native/network_adapter_class.h"
#include "native/openvpn_profile_check.h"

namespace corvane::plugin {

using native::OpenVpnDriverPreflight;
using native::OpenVpnProfileCheck;

// The OpenVPN core's checks as the plugin runs them before a start: the same
// operations the service runs again when the session starts.
struct OpenVpnChecks {
  std::function<OpenVpnProfileCheck(const std::string &profile)> evaluate;
  std::function<OpenVpnDriverPreflight(const std::string &profile)> preflight;
};

// The linked core's checks over this list of driver adapters.
OpenVpnChecks CoreOpenVpnChecks(std::shared_ptr<native::NetworkAdapterClass> adapters);

// The fixed sentence of the runtime summary.
std::string DescribeOpenVpnCoreSupport();

}  // namespace corvane::plugin
