#include "plugin/network_path.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "native/network_interfaces.h"
#include "native/posix/adapter_sources.h"
#include "plugin/tests/plugin_harness.h"

namespace corvane::plugin::testing {
namespace {

native::AdapterAddresses Adapter(std::uint32_t type, bool gateway, std::string name = "eth0",
                                 bool up = true) {
  native::AdapterAddresses adapter;
  adapter.adapterName = "{guid}";
  adapter.friendlyName = std::move(name);
  adapter.type = type;
  adapter.operationalUp = up;
  if (gateway) adapter.gatewayAddresses = {"192.168.1.1"};
  return adapter;
}

constexpr std::uint32_t kEthernet = native::kIfTypeEthernet;
constexpr std::uint32_t kWifi = native::kIfTypeWireless;
constexpr std::uint32_t kMobile = native::kIfTypeMobileBroadband;
constexpr std::uint32_t kLoopback = native::kIfTypeSoftwareLoopback;

TEST(NetworkPathProbe, WalksUsableAdaptersUntilOneHasAGateway) {
  struct Case {
    const char *what;
    std::vector<native::AdapterAddresses> adapters;
    native::ErrorCode error;
    NetworkPathProbe expected;
  };
  const Case cases[] = {
      {"only the VPN and loopback",
       {Adapter(kEthernet, true, "CorvaneVPN"), Adapter(kLoopback, true, "lo")},
       0,
       {"unsatisfied", "unknown", false, false}},
      {"wifi with a gateway",
       {Adapter(kWifi, true, "Wi-Fi")},
       0,
       {"satisfied", "wifi", true, false}},
      {"ethernet without a gateway before wifi with one",
       {Adapter(kEthernet, false), Adapter(kWifi, true, "Wi-Fi")},
       0,
       {"satisfied", "wifi", true, false}},
      {"ethernet without a gateway alone",
       {Adapter(kEthernet, false)},
       0,
       {"requiresConnection", "wired", false, false}},
      {"mobile without a gateway, then ethernet with one",
       {Adapter(kMobile, false, "Cellular"), Adapter(kEthernet, true)},
       0,
       {"satisfied", "wired", true, true}},
      {"down adapters do not count",
       {Adapter(kEthernet, true, "eth0", false)},
       0,
       {"unsatisfied", "unknown", false, false}},
      {"tunnel type and other VPNs' names",
       {Adapter(131, true, "tun"), Adapter(kEthernet, true, "My OpenVPN Link"),
        Adapter(kEthernet, true, "WireGuard"), Adapter(kEthernet, true, "Wintun Userspace"),
        Adapter(kEthernet, true, "TAP-Windows Adapter V9")},
       0,
       {"unsatisfied", "unknown", false, false}},
      {"other type with a gateway",
       {Adapter(23, true, "ppp0")},
       0,
       {"satisfied", "other", true, false}},
      {"listing failed", {}, 5, {"unknown", "unknown", false, false}},
      {"no adapters", {}, 0, {"unsatisfied", "unknown", false, false}},
  };
  for (const auto &item : cases) {
    FakeAdapters source;
    source.adapters = item.adapters;
    source.error = item.error;
    const NetworkPathProbe probe = ProbeNetworkPath(source);
    EXPECT_EQ(probe.status, item.expected.status) << item.what;
    EXPECT_EQ(probe.interfaceType, item.expected.interfaceType) << item.what;
    EXPECT_EQ(probe.reachable, item.expected.reachable) << item.what;
    EXPECT_EQ(probe.expensive, item.expected.expensive) << item.what;
  }
  EXPECT_TRUE(IsTunnelAdapter(nullptr));
  native::AdapterAddresses described = Adapter(kEthernet, true, "Ethernet 2");
  described.description = "CorvaneVPN Tunnel";
  EXPECT_TRUE(IsTunnelAdapter(&described)) << "the description counts too";
}

TEST(SystemAdapters, ListTheLoopbackAsATunnelAndReadRouteGateways) {
  auto source = native::CreateSystemAdapterAddresses();
  std::vector<native::AdapterAddresses> adapters;
  ASSERT_EQ(source->ListAdapterAddresses(adapters), 0u);
  bool sawLoopback = false;
  for (const auto &adapter : adapters) {
    if (adapter.adapterName == "lo") {
      sawLoopback = true;
      EXPECT_TRUE(IsTunnelAdapter(&adapter));
    }
  }
  EXPECT_TRUE(sawLoopback);

  const std::string v4 =
      "Iface\tDestination\tGateway \tFlags\n"
      "eth0\t00000000\t0101A8C0\t0003\n"
      "eth0\t0001A8C0\t00000000\t0001\n"
      "wlan0\t00000000\t00000000\t0001\n";
  const std::string v6 =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n"
      "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n";
  const auto gateways = native::ParseRouteGateways(v4, v6);
  EXPECT_EQ(gateways, (std::vector<std::pair<std::string, std::string>>{
                          {"eth0", "0101A8C0"}, {"wlan0", "fe800000000000000000000000000001"}}));
}

class NetworkPathChannelTest : public ::testing::Test, public PluginHarness {
 protected:
  void SetUp() override {
    adapters.adapters = {Adapter(kWifi, true, "Wi-Fi")};
    Register();
  }
  // Holds the platform thread while `fn` runs, so what fn posts queues up.
  void WhilePlatformBusy(const std::function<void()> &fn) {
    std::promise<void> release;
    std::promise<void> held;
    engine->platformThread().post([&] {
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    fn();
    release.set_value();
    Settle();
  }
};

TEST_F(NetworkPathChannelTest, ListenReportsAtOnceAndChangesCoalesce) {
  EventRecorder path(*this, "vpn_platform/network_path");
  path.Listen();
  ASSERT_EQ(path.events.size(), 1u);
  EXPECT_EQ(path.events[0], EncodableValue(EncodableMap{{"status", "satisfied"},
                                                        {"isReachable", true},
                                                        {"interfaceType", "wifi"},
                                                        {"isExpensive", false},
                                                        {"isConstrained", false},
                                                        {"timestampEpochMillis", now.load()}}));
  {
    std::lock_guard lock(adapters.mutex);
    adapters.adapters = {Adapter(kEthernet, false)};
  }
  WhilePlatformBusy([&] {
    std::thread system([&] {
      for (int i = 0; i < 5; ++i) interfaceChanges.Fire();
    });
    system.join();
  });
  ASSERT_EQ(path.events.size(), 2u) << "five changes, one report";
  EXPECT_EQ(*Field(path.events[1], "status"), EncodableValue("requiresConnection"));
  EXPECT_EQ(*Field(path.events[1], "interfaceType"), EncodableValue("wired"));

  path.Cancel();
  Settle();
  EXPECT_EQ(interfaceChanges.Active(), 0) << "the monitor runs only while somebody listens";
  interfaceChanges.Fire();
  Settle();
  EXPECT_EQ(path.events.size(), 2u);
}

TEST_F(NetworkPathChannelTest, ASecondListenKeepsOneMonitorAndShutdownEndsIt) {
  EventRecorder first(*this, "vpn_platform/network_path");
  first.Listen();
  EventRecorder second(*this, "vpn_platform/network_path");
  second.Listen();
  // The channel cancels the first listener before the second listens.
  EXPECT_EQ(interfaceChanges.Active(), 1);
  EXPECT_EQ(second.events.size(), 1u);
  Shutdown();
  EXPECT_EQ(interfaceChanges.Active(), 0);
}

TEST_F(NetworkPathChannelTest, AFailedRegistrationIsLoggedAndTheFirstReportStillComes) {
  interfaceChanges.refuseWith = 13;
  EventRecorder logs(*this, "vpn_platform/logs");
  logs.Listen();
  EventRecorder path(*this, "vpn_platform/network_path");
  path.Listen();
  Settle();
  EXPECT_EQ(path.events.size(), 1u);
  ASSERT_EQ(logs.events.size(), 1u);
  EXPECT_EQ(*Field(logs.events[0], "level"), EncodableValue("warn"));
  EXPECT_EQ(*Field(logs.events[0], "message"),
            EncodableValue("Windows network path monitor registration failed: 13"));
}

}  // namespace
}  // namespace corvane::plugin::testing
