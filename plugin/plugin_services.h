#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/adapter_addresses.h"
#include "native/clock.h"
#include "native/environment.h"
#include "native/network_interfaces.h"
#include "native/pipe_client.h"
#include "native/run_key.h"
#include "plugin/config/wireguard_key_generation.h"
#include "plugin/openvpn_checks.h"
#include "plugin/pipe_client/tunnel_service_client.h"

namespace corvane::plugin {

struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t servicePackMajor = 0;
};

// Everything the plugin reaches outside itself, so tests choose the pipe, the
// roots, the clocks and the network.
struct PluginServices {
  native::PipeConnector *connector = nullptr;
  native::Clock *tickClock = nullptr;
  std::string pipePath;
  const native::Environment *environment = nullptr;
  // Full path of the running executable (the desktop runner); may be empty.
  std::string executablePath;
  native::RunKey *runKey = nullptr;
  native::AdapterAddressesSource *adapters = nullptr;
  native::NetworkInterfaces *interfaceChanges = nullptr;
  std::function<std::int64_t()> epochMillis;
  std::function<WindowsVersion()> windowsVersion;
  std::function<WireGuardKeyPair()> generateKeyPair;
  // One HEAD request; runs on a warm-up thread.
  std::function<void(const std::string &url)> sendWarmUpRequest;
  OpenVpnChecks openVpn;

  // Owned parts of the defaults.
  std::vector<std::shared_ptr<void>> keepAlive;
};

// The system clock in milliseconds since 1970-01-01 UTC.
std::int64_t CurrentEpochMillis();

// The process's own pipe, roots, network and clocks, from its environment.
PluginServices DefaultPluginServices();

}  // namespace corvane::plugin
