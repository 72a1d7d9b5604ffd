#pragma once

#include <memory>
#include <string>

#include "native/adapter_table.h"
#include "native/environment.h"
#include "native/firewall_engine.h"
#include "native/interface_dns.h"
#include "native/route_table.h"

namespace corvane::service {

// The machine facilities the engines stand on, as this platform's build provides them:
// each build links its own definitions (posix_facilities.cpp or win32_facilities.cpp).

// The adapters the engines and the kill switch look up.
std::shared_ptr<native::AdapterTable> MakeSystemAdapters(const native::Environment &environment);

// The route table the tunnels pin their endpoint routes in.
std::shared_ptr<native::RouteTable> MakeSystemRoutes(const std::string &serviceFolder);

// The tunnel adapters' resolver settings.
std::shared_ptr<native::InterfaceDns> MakeSystemInterfaceDns(
    std::shared_ptr<native::AdapterTable> adapters);

// The filtering engine the kill switch installs its filters in.
std::shared_ptr<native::FirewallEngine> MakeSystemFirewall(const native::Environment &environment);

}  // namespace corvane::service
