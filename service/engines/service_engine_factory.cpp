#include "service/engines/service_engine_factory.h"

#include <unistd.h>

#include "native/adapter_table.h"
#include "native/files.h"
#include "native/firewall_engine.h"
#include "native/known_folders.h"
#include "native/paths.h"
#include "native/wintun.h"
#include "service/client_authorization.h"
#include "service/engines/child_engines.h"
#include "service/engines/leak_protection_kill_switch.h"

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

// The firewall's state goes where other processes (and tests) can see which
// filters this process holds.
std::shared_ptr<native::FirewallEngine> MakeFirewall(const native::Environment &environment) {
  const std::string folder = native::FirewallStateFolder(
      native::GetKnownFolderPath(native::KnownFolder::ProgramData, environment));
  std::error_code error;
  std::string stateFile;
  if (!folder.empty() && native::EnsureFolderTree(folder, error)) {
    stateFile = native::CombinePath(folder, std::to_string(::getpid()) + ".json");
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

ServiceEngines MakeServiceEngines(const std::string &serviceFolder,
                                  const native::Environment &environment) {
  ServiceEngines engines = MakeUnavailableEngines();
  auto adapters = std::shared_ptr<native::AdapterTable>(
      native::CreateSystemAdapterTable(environment, WintunAdapters));
  auto clock = std::shared_ptr<native::Clock>(&native::DefaultClock(), [](native::Clock *) {});

  ChildRuntimeContext context;
  context.environment = &environment;
  context.serviceFolder = serviceFolder;
  engines.singBox = std::make_shared<SingBoxChildEngine>(context);
  engines.xray = std::make_shared<XrayChildEngine>(context, adapters, *clock);

  engines.killSwitch = std::make_shared<LeakProtectionKillSwitch>(
      KillSwitchDependencies{MakeFirewall(environment), adapters, clock,
                             [] { return ListPermittedExecutables(native::GetModuleFilePath()); }});
  return engines;
}

}  // namespace corvane::service
