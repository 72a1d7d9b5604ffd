#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/adapter_table.h"
#include "native/clock.h"
#include "native/environment.h"
#include "native/interface_dns.h"
#include "native/route_table.h"

namespace corvane::service {

struct PinnedEndpointRoute {
  std::mutex mutex;
  bool pinned = false;
  native::IpForwardRow row;
};

// Values of the first line with the key (blanks in the key ignored, any case).
std::string ParseWireGuardEndpointHost(const std::string &configuration);
std::vector<std::string> ParseWireGuardDnsServers(const std::string &configuration);
std::string ParseWireGuardTunnelAddress(const std::string &configuration);

struct TunnelNetworkDependencies {
  std::shared_ptr<native::RouteTable> routes;
  std::shared_ptr<native::NameResolver> resolver;
  std::shared_ptr<native::AdapterTable> adapters;
  std::shared_ptr<native::InterfaceDns> dns;
  const native::Environment *environment = &native::ProcessEnvironment();
  native::Clock *clock = &native::DefaultClock();
};

// The two network steps around an AmneziaWG start: the host route that keeps
// the endpoint off the tunnel, and the tunnel's resolvers.
class TunnelNetwork {
 public:
  explicit TunnelNetwork(TunnelNetworkDependencies dependencies)
      : dependencies_(std::move(dependencies)) {}

  bool PinWireGuardEndpointRoute(const std::string &configuration, std::string &error);
  // Deletes the route this service added, once; a route that was there
  // before is not ours and stays.
  void RemovePinnedEndpointRoute();
  void ApplyTunnelDnsServers(const std::string &configuration);
  std::uint32_t FindTunnelInterfaceByAddress(const std::string &configuration);

  bool IsPinned();

 private:
  void Log(const char *level, const std::string &text);

  TunnelNetworkDependencies dependencies_;
  PinnedEndpointRoute pinned_;
};

}  // namespace corvane::service
