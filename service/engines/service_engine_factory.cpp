/*
 * Assembles the engines of the service process and shares one adapter table among the Xray engine,
 * the tunnel network and the kill switch. The set starts as the unavailable engines and each slot
 * is then replaced. The order matters: the OpenVPN engine captures the WireGuard one, and the kill
 * switch captures the OpenVPN one. The environment is passed on by address, so it must outlive the
 * engines that hold it.
 */
#include "service/engines/service_engine_factory.h"

#include "native/clock.h"
#include "native/openvpn_core_library.h"
#include "native/paths.h"
#include "service/client_authorization.h"
#include "service/engines/child_engines.h"
#include "service/engines/leak_protection_kill_switch.h"
#include "service/engines/openvpn_session.h"
#include "service/engines/platform_facilities.h"
#include "service/engines/tunnel_network.h"
#include "service/engines/wireguard_tunnel.h"

namespace corvane::service {

std::vector<std::string> ListPermittedExecutables(const std::string &servicePath) {
  const std::string folder = native::ParentDirectory(servicePath);
  std::vector<std::string> programs = {servicePath, native::CombinePath(folder, "sing-box.exe"),
                                       native::CombinePath(folder, "xray.exe")};
  std::string client;
  // Read anew on each call, so a client registered later appears in the next list. With none
  // registered the list has three programs.
  if (ReadRegisteredClientPath(folder, client) && !client.empty()) programs.push_back(client);
  return programs;
}

ServiceEngines MakeServiceEngines(const std::string &servicePath,
                                  std::shared_ptr<native::ServiceControl> services,
                                  const native::Environment &environment) {
  const std::string serviceFolder = native::ParentDirectory(servicePath);
  ServiceEngines engines = MakeUnavailableEngines();
  std::shared_ptr<native::AdapterTable> adapters = MakeSystemAdapters(environment);
  // The empty deleter lets a shared_ptr refer to the default clock without owning it, so dropping
  // the last reference destroys nothing.
  auto clock = std::shared_ptr<native::Clock>(&native::DefaultClock(), [](native::Clock *) {});

  ChildRuntimeContext context;
  context.environment = &environment;
  context.serviceFolder = serviceFolder;
  engines.singBox = std::make_shared<SingBoxChildEngine>(context);
  engines.xray = std::make_shared<XrayChildEngine>(context, adapters, *clock);

  TunnelNetworkDependencies network;
  network.routes = MakeSystemRoutes(serviceFolder);
  network.resolver = native::CreateSystemNameResolver();
  network.adapters = adapters;
  network.dns = MakeSystemInterfaceDns(adapters);
  network.environment = &environment;
  WireGuardTunnelDependencies wireGuard;
  wireGuard.services = std::move(services);
  wireGuard.network = std::make_shared<TunnelNetwork>(std::move(network));
  wireGuard.environment = &environment;
  wireGuard.servicePath = servicePath;
  engines.wireGuard = std::make_shared<WireGuardTunnelEngine>(std::move(wireGuard));

  OpenVpnSessionDependencies openVpn;
  // The lambda holds its own reference, so the WireGuard engine stays alive for as long as this
  // callback does.
  openVpn.stopWireGuard = [wireGuardEngine = engines.wireGuard](std::string &error) {
    return wireGuardEngine->Stop(error);
  };
  openVpn.environment = &environment;
  openVpn.core = native::LoadOpenVpnCoreContext(serviceFolder);
  engines.openVpn = std::make_shared<OpenVpnSessionEngine>(std::move(openVpn));

  // The program list and the session state go in as callbacks, so each call gives the current
  // value and not the one at construction.
  engines.killSwitch = std::make_shared<LeakProtectionKillSwitch>(KillSwitchDependencies{
      MakeSystemFirewall(environment), adapters, clock,
      [servicePath] { return ListPermittedExecutables(servicePath); },
      [openVpnEngine = engines.openVpn] { return openVpnEngine->IsSessionRunning(); }});
  return engines;
}

}  // namespace corvane::service
