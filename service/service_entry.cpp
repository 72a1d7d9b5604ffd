#include "service/service_entry.h"

#include "native/paths.h"
#include "native/service_host.h"
#include "service/engines/wireguard_host.h"
#include "service/installer.h"
#include "service/manager_service.h"
#include "service/service_utilities.h"

namespace corvane::service {

int RunServiceProgram(const std::vector<std::string> &arguments) {
  if (arguments.size() < 2) return 1;
  const std::string &command = arguments[1];
  const std::size_t count = arguments.size();

  if (EqualsIgnoringAsciiCase(command, "/manager-service") && count == 2) {
    ManagerService service(DefaultManagerServiceDependencies());
    return native::RunServiceDispatcher(kManagerServiceName, [&] { service.ServiceMain(); }) ? 0
                                                                                             : 1;
  }
  if (EqualsIgnoringAsciiCase(command, "/wireguard-service") && count == 3) {
    WireGuardHostDependencies host;
    host.serviceFolder = native::ParentDirectory(native::GetModuleFilePath());
    return RunWireGuardTunnelService(arguments[2], host);
  }
  if (count == 2 && EqualsIgnoringAsciiCase(command, "/install")) {
    return InstallService(false, DefaultInstallDependencies());
  }
  if (count == 2 && EqualsIgnoringAsciiCase(command, "/install-development")) {
    return InstallService(true, DefaultInstallDependencies());
  }
  if (count == 2 && EqualsIgnoringAsciiCase(command, "/uninstall")) {
    return UninstallService(DefaultInstallDependencies());
  }
  return 1;
}

}  // namespace corvane::service
