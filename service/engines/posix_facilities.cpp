#include <cstdio>

#include "native/child_process.h"
#include "native/files.h"
#include "native/known_folders.h"
#include "native/owned_folder.h"
#include "native/paths.h"
#include "native/posix/nftables_firewall.h"
#include "native/posix/program_group.h"
#include "native/posix/system_route_table.h"
#include "native/recording/recording_firewall_engine.h"
#include "native/recording/recording_interface_dns.h"
#include "native/recording/recording_route_table.h"
#include "native/recording/virtual_adapter.h"
#include "native/wintun.h"
#include "native/wireguard_tunnel_library.h"
#include "service/engines/platform_facilities.h"
#include "service/engines/service_engine_factory.h"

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

}  // namespace

std::shared_ptr<native::AdapterTable> MakeSystemAdapters(const native::Environment &environment) {
  return native::CreateSystemAdapterTable(environment, WintunAdapters);
}

// A real tunnel library changes the real route table; beside a stand-in the routes are only
// recorded.
std::shared_ptr<native::RouteTable> MakeSystemRoutes(const std::string &serviceFolder) {
  if (native::IsSharedObjectFile(native::CombinePath(serviceFolder, "tunnel.dll"))) {
    return std::make_shared<native::SystemRouteTable>();
  }
  return std::make_shared<native::RecordingRouteTable>(native::ReadSystemRoutes());
}

std::shared_ptr<native::InterfaceDns> MakeSystemInterfaceDns(
    std::shared_ptr<native::AdapterTable> adapters) {
  return std::make_shared<native::RecordingInterfaceDns>(std::move(adapters));
}

// The firewall's state goes where other processes (and tests) can see which
// filters this process holds.
std::shared_ptr<native::FirewallEngine> MakeSystemFirewall(const native::Environment &environment) {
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

}  // namespace corvane::service
