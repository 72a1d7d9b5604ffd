#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "native/recording/map_environment.h"
#include "plugin/certificate_warm_up.h"
#include "plugin/launch_at_startup.h"
#include "plugin/tests/plugin_harness.h"

namespace corvane::plugin::testing {
namespace {

class LaunchAtStartupTest : public ::testing::Test, public PluginHarness {
 protected:
  void SetUp() override { Register(); }
  bool Enabled() { return Call("getLaunchAtStartup").value == EncodableValue(true); }
  Answer Set(EncodableValue arguments) { return Call("setLaunchAtStartup", std::move(arguments)); }
  static EncodableValue Flag(bool on) { return EncodableValue(EncodableMap{{"enabled", on}}); }
  void WriteValue(native::RegistryValueType type, const std::string &data) {
    native::ErrorCode error = 0;
    ASSERT_TRUE(runKey->CreateKey(error));
    ASSERT_TRUE(runKey->SetValue(kRunValueName, {type, data}, error));
  }
};

TEST_F(LaunchAtStartupTest, TurnsOnAndOffAndReadsOnlyItsOwnExactValue) {
  EXPECT_FALSE(Enabled());
  EXPECT_EQ(Set(Flag(false)).kind, Answer::Kind::Success) << "nothing to remove is fine";
  ASSERT_EQ(Set(Flag(true)).kind, Answer::Kind::Success);
  EXPECT_TRUE(Enabled());
  native::ErrorCode error = 0;
  const auto stored = runKey->QueryValue(kRunValueName, error);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, native::RegistryValueType::String);
  EXPECT_EQ(stored->data, "\"" + executablePath + "\" --startup" + std::string(1, '\0'));
  ASSERT_EQ(Set(Flag(false)).kind, Answer::Kind::Success);
  EXPECT_FALSE(Enabled());

  std::string otherCase = executablePath;
  otherCase[otherCase.size() - 5] = 'E';  // CorvaneVPN.Exe
  WriteValue(native::RegistryValueType::String, "\"" + otherCase + "\" --startup");
  EXPECT_FALSE(Enabled()) << "another copy's value reads as off";
  WriteValue(native::RegistryValueType::ExpandString, "\"" + executablePath + "\" --startup");
  EXPECT_FALSE(Enabled()) << "only a plain string counts";
  WriteValue(native::RegistryValueType::String, std::string("x\0\"", 3) + executablePath);
  EXPECT_FALSE(Enabled()) << "the value ends at its first NUL";
  ASSERT_EQ(Set(Flag(true)).kind, Answer::Kind::Success);
  EXPECT_TRUE(Enabled()) << "turning it on rewrites the exact form";
}

TEST_F(LaunchAtStartupTest, RefusesAnythingButABooleanFlag) {
  for (const EncodableValue &arguments :
       {EncodableValue(), EncodableValue(true), EncodableValue(EncodableMap{}),
        EncodableValue(EncodableMap{{"enabled", 1}}),
        EncodableValue(EncodableMap{{"enabled", "true"}})}) {
    const Answer answer = Set(arguments);
    EXPECT_EQ(answer.code, "invalid_arguments") << arguments;
    EXPECT_EQ(answer.message, "Missing enabled flag.");
  }
  EXPECT_FALSE(Enabled());
}

TEST(LaunchAtStartupFailures, SayWhatCouldNotBeDone) {
  native::TemporaryFolder root;
  std::ofstream(root.Child("file")) << "not a folder";
  native::MapEnvironment blocked;
  blocked.Set("CORVANE_APP_DATA_DIR", root.Child("file"));
  auto key = native::CreateRunKey(blocked);
  std::string error;
  EXPECT_FALSE(SetLaunchAtStartup(*key, "/opt/CorvaneVPN", true, error));
  EXPECT_EQ(error, "Unable to open Windows startup registry key: File exists");

  native::MapEnvironment fine;
  fine.Set("CORVANE_APP_DATA_DIR", root.Child("AppData"));
  key = native::CreateRunKey(fine);
  EXPECT_FALSE(SetLaunchAtStartup(*key, "", true, error));
  EXPECT_EQ(error, "Unable to resolve the CorvaneVPN executable path.");
  EXPECT_FALSE(GetLaunchAtStartup(*key, ""));
  EXPECT_EQ(BuildStartupCommand("C:\\Program Files\\CorvaneVPN\\CorvaneVPN.exe"),
            "\"C:\\Program Files\\CorvaneVPN\\CorvaneVPN.exe\" --startup");
}

TEST(WarmUpUrls, SplitIntoSchemeHostPortAndPath) {
  struct Case {
    const char *url;
    bool splits;
    WarmUpTarget target;
  };
  const Case cases[] = {
      {"https://api.example/v1/", true, {true, "api.example", 443, "/v1/"}},
      {"http://127.0.0.1:8080", true, {false, "127.0.0.1", 8080, "/"}},
      {"HTTPS://[::1]:8443/x?y=1#frag", true, {true, "::1", 8443, "/x?y=1"}},
      {"http://host?q", true, {false, "host", 80, "/?q"}},
      {"ftp://host/", false, {}},
      {"no scheme", false, {}},
      {"https://", false, {}},
      {"https://user:secret@host/", true, {true, "host", 443, "/"}},
      {"https://user@/", false, {}},
      {"http://host:0/", false, {}},
      {"http://host:70000/", false, {}},
      {"http://host:8o/", false, {}},
      {"", false, {}},
  };
  for (const auto &item : cases) {
    const auto target = SplitWarmUpUrl(item.url);
    ASSERT_EQ(target.has_value(), item.splits) << item.url;
    if (!target) continue;
    EXPECT_EQ(target->secure, item.target.secure) << item.url;
    EXPECT_EQ(target->host, item.target.host) << item.url;
    EXPECT_EQ(target->port, item.target.port) << item.url;
    EXPECT_EQ(target->path, item.target.path) << item.url;
  }
}

// A local server that counts the requests it sees.
class CountingServer {
 public:
  CountingServer() {
    server_.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
      std::lock_guard lock(mutex_);
      seen_[request.method + " " + request.path + " " + request.get_header_value("User-Agent")]++;
      response.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~CountingServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::map<std::string, int> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int Total() {
    int total = 0;
    for (const auto &[request, count] : Seen()) total += count;
    return total;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, int> seen_;
  std::thread thread_;
};

TEST(CertificateWarmUp, SendsOneHeadRequestPerAddressInTheBackground) {
  CountingServer server;
  PluginHarness harness;
  harness.services.sendWarmUpRequest = SendWarmUpRequest;
  harness.Register();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const EncodableValue urls(EncodableMap{
      {"urls", EncodableList{base, "ftp://127.0.0.1/", "", base + "/health?x=1", 5, base + "/b"}}});
  const Answer answer = harness.Call("warmUpCertificateTrust", urls);
  EXPECT_EQ(answer.kind, Answer::Kind::Success);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.Total() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string agent = " CorvaneVPN certificate warm up";
  EXPECT_EQ(server.Seen(),
            (std::map<std::string, int>{
                {"HEAD /" + agent, 1}, {"HEAD /b" + agent, 1}, {"HEAD /health" + agent, 1}}));
}

TEST(CertificateWarmUp, GivesUpSilentlyOnAnAddressNobodyAnswers) {
  // A port with no listener: the request is refused at once and reports nothing.
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
  ::close(socket);
  const int port = ntohs(address.sin_port);
  const auto start = std::chrono::steady_clock::now();
  SendWarmUpRequest("https://127.0.0.1:" + std::to_string(port) + "/");
  SendWarmUpRequest("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace corvane::plugin::testing
