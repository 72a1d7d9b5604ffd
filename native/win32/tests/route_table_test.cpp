#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "native/win32/route_api.h"
#include "native/win32/system_entry.h"

namespace corvane::native::win32 {
namespace {

std::uint32_t Ip(const char *text) {
  std::uint32_t address = 0;
  EXPECT_TRUE(ParseIpv4(text, address)) << text;
  return address;
}

bool SameRoute(const MIB_IPFORWARD_ROW2 &a, const MIB_IPFORWARD_ROW2 &b) {
  return a.InterfaceIndex == b.InterfaceIndex &&
         a.DestinationPrefix.PrefixLength == b.DestinationPrefix.PrefixLength &&
         a.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr ==
             b.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr &&
         a.NextHop.Ipv4.sin_addr.s_addr == b.NextHop.Ipv4.sin_addr.s_addr;
}

// The system's table as far as the route table's calls can tell: rows added and deleted by
// their identity (prefix, next hop, interface), with the system's answers for a row already
// there and one that is not, and the best route and failures a case sets.
struct RecordedIpHelper {
  std::vector<MIB_IPFORWARD_ROW2> rows;
  std::vector<std::string> calls;
  std::optional<MIB_IPFORWARD_ROW2> best;
  DWORD bestResult = NO_ERROR;
  DWORD createResult = NO_ERROR;
  std::optional<std::uint32_t> lastSource;

