#pragma once

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <functional>
#include <memory>
#include <vector>

#include "native/route_table.h"

namespace corvane::native::win32 {

// The IP Helper calls behind the route table, one member each, so tests can record them:
// Wine changes no route.
struct RouteApi {
  std::function<DWORD(const SOCKADDR_INET *source, const SOCKADDR_INET &destination,
                      MIB_IPFORWARD_ROW2 &best)>
      getBestRoute2;
  std::function<DWORD(const MIB_IPFORWARD_ROW2 &row)> createIpForwardEntry2;
  std::function<DWORD(const MIB_IPFORWARD_ROW2 &row)> deleteIpForwardEntry2;
  // The IPv4 rows of the forwarding table.
  std::function<DWORD(std::vector<MIB_IPFORWARD_ROW2> &rows)> getIpForwardTable2;
};

// The system's calls, each looked up in iphlpapi.dll when first made: a system without one
// answers ERROR_PROC_NOT_FOUND for it.
RouteApi SystemRouteApi();

std::unique_ptr<RouteTable> CreateIpHelperRouteTable(RouteApi api);

// The rows a route table answers with, and the rows it hands the system.
IpForwardRow FromForwardRow2(const MIB_IPFORWARD_ROW2 &row);
bool ToForwardRow2(const IpForwardRow &row, MIB_IPFORWARD_ROW2 &out);

// The IPv4 table as the api reads it, with the loopback network on interface 1 when the
// system lists none.
std::vector<IpForwardRow> ReadRoutes(const RouteApi &api);

}  // namespace corvane::native::win32
