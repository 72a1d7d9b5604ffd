/*
 * Reads and changes the IPv4 routing table through the IP Helper functions. Calls go through a
 * RouteApi, either the system's own or one supplied by the caller, and rows are translated on the
 * way: callers use an address and mask, the system an address and prefix length. Addresses stay in
 * network byte order on both sides. Creating or deleting a route stops before the system call when
 * the mask cannot be translated.
 */
#include "native/route_table.h"

#include <bit>

#include "native/win32/route_api.h"
#include "native/win32/system_entry.h"

namespace corvane::native {
namespace win32 {
namespace {

// Wine's iphlpapi exports neither, so they are found at run time.
using ChangeEntry = DWORD(WINAPI *)(const MIB_IPFORWARD_ROW2 *);

// Both entries share one signature, which the cast depends on. A null lookup becomes an ordinary
// error code, so callers handle it like a refused change.
DWORD CallEntry(const char *name, const MIB_IPFORWARD_ROW2 &row) {
  auto entry = reinterpret_cast<ChangeEntry>(FindSystemEntry(L"iphlpapi.dll", name));
  return entry != nullptr ? entry(&row) : ERROR_PROC_NOT_FOUND;
}

std::uint32_t MaskOf(std::uint8_t prefixLength) {
  if (prefixLength == 0) return 0;
  // Shifting a 32-bit value by 32 is undefined, so full-length prefixes are handled apart. For 24
  // the shift leaves 0xFF, and its complement is 0xFFFFFF00, or 255.255.255.0.
  const std::uint32_t host = prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength);
  return htonl(host);
}

class IpHelperRouteTable final : public RouteTable {
 public:
  explicit IpHelperRouteTable(RouteApi api) : api_(std::move(api)) {}

  ErrorCode GetBestRoute(std::uint32_t destination, std::uint32_t source,
                         IpForwardRow &route) override {
    SOCKADDR_INET to{};
    to.Ipv4.sin_family = AF_INET;
    to.Ipv4.sin_addr.s_addr = destination;
    SOCKADDR_INET from{};
    from.Ipv4.sin_family = AF_INET;
    from.Ipv4.sin_addr.s_addr = source;
    MIB_IPFORWARD_ROW2 best{};
    // A source of zero is passed as null, which leaves the choice of source address to the system.
    const DWORD result = api_.getBestRoute2(source != 0 ? &from : nullptr, to, best);
    if (result != NO_ERROR) return result;
    // The caller's route is written only on success.
    route = FromForwardRow2(best);
    return kRouteOk;
  }

  ErrorCode CreateIpForwardEntry(const IpForwardRow &row) override {
    MIB_IPFORWARD_ROW2 out;
    if (!ToForwardRow2(row, out)) return ERROR_INVALID_PARAMETER;
    return api_.createIpForwardEntry2(out);
  }

  // The system finds the row to delete by its destination prefix, next hop and interface, so these
  // must match the existing route.
  ErrorCode DeleteIpForwardEntry(const IpForwardRow &row) override {
    MIB_IPFORWARD_ROW2 out;
    if (!ToForwardRow2(row, out)) return ERROR_INVALID_PARAMETER;
    return api_.deleteIpForwardEntry2(out);
  }

