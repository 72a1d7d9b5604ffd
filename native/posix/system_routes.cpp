#include <net/if.h>

#include <fstream>
#include <sstream>

#include "native/route_table.h"

namespace corvane::native {

std::vector<IpForwardRow> ReadSystemRoutes() {
  std::vector<IpForwardRow> rows;
  IpForwardRow loopback;
  ParseIpv4("127.0.0.0", loopback.destination);
  ParseIpv4("255.0.0.0", loopback.mask);
  loopback.interfaceIndex = 1;
  loopback.type = kRouteTypeDirect;
  loopback.metric1 = 1;
  rows.push_back(loopback);
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., hexadecimal in
  // network order as the kernel stores them.
  std::ifstream table("/proc/net/route");
  std::string line;
  // The first line holds the column titles.
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) {
      continue;
    }
    try {
      IpForwardRow row;
      // Parsing as base 16 gives back the kernel's in-memory value: on a little-endian machine,
      // 0100A8C0 is 192.168.0.1. The metric is the decimal exception.
      row.destination = static_cast<std::uint32_t>(std::stoul(destination, nullptr, 16));
      row.nextHop = static_cast<std::uint32_t>(std::stoul(gateway, nullptr, 16));
      row.mask = static_cast<std::uint32_t>(std::stoul(mask, nullptr, 16));
      row.metric1 = static_cast<std::uint32_t>(std::stoul(metric));
      row.interfaceIndex = ::if_nametoindex(name.c_str());
      row.type = row.nextHop == 0 ? kRouteTypeDirect : kRouteTypeIndirect;
      rows.push_back(row);
    } catch (...) {
      // A row with an unreadable number is left out and the rest are still returned.
      continue;
    }
  }
  return rows;
}

}  // namespace corvane::native
