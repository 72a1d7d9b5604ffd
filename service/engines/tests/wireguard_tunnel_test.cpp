/*
 * Tests the tunnel engine from the request text to the running service, with the service control,
 * route table, resolver settings and clock all replaced by recording versions. Make builds a
 * TunnelNetwork and an engine around the fixture's shared objects, so a test can prepare a failure
 * in services_ and afterwards read the calls, routes and servers the engine produced. Start is
 * followed through the written file, the service's configuration and the pinned route. Stop is
 * tested both through the engine and as the separate function StopWireGuardTunnelService. Only the
 * configuration and the runtime files are real, in a temporary folder.
 */
#include "service/engines/wireguard_tunnel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "native/paths.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/recording/recording_interface_dns.h"
#include "native/recording/recording_route_table.h"
#include "native/temporary_folder.h"
#include "service/engines/tests/fake_service_control.h"
#include "service/manager_dispatcher.h"

namespace corvane::service {
namespace {

using native::ServiceState;
using testing::FakeServiceControl;

// The endpoint is a loopback address, so it needs no name lookup and is covered by the one route
// that Make adds.
constexpr char kPlain[] =
    "[Interface]\nPrivateKey = k\nAddress = 10.8.0.2/32\nDNS = 10.8.0.1\n"
    "[Peer]\nPublicKey = p\nEndpoint = 127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";
// Differs from kPlain only by the Jc line, so a different outcome comes from that key alone.
constexpr char kAmnezia[] =
    "[Interface]\nPrivateKey = k\nAddress = 10.8.0.2/32\nDNS = 10.8.0.1\nJc = 4\n"
    "[Peer]\nPublicKey = p\nEndpoint = 127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";

std::string Read(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

mode_t ModeOf(const std::string &path) {
  // lstat looks at the path itself and does not follow a link, so a symbolic link in place of the
  // file would show its own mode.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // Keeps the permission bits together with the set-id and sticky bits, so an unexpected special
  // bit fails the comparison as well.
  return info.st_mode & 07777;
}

// The size is checked first, with the limit itself allowed, then NUL bytes, then the tokens.
// Tokens are searched as plain text: case matters, so privatekey does not count, but a token
// inside a comment does. The first one absent is named, so a text without both [Peer] and Endpoint
// reports [Peer].
TEST(WireGuardRequestTest, SizeNulAndTokensAreCheckedInOrder) {
  std::string exact = kPlain;
  // Pads with # up to exactly the limit; one more character in the third case makes it too long.
  // kPlain has to be shorter than the limit, or the unsigned subtraction would wrap.
  exact += std::string(kWireGuardConfigLimitBytes - exact.size(), '#');
  struct Case {
    std::string text;
    const char *error;  // null: valid
  };
  const Case cases[] = {
      {kPlain, nullptr},
      {exact, nullptr},
      {exact + "#", "WireGuard configuration size is invalid."},
      {"", "WireGuard configuration size is invalid."},
      {std::string(kPlain) + std::string(1, '\0'), "WireGuard configuration contains a NUL byte."},
      {"[Interface]\nprivatekey = k\nAddress\n[Peer]\nPublicKey\nEndpoint\nAllowedIPs",
       "WireGuard configuration is missing PrivateKey."},
      {"# [Interface] PrivateKey Address [Peer] PublicKey Endpoint AllowedIPs", nullptr},
      {"[Interface]\nPrivateKey\nAddress\nPublicKey\nAllowedIPs",
       "WireGuard configuration is missing [Peer]."},
      {"[Interface]\nPrivateKey\nAddress\n[Peer]\nPublicKey\nAllowedIPs",
       "WireGuard configuration is missing Endpoint."},
  };
  for (const auto &item : cases) {
    std::string error;
    // Only the first 60 characters are printed, because two of the texts are as long as the limit.
    EXPECT_EQ(ValidateWireGuardRequest(item.text, error), item.error == nullptr)
        << item.text.substr(0, 60);
    if (item.error != nullptr) {
      EXPECT_EQ(error, item.error);
    }
  }
}

// The members are public because the failure cases reach them through a WireGuardTunnelTest
// reference. A test body belongs to a derived class and may not use protected members through a
// reference to the base.
class WireGuardTunnelTest : public ::testing::Test {
 public:
  WireGuardTunnelTest() {
    environment_.Set("CORVANE_PROGRAM_DATA_DIR", root_.Child("data"));
    std::filesystem::create_directories(root_.Child("data"));
    std::filesystem::create_directories(serviceFolder_);
    // One byte each is enough for a start to succeed, so these files only have to exist. Removing
    // one is how the incomplete runtime is tested.
    for (const char *file :
         {"CorvaneVPNService", "tunnel.dll", "awg-tunnel.dll", "wireguard.dll"}) {
      std::ofstream(serviceFolder_ + "/" + file) << "x";
    }
  }

  // Makes new recorders on each call and keeps them in the fixture, so counts start from zero with
  // every engine. services_ is not renewed here; a test that wants a fresh one must replace it
  // before calling.
  std::unique_ptr<WireGuardTunnelEngine> Make(bool withNetwork = true) {
    if (withNetwork) {
      TunnelNetworkDependencies network;
      native::IpForwardRow loopback;
      native::ParseIpv4("127.0.0.0", loopback.destination);
      native::ParseIpv4("255.0.0.0", loopback.mask);
      loopback.interfaceIndex = 1;
      routes_ = std::make_shared<native::RecordingRouteTable>(std::vector{loopback});
      network.routes = routes_;
      network.adapters = std::make_shared<FakeAdapters>();
      // Built after network.adapters, since the recorder shares that adapter table.
      network.dns = dns_ = std::make_shared<native::RecordingInterfaceDns>(network.adapters);
      // Without a resolver, endpoints in these tests must be written as addresses.
      network.resolver = nullptr;
      network.environment = &environment_;
      network.clock = &clock_;
      network_ = std::make_shared<TunnelNetwork>(network);
    }
    return std::make_unique<WireGuardTunnelEngine>(WireGuardTunnelDependencies{
        services_, network_, &clock_, &environment_, serviceFolder_ + "/CorvaneVPNService"});
  }

  class FakeAdapters final : public native::AdapterTable {
   public:
    std::vector<native::AdapterEntry> ListAdapters() override {
      return {{77, 12, "CorvaneVPN", {"10.8.0.2"}}};
    }
  };

  std::string ConfigPath() const {
    return root_.Child("data") + "/CorvaneVPN/WireGuard/CorvaneVPN.conf";
  }

  native::TemporaryFolder root_;
  // Initialised from root_, so it must stay declared after it.
  std::string serviceFolder_ = root_.Child("Service");
  native::MapEnvironment environment_;
  native::ManualClock clock_;
  std::shared_ptr<FakeServiceControl> services_ = std::make_shared<FakeServiceControl>();
  std::shared_ptr<native::RecordingRouteTable> routes_;
  std::shared_ptr<native::RecordingInterfaceDns> dns_;
  std::shared_ptr<TunnelNetwork> network_;
};

TEST_F(WireGuardTunnelTest, StartWritesTheProtectedFileAndRunsTheTunnelService) {
  auto engine = Make();
  std::string error;
  ASSERT_TRUE(engine->Start(kPlain, error)) << error;
  // The file must hold the request byte for byte, with nothing added or normalised.
  EXPECT_EQ(Read(ConfigPath()), kPlain);
  // The file contains the private key, so only its owner may read it, and only the owner may enter
  // the folder.
  EXPECT_EQ(ModeOf(ConfigPath()), 0600u);
  EXPECT_EQ(ModeOf(native::ParentDirectory(ConfigPath())), 0700u);
  // No temporary file may stay behind, as it would be another copy of the key.
  EXPECT_FALSE(std::filesystem::exists(ConfigPath() + ".tmp"));

  // at() throws when the service was never registered, which fails the test before the fields are
  // compared.
  const auto &service = services_->services.at(kWireGuardTunnelServiceName);
  EXPECT_EQ(service.config.displayName, "CorvaneVPN WireGuard Tunnel");
  EXPECT_EQ(service.config.binaryPath, serviceFolder_ + "/CorvaneVPNService");
  EXPECT_EQ(service.config.arguments,
            (std::vector<std::string>{"/wireguard-service", ConfigPath()}));
  EXPECT_EQ(service.config.startType, native::ServiceStartType::Demand);
  EXPECT_EQ(service.state, ServiceState::Running);
  // Both paths are quoted so that one with spaces stays a single argument.
  EXPECT_EQ(BuildWireGuardServiceCommandLine("/s/CorvaneVPNService", "/d/CorvaneVPN.conf"),
            "\"/s/CorvaneVPNService\" /wireguard-service \"/d/CorvaneVPN.conf\"");
  EXPECT_FALSE(network_->IsPinned()) << "plain WireGuard pins nothing";
  EXPECT_TRUE(dns_->Applied().empty()) << "and sets no resolvers";

  // A later start stops the tunnel, then reconfigures the same service.
  services_->services.at(kWireGuardTunnelServiceName).config.binaryPath = "/old/path";
  // Drops the calls of the first start, so the list below is the second start alone.
  services_->calls.clear();
  ASSERT_TRUE(engine->Start(kPlain, error)) << error;
  // The order matters: the tunnel is stopped before its settings change. create is asked again
  // even though the service exists, and change then brings the existing one up to date, which is
  // how /old/path is replaced.
  EXPECT_EQ(services_->calls,
            (std::vector<std::string>{
                "stop WireGuardTunnel$CorvaneVPN", "create WireGuardTunnel$CorvaneVPN",
                "change WireGuardTunnel$CorvaneVPN", "start WireGuardTunnel$CorvaneVPN"}));
  EXPECT_EQ(services_->services.at(kWireGuardTunnelServiceName).config.binaryPath,
            serviceFolder_ + "/CorvaneVPNService");
}

TEST_F(WireGuardTunnelTest, AmneziaStartPinsTheEndpointAndSetsResolvers) {
  auto engine = Make();
  std::string error;
  ASSERT_TRUE(engine->Start(kAmnezia, error)) << error;
  EXPECT_TRUE(network_->IsPinned());
  // Exactly one interface is set, with the address from the configuration's DNS line.
  ASSERT_EQ(dns_->Applied().size(), 1u);
  EXPECT_EQ(dns_->Applied()[0].second.nameServer, "10.8.0.1");
  ASSERT_TRUE(engine->Stop(error));
  EXPECT_FALSE(network_->IsPinned());
  // The single pinned route is deleted by the stop, and only once.
  EXPECT_EQ(routes_->DeleteCount(), 1);
  EXPECT_EQ(services_->services.at(kWireGuardTunnelServiceName).state, ServiceState::Stopped);
  // The registration outlives the stop, so a later start can find and reconfigure the same
  // service.
  EXPECT_EQ(services_->services.count(kWireGuardTunnelServiceName), 1u)
      << "never deleted by a stop";
}

TEST_F(WireGuardTunnelTest, FailuresNameTheStepAndLeaveNoPinnedRoute) {
  struct Case {
    const char *what;
    std::function<void(WireGuardTunnelTest &)> arrange;
    const char *text;
    const char *error;
    bool started;  // StartService was asked
  };
  // The started column separates failures found before the service is asked to start from those
  // after it. The two that come later use kAmnezia, because only that kind pins a route that a
  // failed start has to take back. The last text has an IPv6 literal as its endpoint, which is
  // rejected as naming no host.
  const Case cases[] = {
      {"runtime file missing",
       [](WireGuardTunnelTest &t) { std::filesystem::remove(t.serviceFolder_ + "/wireguard.dll"); },
       kPlain, "The installed WireGuard runtime is incomplete.", false},
      {"creation refused", [](WireGuardTunnelTest &t) { t.services_->createError = EACCES; },
       kPlain, "Unable to create the WireGuard tunnel service: Permission denied.", false},
      {"start refused", [](WireGuardTunnelTest &t) { t.services_->startError = EACCES; }, kAmnezia,
       "Unable to start the WireGuard tunnel service: Permission denied.", true},
      {"never running",
       [](WireGuardTunnelTest &t) { t.services_->stateAfterStart = ServiceState::StartPending; },
       kAmnezia, "WireGuard tunnel service did not reach the running state.", true},
      {"endpoint unresolvable", [](WireGuardTunnelTest &) {},
       "[Interface]\nPrivateKey\nAddress = 10.8.0.2\nJmin=8\n[Peer]\nPublicKey\n"
       "Endpoint = [::1]:51820\nAllowedIPs",
       "The WireGuard profile does not name an endpoint host.", false},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.what);
    WireGuardTunnelTest &self = *this;
    // Replaced before Make so the new engine shares this object, and arranged after it. The order
    // inside the loop matters: changes made to the old object would not reach the engine.
    services_ = std::make_shared<FakeServiceControl>();
    auto engine = Make();
    item.arrange(self);
    std::string error;
    EXPECT_FALSE(engine->Start(item.text, error));
    EXPECT_EQ(error, item.error);
    EXPECT_FALSE(network_->IsPinned());
    const auto &calls = services_->calls;
    // Exactly one start call where the failure lies in or after the start, and none where an
    // earlier step failed.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start WireGuardTunnel$CorvaneVPN"),
              item.started ? 1 : 0);
    // Puts back the file that the first case removes, so the later cases fail for their own reason
    // and not for an incomplete runtime.
    for (const char *file : {"wireguard.dll"}) {
      std::ofstream(serviceFolder_ + "/" + file) << "x";
    }
  }
}

TEST_F(WireGuardTunnelTest, StopWaitsOnlyAsTheServiceStateRequires) {
  struct Case {
    const char *what;
    bool registered;
    ServiceState state;
    ServiceState afterStop;
    native::ErrorCode stopError;
    bool stopped;
    int stopControls;
  };
  // A service that was never created counts as stopped, and no control is sent. One already
  // stopping gets no second control but is still waited for. A control that fails with one of the
  // two codes used here does not end the wait either: success depends on the state the service
  // reaches.
  const Case cases[] = {
      {"never created", false, ServiceState::Stopped, ServiceState::Stopped, 0, true, 0},
      {"already stopped", true, ServiceState::Stopped, ServiceState::Stopped, 0, true, 0},
      {"running", true, ServiceState::Running, ServiceState::Stopped, 0, true, 1},
      {"stop pending gets no second control", true, ServiceState::StopPending,
       ServiceState::StopPending, 0, false, 0},
      {"not active still waits", true, ServiceState::Running, ServiceState::Running,
       native::kServiceNotActive, false, 1},
      {"stop refused", true, ServiceState::Running, ServiceState::Running,
       native::kServiceCannotAcceptControl, false, 1},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.what);
    FakeServiceControl services;
    // The index operator creates the entry, so it is used only for registered cases; otherwise
    // "never created" would find a service.
    if (item.registered) services.services[kWireGuardTunnelServiceName].state = item.state;
    services.stateAfterStop = item.afterStop;
    services.stopError = item.stopError;
    // Counts sleeps instead of really waiting, so the timeout cases finish at once.
    native::ManualClock clock;
    std::string error;
    EXPECT_EQ(StopWireGuardTunnelService(services, nullptr, clock, error), item.stopped);
    EXPECT_EQ(
        std::count(services.calls.begin(), services.calls.end(), "stop WireGuardTunnel$CorvaneVPN"),
        item.stopControls);
    // The last three cases come here. The full wait is used up, 60 steps of 200 ms making 12000
    // ms, and the error names the timeout and not the code the stop control returned.
    if (!item.stopped && item.stopError != EACCES) {
      EXPECT_EQ(error, "WireGuard tunnel service did not stop: Timer expired.");
      EXPECT_EQ(clock.SleepCount(), 60) << "12 s in 200 ms steps";
    }
    if (item.stopError == EACCES) {
      EXPECT_EQ(error, "WireGuard tunnel service did not stop: Permission denied.");
    }
  }
}

}  // namespace
}  // namespace corvane::service