  RouteApi Api() {
    RouteApi api;
    api.getBestRoute2 = [this](const SOCKADDR_INET *source, const SOCKADDR_INET &destination,
                               MIB_IPFORWARD_ROW2 &out) -> DWORD {
      calls.push_back("GetBestRoute2 " + FormatIpv4(destination.Ipv4.sin_addr.s_addr));
      lastSource = source != nullptr ? std::optional(source->Ipv4.sin_addr.s_addr) : std::nullopt;
      if (bestResult != NO_ERROR) return bestResult;
      out = *best;
      return NO_ERROR;
    };
    api.createIpForwardEntry2 = [this](const MIB_IPFORWARD_ROW2 &row) -> DWORD {
      calls.push_back("CreateIpForwardEntry2");
      if (createResult != NO_ERROR) return createResult;
      for (const auto &held : rows) {
        if (SameRoute(held, row)) return ERROR_OBJECT_ALREADY_EXISTS;
      }
      rows.push_back(row);
      return NO_ERROR;
    };
    api.deleteIpForwardEntry2 = [this](const MIB_IPFORWARD_ROW2 &row) -> DWORD {
      calls.push_back("DeleteIpForwardEntry2");
      auto it = std::find_if(rows.begin(), rows.end(),
                             [&](const MIB_IPFORWARD_ROW2 &held) { return SameRoute(held, row); });
      if (it == rows.end()) return ERROR_NOT_FOUND;
      rows.erase(it);
      return NO_ERROR;
    };
    api.getIpForwardTable2 = [this](std::vector<MIB_IPFORWARD_ROW2> &out) -> DWORD {
      out = rows;
      return NO_ERROR;
    };
    return api;
  }
};

MIB_IPFORWARD_ROW2 DefaultRoute(const char *gateway, ULONG index, ULONG metric) {
  MIB_IPFORWARD_ROW2 row{};
  row.InterfaceIndex = index;
  row.DestinationPrefix.Prefix.Ipv4.sin_family = AF_INET;
  row.DestinationPrefix.PrefixLength = 0;
  // An on-link route may leave its next hop unset altogether.
  if (Ip(gateway) != 0) row.NextHop.Ipv4.sin_family = AF_INET;
  row.NextHop.Ipv4.sin_addr.s_addr = Ip(gateway);
  row.Metric = metric;
  row.Protocol = static_cast<NL_ROUTE_PROTOCOL>(MIB_IPPROTO_NT_AUTOSTATIC);
  return row;
}

// The host row the tunnel pins, built from the best route as the service builds it.
IpForwardRow HostRow(const char *endpoint, const IpForwardRow &best) {
  IpForwardRow row;
  row.destination = Ip(endpoint);
  row.mask = 0xFFFFFFFFu;
  row.nextHop = best.nextHop;
  row.interfaceIndex = best.interfaceIndex;
  row.type = best.nextHop != 0 ? kRouteTypeIndirect : kRouteTypeDirect;
  row.protocol = kRouteProtocolNetManagement;
  row.metric1 = best.metric1;
  return row;
}

// An endpoint behind a gateway and one on the link: the best route's next hop, interface and
// metric reach the pinned host route, which the system is handed as a /32 of its own protocol
// with lifetimes that never run out.
TEST(Win32RouteTableTest, APinnedEndpointRouteIsTheBestRouteNarrowedToTheHost) {
  struct Case {
    const char *name;
    const char *gateway;
    std::uint32_t type;
  };
  for (const Case &c : {Case{"behind a gateway", "192.168.7.1", kRouteTypeIndirect},
                        Case{"on the link", "0.0.0.0", kRouteTypeDirect}}) {
    SCOPED_TRACE(c.name);
    RecordedIpHelper system;
    system.best = DefaultRoute(c.gateway, 7, 25);
    auto table = CreateIpHelperRouteTable(system.Api());

    IpForwardRow best;
    ASSERT_EQ(table->GetBestRoute(Ip("203.0.113.9"), 0, best), kRouteOk);
    EXPECT_FALSE(system.lastSource.has_value()) << "no source address was asked for";
    EXPECT_EQ(best.nextHop, Ip(c.gateway));
    EXPECT_EQ(best.interfaceIndex, 7u);
    EXPECT_EQ(best.metric1, 25u);
    EXPECT_EQ(best.type, c.type);

    ASSERT_EQ(table->CreateIpForwardEntry(HostRow("203.0.113.9", best)), kRouteOk);
    ASSERT_EQ(system.rows.size(), 1u);
    const MIB_IPFORWARD_ROW2 &added = system.rows[0];
    EXPECT_EQ(added.DestinationPrefix.Prefix.si_family, AF_INET);
    EXPECT_EQ(added.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr, Ip("203.0.113.9"));
    EXPECT_EQ(added.DestinationPrefix.PrefixLength, 32);
    EXPECT_EQ(added.NextHop.si_family, AF_INET);
    EXPECT_EQ(added.NextHop.Ipv4.sin_addr.s_addr, Ip(c.gateway));
    EXPECT_EQ(added.InterfaceIndex, 7u);
    EXPECT_EQ(added.Metric, 25u);
    EXPECT_EQ(added.Protocol, static_cast<NL_ROUTE_PROTOCOL>(MIB_IPPROTO_NETMGMT));
    EXPECT_EQ(added.ValidLifetime, 0xFFFFFFFFu);
    EXPECT_EQ(added.PreferredLifetime, 0xFFFFFFFFu);

    // Read back, the table shows the row as it was pinned.
    const std::vector<IpForwardRow> rows = ReadRoutes(system.Api());
    EXPECT_NE(std::find(rows.begin(), rows.end(), HostRow("203.0.113.9", best)), rows.end());
  }
}

// A second start pins its own endpoint beside the first, a repeated pin meets the system's
// "already exists", and removal takes exactly the pinned row, once.
TEST(Win32RouteTableTest, PinnedRoutesAreReplacedAndRemovedByTheirIdentity) {
  RecordedIpHelper system;
  system.best = DefaultRoute("10.1.0.1", 4, 5);
  auto table = CreateIpHelperRouteTable(system.Api());
  IpForwardRow best;
  ASSERT_EQ(table->GetBestRoute(Ip("198.51.100.2"), 0, best), kRouteOk);
  const IpForwardRow first = HostRow("198.51.100.2", best);
  const IpForwardRow second = HostRow("198.51.100.3", best);

  ASSERT_EQ(table->CreateIpForwardEntry(first), kRouteOk);
  EXPECT_EQ(table->CreateIpForwardEntry(first), kRouteAlreadyExists);
  ASSERT_EQ(table->DeleteIpForwardEntry(first), kRouteOk);
  ASSERT_EQ(table->CreateIpForwardEntry(second), kRouteOk);
  ASSERT_EQ(system.rows.size(), 1u);
  EXPECT_EQ(system.rows[0].DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr, Ip("198.51.100.3"));

  EXPECT_EQ(table->DeleteIpForwardEntry(first), kRouteNotFound);
  ASSERT_EQ(table->DeleteIpForwardEntry(second), kRouteOk);
  EXPECT_TRUE(system.rows.empty());
}

// The system's own codes come back unchanged, so the service words them with the system's
// text; a row the system could not be handed is refused before any call.
TEST(Win32RouteTableTest, FailuresCarryTheSystemsCodeAndText) {
  RecordedIpHelper system;
  system.best = DefaultRoute("10.1.0.1", 4, 5);
  system.bestResult = ERROR_NETWORK_UNREACHABLE;
  auto table = CreateIpHelperRouteTable(system.Api());
  IpForwardRow best;
  EXPECT_EQ(table->GetBestRoute(Ip("198.51.100.2"), Ip("10.1.0.20"), best),
            static_cast<ErrorCode>(ERROR_NETWORK_UNREACHABLE));
  EXPECT_EQ(system.lastSource, Ip("10.1.0.20"));

  system.createResult = ERROR_ACCESS_DENIED;
  IpForwardRow row;
  row.destination = Ip("198.51.100.2");
  row.mask = 0xFFFFFFFFu;
  row.interfaceIndex = 4;
  const ErrorCode code = table->CreateIpForwardEntry(row);
  EXPECT_EQ(code, static_cast<ErrorCode>(ERROR_ACCESS_DENIED));
  const std::string text = FormatWindowsError(code);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("Windows error"), std::string::npos) << "the system has a text: " << text;

