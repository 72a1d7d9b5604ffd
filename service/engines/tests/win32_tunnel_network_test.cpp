/*
 * Runs TunnelNetwork against the Windows route and DNS tables with every system call replaced by a
 * lambda that answers from fixed data, most of them also recording their arguments. The fixture's
 * constructor fills the two call tables, moves them into the route table and interface DNS
 * objects, and hands those to network_. The tests then call network_ and compare the recorded
 * vectors, the error text and the runtime log. Because the lambdas write into the fixture, a test
 * can change an answer, such as createResult_, after construction.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "native/paths.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"
#include "native/win32/dns_api.h"
#include "native/win32/route_api.h"
#include "service/engines/tunnel_network.h"

namespace corvane::service {
namespace {

// Used on both sides: the LUID lambda parses it and the DNS test expects it back from GuidText, so
// it must stay in the exact form GuidText writes, braces and upper case included.
constexpr char kTunnelGuid[] = "{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}";

// Returns the address in the byte order ParseIpv4 produces, which is compared with s_addr
// directly, so no swapping is needed. A text that does not parse fails the test through EXPECT,
// and the function still returns.
std::uint32_t Ip(const char *text) {
  std::uint32_t address = 0;
  EXPECT_TRUE(native::ParseIpv4(text, address)) << text;
  return address;
}

class TunnelAdapters final : public native::AdapterTable {
 public:
  std::vector<native::AdapterEntry> ListAdapters() override {
    // The first two numbers of each entry differ, so a mix-up shows: the DNS test expects 23, the
    // second number of the tunnel's entry, in both the LUID and the log.
    return {{5, 4, "Ethernet", {"192.168.7.20"}}, {77, 23, "CorvaneVPN", {"10.64.0.2"}}};
  }
};

// The service's two network steps on the Windows tables, whose system calls are recorded:
// Wine adds no route and has no resolver call.
class Win32TunnelNetworkTest : public ::testing::Test {
 protected:
  Win32TunnelNetworkTest() {
    environment_.Set("CORVANE_PROGRAM_DATA_DIR", root_.Path());
    native::win32::RouteApi routes;
    // Answers every destination with the same gateway row. The pin test expects the next hop,
    // interface 4 and metric 25 again in the rows it creates.
    routes.getBestRoute2 = [this](const SOCKADDR_INET *, const SOCKADDR_INET &destination,
                                  MIB_IPFORWARD_ROW2 &best) -> DWORD {
      asked_.push_back(native::FormatIpv4(destination.Ipv4.sin_addr.s_addr));
      // Clearing first gives the fields not set below a known value of zero.
      best = MIB_IPFORWARD_ROW2{};
      best.InterfaceIndex = 4;
      best.NextHop.Ipv4.sin_family = AF_INET;
      best.NextHop.Ipv4.sin_addr.s_addr = Ip("192.168.7.1");
      best.Metric = 25;
      return NO_ERROR;
    };
    routes.createIpForwardEntry2 = [this](const MIB_IPFORWARD_ROW2 &row) -> DWORD {
      // A refusal returns before the row is stored, so created_ holds accepted rows only.
      if (createResult_ != NO_ERROR) return createResult_;
      created_.push_back(row);
      return NO_ERROR;
    };
    routes.deleteIpForwardEntry2 = [this](const MIB_IPFORWARD_ROW2 &row) -> DWORD {
      deleted_.push_back(row);
      return NO_ERROR;
    };
    // Succeeds without adding a row, so a caller sees whatever its vector already held.
    routes.getIpForwardTable2 = [](std::vector<MIB_IPFORWARD_ROW2> &) -> DWORD { return NO_ERROR; };
    native::win32::DnsApi dns;
    dns.convertInterfaceIndexToLuid = [](NET_IFINDEX index, NET_LUID &luid) -> DWORD {
      // Keeps the index in the low bits under a fixed upper part: index 23 is 0x17 and gives
      // 0x0035000000000017, so a recorded LUID tells which interface was asked for.
      luid.Value = 0x0035000000000000ull | index;
      return NO_ERROR;
    };
    dns.convertInterfaceLuidToGuid = [this](const NET_LUID &luid, GUID &guid) -> DWORD {
      luids_.push_back(luid.Value);
      return native::win32::ParseGuidText(kTunnelGuid, guid) ? NO_ERROR : ERROR_INVALID_DATA;
    };
    dns.setInterfaceDnsSettings =
        [this](const GUID &guid, const native::win32::DnsInterfaceSettingsRecord &record) -> DWORD {
      // Turned into text during the call because the record only points at its strings. Each wide
      // character is narrowed to one char, which suits the digits, dots and commas of a server
      // list.
      servers_.push_back(
          native::win32::GuidText(guid) + " " + std::to_string(record.Flags) + " " +
          std::string(record.NameServer, record.NameServer + wcslen(record.NameServer)));
      return NO_ERROR;
    };
    // The environment and clock are passed by address and the lambdas hold this. network_ is the
    // last member and so is destroyed first, before anything it points at; keep it last.
    network_ = std::make_unique<TunnelNetwork>(TunnelNetworkDependencies{
        native::win32::CreateIpHelperRouteTable(std::move(routes)),
        native::CreateSystemNameResolver(), std::make_shared<TunnelAdapters>(),
        native::win32::CreateIpHelperInterfaceDns(std::move(dns)), &environment_, &clock_});
  }

  // Opened in binary so line ends stay as written. If there is no log file the result is an empty
  // string.
  std::string Log() const {
    std::ifstream file(native::CombinePath(root_.Path(), "CorvaneVPN\\WireGuard\\runtime.log"),
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  native::TemporaryFolder root_{"corvane-tunnel-network"};
  native::MapEnvironment environment_;
  native::ManualClock clock_;
  std::vector<std::string> asked_;
  std::vector<MIB_IPFORWARD_ROW2> created_, deleted_;
  std::vector<std::uint64_t> luids_;
  std::vector<std::string> servers_;
  DWORD createResult_ = NO_ERROR;
  std::unique_ptr<TunnelNetwork> network_;
};

// Pinned over the gateway's route, replaced by the next start's endpoint, and deleted by the
// very row the system was handed, once.
TEST_F(Win32TunnelNetworkTest, TheEndpointRouteIsPinnedReplacedAndRemovedOnce) {
  std::string error;
  ASSERT_TRUE(network_->PinWireGuardEndpointRoute("Endpoint = 203.0.113.9:51820", error)) << error;
  // A name resolves through the system's resolver (localhost: nothing leaves the machine).
  network_->RemovePinnedEndpointRoute();
  ASSERT_TRUE(network_->PinWireGuardEndpointRoute("Endpoint = localhost:51820", error)) << error;
  network_->RemovePinnedEndpointRoute();
  // The second removal must find nothing to remove: deleted_ is expected to hold two rows, not
  // three.
  network_->RemovePinnedEndpointRoute();

  // One lookup for each pin, with the port cut off and localhost already turned into its address.
  EXPECT_EQ(asked_, (std::vector<std::string>{"203.0.113.9", "127.0.0.1"}));
  ASSERT_EQ(created_.size(), 2u);
  ASSERT_EQ(deleted_.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const MIB_IPFORWARD_ROW2 &row = created_[i];
    EXPECT_EQ(row.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr,
              Ip(i == 0 ? "203.0.113.9" : "127.0.0.1"));
    // A prefix of 32 bits covers the endpoint's single address and leaves the routes of its
    // neighbours alone.
    EXPECT_EQ(row.DestinationPrefix.PrefixLength, 32);
    EXPECT_EQ(row.NextHop.Ipv4.sin_addr.s_addr, Ip("192.168.7.1"));
    EXPECT_EQ(row.InterfaceIndex, 4u);
    EXPECT_EQ(row.Metric, 25u);
    EXPECT_EQ(row.Protocol, static_cast<NL_ROUTE_PROTOCOL>(MIB_IPPROTO_NETMGMT));
    // Compares every byte of the row, so the route must be kept as it was handed over rather than
    // built again for the deletion.
    EXPECT_EQ(std::memcmp(&deleted_[i], &row, sizeof row), 0) << "deleted as it was added";
  }
  EXPECT_NE(Log().find("Endpoint 203.0.113.9 pinned to interface 4 so the tunnel cannot carry "
                       "its own handshake."),
            std::string::npos)
      << Log();
}

// A refusal reaches the start's error with the system's own text for the code.
TEST_F(Win32TunnelNetworkTest, ARefusedRouteIsReportedWithTheSystemsText) {
  createResult_ = ERROR_ACCESS_DENIED;
  std::string error;
  EXPECT_FALSE(network_->PinWireGuardEndpointRoute("Endpoint = 203.0.113.9:51820", error));
  EXPECT_EQ(error, "Unable to keep the WireGuard endpoint off its own tunnel: " +
                       native::FormatWindowsError(ERROR_ACCESS_DENIED) + ".");
  // The check above calls FormatWindowsError on both sides and would accept any wording; this one
  // makes sure the text is not of the "Windows error" kind.
  EXPECT_EQ(native::FormatWindowsError(ERROR_ACCESS_DENIED).find("Windows error"),
            std::string::npos);
  network_->RemovePinnedEndpointRoute();
  // The pin was refused, so the removal has no row to hand to the system.
  EXPECT_TRUE(deleted_.empty());
}

// The tunnel's IPv4 servers reach the interface that holds the tunnel's address, by its GUID.
TEST_F(Win32TunnelNetworkTest, TheTunnelsServersAreSetOnItsInterface) {
  network_->ApplyTunnelDnsServers(
      "Address = 10.64.0.2/32, fd00::2/128\nDNS = 10.64.0.1, fd00::1, 10.64.0.3, corp.example");
  EXPECT_EQ(luids_, (std::vector<std::uint64_t>{0x0035000000000017ull}));
  // The record joins servers with a bare comma, while the log line below puts a space after it.
  EXPECT_EQ(servers_,
            (std::vector<std::string>{std::string(kTunnelGuid) + " 2 10.64.0.1,10.64.0.3"}));
  EXPECT_NE(Log().find("Tunnel resolvers 10.64.0.1, 10.64.0.3 on interface 23: applied"),
            std::string::npos)
      << Log();
}

}  // namespace
}  // namespace corvane::service
