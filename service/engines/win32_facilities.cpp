#include <windows.h>

#include "native/route_table.h"
#include "service/engines/platform_facilities.h"

namespace corvane::service {
namespace {

// The Windows build has no filtering engine yet: a session is refused with the system's
// "not supported" code and its text, so the kill switch never reports filters it lacks.
class MissingFirewall final : public native::FirewallEngine {
 public:
  native::FirewallResult OpenSession(const std::string &, bool,
                                     std::unique_ptr<native::FirewallSession> &session) override {
    session.reset();
    return ERROR_NOT_SUPPORTED;
  }
};

}  // namespace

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
  return std::make_shared<MissingFirewall>();
}

}  // namespace corvane::service
