// The plugin's connect, through the embedder's method channel, down to a real
// WireGuard tunnel: the service binary runs in a client network namespace
// with the tunnel library built here, against a plain wireguard-go peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "native/files.h"
#include "native/pipe_client.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/service_control.h"
#include "plugin/tests/plugin_harness.h"
#include "service/testing/service_process.h"
#include "service/testing/wireguard_test_network.h"

namespace corvane::plugin::testing {
namespace {

using manager_pipe::ManagerCommand;
using service::testing::WireGuardTestNetwork;

// endl flushes each line, so the progress printed so far survives if a later step crashes or
// hangs.
void Say(const std::string &line) {
  std::cout << "[plugin tunnel] " << line << std::endl;
}

// Here tunnel.dll is the real library, so the tests can check the tunnel from outside the plugin:
// the peer's handshake record, live traffic, and the links and routes of the client namespace.
class PluginWireGuardNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = WireGuardTestNetwork::MissingPrerequisite();
    // Skipping returns before anything is created, but TearDown still runs, so it has to cope with
    // null pointers.
    if (!missing.empty()) GTEST_SKIP() << "no real tunnel on this machine: " << missing;
    namespace fs = std::filesystem;
    const std::string folder = service.ServiceFolder();
    for (const char *program : {"sing-box.exe", "xray.exe"}) {
      fs::copy_file(CORVANE_STAND_IN_ENGINE, folder + "/" + program);
    }
    for (const char *file : {"awg-tunnel.dll", "wireguard.dll", "wintun.dll"}) {
      std::ofstream(folder + "/" + file) << "stand-in";
    }
    fs::copy_file(CORVANE_TUNNEL_LIBRARY, folder + "/tunnel.dll");

    // The order is a chain: the plugin makes the key pair, the peer network needs the public key,
    // and the service needs the network's namespace before it starts. Key generation therefore has
    // to work with no service running.
    plugin = std::make_unique<PluginHarness>(service.PipePath());
    plugin->Register();
    const Answer keys = plugin->Call("generateWireGuardKeyPair");
    ASSERT_EQ(keys.kind, Answer::Kind::Success) << keys.message;
    privateKey = Field(keys.value, "privateKey")->asString();
    publicKey = Field(keys.value, "publicKey")->asString();

    network = std::make_unique<WireGuardTestNetwork>(publicKey);
    ASSERT_TRUE(network->Ready()) << network->Error();
    // Must come before Start, which launches the service inside this namespace. The plugin reaches
    // it through the pipe path.
    service.UseNetworkNamespace(network->ClientNamespace());
    ASSERT_TRUE(service.Start());
  }

  void TearDown() override {
    // Takes things down from the top: the plugin while the service can still answer its stops,
    // then the tunnel's service, then the manager, and last the network they ran in.
    if (plugin) plugin->Shutdown();
    native::MapEnvironment environment;
    environment.Set("CORVANE_PROGRAM_DATA_DIR", service.Root() + "/ProgramData");
    auto services = native::CreateServiceControl(environment);
    native::ErrorCode error = 0;
    services->StopService("WireGuardTunnel$CorvaneVPN", error);
    if (service.Running()) service.Stop();
    network.reset();
  }

  std::string Status(ManagerCommand command) {
    native::SystemPipeConnector connector;
    native::ManualClock clock;
    TunnelServiceClient client(connector, clock, service.PipePath());
    std::string reply;
    std::string error;
    // The error text takes the place of the status, so a failed comparison shows why.
    if (!client.SendTunnelServiceRequest(command, "", &reply, error, 1000)) return error;
    return reply;
  }

  // Asks the plugin afresh on each call; Status gives the service's own view to set beside it.
  EncodableValue Stage() { return *Field(plugin->Call("getConnectionSnapshot").value, "stage"); }

