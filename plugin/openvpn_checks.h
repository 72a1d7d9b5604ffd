#pragma once

#include <functional>
#include <string>

namespace corvane::plugin {

// Whether the OpenVPN core accepts a profile, in one summary line.
struct OpenVpnProfileCheck {
  bool evaluated = false;
  bool passed = false;
  std::string summary;
};

// Whether an adapter driver the profile can use is present.
struct OpenVpnDriverPreflight {
  bool checked = false;
  bool usable = false;
  std::string summary;
};

// The OpenVPN core's checks as the plugin uses them before a start. Empty
// functions mean that this build carries no OpenVPN core.
struct OpenVpnChecks {
  std::function<OpenVpnProfileCheck(const std::string &profile)> evaluate;
  std::function<OpenVpnDriverPreflight(const std::string &profile)> preflight;
  bool available() const { return evaluate && preflight; }
};

inline constexpr char kOpenVpnUnavailableCode[] = "openvpn_unavailable";
inline constexpr char kOpenVpnUnavailableMessage[] =
    "OpenVPN is not available in this build of CorvaneVPN.";

// The checks of the linked OpenVPN core.
OpenVpnChecks DefaultOpenVpnChecks();

// The fixed sentence of the runtime summary.
std::string DescribeOpenVpnCoreSupport(const OpenVpnChecks &checks);

}  // namespace corvane::plugin
