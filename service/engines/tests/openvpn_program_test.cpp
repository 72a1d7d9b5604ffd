// The service's OpenVPN sessions on Debian's openvpn program: refusals through
// the pipe, and (as root) real sessions against an openvpn server in a
// network namespace of the test's own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "native/openvpn_core_library.h"
#include "native/posix/openvpn_program.h"
#include "service/engines/tests/openvpn_network.h"
#include "service/engines/tests/service_process_fixture.h"

namespace corvane::service::testing {
namespace {

using manager_pipe::ManagerCommand;
using manager_pipe::ManagerReplyStatus;

constexpr char kUser[] = "cvov-user";
constexpr char kPassword[] = "right \"horse\" battery";

std::string Profile(const std::string &ca, const std::string &password,
                    const std::string &extra = {}) {
  return "client\ndev tun\nproto udp\nremote 192.168.231.1 1194\nnobind\n"
         "remote-cert-tls server\nauth-user-pass\nverb 3\nconnect-retry 1\n" +
         extra + "<ca>\n" + ca + "</ca>\n<auth-user-pass>\n" + kUser + "\n" + password +
         "\n</auth-user-pass>\n";
}

// Processes whose parent is the given one.
std::vector<std::string> ChildrenOf(pid_t parent) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadText(entry.path().string() + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      names.push_back(stat.substr(stat.find('(') + 1, close - stat.find('(') - 1));
    }
  }
  return names;
}

// Processes whose command line names the path (the program's profile is
// under the service's temporary folder).
std::vector<std::string> ProcessesNaming(const std::string &path) {
  std::vector<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = ReadText(entry.path().string() + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    if (command.find(path) != std::string::npos) found.push_back(pid + ": " + command);
  }
  return found;
}

// The real service with the openvpn program behind its core layer, its
// temporary folder one the test can look into.
class OpenVpnProgramServiceTest : public ServiceProcessTest {
 protected:
  void SetUp() override {
    ServiceProcessTest::SetUp();
    std::ofstream(serviceFolder_ + "/" + native::kOpenVpnCoreLibraryFile) << "openvpn-program\n";
    std::filesystem::create_directory(temporary_);
    service_.AddEnvironment("TMPDIR=" + temporary_);
  }

  std::vector<std::string> TemporaryEntries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(temporary_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  pid_t ServicePid() const {
    // The service is the one process whose executable is the copied binary.
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
      std::error_code error;
      const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
      if (!error && exe == servicePath_) return std::stoi(entry.path().filename().string());
    }
    return -1;
  }

  std::string temporary_ = service_.Root() + "/tmp";
};