  service::testing::ServiceProcess service;
  std::unique_ptr<PluginHarness> plugin;
  std::unique_ptr<WireGuardTestNetwork> network;
  std::string privateKey;
  std::string publicKey;
};

TEST_F(PluginWireGuardNamespaceTest, ConnectCarriesRealPacketsUntilDisconnect) {
  const Answer answer = plugin->Call(
      "connect", ProfileArguments("wireGuard", network->ClientConfiguration(privateKey)));
  ASSERT_EQ(answer.kind, Answer::Kind::Success) << answer.message;
  EXPECT_EQ(Stage(), EncodableValue("connected"));
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "running");
  // The peer reports 0 until a handshake has completed. Reading it straight after the answer shows
  // that connect does not succeed before the tunnel really works.
  const std::uint64_t handshake = network->PeerLatestHandshake(publicKey);
  EXPECT_NE(handshake, 0u);
  Say("connect answered; the peer's wg show has the plugin's key at " + std::to_string(handshake));

  // Runs in the client namespace, where the tunnel's routes are. ping exits with 0 if at least one
  // of the two packets is answered, so a single loss does not fail the test.
  const auto ping = network->RunInClient({native::FindSystemProgram("ping"), "-c", "2", "-i", "0.2",
                                          "-W", "2", WireGuardTestNetwork::kPeerTunnelAddress});
  EXPECT_EQ(ping.exitCode, 0) << ping.output;
  Say("ping through the tunnel:\n" + ping.output);
  const auto answerText = network->TcpRoundTrip("plugin connect");
  ASSERT_TRUE(answerText.has_value());
  // The peer sends the text back reversed, so "plugin connect" must return as "tcennoc nigulp"; a
  // plain echo would not pass.
  EXPECT_EQ(*answerText, "tcennoc nigulp");
  Say("TCP through the tunnel answered \"" + *answerText + "\"");

  EXPECT_EQ(plugin->Call("disconnect").kind, Answer::Kind::Success);
  EXPECT_EQ(Stage(), EncodableValue("disconnected"));
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "stopped");
  // Disconnect must leave neither the adapter nor a route to the peer's endpoint behind in the
  // namespace.
  EXPECT_EQ(network->ClientLinks().find("CorvaneVPN"), std::string::npos);
  EXPECT_EQ(network->ClientRoutes().find(WireGuardTestNetwork::kEndpointAddress),
            std::string::npos);
}

TEST_F(PluginWireGuardNamespaceTest, WrongPeerKeyEndsTheConnectInTheErrorStage) {
  // The config names a public key the peer does not own, so the peer cannot accept the handshake
  // and never answers it.
  const Answer answer = plugin->Call(
      "connect",
      ProfileArguments("wireGuard", network->ClientConfiguration(
                                        privateKey, WireGuardTestNetwork::kStrangerPublicKey)));
  const std::string text = "WireGuard tunnel service did not reach the running state.";
  ASSERT_EQ(answer.kind, Answer::Kind::Error);
  EXPECT_EQ(answer.code, "connect_failed");
  EXPECT_EQ(answer.message, text);
  // The failure stays visible after the call: the stage is error, not disconnected, and lastError
  // repeats the answer's text.
  const EncodableValue snapshot = plugin->Call("getConnectionSnapshot").value;
  EXPECT_EQ(*Field(snapshot, "stage"), EncodableValue("error"));
  EXPECT_EQ(*Field(snapshot, "lastError"), EncodableValue(text));
  // A failed connect also has to clean up: no running tunnel service and, below, no adapter left.
  EXPECT_EQ(Status(ManagerCommand::WireGuardStatus), "stopped");
  EXPECT_EQ(network->PeerLatestHandshake(publicKey), 0u);
  EXPECT_EQ(network->ClientLinks().find("CorvaneVPN"), std::string::npos);
  Say("a wrong peer key: connect_failed \"" + answer.message + "\", stage error, no handshake");
}

}  // namespace
}  // namespace corvane::plugin::testing
