#include "service/service_entry.h"

#include <cstdio>

#include "native/paths.h"
#include "native/service_host.h"
#include "service/engines/wireguard_host.h"
#include "service/manager_service.h"
#include "service/service_utilities.h"

namespace corvane::service {
namespace {

int NotSupported(const std::string &command) {
  std::fprintf(stderr, "CorvaneVPNService: %s is not supported by this build.\n", command.c_str());
  return kNotSupportedExitCode;
}

}  // namespace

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
  if ((EqualsIgnoringAsciiCase(command, "/install") ||
       EqualsIgnoringAsciiCase(command, "/install-development") ||
       EqualsIgnoringAsciiCase(command, "/uninstall")) &&
      count == 2) {
    return NotSupported(command);
  }
  return 1;
}

}  // namespace corvane::service
