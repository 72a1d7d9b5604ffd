// Real WireGuard tunnels: the service binary in a client network namespace
// runs the tunnel library built here (tunnel.dll) on wireguard-go against a
// plain wireguard-go peer in a second namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "native/files.h"
#include "native/posix/wireguard_go_service.h"
#include "native/posix/wireguard_go_tunnel.h"
#include "plugin/config/wireguard_key_generation.h"
#include "service/engines/tests/service_process_fixture.h"
#include "service/testing/wireguard_test_network.h"

namespace corvane::service::testing {
namespace {

using manager_pipe::ManagerCommand;
using manager_pipe::ManagerReplyStatus;
using Clock = std::chrono::steady_clock;

// Ends with std::endl so each line is flushed at once and is not lost if a later step aborts the
// process.
void Say(const std::string &line) {
  std::cout << "[tunnel] " << line << std::endl;
}

long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each test gets a fresh key pair, a peer that knows the client's public key, and a service
// process started inside the client namespace. The tests talk to the service through Send and look
// at the result from outside, through the peer's handshake time and the namespace's links and
// routes.
class WireGuardNamespaceTest : public ServiceProcessTest {
 protected:
  void SetUp() override {
    const std::string missing = WireGuardTestNetwork::MissingPrerequisite();
    // Skipping returns from SetUp and the test body does not run, but TearDown still does, with no
    // service started and network_ null.
    if (!missing.empty()) GTEST_SKIP() << "no real tunnel on this machine: " << missing;
    ServiceProcessTest::SetUp();
    // The real library where the service looks for tunnel.dll.
    std::filesystem::copy_file(CORVANE_TUNNEL_LIBRARY, serviceFolder_ + "/tunnel.dll",
                               std::filesystem::copy_options::overwrite_existing);
    // The public half goes to the network on the next line; the private half reaches the service
    // only inside the configuration a test sends.
    keys_ = plugin::GenerateWireGuardKeyPair();
    network_ = std::make_unique<WireGuardTestNetwork>(keys_.publicKey);
    // A fatal failure leaves SetUp here, before the service is started, and the test body is not
    // run.
    ASSERT_TRUE(network_->Ready()) << network_->Error();
    // Must come before StartService, because a process gets its network namespace when it is
    // started.
    service_.UseNetworkNamespace(network_->ClientNamespace());
    StartService();
  }

  void TearDown() override {
    ServiceProcessTest::TearDown();
    // The service is stopped before the network is released, so its namespace still exists while
    // it shuts down.
    if (service_.Running()) StopService();
    network_.reset();
  }

  // Polls every 50 ms. The peer reports 0 until the client's key has completed a handshake, and
  // false means the limit passed without one.
  bool WaitForPeerHandshake(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (network_->PeerLatestHandshake(keys_.publicKey) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // What a finished tunnel must not leave: its interface, its routes, the
  // pinned endpoint route, its control socket.
  void ExpectNothingLeft() {
    // Read once, so the route checks below look at the same moment.
    const std::string routes = network_->ClientRoutes();
    EXPECT_EQ(network_->ClientLinks().find("CorvaneVPN"), std::string::npos);
    EXPECT_EQ(routes.find("CorvaneVPN"), std::string::npos) << routes;
    EXPECT_EQ(routes.find(WireGuardTestNetwork::kEndpointAddress), std::string::npos) << routes;
    // The original default route must survive. Finding it also proves the route list was really
    // read, since an empty text would pass the two checks before it.
    EXPECT_NE(routes.find("default via 192.0.2.1"), std::string::npos) << routes;
    EXPECT_EQ(native::GetPathKind(native::WireGuardControlSocketPath("CorvaneVPN")),
              native::PathKind::Missing);
  }

  plugin::WireGuardKeyPair keys_;
  std::unique_ptr<WireGuardTestNetwork> network_;
};

// Goes through one tunnel's whole life: start, handshake, routes, address and MTU, ping, TCP,
// stop, and then the traces and logs. Steps that later ones depend on use ASSERT, so a tunnel that
// never came up does not produce a string of further failures.
TEST_F(WireGuardNamespaceTest, TunnelCarriesPingAndTcpUntilStoppedAndLeavesNothingBehind) {
  const std::string configuration = network_->ClientConfiguration(keys_.privateKey);
  const auto start = Clock::now();
  const Reply started = Send(ManagerCommand::WireGuardStart, configuration);
  ASSERT_EQ(started.status, ManagerReplyStatus::Ok) << started.text << "\n"
                                                    << Read(dataFolder_ + "/WireGuard/log.bin");
  EXPECT_EQ(started.text, "running");
  Say("WireGuard start answered \"running\" after " + std::to_string(MillisSince(start)) + " ms");

  // Asked of the peer, so it confirms independently what the service answered with "running".
  ASSERT_TRUE(WaitForPeerHandshake(std::chrono::seconds(5)));
  Say("wg show " + network_->PeerInterface() + " latest-handshakes: client key at " +
      std::to_string(network_->PeerLatestHandshake(keys_.publicKey)));
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "running");

  const std::string routes = network_->ClientRoutes();
  // The two /1 routes together cover all IPv4 addresses and, being more specific, win over the
  // default route without replacing it. The endpoint's own route is more specific still, so the
  // encrypted packets keep going through the gateway instead of back into the tunnel.
  for (const char *expected : {"0.0.0.0/1 dev CorvaneVPN", "128.0.0.0/1 dev CorvaneVPN",
                               "203.0.113.1 via 192.0.2.1 dev "}) {
    EXPECT_NE(routes.find(expected), std::string::npos) << expected << "\n" << routes;
  }
  Say("client namespace's routes while the tunnel runs:\n" + routes);
  const auto address = network_->RunInClient(
      {native::FindSystemProgram("ip"), "-4", "-o", "address", "show", "dev", "CorvaneVPN"});
  EXPECT_NE(address.output.find("inet 198.51.100.2/32"), std::string::npos) << address.output;
  const auto link = network_->RunInClient(
      {native::FindSystemProgram("ip"), "-o", "link", "show", "dev", "CorvaneVPN"});
  EXPECT_NE(link.output.find("mtu 1380"), std::string::npos) << link.output;

  const auto ping =
      network_->RunInClient({native::FindSystemProgram("ping"), "-c", "3", "-i", "0.2", "-W", "2",
                             WireGuardTestNetwork::kPeerTunnelAddress});
  // ping exits with 0 once at least one of the three requests is answered, so a single lost packet
  // does not fail the test.
  EXPECT_EQ(ping.exitCode, 0) << ping.output;
  Say("ping through the tunnel:\n" + ping.output);

  const std::string message = "corvane through the tunnel";
  const auto answer = network_->TcpRoundTrip(message);
  ASSERT_TRUE(answer.has_value()) << "no TCP answer through the tunnel";
  // The far side answers with the message reversed, so a plain echo of the sent bytes would not
  // pass.
  EXPECT_EQ(*answer, std::string(message.rbegin(), message.rend()));
  Say("TCP to " + std::string(WireGuardTestNetwork::kPeerTunnelAddress) + ": sent \"" + message +
      "\", got \"" + *answer + "\"");

  const Reply stopped = Send(ManagerCommand::WireGuardStop);
  EXPECT_EQ(stopped.text, "stopped");
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "stopped");
  ExpectNothingLeft();
  Say("after the stop the client namespace's routes are:\n" + network_->ClientRoutes());