// Each refused directive, on a profile that is otherwise fine, is refused at
// the start with its reason; no program runs and no file is made.
TEST_F(OpenVpnProgramServiceTest, RefusedDirectivesNeverStartTheProgram) {
  StartService();
  struct Case {
    const char *line;
    const char *reason;
  };
  const Case cases[] = {
      {"up /bin/true", "it runs scripts or plugins"},
      {"plugin /usr/lib/x.so", "it runs scripts or plugins"},
      {"script-security 2", "it runs scripts or plugins"},
      {"engine dynamic", "it loads libraries"},
      {"providers legacy", "it loads libraries"},
      {"status /tmp/cvov-status", "it reads or writes a file by path"},
      {"log-append /tmp/cvov-log", "it reads or writes a file by path"},
      {"ca /etc/ssl/certs/ca.pem", "it reads or writes a file by path"},
      {"auth-user-pass /root/creds", "it reads or writes a file by path"},
      {"user nobody", "it changes the user, folder or process placement"},
      {"cd /", "it changes the user, folder or process placement"},
      {"daemon", "it changes the user, folder or process placement"},
      {"setenv FOO bar", "it sets environment variables"},
      {"management 127.0.0.1 7505", "the service itself configures the management interface"},
      {"management-hold", "the service itself configures the management interface"},
      // Read as the program splits words: a third argument, the proxy's password file.
      {"http-proxy 127.0.0.1 \"8080\"\"/root/creds\"", "it reads or writes a file by path"},
      {"http-proxy 127.0.0.1 \"\"\"\"", "it reads or writes a file by path"},
      {"socks-proxy 127.0.0.1 '1080''/root/creds'", "it reads or writes a file by path"},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.line);
    const std::string profile = "client\ndev tun\nremote 192.168.231.1 1194\n" +
                                std::string(item.line) + "\n<ca>\nCA\n</ca>\n";
    const Reply reply = Send(ManagerCommand::OpenVpnStart, profile);
    EXPECT_EQ(reply.status, ManagerReplyStatus::Failed);
    const std::string name = std::string(item.line).substr(0, std::string(item.line).find(' '));
    EXPECT_EQ(reply.text.rfind("OpenVPN3 eval_config failed: option_error: line 4: the directive " +
                                   name + " is not allowed: " + item.reason,
                               0),
              0u)
        << reply.text;
    EXPECT_EQ(Send(ManagerCommand::OpenVpnStatus).text, "error\n" + reply.text);
  }
  const Reply unknown =
      Send(ManagerCommand::OpenVpnStart, "client\nremote h 1\n<ca>\nCA\n</ca>\n<dh>\nx\n</dh>\n");
  EXPECT_EQ(unknown.text,
            "OpenVPN3 eval_config failed: option_error: line 6: the inline block <dh> is not "
            "passed on to the OpenVPN program");
  // A cipher list of nothing but colons once took the service down.
  const Reply noCipher = Send(ManagerCommand::OpenVpnStart,
                              "client\ndev tun\nremote 192.168.231.1 1194\ndata-ciphers :\n"
                              "<ca>\nCA\n</ca>\n");
  EXPECT_EQ(noCipher.text,
            "OpenVPN3 eval_config failed: option_error: the data-ciphers list names no cipher");
  EXPECT_EQ(Send(ManagerCommand::Ping).status, ManagerReplyStatus::Ok);
  EXPECT_TRUE(TemporaryEntries().empty());
  EXPECT_TRUE(ChildrenOf(ServicePid()).empty());
  EXPECT_EQ(StopService(), 0);
}

// A value the program itself rejects, which our evaluation lets through: the
// program exits before its management interface is up, and the session ends
// in the error state with the program's own words.
TEST_F(OpenVpnProgramServiceTest, ProgramThatRejectsTheProfileEndsInErrorAndLeavesNothing) {
  StartService();
  const Reply started = Send(ManagerCommand::OpenVpnStart,
                             "client\ndev tun\nremote 127.0.0.1 1\nremote-cert-tls bogus\n"
                             "<ca>\nCA\n</ca>\n");
  EXPECT_EQ(started.text, "connecting");
  const std::string status = SendUntilChanged(ManagerCommand::OpenVpnStatus, "connecting").text;
  EXPECT_EQ(status.rfind("error\n", 0), 0u) << status;
  EXPECT_NE(status.find("exit code 1: Options error: --remote-cert-tls"), std::string::npos)
      << status << "\n"
      << ReadText(dataFolder_ + "/OpenVPN/runtime.log");
  EXPECT_TRUE(TemporaryEntries().empty());
  EXPECT_TRUE(ChildrenOf(ServicePid()).empty());
  EXPECT_EQ(StopService(), 0);
}

