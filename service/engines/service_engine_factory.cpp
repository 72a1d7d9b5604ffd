#include "service/engines/service_engine_factory.h"

#include <cstdio>

#include "native/adapter_table.h"
#include "native/files.h"
#include "native/firewall_engine.h"
#include "native/interface_dns.h"
#include "native/known_folders.h"
#include "native/openvpn_core_library.h"
#include "native/owned_folder.h"
#include "native/paths.h"
#include "native/posix/nftables_firewall.h"
#include "native/posix/program_group.h"
#include "native/posix/system_route_table.h"
#include "native/recording/recording_firewall_engine.h"
#include "native/recording/recording_interface_dns.h"
#include "native/recording/recording_route_table.h"
#include "native/recording/virtual_adapter.h"
#include "native/route_table.h"
#include "native/wintun.h"
#include "native/wireguard_tunnel_library.h"
#include "service/client_authorization.h"
#include "service/engines/child_engines.h"
#include "service/engines/leak_protection_kill_switch.h"
#include "service/engines/openvpn_session.h"
#include "service/engines/wireguard_tunnel.h"

namespace corvane::service {
namespace {

// The Wintun adapters this process holds open are tunnel adapters too.
std::vector<native::AdapterEntry> WintunAdapters() {
  std::vector<native::AdapterEntry> entries;
  for (const auto &record : native::ListWintunAdapters()) {
    entries.push_back({native::VirtualAdapterLuid(record.name),
                       native::VirtualAdapterIndex(record.name),
                       record.name,
                       {}});
  }
  return entries;
}

// The real firewall: nftables, with this process (and so every engine it
// starts later) in the permitted programs' group, and no table left by an
// earlier run that ended without removing it.
std::shared_ptr<native::FirewallEngine> MakeNftablesFirewall() {
  native::NftablesFirewallOptions options = native::SystemNftablesOptions();
  std::string error;
  std::shared_ptr<native::ProgramGroup> group =
      native::ProgramGroup::Create(kPermittedGroupPrefix, error);
  if (group && !group->Join(static_cast<pid_t>(native::CurrentProcessId()), error)) group.reset();
  if (group) {
    options.programGroupPath = group->NftPath();
    options.programGroupLevel = group->Level();
    // The registered desktop program, when it already runs.
    options.admitProgram = [group](const std::string &program) { group->JoinProcessesOf(program); };
  } else {
    std::fprintf(stderr, "CorvaneVPNService: the kill switch permits no program: %s\n",
                 error.c_str());
  }
  auto engine = std::make_shared<native::NftablesFirewallEngine>(std::move(options));
  if (!engine->RemoveTable(error)) {
    std::fprintf(stderr, "CorvaneVPNService: could not remove an earlier firewall table: %s\n",
                 error.c_str());
  }
  // The group lives as long as the engine that names it.
  return std::shared_ptr<native::FirewallEngine>(engine.get(),
                                                 [engine, group](native::FirewallEngine *) mutable {
                                                   engine.reset();
                                                   group.reset();
                                                 });
}

// The firewall's state goes where other processes (and tests) can see which
// filters this process holds.
std::shared_ptr<native::FirewallEngine> MakeFirewall(const native::Environment &environment) {
  if (environment.Get(kFirewallVariable).value_or("") == kNftablesFirewall) {
    return MakeNftablesFirewall();
  }
  const std::string folder = native::FirewallStateFolder(
      native::GetKnownFolderPath(native::KnownFolder::ProgramData, environment));
  std::error_code error;
  std::string stateFile;
  // The service's own folder: one that someone else made first is moved
  // aside, so no planted file is read as standing filters.
  native::FolderHandle owned;
  if (!folder.empty() &&
      native::OpenOwnedFolderAt(folder, native::OwnedFolderAccess::Shared, true, owned, error)) {
    stateFile = native::CombinePath(folder, std::to_string(native::CurrentProcessId()) + ".json");
  }
  return std::make_shared<native::RecordingFirewallEngine>(stateFile);
}

}  // namespace

std::vector<std::string> ListPermittedExecutables(const std::string &servicePath) {
  const std::string folder = native::ParentDirectory(servicePath);
  std::vector<std::string> programs = {servicePath, native::CombinePath(folder, "sing-box.exe"),
                                       native::CombinePath(folder, "xray.exe")};
  std::string client;
  if (ReadRegisteredClientPath(folder, client) && !client.empty()) programs.push_back(client);
  return programs;
}

ServiceEngines MakeServiceEngines(const std::string &servicePath,
                                  std::shared_ptr<native::ServiceControl> services,
                                  const native::Environment &environment) {
  const std::string serviceFolder = native::ParentDirectory(servicePath);
  ServiceEngines engines = MakeUnavailableEngines();
  auto adapters = std::shared_ptr<native::AdapterTable>(
      native::CreateSystemAdapterTable(environment, WintunAdapters));
  auto clock = std::shared_ptr<native::Clock>(&native::DefaultClock(), [](native::Clock *) {});

  ChildRuntimeContext context;
  context.environment = &environment;
  context.serviceFolder = serviceFolder;
  engines.singBox = std::make_shared<SingBoxChildEngine>(context);
  engines.xray = std::make_shared<XrayChildEngine>(context, adapters, *clock);

  TunnelNetworkDependencies network;
  // A real tunnel library changes the real route table; beside a stand-in
  // the routes are only recorded.
  if (native::IsSharedObjectFile(native::CombinePath(serviceFolder, "tunnel.dll"))) {
    network.routes = std::make_shared<native::SystemRouteTable>();
  } else {
    network.routes = std::make_shared<native::RecordingRouteTable>(native::ReadSystemRoutes());
  }
  network.resolver = native::CreateSystemNameResolver();
  network.adapters = adapters;
  network.dns = std::make_shared<native::RecordingInterfaceDns>(adapters);
  network.environment = &environment;
  WireGuardTunnelDependencies wireGuard;
  wireGuard.services = std::move(services);
  wireGuard.network = std::make_shared<TunnelNetwork>(std::move(network));
  wireGuard.environment = &environment;
  wireGuard.servicePath = servicePath;
  engines.wireGuard = std::make_shared<WireGuardTunnelEngine>(std::move(wireGuard));

  OpenVpnSessionDependencies openVpn;
  openVpn.stopWireGuard = [wireGuardEngine = engines.wireGuard](std::string &error) {
    return wireGuardEngine->Stop(error);
  };
  openVpn.environment = &environment;
  openVpn.core = native::LoadOpenVpnCoreContext(serviceFolder);
  engines.openVpn = std::make_shared<OpenVpnSessionEngine>(std::move(openVpn));

  engines.killSwitch = std::make_shared<LeakProtectionKillSwitch>(KillSwitchDependencies{
      MakeFirewall(environment), adapters, clock,
      [servicePath] { return ListPermittedExecutables(servicePath); },
      [openVpnEngine = engines.openVpn] { return openVpnEngine->IsSessionRunning(); }});
  return engines;
}

}  // namespace corvane::service
