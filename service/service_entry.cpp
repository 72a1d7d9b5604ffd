/*
 * Turns the command line into one action and its exit code. Switches are matched without regard to
 * ASCII case and only with their exact number of arguments; anything else ends in the usage text.
 * The two service commands stay in their call while hosting, whereas the install commands do their
 * work and return.
 */
#include "service/service_entry.h"

#include <cstdio>

#include "native/paths.h"
#include "native/service_host.h"
#include "service/engines/wireguard_host.h"
#include "service/installer.h"
#include "service/manager_service.h"
#include "service/service_utilities.h"

namespace corvane::service {

namespace {

// Exit code 1 stays: the service manager and the installer read it as "not run".
int PrintUsage(const std::vector<std::string> &arguments) {
  // Also reached for a known switch with the wrong number of arguments.
  if (arguments.size() >= 2)
    std::fprintf(stderr, "unknown arguments to %s\n", arguments[1].c_str());
  std::fprintf(
      stderr,
      "usage: CorvaneVPNService COMMAND\n"
      "  /manager-service             run the tunnel manager (started by the service manager)\n"
      "  /wireguard-service CONFIG    host one WireGuard tunnel (started by the manager)\n"
      "  /install                     install and start the service for the app beside it\n"
      "  /install-development         the same, for a development build\n"
      "  /uninstall                   stop and remove the service and its tunnels\n");
  return 1;
}

}  // namespace

int RunServiceProgram(const std::vector<std::string> &arguments) {
  if (arguments.size() < 2) return PrintUsage(arguments);
  const std::string &command = arguments[1];
  // The count includes the program name, so a bare switch makes 2, and /wireguard-service with its
  // configuration makes 3.
  const std::size_t count = arguments.size();

  if (EqualsIgnoringAsciiCase(command, "/manager-service") && count == 2) {
    ManagerService service(DefaultManagerServiceDependencies());
    // The lambda borrows the local service object, so ServiceMain must run within this call. Exit
    // code 0 tells only that the dispatcher ran; failures inside ServiceMain go out as status
    // reports.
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
  return PrintUsage(arguments);
}

}  // namespace corvane::service
