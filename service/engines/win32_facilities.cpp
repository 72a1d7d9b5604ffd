/*
 * Creates the system-backed adapter table, route table, DNS access and firewall engine for the
 * service. Extra adapters come from a callback held in a global, which is handed over when an
 * adapter table is created, so it has to be set before that.
 */
#include "service/engines/win32_facilities.h"

#include <mutex>

#include "native/route_table.h"
#include "native/system_firewall.h"
#include "service/engines/platform_facilities.h"

namespace corvane::service {
namespace {

// Guards standInAdapters, since reading a std::function while another thread assigns it is a data
// race.
std::mutex standInLock;
std::function<std::vector<native::AdapterEntry>()> standInAdapters;

}  // namespace

void UseStandInAdapters(std::function<std::vector<native::AdapterEntry>()> adapters) {
  std::lock_guard guard(standInLock);
  standInAdapters = std::move(adapters);
}

// Windows lists the Wintun adapters with the others.
std::shared_ptr<native::AdapterTable> MakeSystemAdapters(const native::Environment &environment) {
  std::lock_guard guard(standInLock);
  return native::CreateSystemAdapterTable(environment, standInAdapters);
}

std::shared_ptr<native::RouteTable> MakeSystemRoutes(const std::string &) {
  return native::CreateSystemRouteTable();
}

std::shared_ptr<native::InterfaceDns> MakeSystemInterfaceDns(
    std::shared_ptr<native::AdapterTable> adapters) {
  return native::CreateSystemInterfaceDns(std::move(adapters));
}

std::shared_ptr<native::FirewallEngine> MakeSystemFirewall(const native::Environment &) {
  return native::CreateSystemFirewallEngine();
}

}  // namespace corvane::service
