/*
 * Checks how values are read from WireGuard configuration text and how TunnelNetwork uses them to
 * pin an endpoint route and set tunnel resolvers. The fixture wires one TunnelNetwork to recording
 * routes and DNS, a fake resolver and a fake adapter list, so no test touches the machine's
 * network. Tests act through TunnelNetwork, then compare the recorded rows, settings and counts,
 * and the log file written under a temporary root. Failures are injected into the recorders just
 * before the call that should meet them.
 */
#include "service/engines/tunnel_network.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "native/error_text.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/recording/recording_interface_dns.h"
#include "native/recording/recording_route_table.h"
#include "native/temporary_folder.h"

namespace corvane::service {
namespace {

// A bad literal is reported as a non-fatal failure, so the test carries on with whatever address
// holds, initially 0.
std::uint32_t Ip(const char *text) {
  std::uint32_t address = 0;
  EXPECT_TRUE(native::ParseIpv4(text, address)) << text;
  return address;
}

// The three parsers read the same text, so a row also shows what each gives when its key is
// absent: an empty string or an empty list.
TEST(WireGuardValuesTest, FirstMatchingLineGivesEachValue) {
  struct Case {
    const char *configuration;
    const char *host;
    std::vector<std::string> dns;
    const char *address;
  };
  // The first matching line wins even when its value is blank, so the row with two Endpoint lines
  // under [Peer] yields no host. Keys ignore case and inner spaces, which makes "End point" count,
  // while a leading # does not match. DNS keeps only IPv4 entries, but Address takes its first
  // entry of either family. An unbracketed host is cut at the last colon, turning fe80::1:51820
  // into fe80::1.
  const Case cases[] = {
      {"Endpoint = vpn.example.test:51820\nDNS = 10.0.0.1, fd00::1, corp.test\n"
       "Address = 10.8.0.2/32, fd00::2/128",
       "vpn.example.test",
       {"10.0.0.1"},
       "10.8.0.2"},
      {"endpoint=127.0.0.1:51820\r\ndns=1.1.1.1,8.8.8.8\r\nDNS = 9.9.9.9\r\n",
       "127.0.0.1",
       {"1.1.1.1", "8.8.8.8"},
       ""},
      {"Endpoint = [::1]:51820\nAddress = fd00::2/128, 10.8.0.2/32", "", {}, "fd00::2"},
      {"#Endpoint = 127.0.0.2:1\nEnd point = 127.0.0.3:1\nEndpoint = 127.0.0.4:1",
       "127.0.0.3",
       {},
       ""},
      {"[Peer]\nEndpoint =  \t\nEndpoint = 127.0.0.5:1", "", {}, ""},
      {"Endpoint = fe80::1:51820", "fe80::1", {}, ""},
      {"Endpoint = host-without-port", "host-without-port", {}, ""},
  };
  for (const auto &item : cases) {
    EXPECT_EQ(ParseWireGuardEndpointHost(item.configuration), item.host) << item.configuration;
    EXPECT_EQ(ParseWireGuardDnsServers(item.configuration), item.dns) << item.configuration;
    EXPECT_EQ(ParseWireGuardTunnelAddress(item.configuration), item.address) << item.configuration;
  }
}

// Knows a single host and notes each question, so a test can prove that a literal address was used
// without a lookup.
class FakeResolver final : public native::NameResolver {
 public:
  bool ResolveIpv4(const std::string &host, std::uint32_t &address) override {
    asked.push_back(host);
    if (host != "vpn.example.test") return false;
    address = Ip("127.0.0.9");
    return true;
  }
  std::vector<std::string> asked;
};

class FakeAdapters final : public native::AdapterTable {
 public:
  std::vector<native::AdapterEntry> ListAdapters() override { return list; }
  std::vector<native::AdapterEntry> list;
};

// The members handed over by raw pointer, environment_ and clock_, are declared before network_,
// so they are still alive when it is destroyed.
class TunnelNetworkTest : public ::testing::Test {
 protected:
  TunnelNetworkTest() {
    environment_.Set("CORVANE_PROGRAM_DATA_DIR", root_.Path());
    native::IpForwardRow loopback;
    loopback.destination = Ip("127.0.0.0");
    loopback.mask = Ip("255.0.0.0");
    loopback.interfaceIndex = 1;
    loopback.metric1 = 5;
    native::IpForwardRow gateway;
    gateway.destination = Ip("127.0.0.128");
    gateway.mask = Ip("255.255.255.128");
    gateway.nextHop = Ip("127.0.0.129");
    gateway.interfaceIndex = 3;
    gateway.metric1 = 25;
    routes_ = std::make_shared<native::RecordingRouteTable>(std::vector{loopback, gateway});
    // Each entry starts with the LUID and then the interface index. The tunnel adapter therefore
    // shows up as 77 in GUID checks and as 12 in log lines.
    adapters_->list = {{5, 4, "Ethernet", {"127.0.0.50"}}, {77, 12, "CorvaneVPN", {"10.8.0.2"}}};
    dns_ = std::make_shared<native::RecordingInterfaceDns>(adapters_);
    network_ = std::make_unique<TunnelNetwork>(
        TunnelNetworkDependencies{routes_, resolver_, adapters_, dns_, &environment_, &clock_});
  }