 private:
  // A member must be set before it is called, since an empty std::function throws.
  RouteApi api_;
};

}  // namespace

RouteApi SystemRouteApi() {
  RouteApi api;
  api.getBestRoute2 = [](const SOCKADDR_INET *source, const SOCKADDR_INET &destination,
                         MIB_IPFORWARD_ROW2 &best) -> DWORD {
    SOCKADDR_INET chosenSource{};
    // The null LUID and zero index leave the interface open. The chosen source is a required
    // output that is not used here.
    return GetBestRoute2(nullptr, 0, source, &destination, 0, &best, &chosenSource);
  };
  api.createIpForwardEntry2 = [](const MIB_IPFORWARD_ROW2 &row) {
    return CallEntry("CreateIpForwardEntry2", row);
  };
  api.deleteIpForwardEntry2 = [](const MIB_IPFORWARD_ROW2 &row) {
    return CallEntry("DeleteIpForwardEntry2", row);
  };
  api.getIpForwardTable2 = [](std::vector<MIB_IPFORWARD_ROW2> &rows) -> DWORD {
    MIB_IPFORWARD_TABLE2 *table = nullptr;
    const DWORD result = GetIpForwardTable2(AF_INET, &table);
    if (result != NO_ERROR) return result;
    if (table != nullptr) {
      // The rows are copied out before FreeMibTable releases the system's block.
      rows.assign(table->Table, table->Table + table->NumEntries);
      FreeMibTable(table);
    }
    return NO_ERROR;
  };
  return api;
}

std::unique_ptr<RouteTable> CreateIpHelperRouteTable(RouteApi api) {
  return std::make_unique<IpHelperRouteTable>(std::move(api));
}

IpForwardRow FromForwardRow2(const MIB_IPFORWARD_ROW2 &row) {
  IpForwardRow out;
  out.destination = row.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr;
  out.mask = MaskOf(row.DestinationPrefix.PrefixLength);
  out.nextHop = row.NextHop.Ipv4.sin_addr.s_addr;
  out.interfaceIndex = row.InterfaceIndex;
  // A zero next hop means the destination is on the link itself, with no gateway.
  out.type = out.nextHop != 0 ? kRouteTypeIndirect : kRouteTypeDirect;
  out.protocol = static_cast<std::uint32_t>(row.Protocol);
  out.age = row.Age;
  out.metric1 = row.Metric;
  return out;
}

bool ToForwardRow2(const IpForwardRow &row, MIB_IPFORWARD_ROW2 &out) {
  // A prefix length cannot say a mask with holes in it.
  const std::uint32_t inverted = ~ntohl(row.mask);
  if ((inverted & (inverted + 1)) != 0) return false;
  // The defaults the system's initializer documents: lifetimes infinite, the four flags on,
  // everything else zero.
  out = MIB_IPFORWARD_ROW2{};
  out.ValidLifetime = 0xFFFFFFFFu;
  out.PreferredLifetime = 0xFFFFFFFFu;
  out.Loopback = TRUE;
  out.AutoconfigureAddress = TRUE;
  out.Publish = TRUE;
  out.Immortal = TRUE;
  // The LUID stays zero, so the system identifies the interface by this index.
  out.InterfaceIndex = row.interfaceIndex;
  out.DestinationPrefix.Prefix.Ipv4.sin_family = AF_INET;
  out.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr = row.destination & row.mask;
  // Counting bits works in either byte order, and equals the prefix length because the mask was
  // found contiguous above.
  out.DestinationPrefix.PrefixLength = static_cast<UINT8>(std::popcount(row.mask));
  out.NextHop.Ipv4.sin_family = AF_INET;
  out.NextHop.Ipv4.sin_addr.s_addr = row.nextHop;
  out.Metric = row.metric1;
  out.Protocol = static_cast<NL_ROUTE_PROTOCOL>(row.protocol);
  out.Age = row.age;
  return true;
}

// A failed table read is not reported: the result then holds just the loopback row added below.
std::vector<IpForwardRow> ReadRoutes(const RouteApi &api) {
  std::vector<MIB_IPFORWARD_ROW2> system;
  std::vector<IpForwardRow> rows;
  if (api.getIpForwardTable2(system) == NO_ERROR) {
    for (const auto &row : system) {
      // FromForwardRow2 reads the IPv4 member of the address union, so other families must be kept
      // out.
      if (row.DestinationPrefix.Prefix.si_family == AF_INET) rows.push_back(FromForwardRow2(row));
    }
  }
  IpForwardRow loopback;
  ParseIpv4("127.0.0.0", loopback.destination);
  ParseIpv4("255.0.0.0", loopback.mask);
  bool listed = false;
  for (const auto &row : rows) {
    listed = listed || (row.destination == loopback.destination && row.mask == loopback.mask);
  }
  if (!listed) {
    loopback.interfaceIndex = 1;
    loopback.type = kRouteTypeDirect;
    loopback.metric1 = 1;
    rows.insert(rows.begin(), loopback);
  }
  return rows;
}

}  // namespace win32

std::unique_ptr<RouteTable> CreateSystemRouteTable() {
  return win32::CreateIpHelperRouteTable(win32::SystemRouteApi());
}

std::vector<IpForwardRow> ReadSystemRoutes() {
  return win32::ReadRoutes(win32::SystemRouteApi());
}

}  // namespace corvane::native