  // No key reaches a log.
  for (const char *log : {"/WireGuard/log.bin", "/WireGuard/runtime.log"}) {
    EXPECT_EQ(Read(dataFolder_ + log).find(keys_.privateKey), std::string::npos) << log;
  }
  // Besides the handshake entry, this shows that log.bin had content when it was searched for the
  // key.
  EXPECT_NE(Read(dataFolder_ + "/WireGuard/log.bin").find("first handshake after"),
            std::string::npos);
}

TEST_F(WireGuardNamespaceTest, WrongPeerKeyGivesNoHandshakeAndTheStartFails) {
  // The client is given a stranger's public key for the peer, so the real peer cannot accept its
  // handshake messages and does not answer.
  const std::string configuration =
      network_->ClientConfiguration(keys_.privateKey, WireGuardTestNetwork::kStrangerPublicKey);
  const auto start = Clock::now();
  const Reply started = Send(ManagerCommand::WireGuardStart, configuration);
  // Taken right after the reply, so the checks and output below do not count towards the time.
  const long long took = MillisSince(start);
  EXPECT_EQ(started.status, ManagerReplyStatus::Failed);
  EXPECT_EQ(started.text, "WireGuard tunnel service did not reach the running state.");
  Say("WireGuard start with a wrong peer key answered \"" + started.text + "\" after " +
      std::to_string(took) + " ms");
  // The running-state wait is twelve seconds; the library gives up before it.
  EXPECT_LT(took, 15000);
  // The peer's own view: no handshake was ever completed for this client.
  EXPECT_EQ(network_->PeerLatestHandshake(keys_.publicKey), 0u);
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "stopped");
  // No stop was sent, so the failed start itself has to clear the interface, the routes and the
  // socket.
  ExpectNothingLeft();
  EXPECT_NE(Read(dataFolder_ + "/WireGuard/log.bin").find("no handshake with the peer"),
            std::string::npos);
}

// AmneziaWG stays on the stand-in library, but the service pins its endpoint
// on the namespace's real route table, through the gateway that carried it.
TEST_F(WireGuardNamespaceTest, AmneziaEndpointIsPinnedOnTheRealRouteTableUntilTheStop) {
  const std::string configuration = network_->ClientConfiguration(keys_.privateKey);
  // Jc goes in just before [Peer] and so still belongs to [Interface], the only section where it
  // selects AmneziaWG. The configuration must contain [Peer]; otherwise the second substr would
  // throw.
  const std::string amnezia = configuration.substr(0, configuration.find("[Peer]")) + "Jc = 4\n" +
                              configuration.substr(configuration.find("[Peer]"));
  const Reply started = Send(ManagerCommand::WireGuardStart, amnezia);
  ASSERT_EQ(started.text, "running");
  const std::string routes = network_->ClientRoutes();
  EXPECT_NE(routes.find("203.0.113.1 via 192.0.2.1 dev "), std::string::npos) << routes;
  Say("AmneziaWG endpoint pinned by the service:\n" + routes);
  const std::string log = Read(dataFolder_ + "/WireGuard/runtime.log");
  EXPECT_NE(log.find("[info] Endpoint 203.0.113.1 pinned to interface "), std::string::npos) << log;

  EXPECT_EQ(Send(ManagerCommand::WireGuardStop).text, "stopped");
  // Here it mainly shows that the stop removed the pinned route, as the default route must be
  // there and the endpoint's must not.
  ExpectNothingLeft();
}

}  // namespace
}  // namespace corvane::service::testing
