#include "service/engines/openvpn_client.h"
#include "native/recording/fixed_network_adapter_class.h"

#include <gtest/gtest.h>

#include <mutex>

namespace corvane::service {
namespace {

using native::OpenVpnCoreScript;
using Step = native::OpenVpnCoreStep;
using Lines = std::vector<std::string>;

const std::string kProfile =
    "client\ndev tun\nremote vpn.example.test 1194 udp\n<ca>\nCA\n</ca>\n<cert>\nC\n</cert>\n"
    "<key>\nK\n</key>\n";
const std::string kStartLine =
    "debug OpenVPN3 Windows runtime starting: remote=vpn.example.test:1194, proto=UDP, "
    "windowsDriver=wintun-default, dcoCompatible=true, autologinSessions=false, "
    "nonPreferredDCAlgs=true, legacyAlgs=true, connTimeout=30.";
const char kStatusConnected[] = "status connected windows-service-openvpn ";
const char kStatusReconnecting[] = "status reconnecting windows-service-openvpn ";
const char kConnectedLine[] = "info OpenVPN connected.";
const char kRebuildingLine[] = "warn OpenVPN is rebuilding the session.";
const char kTransportLine[] =
    "warn OpenVPN transport closed before CONNECTED; stopping instead of retrying indefinitely.";
const char kKeepaliveLine[] =
    "warn OpenVPN keepalive timed out before CONNECTED; stopping instead of retrying "
    "indefinitely.";

// Every log line and status change, in order, as "log-level text" or
// "status state profileId message".
struct Recorder {
  OpenVpnCallbacks Callbacks() {
    return {[this](const std::string &level, const std::string &line) { Add(level + " " + line); },
            [this](const std::string &state, const std::string &id, const std::string &message) {
              Add("status " + state + " " + id + " " + message);
            }};
  }
  void Add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::mutex mutex;
  Lines lines;
};

std::unique_ptr<CorvaneWindowsOpenVpnClient> MakeClient(
    Recorder &recorder, std::optional<OpenVpnCoreScript> script = std::nullopt,
    std::vector<native::NetworkClassEntry> adapters = {{"W", "{w}", "wintun"}}) {
  auto core = std::make_shared<native::OpenVpnCoreContext>();
  core->script = std::move(script);
  return std::make_unique<CorvaneWindowsOpenVpnClient>(
      "windows-service-openvpn", recorder.Callbacks(),
      OpenVpnClientEnvironment{
          std::make_shared<native::FixedNetworkAdapterClass>(std::move(adapters)), core});
}

struct RunCase {
  const char *name;
  std::string profile;
  std::optional<OpenVpnCoreScript> script;
  OpenVpnRunResult result;
  Lines lines;
};

class RunProfileTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunProfileTest, MapsTheSessionAndItsCallbacks) {
  Recorder recorder;
  auto client = MakeClient(recorder, GetParam().script);
  const OpenVpnRunResult result = client->RunProfile(GetParam().profile);
  EXPECT_EQ(result.failed, GetParam().result.failed);
  EXPECT_EQ(result.code, GetParam().result.code);
  EXPECT_EQ(result.message, GetParam().result.message);
  EXPECT_EQ(recorder.lines, GetParam().lines);
}

OpenVpnCoreScript Script(std::vector<Step> steps) {
  return {std::move(steps), {}};
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, RunProfileTest,
    ::testing::Values(
        RunCase{"refusedProfile",
                "dev tun\n",
                std::nullopt,
                {true, "eval_config", "option_error: remote option not specified"},
                {}},
        RunCase{"externalPki",
                "remote h 1\nmanagement-external-key\n<ca>\nCA\n</ca>\n",
                std::nullopt,
                {true, "external_pki_required", "OpenVPN external PKI profiles are not wired yet."},
                {}},
        RunCase{"encryptedKey",
                "remote h 1\n<ca>\nCA\n</ca>\n<cert>\nC\n</cert>\n<key>\nProc-Type: 4,ENCRYPTED\n"
                "</key>\n",
                std::nullopt,
                {true, "private_key_password_required",
                 "Encrypted OpenVPN private keys are not wired yet."},
                {}},
        RunCase{
            "lifeAfterConnect",
            kProfile,
            Script({Step::MakeEvent("RECONNECTING"), Step::MakeEvent("CONNECTED", "up"),
                    Step::MakeEvent("PAUSE"), Step::MakeEvent("RESUME"),
                    Step::MakeEvent("TRANSPORT_ERROR", "reset", true),
                    Step::MakeLog("Session invalidated: KEEPALIVE_TIMEOUT"),
                    Step::MakeEvent("AUTH_FAILED", "", false, true),
                    Step::MakeEnd(true, "AUTH_FAILED", "server refused")}),
            {true, "AUTH_FAILED", "server refused"},
            {kStartLine, "debug OpenVPN event: RECONNECTING", "debug OpenVPN event: CONNECTED up",
             kStatusConnected, kConnectedLine, "debug OpenVPN event: PAUSE", kStatusReconnecting,
             kRebuildingLine, "debug OpenVPN event: RESUME", kStatusConnected, kConnectedLine,
             "warn OpenVPN event: TRANSPORT_ERROR reset",
             "debug Session invalidated: KEEPALIVE_TIMEOUT", "warn OpenVPN event: AUTH_FAILED"}},
        RunCase{"stoppedAfterConnectIsNoFailure",
                kProfile,
                Script({Step::MakeEvent("CONNECTED"), Step::MakeEnd(false, "", "")}),
                {false, "", ""},
                {kStartLine, "debug OpenVPN event: CONNECTED", kStatusConnected, kConnectedLine}},
        RunCase{
            "transportErrorBeforeConnect",
            kProfile,
            Script({Step::MakeEvent("TLS_ERROR", "handshake", true),
                    Step::MakeEvent("TRANSPORT_ERROR", "", true), Step::MakeEvent("CONNECTED")}),
            {true, "preconnect_failure", "OpenVPN event: TRANSPORT_ERROR"},
            {kStartLine, "warn OpenVPN event: TLS_ERROR handshake",
             "warn OpenVPN event: TRANSPORT_ERROR", kTransportLine,
             "debug OpenVPN event: DISCONNECTED"}},
        RunCase{"keepaliveBeforeConnect",
                kProfile,
                Script({Step::MakeLog("x Session invalidated: KEEPALIVE_TIMEOUT y"),
                        Step::MakeEvent("CONNECTED")}),
                {true, "preconnect_failure", "OpenVPN stopped before the tunnel was established."},
                {kStartLine, "debug x Session invalidated: KEEPALIVE_TIMEOUT y", kKeepaliveLine,
                 "debug OpenVPN event: DISCONNECTED"}},
        RunCase{"endedQuietlyBeforeConnect",
                kProfile,
                Script({Step::MakeEvent("WAIT"), Step::MakeEnd(false, "", "")}),
                {true, "preconnect_failure", "OpenVPN exited before reporting CONNECTED."},
                {kStartLine, "debug OpenVPN event: WAIT"}},
        RunCase{"endedWithAMessageBeforeConnect",
                kProfile,
                Script({Step::MakeEnd(false, "", "server closed")}),
                {true, "preconnect_failure", "server closed"},
                {kStartLine}},
        RunCase{"errorEventOutranksTheEndMessage",
                kProfile,
                Script({Step::MakeEvent("TLS_ERROR", "", false, true),
                        Step::MakeEnd(false, "", "server closed")}),
                {true, "preconnect_failure", "OpenVPN event: TLS_ERROR"},
                {kStartLine, "warn OpenVPN event: TLS_ERROR"}},
        RunCase{
            "libraryErrorBeforeConnect",
            kProfile,
            Script({Step::MakeEvent("WAIT"), Step::MakeEnd(true, "CONNECTION_TIMEOUT", "late")}),
            {true, "CONNECTION_TIMEOUT", "late"},
            {kStartLine, "debug OpenVPN event: WAIT"}},
        RunCase{
            "socketsAppControlAndExternalPki",
            kProfile,
            Script({Step::MakeSocketProtect("vpn.example.test", false),
                    Step::MakeSocketProtect("2001:db8::1", true),
                    Step::MakeAppControl("internal:test", "{\"a\":1}"), Step::MakeSignRequest()}),
            {true, "EPKI_ERROR", "External PKI signing requests are not wired yet."},
            {kStartLine,
             "debug OpenVPN socket protect remote=vpn.example.test ipv6=false. OpenVPN3 "
             "Windows will add the bypass route when needed.",
             "debug OpenVPN socket protect remote=2001:db8::1 ipv6=true. OpenVPN3 Windows will "
             "add the bypass route when needed.",
             "debug OpenVPN app-control internal:test: {\"a\":1}",
             "error External PKI signing requests are not wired yet."}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RunProfileTest, TapOnlyMachineNamesTheFallbackDriver) {
  Recorder recorder;
  auto client = MakeClient(recorder, Script({Step::MakeEnd(false, "", "")}),
                           {{"T", "{t}", native::kTapWindows6ComponentId}});
  client->RunProfile(kProfile);
  ASSERT_FALSE(recorder.lines.empty());
  EXPECT_NE(recorder.lines[0].find("windowsDriver=tap-windows6-fallback,"), std::string::npos);
}

// Callbacks the library makes; outside connect the client's own stop has no
// effect, so what counts here is what is written and remembered.
TEST(ClientCallbackTest, EarlyStopsAreTakenOnceAndOnlyBeforeConnect) {
  Recorder recorder;
  auto client = MakeClient(recorder);
  client->event({true, false, "TRANSPORT_ERROR", ""});
  client->event({true, false, "TRANSPORT_ERROR", "again"});
  client->log({"Session invalidated: KEEPALIVE_TIMEOUT"});
  EXPECT_TRUE(client->StoppedBeforeConnect());
  EXPECT_EQ(client->LastError(), "OpenVPN event: TRANSPORT_ERROR again");
  EXPECT_EQ(recorder.lines, (Lines{"warn OpenVPN event: TRANSPORT_ERROR", kTransportLine,
                                   "warn OpenVPN event: TRANSPORT_ERROR again",
                                   "debug Session invalidated: KEEPALIVE_TIMEOUT"}));

  Recorder second;
  auto keepalive = MakeClient(second);
  keepalive->log({"Session invalidated: KEEPALIVE_TIMEOUT"});
  keepalive->event({true, false, "TRANSPORT_ERROR", ""});
  EXPECT_EQ(second.lines, (Lines{"debug Session invalidated: KEEPALIVE_TIMEOUT", kKeepaliveLine,
                                 "warn OpenVPN event: TRANSPORT_ERROR"}));
}

TEST(ClientCallbackTest, ConnectedClientOnlyLogsErrorsAndAnswersEverySocket) {
  Recorder recorder;
  auto client = MakeClient(recorder);
  client->event({false, true, "FATAL_EARLY", "x"});
  client->event({false, false, "CONNECTED", ""});
  client->event({true, false, "TRANSPORT_ERROR", ""});
  client->log({"Session invalidated: KEEPALIVE_TIMEOUT"});
  EXPECT_TRUE(client->Connected());
  EXPECT_FALSE(client->StoppedBeforeConnect());
  EXPECT_EQ(client->LastError(), "OpenVPN event: FATAL_EARLY x");
  EXPECT_TRUE(client->socket_protect(3, "10.0.0.1", false));
  EXPECT_TRUE(client->socket_protect(4, "::1", true));
  EXPECT_FALSE(client->pause_on_connection_timeout());

  native::ClientAPI::ExternalPKICertRequest cert;
  client->external_pki_cert_request(cert);
  EXPECT_TRUE(cert.error);
  EXPECT_EQ(cert.errorText, "External PKI certificate requests are not wired yet.");
  EXPECT_EQ(recorder.lines.back(), "error External PKI certificate requests are not wired yet.");
  EXPECT_EQ(std::count(recorder.lines.begin(), recorder.lines.end(), kTransportLine), 0);
}

}  // namespace
}  // namespace corvane::service
