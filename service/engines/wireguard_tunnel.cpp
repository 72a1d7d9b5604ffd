/*
 * Runs the WireGuard tunnel as a separate Windows service whose command line carries a host-mode
 * switch and the path of a configuration file. Start checks the text, stops an earlier tunnel,
 * writes the file, checks the runtime libraries, registers the service, pins the endpoint route,
 * starts the service and waits for it, then sets the resolvers. The route and resolver steps apply
 * just to configurations with Amnezia keys. Once the route is pinned, a later failure in Start
 * takes it away again. Stopping leaves the service registered, and the next start updates that
 * registration.
 */
#include "service/engines/wireguard_tunnel.h"

#include "native/files.h"
#include "native/owned_folder.h"
#include "native/paths.h"
#include "service/engines/wireguard_host.h"
#include "service/manager_dispatcher.h"
#include "service/runtime_log.h"
#include "service/service_utilities.h"

namespace corvane::service {
namespace {

std::string WithWindowsError(const std::string &prefix, native::ErrorCode code) {
  return prefix + native::FormatWindowsError(code) + ".";
}

native::ServiceConfig TunnelServiceConfig(const std::string &servicePath,
                                          const std::string &configPath) {
  native::ServiceConfig config;
  config.name = kWireGuardTunnelServiceName;
  config.displayName = kWireGuardServiceDisplayName;
  config.binaryPath = servicePath;
  // The path is the file that the host mode reads back, so it must name the configuration just
  // written.
  config.arguments = {"/wireguard-service", configPath};
  // Demand start means the service runs when asked and not at boot.
  config.startType = native::ServiceStartType::Demand;
  return config;
}

}  // namespace

bool ValidateWireGuardRequest(const std::string &configuration, std::string &error) {
  if (configuration.empty() || configuration.size() > kWireGuardConfigLimitBytes) {
    error = "WireGuard configuration size is invalid.";
    return false;
  }
  // A NUL would cut the text short where the host passes it to the tunnel library as a C string.
  if (configuration.find('\0') != std::string::npos) {
    error = "WireGuard configuration contains a NUL byte.";
    return false;
  }
  // A presence test, not a parse: each token may stand anywhere in the text, and case counts. The
  // first one missing is named in the error.
  for (const char *token :
       {"[Interface]", "PrivateKey", "Address", "[Peer]", "PublicKey", "Endpoint", "AllowedIPs"}) {
    if (configuration.find(token) == std::string::npos) {
      error = std::string("WireGuard configuration is missing ") + token + ".";
      return false;
    }
  }
  return true;
}

bool WriteProtectedWireGuardConfig(const std::string &configuration,
                                   const native::Environment &environment, std::string &configPath,
                                   std::string &error) {
  native::ErrorCode code = 0;
  native::FolderHandle folder;
  if (!OpenProtectedEngineFolder("WireGuard", environment, folder, code)) {
    error = WithWindowsError("Unable to create the protected CorvaneVPN runtime directory: ", code);
    return false;
  }
  const std::string name = std::string(kWireGuardTunnelName) + ".conf";
  const std::string path = folder.Child(name);
  native::AtomicWriteStep failedAt = native::AtomicWriteStep::kNone;
  std::error_code io;
  if (!native::WriteFileAtomically(folder, name, configuration, io, &failedAt)) {
    // The step that failed picks the message; a failure in neither creating nor writing is
    // reported as one of activation.
    const char *prefix = failedAt == native::AtomicWriteStep::kCreate
                             ? "Unable to create the protected WireGuard config: "
                         : failedAt == native::AtomicWriteStep::kWrite
                             ? "Unable to write the protected WireGuard config: "
                             : "Unable to activate the protected WireGuard config: ";
    error = WithWindowsError(prefix, static_cast<native::ErrorCode>(io.value()));
    return false;
  }
  // Set on success alone, so a caller cannot pick up the path of a file that was not completed.
  configPath = path;
  return true;
}

std::string BuildWireGuardServiceCommandLine(const std::string &servicePath,
                                             const std::string &configPath) {
  // Both paths are quoted so that one with spaces, such as "C:\Program Files\...", remains a
  // single argument.
  return QuoteCommandLineArgument(servicePath) + " /wireguard-service " +
         QuoteCommandLineArgument(configPath);
}

bool WaitForServiceState(native::ServiceControl &services, const std::string &name,
                         native::ServiceState wanted, std::uint32_t timeoutMillis,
                         native::Clock &clock, native::ErrorCode &error) {
  // Polls until the state appears or the deadline passes. `error` then tells the two failures
  // apart: a failed query ends the wait at once with its own code, while running out of time gives
  // the timeout code. With a timeout of zero the loop body is not entered and the result is a
  // timeout.
  const std::uint64_t deadline = clock.TickMillis() + timeoutMillis;
  while (clock.TickMillis() < deadline) {
    native::ServiceStatus status;
    if (!services.QueryServiceStatus(name, status, error)) return false;
    if (status.state == wanted) return true;
    clock.SleepMillis(kServicePollMillis);
  }
  error = native::TimedOutErrorCode();
  return false;
}

bool StopServiceAndWait(native::ServiceControl &services, const std::string &name,
                        native::Clock &clock, native::ErrorCode &error) {
  native::ServiceStatus status;
  if (!services.QueryServiceStatus(name, status, error)) return false;
  if (status.state == native::ServiceState::Stopped) return true;
  // A service already stopping gets no second stop request. "Not active" means it ended between
  // the query and the request, which is no failure; the wait below then confirms the stopped
  // state.
  if (status.state != native::ServiceState::StopPending && !services.StopService(name, error) &&
      error != native::kServiceNotActive) {
    return false;
  }
  return WaitForServiceState(services, name, native::ServiceState::Stopped, kServiceWaitMillis,
                             clock, error);
}

bool StopWireGuardTunnelService(native::ServiceControl &services, TunnelNetwork *network,
                                native::Clock &clock, std::string &error) {
  // Done first, so the route is removed even when the service does not exist or refuses to stop. A
  // second call does nothing, because the removal clears its own flag.
  if (network != nullptr) network->RemovePinnedEndpointRoute();
  native::ServiceStatus status;
  native::ErrorCode code = 0;
  if (!services.QueryServiceStatus(kWireGuardTunnelServiceName, status, code)) {
    // A service that was never registered counts as stopped, which lets the first Start pass
    // through Stop.
    if (code == native::kServiceDoesNotExist) return true;
    error = WithWindowsError("Unable to open the WireGuard service: ", code);
    return false;
  }
  if (!StopServiceAndWait(services, kWireGuardTunnelServiceName, clock, code)) {
    error = WithWindowsError("WireGuard tunnel service did not stop: ", code);
    return false;
  }
  return true;
}

namespace {

// A start that timed out may still come up after the client was told it failed, so what was
// started is stopped before the failure goes out. A service still starting takes no stop
// control yet: it is given once more the running wait to come up or give up, and stopped as
// soon as it can be.
void StopTimedOutTunnelService(native::ServiceControl &services, native::Clock &clock) {
  const std::uint64_t deadline = clock.TickMillis() + kServiceWaitMillis;
  native::ErrorCode code = 0;
  for (;;) {
    native::ServiceStatus status;
    if (!services.QueryServiceStatus(kWireGuardTunnelServiceName, status, code) ||
        status.state == native::ServiceState::Stopped) {
      return;
    }
    // For a service already on its way down, StopServiceAndWait just waits. Its result is dropped,
    // as the caller is reporting a failed start already.
    if (status.state == native::ServiceState::Running ||
        status.state == native::ServiceState::StopPending) {
      StopServiceAndWait(services, kWireGuardTunnelServiceName, clock, code);
      return;
    }
    // Checked after the query, so the last sleep is still followed by one more look at the state.
    if (clock.TickMillis() >= deadline) return;
    clock.SleepMillis(kServicePollMillis);
  }
}

}  // namespace

bool WireGuardTunnelEngine::Stop(std::string &error) {
  // The network may be null; the route removal is then skipped and the service is stopped all the
  // same.
  return StopWireGuardTunnelService(*dependencies_.services, dependencies_.network.get(),
                                    *dependencies_.clock, error);
}

bool WireGuardTunnelEngine::Start(const std::string &configuration, std::string &error) {
  native::ServiceControl &services = *dependencies_.services;
  if (!ValidateWireGuardRequest(configuration, error)) return false;
  // Comes before the file is replaced, so no running tunnel still uses the old one. It also drops
  // an earlier pin, which matters because TunnelNetwork remembers a single row.
  if (!Stop(error)) return false;
  std::string configPath;
  if (!WriteProtectedWireGuardConfig(configuration, *dependencies_.environment, configPath,
                                     error)) {
    return false;
  }

  const std::string folder = native::ParentDirectory(dependencies_.servicePath);
  bool complete = !dependencies_.servicePath.empty() && !folder.empty();
  // All three files are required whichever library this configuration will use. Once one is
  // missing, && skips the checks of the rest.
  for (const char *file : {"tunnel.dll", "awg-tunnel.dll", "wireguard.dll"}) {
    complete = complete &&
               native::GetPathKind(native::CombinePath(folder, file)) == native::PathKind::File;
  }
  if (!complete) {
    error = "The installed WireGuard runtime is incomplete.";
    return false;
  }

  const native::ServiceConfig config = TunnelServiceConfig(dependencies_.servicePath, configPath);
  native::ErrorCode code = 0;
  // A registration left by an earlier start is updated in place, so a changed program or
  // configuration path takes effect.
  if (!services.CreateService(config, code)) {
    if (code != native::kServiceExists) {
      error = WithWindowsError("Unable to create the WireGuard tunnel service: ", code);
      return false;
    }
    if (!services.ChangeServiceConfig(config, code)) {
      error = WithWindowsError("Unable to update the WireGuard service: ", code);
      return false;
    }
  }

  const bool amnezia = HasAmneziaParameters(configuration);
  TunnelNetwork *network = dependencies_.network.get();
  // The route must be in place before the service starts. A failed pin records nothing, so this
  // return needs no unpin.
  if (amnezia && network != nullptr && !network->PinWireGuardEndpointRoute(configuration, error)) {
    return false;
  }
  // Harmless for a plain configuration too, since the removal returns early when nothing is
  // pinned.
  auto unpin = [&] {
    if (network != nullptr) network->RemovePinnedEndpointRoute();
  };
  // "Already running" is let through, and the wait below decides whether the service really
  // reached the running state.
  if (!services.StartService(kWireGuardTunnelServiceName, code) &&
      code != native::kServiceAlreadyRunning) {
    error = WithWindowsError("Unable to start the WireGuard tunnel service: ", code);
    unpin();
    return false;
  }
  if (!WaitForServiceState(services, kWireGuardTunnelServiceName, native::ServiceState::Running,
                           kServiceWaitMillis, *dependencies_.clock, code)) {
    // The message is set before the cleanup, which does not touch `error`. The service is stopped
    // first and the route removed after it, so the endpoint stays pinned while the tunnel may
    // still be coming up.
    error = "WireGuard tunnel service did not reach the running state.";
    StopTimedOutTunnelService(services, *dependencies_.clock);
    unpin();
    return false;
  }
  // Runs after the running state is reached, because the adapter is found by the address the
  // tunnel gives it. Problems here are logged, and the start still succeeds.
  if (amnezia && network != nullptr) network->ApplyTunnelDnsServers(configuration);
  return true;
}

}  // namespace corvane::service
