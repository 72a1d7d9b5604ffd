#include "native/route_table.h"
#include "native/system_firewall.h"
#include "service/engines/platform_facilities.h"

namespace corvane::service {

// Windows lists the Wintun adapters with the others.
std::shared_ptr<native::AdapterTable> MakeSystemAdapters(const native::Environment &environment) {
  return native::CreateSystemAdapterTable(environment);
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
