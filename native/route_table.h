#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/error_text.h"
#include "native/ip_address.h"

namespace corvane::native {

// Result codes of the route and address calls, numbered as the platform's own.
inline constexpr ErrorCode kRouteOk = 0;
inline constexpr ErrorCode kRouteNotFound = 1168;
inline constexpr ErrorCode kRouteAlreadyExists = 5010;
inline constexpr ErrorCode kRouteNoNetwork = 1231;

inline constexpr std::uint32_t kRouteTypeDirect = 3;
inline constexpr std::uint32_t kRouteTypeIndirect = 4;
inline constexpr std::uint32_t kRouteProtocolNetManagement = 3;

// One IPv4 forwarding row; addresses and masks in network byte order.
struct IpForwardRow {
  std::uint32_t destination = 0;
  std::uint32_t mask = 0;
  std::uint32_t policy = 0;
  std::uint32_t nextHop = 0;
  std::uint32_t interfaceIndex = 0;
  std::uint32_t type = 0;
  std::uint32_t protocol = 0;
  std::uint32_t age = 0;
  std::uint32_t nextHopAs = 0;
  std::uint32_t metric1 = 0;
  std::uint32_t metric2 = 0;
  std::uint32_t metric3 = 0;
  std::uint32_t metric4 = 0;
  std::uint32_t metric5 = 0;
  bool operator==(const IpForwardRow &) const = default;
};

class RouteTable {
 public:
  virtual ~RouteTable() = default;
  // The route that carries traffic to the destination now.
  virtual ErrorCode GetBestRoute(std::uint32_t destination, std::uint32_t source,
                                 IpForwardRow &route) = 0;
  virtual ErrorCode CreateIpForwardEntry(const IpForwardRow &row) = 0;
  virtual ErrorCode DeleteIpForwardEntry(const IpForwardRow &row) = 0;
};

// The machine's route table: IP Helper on Windows; the system's `ip` program here, which
// changes the table of the network namespace this process runs in.
std::unique_ptr<RouteTable> CreateSystemRouteTable();

// The machine's IPv4 main table (read, never written) with the loopback
// network on interface 1, as a starting point for the recording table.
std::vector<IpForwardRow> ReadSystemRoutes();

}  // namespace corvane::native