  // Binary mode keeps the \r\n endings that the tests compare. A log that was never written reads
  // as an empty string.
  std::string Log() const {
    std::ifstream file(root_.Path() + "/CorvaneVPN/WireGuard/runtime.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  native::TemporaryFolder root_;
  native::MapEnvironment environment_;
  native::ManualClock clock_;
  std::shared_ptr<native::RecordingRouteTable> routes_;
  std::shared_ptr<FakeResolver> resolver_ = std::make_shared<FakeResolver>();
  std::shared_ptr<FakeAdapters> adapters_ = std::make_shared<FakeAdapters>();
  std::shared_ptr<native::RecordingInterfaceDns> dns_;
  std::unique_ptr<TunnelNetwork> network_;
};

// Each case pins, inspects the newest row and removes the pin again, so the next case starts from
// the two seeded routes.
TEST_F(TunnelNetworkTest, PinAddsAHostRouteOverTheBestRouteAndRemovesItOnce) {
  struct Case {
    const char *endpoint;
    const char *destination;
    std::uint32_t nextHop;
    std::uint32_t interfaceIndex;
    std::uint32_t type;
    std::uint32_t metric;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"127.0.0.7:51820", "127.0.0.7", 0, 1, native::kRouteTypeDirect, 5, {}},
      {"vpn.example.test:51820",
       "127.0.0.9",
       0,
       1,
       native::kRouteTypeDirect,
       5,
       {"vpn.example.test"}},
      {"127.0.0.200:1", "127.0.0.200", Ip("127.0.0.129"), 3, native::kRouteTypeIndirect, 25, {}},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.endpoint);
    // The resolver is shared by the cases, so earlier questions would otherwise be counted against
    // this one.
    resolver_->asked.clear();
    std::string error;
    ASSERT_TRUE(
        network_->PinWireGuardEndpointRoute(std::string("Endpoint = ") + item.endpoint, error))
        << error;
    EXPECT_EQ(resolver_->asked, item.asked);
    const native::IpForwardRow added = routes_->Rows().back();
    EXPECT_EQ(added.destination, Ip(item.destination));
    // An all-ones mask limits the route to the endpoint itself, leaving other traffic alone.
    EXPECT_EQ(added.mask, 0xFFFFFFFFu);
    EXPECT_EQ(added.nextHop, item.nextHop);
    EXPECT_EQ(added.interfaceIndex, item.interfaceIndex);
    EXPECT_EQ(added.type, item.type);
    EXPECT_EQ(added.protocol, native::kRouteProtocolNetManagement);
    EXPECT_EQ(added.metric1, item.metric);
    // The counter runs on across cases, so only the difference is compared. The second removal
    // must find nothing left to delete.
    const int deletes = routes_->DeleteCount();
    network_->RemovePinnedEndpointRoute();
    network_->RemovePinnedEndpointRoute();
    EXPECT_EQ(routes_->DeleteCount(), deletes + 1);
    EXPECT_EQ(routes_->Rows().size(), 2u);
  }
  EXPECT_NE(Log().find("[info] Endpoint vpn.example.test pinned to interface 1 so the tunnel "
                       "cannot carry its own handshake.\r\n"),
            std::string::npos)
      << Log();
}

// Pinning succeeds when the route already exists, but ownership stays with whoever created it. If
// the second object claimed the route, its removal would take away the pin network_ still relies
// on. The three remaining rows are the two seeded ones and that pin.
TEST_F(TunnelNetworkTest, ARouteThatWasAlreadyThereIsNeverDeleted) {
  std::string error;
  ASSERT_TRUE(network_->PinWireGuardEndpointRoute("Endpoint = 127.0.0.7:1", error));
  // A second pin of the same endpoint finds the route present: not its own.
  TunnelNetwork other(
      TunnelNetworkDependencies{routes_, resolver_, adapters_, dns_, &environment_, &clock_});
  ASSERT_TRUE(other.PinWireGuardEndpointRoute("Endpoint = 127.0.0.7:1", error)) << error;
  EXPECT_FALSE(other.IsPinned());
  other.RemovePinnedEndpointRoute();
  EXPECT_EQ(routes_->DeleteCount(), 0);
  EXPECT_EQ(routes_->Rows().size(), 3u);
}

TEST_F(TunnelNetworkTest, PinFailuresNameTheirStep) {
  struct Case {
    const char *configuration;
    // Run inside the loop rather than while the table is built, so an injected failure meets its
    // own case and not an earlier one.
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"Address = 10.8.0.2", [] {}, "The WireGuard profile does not name an endpoint host."},
      {"Endpoint = [fd00::1]:51820", [] {},
       "The WireGuard profile does not name an endpoint host."},
      {"Endpoint = nowhere.test:51820", [] {},
       "Unable to resolve the WireGuard endpoint \"nowhere.test\"."},
      {"Endpoint = 127.0.0.7:1",
       [this] { routes_->InjectFailure(native::RouteOperation::GetBestRoute, 1231); },
       "Unable to capture the physical route for the WireGuard endpoint: " +
           native::FormatWindowsError(1231) + "."},
      {"Endpoint = 127.0.0.7:1",
       [this] { routes_->InjectFailure(native::RouteOperation::Create, 13); },
       "Unable to keep the WireGuard endpoint off its own tunnel: " +
           native::FormatWindowsError(13) + "."},
  };
  // The last case must get past the route lookup to reach Create, so it depends on the lookup
  // failure injected before it having been used up.
  for (const auto &item : cases) {
    item.arrange();
    std::string error;
    EXPECT_FALSE(network_->PinWireGuardEndpointRoute(item.configuration, error));
    EXPECT_EQ(error, item.error);
    EXPECT_FALSE(network_->IsPinned());
  }
  // Holds although the last case does attempt a create, so the recorder's count leaves out failed
  // attempts.
  EXPECT_EQ(routes_->CreateCount(), 0);
}

// The adapter is found by the tunnel's address, not by its name. Of the four DNS entries only the
// two IPv4 ones are applied, and "corp" does not become a search domain.
TEST_F(TunnelNetworkTest, ResolversGoToTheInterfaceHoldingTheTunnelAddress) {
  network_->ApplyTunnelDnsServers("Address = 10.8.0.2/32\nDNS = 10.0.0.1, fd00::1, 10.0.0.2, corp");
  ASSERT_EQ(dns_->Applied().size(), 1u);
  // A local copy, because guid and settings below refer into it.
  const auto applied = dns_->Applied();
  const auto &[guid, settings] = applied[0];
  EXPECT_EQ(guid, native::RecordingInterfaceDns::GuidForLuid(77));
  EXPECT_EQ(settings.version, native::kDnsInterfaceSettingsVersion1);
  EXPECT_EQ(settings.flags, native::kDnsSettingNameServer);
  EXPECT_EQ(settings.nameServer, "10.0.0.1,10.0.0.2");
  EXPECT_TRUE(settings.domain.empty());

  network_->ApplyTunnelDnsServers("Address = 10.8.0.2/32");  // no resolvers: nothing at all
  network_->ApplyTunnelDnsServers("Address = fd00::2/128, 10.8.0.2/32\nDNS = 10.0.0.1");
  dns_->InjectFailure(native::DnsOperation::LuidToGuid, 2);
  network_->ApplyTunnelDnsServers("Address = 10.8.0.2\nDNS = 10.0.0.1");
  dns_->InjectFailure(native::DnsOperation::SetSettings, 13);
  network_->ApplyTunnelDnsServers("Address = 10.8.0.2\nDNS = 10.0.0.1");
  // Still the one entry from the first call: neither the skipped call nor the three failing ones
  // recorded any settings.
  EXPECT_EQ(dns_->Applied().size(), 1u);

  const std::string log = Log();
  const std::string lines[] = {
      "[info] Tunnel resolvers 10.0.0.1, 10.0.0.2 on interface 12: applied\r\n",
      "[warn] The tunnel interface was not found, so its resolvers were left unset.\r\n",
      "[warn] The tunnel interface could not be identified for DNS.\r\n",
      "[warn] Tunnel resolvers 10.0.0.1 on interface 12: " + native::FormatWindowsError(13) +
          "\r\n",
  };
  // Each search starts where the last match began, so the lines must also appear in this order.
  // After a miss, at is npos and the later lines fail too.
  size_t at = 0;
  for (const auto &line : lines) {
    at = log.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
  }
  // Four line ends for five calls show that the call without resolvers logged nothing.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

}  // namespace
}  // namespace corvane::service
