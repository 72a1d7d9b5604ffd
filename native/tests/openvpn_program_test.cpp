// The openvpn program behind the core layer, against a UDP socket on loopback
// that never answers: the layer's own timers decide on the layer's clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "native/posix/openvpn_program.h"
#include "native/posix/unique_fd.h"
#include "native/recording/manual_clock.h"
#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

using ClientAPI::Status;

// A self-signed certificate valid until 2126; only loaded, never verified.
const char kCa[] = R"(-----BEGIN CERTIFICATE-----
MIIBizCCATGgAwIBAgIUKSH17WfkPnfKs39cuQpeRznINaEwCgYIKoZIzj0EAwIw
GjEYMBYGA1UEAwwPY3Zvdi1sYXllci10ZXN0MCAXDTI2MTIyNzA0MDg0N1oYDzIx
MjYxMjAzMDQwODQ3WjAaMRgwFgYDVQQDDA9jdm92LWxheWVyLXRlc3QwWTATBgcq
hkjOPQIBBggqhkjOPQMBBwNCAATDurtq6eSK06hsqZmcmtyul90YWjPlKpl59J2j
XKrZTLiAXSqchrLKMMGKG7l5K5+6BGy8x2NunAjRFD0X/+kro1MwUTAdBgNVHQ4E
FgQUtuBFcmd8BteUF+D5rKE4gewW8C0wHwYDVR0jBBgwFoAUtuBFcmd8BteUF+D5
rKE4gewW8C0wDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiAYH4cV
I8PqKlVpoOUEIe1g33oovXI54ndM7mA12qfUEAIhAMMAM+V25MlJqD2CWEsUX2YC
ySGFtD5WB3SlhBRC8xZL
-----END CERTIFICATE-----
)";

class RecordingClient final : public ClientAPI::OpenVPNClient {
 public:
  using OpenVPNClient::OpenVPNClient;

  bool socket_protect(int, std::string, bool) override { return true; }
  bool pause_on_connection_timeout() override { return false; }
  void event(const ClientAPI::Event &event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event.name);
    changed_.notify_all();
  }
  void acc_event(const ClientAPI::AppCustomControlMessageEvent &) override {}
  void log(const ClientAPI::LogInfo &info) override {
    std::lock_guard lock(mutex_);
    logs_.push_back(info.text);
  }
  void external_pki_cert_request(ClientAPI::ExternalPKICertRequest &) override {}
  void external_pki_sign_request(ClientAPI::ExternalPKISignRequest &) override {}

  int Count(const std::string &name) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), name));
  }
  // True once the event has come `times` times (10 s at most).
  bool WaitFor(const std::string &name, int times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::count(events_.begin(), events_.end(), name) >= times;
    });
  }
  std::string Logs() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto &line : logs_) text += line + "\n";
    return text;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<std::string> logs_;
};

class OpenVpnProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/sbin/openvpn", X_OK) != 0) GTEST_SKIP() << "needs /usr/sbin/openvpn";
    silent_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent_.Get(), reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::getsockname(silent_.Get(), reinterpret_cast<sockaddr *>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    // The session's private folder is made under TMPDIR.
    const char *previous = std::getenv("TMPDIR");
    if (previous != nullptr) previousTemporary_ = previous;
    ::setenv("TMPDIR", temporary_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (previousTemporary_) {
      ::setenv("TMPDIR", previousTemporary_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  std::unique_ptr<RecordingClient> MakeClient(OpenVpnProgramOptions options = {}) {
    auto context = std::make_shared<OpenVpnCoreContext>();
    context->clock = &clock_;
    context->runtime = MakeOpenVpnProgramRuntime(std::move(options));
    auto client = std::make_unique<RecordingClient>(context);
    ClientAPI::Config config;
    config.content = "client\ndev tun\nproto udp\nremote 127.0.0.1 " + std::to_string(port_) +
                     "\nnobind\nverb 3\n<auth-user-pass>\nuser\npass\n</auth-user-pass>\n<ca>\n" +
                     kCa + "</ca>\n";
    config.connTimeout = 30;
    EXPECT_FALSE(client->eval_config(config).error);
    return client;
  }

  bool NothingLeft() const { return std::filesystem::is_empty(temporary_.Path()); }

  ManualClock clock_;
  TemporaryFolder temporary_{"cvov-layer"};
  std::optional<std::string> previousTemporary_;
  UniqueFd silent_;
  int port_ = 0;
};

TEST_F(OpenVpnProgramTest, ConnectionTimeOutRunsOnTheLayersClock) {
  auto client = MakeClient();
  auto connected = std::async(std::launch::async, [&] { return client->connect(); });
  ASSERT_TRUE(client->WaitFor("WAIT")) << client->Logs();
  EXPECT_FALSE(NothingLeft());
  clock_.Advance(29'000);
  EXPECT_EQ(connected.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  clock_.Advance(1'000);
  ASSERT_EQ(connected.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Status status = connected.get();
  EXPECT_TRUE(status.error);
  EXPECT_EQ(status.status, "CONNECTION_TIMEOUT");
  EXPECT_EQ(status.message, "connection timeout");
  EXPECT_EQ(client->Count("CONNECTION_TIMEOUT"), 1);
  EXPECT_EQ(client->Count("DISCONNECTED"), 1);
  EXPECT_TRUE(NothingLeft());
}

// A reconnect drops the transport at once and tries again after its delay,
// counted on the layer's clock; a stop then ends the session without error.
TEST_F(OpenVpnProgramTest, ReconnectWaitsItsDelayOnTheLayersClockAndStopEndsCleanly) {
  auto client = MakeClient();
  auto connected = std::async(std::launch::async, [&] { return client->connect(); });
  ASSERT_TRUE(client->WaitFor("WAIT")) << client->Logs();
  client->reconnect(5);
  ASSERT_TRUE(client->WaitFor("RECONNECTING")) << client->Logs();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(client->Count("WAIT"), 1) << client->Logs();
  clock_.Advance(5'000);
  EXPECT_TRUE(client->WaitFor("WAIT", 2)) << client->Logs();

  client->stop();
  ASSERT_EQ(connected.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Status status = connected.get();
  EXPECT_FALSE(status.error) << status.message;
  EXPECT_EQ(client->Count("DISCONNECTED"), 1);
  EXPECT_EQ(client->Count("CONNECTION_TIMEOUT"), 0);
  EXPECT_TRUE(NothingLeft());
}

TEST_F(OpenVpnProgramTest, ProgramThatCannotStartFailsTheSessionAndLeavesNothing) {
  auto client = MakeClient({"/nonexistent/openvpn"});
  const Status status = client->connect();
  EXPECT_TRUE(status.error);
  EXPECT_EQ(status.status, "PROCESS_START");
  EXPECT_EQ(status.message.rfind("Unable to start /nonexistent/openvpn: ", 0), 0u)
      << status.message;
  EXPECT_TRUE(NothingLeft());
}

// The runtime's refusal is the evaluation's answer, before any session.
TEST_F(OpenVpnProgramTest, RuntimeRefusalFailsTheEvaluation) {
  auto context = std::make_shared<OpenVpnCoreContext>();
  context->runtime = MakeOpenVpnProgramRuntime();
  ClientAPI::Config config;
  config.content = "client\nremote h 1\nplugin /x.so\n<ca>\nCA\n</ca>\n";
  const auto refused = ClientAPI::OpenVPNClientHelper(context).eval_config(config);
  EXPECT_TRUE(refused.error);
  EXPECT_EQ(refused.message,
            "option_error: line 3: the directive plugin is not allowed: it runs scripts or "
            "plugins");
  // Our own reading comes first; without a runtime the directive is no matter.
  EXPECT_FALSE(ClientAPI::OpenVPNClientHelper().eval_config(config).error);
  config.content = "client\nplugin /x.so\n";
  EXPECT_EQ(ClientAPI::OpenVPNClientHelper(context).eval_config(config).message,
            "option_error: remote option not specified");
}

}  // namespace
}  // namespace corvane::native
