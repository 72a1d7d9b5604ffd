#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "native/network_adapter_class.h"
#include "native/openvpn_core.h"

namespace corvane::native {

// The client settings every evaluation and every run use.
inline constexpr char kOpenVpnGuiVersion[] = "CorvaneVPN Windows";
inline constexpr int kOpenVpnConnectTimeoutSeconds = 30;

struct OpenVpnProfileCheck {
  bool evaluated = false;
  bool passed = false;
  std::string summary;
};

struct OpenVpnDriverPreflight {
  bool checked = false;
  bool usable = false;
  bool hasWintun = false;
  bool hasTap = false;
  std::int32_t wintunAdapterCount = 0;
  std::int32_t tapAdapterCount = 0;
  std::string selectedDriver;
  std::string summary;
};

// The settings for a profile, with Wintun unless the preflight chose TAP-Windows6.
ClientAPI::Config MakeOpenVpnClientConfig(const std::string &profile,
                                          const std::string &selectedDriver);

// Counts the driver adapters and picks the one the profile will run on. Never
// throws: a list that cannot be read makes an unusable result that says why.
OpenVpnDriverPreflight RunOpenVpnDriverPreflight(const std::string &profile,
                                                 NetworkAdapterClass &adapters);

// Asks the library whether it accepts the profile, in one summary line; the
// library context's runtime may refuse it too. Never throws.
OpenVpnProfileCheck EvaluateOpenVpnProfile(const std::string &profile,
                                           NetworkAdapterClass &adapters,
                                           std::shared_ptr<const OpenVpnCoreContext> core = {});

// The driver an evaluation names, else the one the preflight fell back to.
std::string DescribeOpenVpnDriver(const ClientAPI::EvalConfig &evaluation,
                                  const std::string &selectedDriver);

// The profile's windows-driver value in lower case; empty when there is none.
std::string ReadWindowsDriverDirective(const std::string &profile);

std::string ToLowerAscii(std::string text);
const char *BoolText(bool value);

}  // namespace corvane::native
