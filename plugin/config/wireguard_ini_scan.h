#pragma once

#include <string>
#include <string_view>

#include "plugin/config/connect_profile.h"

namespace corvane::plugin {

// What the line scanner learnt of an imported WireGuard configuration.
struct WireGuardIniScan {
  bool hasInterfaceSection = false;
  // Some peer section gave at least one of PublicKey, Endpoint, AllowedIPs.
  bool hasPeer = false;
  bool hasPrivateKey = false;
  bool hasAddress = false;
  // Some peer section gave all three.
  bool hasCompletePeer = false;
  std::string address;
  std::string endpoint;
};

// Never fails: whatever it cannot read it skips.
WireGuardIniScan ParseWireGuardIni(std::string_view text);

// Accepts an [Interface] with its private key and address and at least one
// complete [Peer]. On success sets `summary`; on failure sets `error`.
bool ValidateImportedWireGuardConfig(const ConnectProfile &profile, std::string &summary,
                                     std::string &error);

}  // namespace corvane::plugin
