#pragma once

#include <memory>
#include <string>
#include <vector>

#include "native/environment.h"
#include "native/service_control.h"
#include "service/engines/service_engines.h"

namespace corvane::service {

// CORVANE_FIREWALL=nftables puts the kill switch on this machine's real
// firewall; otherwise it stands on the recording engine.
inline constexpr char kFirewallVariable[] = "CORVANE_FIREWALL";
inline constexpr char kNftablesFirewall[] = "nftables";
// The permitted programs' cgroup: this prefix and the service's process id.
inline constexpr char kPermittedGroupPrefix[] = "corvane-vpn-";

// The engines of the real service process running the program at servicePath.
ServiceEngines MakeServiceEngines(
    const std::string &servicePath, std::shared_ptr<native::ServiceControl> services,
    const native::Environment &environment = native::ProcessEnvironment());

// The programs that keep network access while the kill switch holds: the
// service, its two engine programs and the registered desktop executable.
std::vector<std::string> ListPermittedExecutables(const std::string &servicePath);

}  // namespace corvane::service