  const std::size_t calls = system.calls.size();
  row.mask = Ip("255.0.255.0");
  EXPECT_EQ(table->CreateIpForwardEntry(row), static_cast<ErrorCode>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(table->DeleteIpForwardEntry(row), static_cast<ErrorCode>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(system.calls.size(), calls);
}

// Prefix lengths and masks convert both ways at the edges.
TEST(Win32RouteTableTest, PrefixLengthsBecomeMasks) {
  for (const auto &[length, mask] : {std::pair<UINT8, const char *>{0, "0.0.0.0"},
                                     {8, "255.0.0.0"},
                                     {23, "255.255.254.0"},
                                     {32, "255.255.255.255"}}) {
    SCOPED_TRACE(mask);
    MIB_IPFORWARD_ROW2 row{};
    row.DestinationPrefix.PrefixLength = length;
    EXPECT_EQ(FromForwardRow2(row).mask, Ip(mask));
    IpForwardRow back;
    back.mask = Ip(mask);
    MIB_IPFORWARD_ROW2 out;
    ASSERT_TRUE(ToForwardRow2(back, out));
    EXPECT_EQ(out.DestinationPrefix.PrefixLength, length);
  }
}

// The real table, read under Wine as on Windows: the machine's IPv4 routes with the loopback
// network, and a best route to the loopback address.
TEST(Win32RouteTableTest, TheSystemTableIsRead) {
  const std::vector<IpForwardRow> rows = ReadSystemRoutes();
  ASSERT_FALSE(rows.empty());
  const auto loopback = std::find_if(rows.begin(), rows.end(), [](const IpForwardRow &row) {
    return row.destination == Ip("127.0.0.0") && row.mask == Ip("255.0.0.0");
  });
  EXPECT_NE(loopback, rows.end());
  for (const IpForwardRow &row : rows) {
    EXPECT_EQ(row.destination & ~row.mask, 0u) << FormatIpv4(row.destination);
  }
}

// The best route comes from the system, and the table adds and deletes through entries found
// by name: on Windows each must answer.
TEST(Win32RouteTableTest, TheSystemAnswersBestRoutesAndHasTheRouteChangeEntries) {
  IpForwardRow best;
  const ErrorCode found = CreateSystemRouteTable()->GetBestRoute(Ip("127.0.0.1"), 0, best);
  const bool create = FindSystemEntry(L"iphlpapi.dll", "CreateIpForwardEntry2") != nullptr;
  const bool remove = FindSystemEntry(L"iphlpapi.dll", "DeleteIpForwardEntry2") != nullptr;
  if (found == ERROR_NOT_SUPPORTED && !create && !remove) {
    GTEST_SKIP() << "best routes and route changes need a Windows machine (Wine: GetBestRoute2 "
                    "answers 50, and iphlpapi has no CreateIpForwardEntry2 or "
                    "DeleteIpForwardEntry2)";
  }
  EXPECT_EQ(found, kRouteOk);
  EXPECT_NE(best.interfaceIndex, 0u);
  EXPECT_TRUE(create);
  EXPECT_TRUE(remove);
}

}  // namespace
}  // namespace corvane::native::win32
