#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "native/files.h"
#include "native/openvpn_core.h"
#include "native/paths.h"
#include "native/posix/adapter_sources.h"
#include "native/posix/process_identity.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/recording/openvpn_core_script.h"
#include "native/temporary_folder.h"
#include "native/wintun.h"

namespace corvane::native {
namespace {

using ClientAPI::Config;
using ClientAPI::EvalConfig;
using Step = OpenVpnCoreStep;

const std::string kCredentials =
    "<ca>\nCA\n</ca>\n<cert>\nCERT\n</cert>\n<key>\n-----BEGIN PRIVATE KEY-----\nK\n</key>\n";

std::string Profile(const std::string &extra) {
  return "client\ndev tun\n" + extra + kCredentials;
}

EvalConfig Evaluate(const std::string &content, bool legacy = true) {
  Config config;
  config.content = content;
  config.enableLegacyAlgorithms = legacy;
  return ClientAPI::OpenVPNClientHelper().eval_config(config);
}

struct RefusalCase {
  const char *name;
  std::string profile;
  bool legacy;
  std::string message;
};

class EvalRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EvalRefusalTest, NamesWhatIsWrong) {
  const EvalConfig evaluation = Evaluate(GetParam().profile, GetParam().legacy);
  EXPECT_TRUE(evaluation.error);
  EXPECT_EQ(evaluation.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, EvalRefusalTest,
    ::testing::Values(
        RefusalCase{"empty", " \r\n\t", true, "option_error: the profile is empty"},
        RefusalCase{"noRemote", Profile(""), true, "option_error: remote option not specified"},
        RefusalCase{"remoteWithoutHost", Profile("remote\n"), true,
                    "option_error: remote needs a host name"},
        RefusalCase{"tap", Profile("remote h 1\ndev tap0\n"), true,
                    "option_error: only layer 3 tun devices are supported"},
        RefusalCase{"tapType", Profile("remote h 1\ndev-type TAP\n"), true,
                    "option_error: only layer 3 tun devices are supported"},
        RefusalCase{"badPort", Profile("remote h 70000\n"), true,
                    "option_error: bad port number: 70000"},
        RefusalCase{"badDefaultPort", Profile("port x1\nremote h\n"), true,
                    "option_error: bad port number: x1"},
        RefusalCase{"laterRemoteBadProto", Profile("remote a 1 udp\nremote b 2 sctp\n"), true,
                    "option_error: unknown transport protocol: sctp"},
        RefusalCase{"nestedConnection",
                    "<connection>\n<connection>\nremote a\n</connection>\n</connection>\n", true,
                    "option_error: <connection> blocks cannot be nested"},
        RefusalCase{"unclosedBlock", "remote h 1\n<ca>\nCA\n", true,
                    "option_error: inline block <ca> is not closed"},
        RefusalCase{"noCa", "remote h 1\n<cert>\nC\n</cert>\n<key>\nK\n</key>\n", true,
                    "option_error: no CA certificate: the profile needs an inline <ca> block"},
        RefusalCase{"keyFile", "remote h 1\nkey client.key\n<ca>\nCA\n</ca>\n", true,
                    "option_error: key refers to the file client.key; embed it as an inline "
                    "<key> block"},
        RefusalCase{"legacyCipher", Profile("remote h 1\ncipher bf-cbc\n"), false,
                    "option_error: cipher bf-cbc is a legacy algorithm and legacy algorithms are "
                    "not enabled"},
        RefusalCase{"unknownDriver", Profile("remote h 1\nwindows-driver Foo\n"), true,
                    "option_error: unknown windows-driver: foo"}),
    [](const auto &info) { return std::string(info.param.name); });

struct FactsCase {
  const char *name;
  std::string profile;
  std::string host, port, proto;
  bool autologin, externalPki, keyPassword, allowSave;
  std::string driver;
  std::string dcoReason;
};

class EvalFactsTest : public ::testing::TestWithParam<FactsCase> {};

TEST_P(EvalFactsTest, ReadsTheProfile) {
  const FactsCase &expected = GetParam();
  const EvalConfig evaluation = Evaluate(expected.profile);
  ASSERT_FALSE(evaluation.error) << evaluation.message;
  EXPECT_EQ(evaluation.remoteHost, expected.host);
  EXPECT_EQ(evaluation.remotePort, expected.port);
  EXPECT_EQ(evaluation.remoteProto, expected.proto);
  EXPECT_EQ(evaluation.autologin, expected.autologin);
  EXPECT_EQ(evaluation.externalPki, expected.externalPki);
  EXPECT_EQ(evaluation.privateKeyPasswordRequired, expected.keyPassword);
  EXPECT_EQ(evaluation.allowPasswordSave, expected.allowSave);
  EXPECT_EQ(evaluation.windowsDriver, expected.driver);
  EXPECT_EQ(evaluation.dcoIncompatibilityReason, expected.dcoReason);
  EXPECT_EQ(evaluation.dcoCompatible, expected.dcoReason.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, EvalFactsTest,
    ::testing::Values(
        FactsCase{"defaults", Profile("remote vpn.example.test\n"), "vpn.example.test", "1194",
                  "UDP", true, false, false, true, "", ""},
        FactsCase{"firstRemoteWins", Profile("proto tcp-client\nport 443\nremote a\nremote b 1\n"),
                  "a", "443", "TCP", true, false, false, true, "", ""},
        FactsCase{"remoteOwnProto", Profile("proto udp\nremote a 1 tcp6\n"), "a", "1", "TCPv6",
                  true, false, false, true, "", ""},
        FactsCase{"connectionBlock",
                  "<connection>\nremote c 1200 udp4\n</connection>\nremote d 1\n" + kCredentials,
                  "c", "1200", "UDPv4", true, false, false, true, "", ""},
        FactsCase{"connectionOwnPortAndProto",
                  "port 9\nproto udp\n<connection>\nremote c\nport 443\nproto tcp-client\n"
                  "</connection>\n" +
                      kCredentials,
                  "c", "443", "TCP", true, false, false, true, "", ""},
        FactsCase{"commentsAndCase", "# remote x 1\n;remote y 2\nREMOTE Z 3\n" + kCredentials, "Z",
                  "3", "UDP", true, false, false, true, "", ""},
        FactsCase{"crlf", "remote h 5\r\n<ca>\r\nCA\r\n</ca>\r\n", "h", "5", "UDP", true, false,
                  false, true, "", ""},
        FactsCase{"credentialsAsked", Profile("remote h 1\nauth-user-pass\nauth-nocache\n"), "h",
                  "1", "UDP", false, false, false, false, "", ""},
        FactsCase{
            "credentialsInline",
            Profile(
                "remote h 1\nauth-user-pass\n<auth-user-pass>\nuser\npass\n</auth-user-pass>\n"),
            "h", "1", "UDP", true, false, false, true, "", ""},
        FactsCase{"externalKey", "remote h 1\nmanagement-external-key\n<ca>\nCA\n</ca>\n", "h", "1",
                  "UDP", true, true, false, true, "", ""},
        FactsCase{"certWithoutKey", "remote h 1\n<ca>\nCA\n</ca>\n<cert>\nC\n</cert>\n", "h", "1",
                  "UDP", true, true, false, true, "", ""},
        FactsCase{
            "encryptedKey",
            "remote h 1\n<ca>\nCA\n</ca>\n<key>\n-----BEGIN ENCRYPTED PRIVATE KEY-----\n</key>\n",
            "h", "1", "UDP", true, false, true, true, "", ""},
        FactsCase{"driver", Profile("remote h 1\nwindows-driver TAP-Windows6\n"), "h", "1", "UDP",
                  true, false, false, true, "tap-windows6", ""},
        FactsCase{"compression", Profile("remote h 1\ncomp-lzo\n"), "h", "1", "UDP", true, false,
                  false, true, "", "compression is not supported with data channel offload"},
        FactsCase{"compressionStub", Profile("remote h 1\ncompress stub-v2\ncomp-lzo no\n"), "h",
                  "1", "UDP", true, false, false, true, "", ""},
        FactsCase{"fragment", Profile("remote h 1\nfragment 1300\n"), "h", "1", "UDP", true, false,
                  false, true, "", "fragment is not supported with data channel offload"},
        FactsCase{"cbcOnly", Profile("remote h 1\ndata-ciphers AES-256-CBC:AES-128-CBC\n"), "h",
                  "1", "UDP", true, false, false, true, "",
                  "data channel cipher AES-256-CBC is not an AEAD cipher"},
        FactsCase{"aeadListed",
                  Profile("remote h 1\ncipher BF-CBC\ndata-ciphers BF-CBC:AES-128-GCM\n"), "h", "1",
                  "UDP", true, false, false, true, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NetworkAdapterClassTest, ListsRegisteredAndOpenWintunAdaptersAndRefusesBadEntries) {
  TemporaryFolder root;
  const std::string folder = NetworkClassFolder(root.Path());
  std::error_code error;
  ASSERT_TRUE(RegisterNetworkClassEntry(
      folder, {"TAP One", "{00000000-0000-0000-0000-0000000000a1}", kTapWindows6ComponentId},
      error));
  ASSERT_TRUE(RegisterNetworkClassEntry(
      folder, {"DCO", "{00000000-0000-0000-0000-0000000000b1}", kOvpnDcoComponentId}, error));
  EXPECT_FALSE(RegisterNetworkClassEntry(folder, {"x", "../../evil", "tap0901"}, error));
  EXPECT_FALSE(RegisterNetworkClassEntry(
      folder, {"x", "{00000000-0000-0000-0000-0000000000c1}", ""}, error));
  ASSERT_TRUE(WriteFileAtomically(CombinePath(folder, "junk.netclass"), "{not json", error));

  ASSERT_TRUE(WriteFileAtomically(root.Child("wintun.dll"), "", error));
  MapEnvironment environment({{"CORVANE_PROGRAM_DATA_DIR", root.Path()}});
  auto wintun = LoadWintunLibrary(root.Path(), environment);
  AdapterGuid guid{};
  ASSERT_TRUE(ParseAdapterGuid("{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}", guid));
  auto adapter = wintun->CreateAdapter("Core Test Wintun", "Test", guid);

  auto adapters = CreateSystemNetworkAdapterClass(environment);
  TapNameGuidPairList taps(TunWinType::TapWindows6, *adapters);
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0].name, "TAP One");
  EXPECT_EQ(taps[0].guid, "{00000000-0000-0000-0000-0000000000A1}");
  EXPECT_EQ(TapNameGuidPairList(TunWinType::OvpnDco, *adapters).size(), 1u);
  TapNameGuidPairList wintuns(TunWinType::Wintun, *adapters);
  ASSERT_EQ(wintuns.size(), 1u);
  EXPECT_EQ(wintuns[0].name, "Core Test Wintun");
  EXPECT_EQ(wintuns[0].guid, "{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}");

  adapter.reset();
  EXPECT_TRUE(TapNameGuidPairList(TunWinType::Wintun, *adapters).empty());
}

TEST(NetworkAdapterClassTest, MissingFolderIsEmptyAndUnreadableOneThrows) {
  TemporaryFolder root;
  MapEnvironment environment({{"CORVANE_PROGRAM_DATA_DIR", root.Path()}});
  EXPECT_TRUE(CreateSystemNetworkAdapterClass(environment)->ListEntries().empty());
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(NetworkClassFolder(root.Path()), "not a folder", error));
  EXPECT_THROW(CreateSystemNetworkAdapterClass(environment)->ListEntries(), std::runtime_error);
}

// The driver's adapters are machine-wide: one held open by another process is
// listed while that process holds it, and not after it closes it or ends.
class WintunAcrossProcessesTest : public ::testing::TestWithParam<bool> {};

TEST_P(WintunAcrossProcessesTest, ListedWhileTheOwnerHoldsIt) {
  const bool closeBeforeExit = GetParam();
  TemporaryFolder root;
  std::error_code error;
  ASSERT_TRUE(WriteFileAtomically(root.Child("wintun.dll"), "", error));
  MapEnvironment environment({{"CORVANE_PROGRAM_DATA_DIR", root.Path()}});
  int ready[2], proceed[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(proceed), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(proceed[1]);
    auto library = LoadWintunLibrary(root.Path(), environment);
    AdapterGuid guid{};
    ParseAdapterGuid("{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}", guid);
    auto adapter = library ? library->CreateAdapter("Held Elsewhere", "Test", guid) : nullptr;
    char byte = adapter ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(proceed[0], &byte, 1);
    if (closeBeforeExit) {
      adapter.reset();
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(proceed[0], &byte, 1);
    }
    // Ends without closing anything when asked to, as a crashed owner would.
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(proceed[0]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');

  auto adapters = CreateSystemNetworkAdapterClass(environment);
  TapNameGuidPairList held(TunWinType::Wintun, *adapters);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].name, "Held Elsewhere");
  EXPECT_EQ(held[0].guid, "{868F3E2A-8F9A-4FD2-A4EF-34CD1609A772}");
  EXPECT_TRUE(ListWintunAdapters().empty()) << "not held by this process";

  if (closeBeforeExit) {
    ASSERT_EQ(::write(proceed[1], &byte, 1), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(TapNameGuidPairList(TunWinType::Wintun, *adapters).empty()) << "after close";
  }
  ASSERT_EQ(::write(proceed[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(TapNameGuidPairList(TunWinType::Wintun, *adapters).empty()) << "after exit";
  ::close(ready[0]);
  ::close(proceed[1]);
}

INSTANTIATE_TEST_SUITE_P(Owner, WintunAcrossProcessesTest, ::testing::Bool(), [](const auto &info) {
  return info.param ? "ClosesIt" : "EndsHoldingIt";
});

TEST(WintunRecordTest, RecordOfAReusedProcessIdIsIgnored) {
  TemporaryFolder root;
  std::error_code error;
  const std::string folder = WintunRecordFolder(root.Path());
  // This process's id with another start time: the owner it names has ended.
  const nlohmann::ordered_json record = {{"name", "Stale"},
                                         {"tunnelType", "Test"},
                                         {"guid", "{00000000-0000-0000-0000-0000000000D1}"},
                                         {"pid", static_cast<long>(::getpid())},
                                         {"start", ProcessStartTicks(::getpid()).value_or(0) + 1}};
  ASSERT_TRUE(EnsureFolderTree(folder, error));
  ASSERT_TRUE(WriteFileAtomically(CombinePath(folder, "Stale.wintun"), record.dump(), error));
  MapEnvironment environment({{"CORVANE_PROGRAM_DATA_DIR", root.Path()}});
  EXPECT_TRUE(CreateSystemNetworkAdapterClass(environment)->ListEntries().empty());
}

// Records every callback as one line and lets the test wait for a line.
class RecordingClient final : public ClientAPI::OpenVPNClient {
 public:
  using OpenVPNClient::OpenVPNClient;

  bool socket_protect(int, std::string remote, bool ipv6) override {
    Add("protect " + remote + (ipv6 ? " v6" : " v4"));
    return true;
  }
  bool pause_on_connection_timeout() override { return pauseOnTimeout; }
  void event(const ClientAPI::Event &event) override {
    Add("event " + event.name + (event.info.empty() ? "" : " " + event.info) +
        (event.error ? " error" : "") + (event.fatal ? " fatal" : ""));
    if (onEvent) onEvent(event);
  }
  void acc_event(const ClientAPI::AppCustomControlMessageEvent &event) override {
    Add("acc " + event.protocol + " " + event.payload);
  }
  void log(const ClientAPI::LogInfo &info) override { Add("log " + info.text); }
  void external_pki_cert_request(ClientAPI::ExternalPKICertRequest &request) override {
    Add("cert request");
    request.error = true;
    request.errorText = "no certificate";
  }
  void external_pki_sign_request(ClientAPI::ExternalPKISignRequest &request) override {
    Add("sign request");
    request.error = true;
    request.errorText = "no signature";
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool WaitForLine(const std::string &line) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
  }

  bool pauseOnTimeout = false;
  std::function<void(const ClientAPI::Event &)> onEvent;

 private:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

struct Session {
  explicit Session(std::optional<OpenVpnCoreScript> script, int timeout = 30,
                   std::string profile = Profile("remote vpn.example.test 443 tcp\n")) {
    auto context = std::make_shared<OpenVpnCoreContext>();
    context->clock = &clock;
    if (script) context->script = std::make_shared<const OpenVpnCoreScript>(std::move(*script));
    client = std::make_unique<RecordingClient>(context);
    Config config;
    config.content = std::move(profile);
    config.connTimeout = timeout;
    evaluation = client->eval_config(config);
  }
  void Start() {
    thread = std::thread([this] { status = client->connect(); });
  }
  ~Session() {
    if (thread.joinable()) {
      client->stop();
      thread.join();
    }
  }
  ClientAPI::Status Finish() {
    thread.join();
    return status;
  }

  ManualClock clock;
  std::unique_ptr<RecordingClient> client;
  EvalConfig evaluation;
  std::thread thread;
  ClientAPI::Status status;
};

TEST(OpenVpnClientTest, AcceptingServerComesUpHoldsAndStopsOnRequest) {
  Session session(std::nullopt);
  session.client->stop();  // not running yet: no effect
  session.Start();
  ASSERT_TRUE(session.client->WaitForLine("event CONNECTED vpn.example.test:443 (TCP)"));
  session.client->stop();
  const auto status = session.Finish();
  EXPECT_FALSE(status.error);
  EXPECT_EQ(session.client->Lines(),
            (std::vector<std::string>{
                "event RESOLVE vpn.example.test", "protect vpn.example.test v4",
                "log Contacting vpn.example.test:443 via TCP", "event WAIT", "event CONNECTING",
                "event GET_CONFIG", "event ASSIGN_IP", "event ADD_ROUTES",
                "event CONNECTED vpn.example.test:443 (TCP)", "event DISCONNECTED"}));
}

TEST(OpenVpnClientTest, ProfileNeedingCredentialsIsRefusedByTheServer) {
  Session session(std::nullopt, 30, Profile("remote h 1\nauth-user-pass\n"));
  session.Start();
  const auto status = session.Finish();
  EXPECT_TRUE(status.error);
  EXPECT_EQ(status.status, "NEED_CREDS");
  EXPECT_EQ(session.client->Lines().back(), "event NEED_CREDS error fatal");
}

TEST(OpenVpnClientTest, ConnectWithoutAGoodEvaluationFails) {
  RecordingClient fresh;
  EXPECT_TRUE(fresh.connect().error);
  Session rejected(std::nullopt, 30, "dev tun\n");
  rejected.Start();
  const auto status = rejected.Finish();
  EXPECT_TRUE(status.error);
  EXPECT_EQ(status.message, "option_error: remote option not specified");
  EXPECT_TRUE(rejected.client->Lines().empty());
}

TEST(OpenVpnClientTest, ScriptedStepsRunInOrderAndEndTheSession) {
  Session session(
      OpenVpnCoreScript{{Step::MakeLog("hello"), Step::MakeAppControl("internal:test", "{}"),
                         Step::MakeSocketProtect("::1", true), Step::MakeEvent("CONNECTED"),
                         Step::MakeEvent("AUTH_FAILED", "bad", true, true),
                         Step::MakeEnd(true, "AUTH_FAILED", "bad")},
                        {}});
  session.Start();
  const auto status = session.Finish();
  EXPECT_TRUE(status.error);
  EXPECT_EQ(status.status, "AUTH_FAILED");
  EXPECT_EQ(status.message, "bad");
  EXPECT_EQ(session.client->Lines(),
            (std::vector<std::string>{"log hello", "acc internal:test {}", "protect ::1 v6",
                                      "event CONNECTED", "event AUTH_FAILED bad error fatal"}));
}

TEST(OpenVpnClientTest, ExternalPkiRefusalEndsTheSession) {
  for (const auto &[step, status, text] :
       {std::tuple{Step::MakeCertRequest(), "EPKI_CERT_ERROR", "no certificate"},
        std::tuple{Step::MakeSignRequest(), "EPKI_ERROR", "no signature"}}) {
    Session session(OpenVpnCoreScript{{step, Step::MakeEvent("CONNECTED")}, {}});
    session.Start();
    const auto result = session.Finish();
    EXPECT_TRUE(result.error);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.message, text);
    EXPECT_EQ(session.client->Lines().size(), 1u);
  }
}

TEST(OpenVpnClientTest, ConnectionTimeoutFollowsTheClock) {
  Session session(OpenVpnCoreScript{{Step::MakeEvent("WAIT"), Step::MakeHold()}, {}});
  session.Start();
  ASSERT_TRUE(session.client->WaitForLine("event WAIT"));
  session.clock.Advance(29999);
  session.clock.Advance(1);
  const auto status = session.Finish();
  EXPECT_TRUE(status.error);
  EXPECT_EQ(status.status, "CONNECTION_TIMEOUT");
  EXPECT_EQ(session.client->Lines().back(), "event CONNECTION_TIMEOUT error fatal");
}

TEST(OpenVpnClientTest, TimeoutPausesWhenTheClientAsksAndResumesOnReconnect) {
  Session session(OpenVpnCoreScript{{Step::MakeEvent("WAIT"), Step::MakeWait(60000)},
                                    {Step::MakeEvent("CONNECTED")}});
  session.client->pauseOnTimeout = true;
  session.Start();
  ASSERT_TRUE(session.client->WaitForLine("event WAIT"));
  session.clock.Advance(30000);
  ASSERT_TRUE(session.client->WaitForLine("event PAUSE"));
  session.clock.Advance(600000);  // paused: no second time-out
  session.client->reconnect(0);
  ASSERT_TRUE(session.client->WaitForLine("event CONNECTED"));
  session.client->stop();
  session.Finish();
  EXPECT_EQ(
      session.client->Lines(),
      (std::vector<std::string>{"event WAIT", "event CONNECTION_TIMEOUT error fatal", "event PAUSE",
                                "event RECONNECTING", "event CONNECTED", "event DISCONNECTED"}));
}

TEST(OpenVpnClientTest, WaitsPassOnTheClockAndNoTimeoutOnceConnected) {
  Session session(
      OpenVpnCoreScript{{Step::MakeEvent("CONNECTED"), Step::MakeWait(5000),
                         Step::MakeEvent("RECONNECTING"), Step::MakeEvent("CONNECTED", "again")},
                        {}});
  session.Start();
  ASSERT_TRUE(session.client->WaitForLine("event CONNECTED"));
  session.clock.Advance(4999);
  session.clock.Advance(1);
  ASSERT_TRUE(session.client->WaitForLine("event CONNECTED again"));
  session.clock.Advance(3600000);
  session.client->stop();
  EXPECT_FALSE(session.Finish().error);
}

TEST(OpenVpnClientTest, ReconnectRunsTheReconnectStepsAndRestartsTheDeadline) {
  Session session(OpenVpnCoreScript{{Step::MakeEvent("CONNECTED")},
                                    {Step::MakeEvent("WAIT"), Step::MakeHold()}});
  session.Start();
  ASSERT_TRUE(session.client->WaitForLine("event CONNECTED"));
  session.client->reconnect(0);
  ASSERT_TRUE(session.client->WaitForLine("event WAIT"));
  session.clock.Advance(30000);
  const auto status = session.Finish();
  EXPECT_EQ(status.status, "CONNECTION_TIMEOUT");
  EXPECT_EQ(session.client->Lines(),
            (std::vector<std::string>{"event CONNECTED", "event RECONNECTING", "event WAIT",
                                      "event CONNECTION_TIMEOUT error fatal"}));
}

TEST(OpenVpnClientTest, StopFromInsideACallbackEndsTheSession) {
  Session session(OpenVpnCoreScript{
      {Step::MakeEvent("TRANSPORT_ERROR", "", true), Step::MakeEvent("CONNECTED")}, {}});
  session.client->onEvent = [&](const ClientAPI::Event &event) {
    if (event.name == "TRANSPORT_ERROR") session.client->stop();
  };
  session.Start();
  EXPECT_FALSE(session.Finish().error);
  EXPECT_EQ(session.client->Lines(),
            (std::vector<std::string>{"event TRANSPORT_ERROR error", "event DISCONNECTED"}));
  // After the end, requests do nothing and a second connect runs afresh.
  session.client->stop();
  session.client->onEvent = nullptr;
  session.client->reconnect(0);
  session.Start();
  ASSERT_TRUE(session.client->WaitForLine("event CONNECTED"));
  session.client->stop();
  session.Finish();
}

}  // namespace
}  // namespace corvane::native