// Real sessions: an openvpn server in a namespace of its own that checks a
// username and password with a script in the test's folder, and the service
// in the client namespace.
class OpenVpnTunnelTest : public OpenVpnProgramServiceTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0 ||
        ::access("/usr/sbin/openvpn", X_OK) != 0) {
      skip_ = "needs root, /dev/net/tun and /usr/sbin/openvpn";
      return;
    }
    folder_ = new native::TemporaryFolder("cvov-server");
    certificates_ = new TestCertificates(*folder_);
    if (!certificates_->error.empty()) return;
    namespaces_ = new NamespacePair();
    if (!namespaces_->Error().empty()) return;
    const std::string check = folder_->Child("check.sh");
    std::ofstream(check) << "#!/bin/sh\n{ read -r user; read -r pass; } < \"$1\"\n"
                         << "[ \"$user\" = '" << kUser << "' ] && [ \"$pass\" = '" << kPassword
                         << "' ]\n";
    ::chmod(check.c_str(), 0700);
    const std::string config = folder_->Child("server.conf");
    std::ofstream(config) << "port 1194\nproto udp\nlocal 192.168.231.1\ndev tun\n"
                             "topology subnet\nserver 10.231.0.0 255.255.255.0\n"
                             "keepalive 2 10\ndh none\nverify-client-cert none\n"
                             // A server may push a verbosity that would log key material.
                             "push \"verb 11\"\n"
                             "username-as-common-name\nscript-security 2\n"
                             "auth-user-pass-verify "
                          << check << " via-file\ntmp-dir " << folder_->Path() << "\nverb 3\n<ca>\n"
                          << certificates_->ca << "</ca>\n<cert>\n"
                          << certificates_->serverCert << "</cert>\n<key>\n"
                          << certificates_->serverKey << "</key>\n";
    log_ = folder_->Child("server.log");
    native::UniqueFd log(::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    native::ErrorCode error = 0;
    auto started =
        native::StartChildProcess({{"/usr/sbin/ip", "netns", "exec", namespaces_->Server(),
                                    "/usr/sbin/openvpn", "--config", config},
                                   folder_->Path(),
                                   log.Get()},
                                  error);
    if (started) server_ = new native::StartedChild(std::move(*started));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline &&
           ReadText(log_).find("Initialization Sequence Completed") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static void TearDownTestSuite() {
    delete server_;
    delete namespaces_;
    delete certificates_;
    delete folder_;
    server_ = nullptr;
    namespaces_ = nullptr;
    certificates_ = nullptr;
    folder_ = nullptr;
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(certificates_->error.empty()) << certificates_->error;
    ASSERT_TRUE(namespaces_->Error().empty()) << namespaces_->Error();
    ASSERT_NE(ReadText(log_).find("Initialization Sequence Completed"), std::string::npos)
        << ReadText(log_);
    OpenVpnProgramServiceTest::SetUp();
    // ip gives the service the namespace's own view of /sys too, where the
    // service looks up the interfaces that changed.
    service_.UseNetworkNamespace(namespaces_->Client());
    StartService();
  }

  // One echo request; a busy machine may lose the first of a fresh tunnel,
  // so reaching the server may take a few.
  bool PingOnce() const {
    return namespaces_->RunIn(namespaces_->Client(),
                              {"/usr/bin/ping", "-c", "1", "-W", "1", "10.231.0.1"}) == 0;
  }
  bool Ping() const {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (PingOnce()) return true;
    }
    return false;
  }

  std::string RuntimeLog() const { return ReadText(dataFolder_ + "/OpenVPN/runtime.log"); }

  // Polls until the runtime log holds the text (10 s at most).
  bool LogShows(const std::string &text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (RuntimeLog().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void ExpectNothingLeft() {
    EXPECT_TRUE(TemporaryEntries().empty());
    EXPECT_TRUE(ChildrenOf(ServicePid()).empty());
    EXPECT_EQ(ProcessesNaming(temporary_), std::vector<std::string>{});
    std::string links;
    namespaces_->RunIn(namespaces_->Client(), {"/usr/sbin/ip", "-o", "link", "show"}, &links);
    EXPECT_EQ(links.find(native::kOpenVpnDeviceName), std::string::npos) << links;
  }

  static inline std::string skip_;
  static inline native::TemporaryFolder *folder_ = nullptr;
  static inline TestCertificates *certificates_ = nullptr;
  static inline NamespacePair *namespaces_ = nullptr;
  static inline native::StartedChild *server_ = nullptr;
  static inline std::string log_;
};

TEST_F(OpenVpnTunnelTest, ConnectsCarriesPingsReconnectsOnANetworkChangeAndStopsClean) {
  const Reply started = Send(ManagerCommand::OpenVpnStart, Profile(certificates_->ca, kPassword));
  ASSERT_EQ(started.text, "connecting");
  const std::string connected = SendUntilChanged(ManagerCommand::OpenVpnStatus, "connecting").text;
  ASSERT_EQ(connected, "connected") << RuntimeLog() << ReadText(log_);
  EXPECT_TRUE(Ping());
  EXPECT_EQ(Send(ManagerCommand::OpenVpnStatus).text, "connected");
  // The pushed verbosity is dropped: nothing from levels above the profile's
  // (each packet read and written, from verbosity 5 and 9 on).
  EXPECT_TRUE(LogShows("Pushed option removed by filter: 'verb 11'")) << RuntimeLog();
  EXPECT_EQ(RuntimeLog().find("TUN READ"), std::string::npos);
  EXPECT_EQ(RuntimeLog().find("UDPv4 WRITE"), std::string::npos);
  const std::vector<std::string> children = ChildrenOf(ServicePid());
  EXPECT_EQ(children, std::vector<std::string>{"openvpn"});
  // The password never reaches a file.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(temporary_)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadText(entry.path()).find(kPassword), std::string::npos) << entry.path();
    }
    EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none)
        << entry.path();
  }

  // A new address on the physical interface is a network change: the
  // session is rebuilt and carries traffic again.
  ASSERT_EQ(
      namespaces_->RunIn(namespaces_->Client(), {"/usr/sbin/ip", "addr", "add", "192.168.231.3/24",
                                                 "dev", namespaces_->ClientLink()}),
      0);
  EXPECT_TRUE(LogShows("[warn] OpenVPN is rebuilding the session.")) << RuntimeLog();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::size_t firstConnected = RuntimeLog().find("[info] OpenVPN connected.");
  while (std::chrono::steady_clock::now() < deadline &&
         RuntimeLog().find("[info] OpenVPN connected.", firstConnected + 1) == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Send(ManagerCommand::OpenVpnStatus).text, "connected") << RuntimeLog();
  EXPECT_TRUE(Ping());

  EXPECT_EQ(Send(ManagerCommand::OpenVpnStop).text, "disconnected");
  EXPECT_TRUE(LogShows("[info] OpenVPN disconnected.")) << RuntimeLog();
  EXPECT_EQ(Send(ManagerCommand::OpenVpnStatus).text, "disconnected");
  ExpectNothingLeft();
  EXPECT_FALSE(PingOnce());
  EXPECT_EQ(StopService(), 0);
}

