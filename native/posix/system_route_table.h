#pragma once

#include "native/route_table.h"

namespace corvane::native {

// The IPv4 main table of the network namespace this process runs in, read
// and changed with the system's `ip` program. Routes it adds carry the
// protocol "static".
class SystemRouteTable final : public RouteTable {
 public:
  ErrorCode GetBestRoute(std::uint32_t destination, std::uint32_t source,
                         IpForwardRow &route) override;
  ErrorCode CreateIpForwardEntry(const IpForwardRow &row) override;
  ErrorCode DeleteIpForwardEntry(const IpForwardRow &row) override;
};

}  // namespace corvane::native
