/*
 * Builds the set of outside dependencies that the plugin uses in a running process, as raw
 * pointers, values and callables in one struct. Objects created here are owned through shared
 * pointers that travel in the same struct, so the raw pointers stay valid as long as some copy of
 * it lives.
 */
#include "plugin/plugin_services.h"

#include <chrono>

#include "native/paths.h"
#include "native/pipe.h"
#include "native/pipe_client.h"
#include "plugin/certificate_warm_up.h"

namespace corvane::plugin {

// Wall-clock time, which can jump when the system clock is set; use the tick clock for measuring
// waits.
std::int64_t CurrentEpochMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

PluginServices DefaultPluginServices() {
  PluginServices services;
  auto connector = std::make_shared<native::SystemPipeConnector>();
  auto runKey = std::shared_ptr<native::RunKey>(native::CreateRunKey());
  auto adapters =
      std::shared_ptr<native::AdapterAddressesSource>(native::CreateSystemAdapterAddresses());
  auto interfaces =
      std::shared_ptr<native::NetworkInterfaces>(native::CreateSystemNetworkInterfaces());
  services.connector = connector.get();
  // The clock and the environment come by reference from elsewhere and are not among the owned
  // parts below.
  services.tickClock = &native::DefaultClock();
  services.pipePath = native::PipePath(native::kTunnelManagerPipeName);
  services.environment = &native::ProcessEnvironment();
  services.executablePath = native::GetModuleFilePath();
  services.runKey = runKey.get();
  services.adapters = adapters.get();
  services.interfaceChanges = interfaces.get();
  services.epochMillis = CurrentEpochMillis;
  // The stand-in reports the oldest Windows the product supports.
  services.windowsVersion = [] { return WindowsVersion{10, 0, 0}; };
  services.generateKeyPair = [] { return GenerateWireGuardKeyPair(); };
  services.sendWarmUpRequest = SendWarmUpRequest;
  services.openVpn = CoreOpenVpnChecks(native::CreateSystemNetworkAdapterClass());
  // Without this the four objects would be destroyed on return and leave their raw pointers
  // dangling. Anything else created here and exposed as a raw pointer must be added to the list.
  services.keepAlive = {connector, runKey, adapters, interfaces};
  return services;
}

}  // namespace corvane::plugin