TEST_F(OpenVpnTunnelTest, WrongPasswordAndWrongCaEndInTheErrorState) {
  struct Case {
    const char *name;
    std::string profile;
    std::string status;
    std::string logLine;
  };
  const Case cases[] = {
      // The service's own --auth-retry follows the profile's and wins: the
      // program does not wait for new credentials.
      {"wrong password", Profile(certificates_->ca, "wrong", "auth-retry interact\n"),
       "error\nAUTH_FAILED", "[warn] OpenVPN event: AUTH_FAILED"},
      {"wrong CA", Profile(certificates_->otherCa, kPassword), "error\nVERIFY ERROR: depth=",
       "[warn] OpenVPN event: CERT_VERIFY_FAIL VERIFY ERROR: depth="},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(Send(ManagerCommand::OpenVpnStart, item.profile).text, "connecting");
    const std::string status = SendUntilChanged(ManagerCommand::OpenVpnStatus, "connecting").text;
    EXPECT_EQ(status.rfind(item.status, 0), 0u) << status << "\n" << RuntimeLog();
    EXPECT_NE(RuntimeLog().find(item.logLine), std::string::npos) << RuntimeLog();
    EXPECT_TRUE(LogShows("[error] " + status.substr(6))) << RuntimeLog();
    ExpectNothingLeft();
  }
  EXPECT_EQ(StopService(), 0);
}

// The service's own stop ends a running session with it.
TEST_F(OpenVpnTunnelTest, ServiceStopEndsTheProgramAndLeavesNothing) {
  ASSERT_EQ(Send(ManagerCommand::OpenVpnStart, Profile(certificates_->ca, kPassword)).text,
            "connecting");
  ASSERT_EQ(SendUntilChanged(ManagerCommand::OpenVpnStatus, "connecting").text, "connected")
      << RuntimeLog();
  const pid_t service = ServicePid();
  ASSERT_EQ(ChildrenOf(service), std::vector<std::string>{"openvpn"});
  ASSERT_EQ(ProcessesNaming(temporary_).size(), 1u);
  EXPECT_EQ(StopService(), 0);
  EXPECT_TRUE(TemporaryEntries().empty());
  EXPECT_EQ(ProcessesNaming(temporary_), std::vector<std::string>{});
  EXPECT_FALSE(PingOnce());
  std::string links;
  namespaces_->RunIn(namespaces_->Client(), {"/usr/sbin/ip", "-o", "link", "show"}, &links);
  EXPECT_EQ(links.find(native::kOpenVpnDeviceName), std::string::npos) << links;
}

}  // namespace
}  // namespace corvane::service::testing
