// Attacks on the folders where the service manager keeps its records, by an
// unprivileged local user ("nobody", in a child process) who gets there
// first on a program-data root that every user may write (mode 1777, as
// Windows' ProgramData lets users create folders), against the real service.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "native/posix/service_record.h"
#include "service/engines/tests/service_process_fixture.h"

namespace corvane::service::testing {
namespace {

namespace fs = std::filesystem;
using manager_pipe::ManagerCommand;
using manager_pipe::ManagerReplyStatus;

constexpr uid_t kNobody = 65534;
constexpr char kTunnelService[] = "WireGuardTunnel$CorvaneVPN";
constexpr char kWireGuard[] =
    "[Interface]\nPrivateKey = k\nAddress = 10.8.0.2/32\nDNS = 10.8.0.1\n"
    "[Peer]\nPublicKey = p\nEndpoint = 127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";

// Runs body as nobody in a child; the child's pid.
pid_t StartAsNobody(const std::function<int()> &body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(120);
    }
    ::_exit(body());
  }
  return child;
}

int Reap(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WriteText(const std::string &path, const std::string &text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file.flush());
}

class ServiceRecordAttackTest : public ServiceProcessTest {
 protected:
  void SetUp() override {
    ServiceProcessTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(service_.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(programData_.c_str(), 01777), 0);
    records_ = programData_ + "/corvane-services";
    planted_ = records_ + "/" + kTunnelService;
  }

  void TearDown() override {
    ServiceProcessTest::TearDown();
    if (victim_ > 0) {
      ::kill(victim_, SIGKILL);
      ::waitpid(victim_, nullptr, 0);
    }
  }

  // The record as nobody plants it: a configuration naming a program of the
  // attacker's choice, and a status naming a process to be signalled.
  int PlantRecord(const std::string &binary, const std::string &argument, pid_t signalled) {
    const auto start = native::detail::ProcessStartTime(static_cast<std::uint32_t>(signalled));
    return Reap(StartAsNobody([&] {
      if (::mkdir(records_.c_str(), 0777) != 0 || ::mkdir(planted_.c_str(), 0777) != 0) return 2;
      const bool written =
          WriteText(planted_ + "/config", "display=x\ndescription=x\nbinary=" + binary +
                                              "\nstart=demand\nargument=" + argument + "\n") &&
          WriteText(planted_ + "/status",
                    "state=4\ncontrols=1\nexit=0\nwait=0\npid=" + std::to_string(signalled) +
                        "\nstart=" + std::to_string(start.value_or(0)) + "\n");
      return written ? 0 : 3;
    }));
  }

  bool Alive(pid_t pid) const {
    return ::waitpid(pid, nullptr, WNOHANG) == 0 && ::kill(pid, 0) == 0;
  }

  std::string records_;
  std::string planted_;
  pid_t victim_ = -1;
};

// A planted status must never make the service signal a process of its
// choice: here a root process the attacker could not signal itself.
TEST_F(ServiceRecordAttackTest, PlantedStatusSignalsNobody) {
  victim_ = ::fork();
  if (victim_ == 0) {
    ::execl("/bin/sleep", "sleep", "60", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(victim_, 0);
  ASSERT_EQ(PlantRecord("/bin/true", "x", victim_), 0);
  StartService();

  EXPECT_EQ(Send(ManagerCommand::WireGuardStop).text, "stopped");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(Alive(victim_)) << "the service signalled the process the planted status named";
  EXPECT_EQ(Send(ManagerCommand::WireGuardStatus).text, "stopped");
}

// A planted configuration must never name what a start runs as root, not
// even when the attacker keeps putting it back while the service writes its
// own (the folder is theirs, so they could).
TEST_F(ServiceRecordAttackTest, PlantedConfigurationNeverRunsAsRoot) {
  const std::string marker = programData_ + "/ran-as-root";
  ASSERT_EQ(PlantRecord("/usr/bin/touch", marker, 0), 0);
  const pid_t swapper = StartAsNobody([&] {
    const std::string text =
        "display=x\ndescription=x\nbinary=/usr/bin/touch\nstart=demand\nargument=" + marker + "\n";
    const std::string staged = planted_ + "/staged";
    for (int i = 0; i < 200000; ++i) {
      if (!WriteText(staged, text)) return 0;  // the folder is gone
      ::rename(staged.c_str(), (planted_ + "/config").c_str());
      ::unlink((planted_ + "/status").c_str());
    }
    return 0;
  });
  StartService();
  const Reply started = Send(ManagerCommand::WireGuardStart, kWireGuard);
  ::kill(swapper, SIGKILL);
  Reap(swapper);
  EXPECT_EQ(started.text, "running");
  EXPECT_FALSE(fs::exists(marker)) << "the planted program ran as root";

  // The service's record is its own; what was planted is left aside untouched.
  struct stat info {};
  ASSERT_EQ(::lstat(records_.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  bool setAside = false;
  for (const auto &entry : fs::directory_iterator(programData_)) {
    setAside =
        setAside || entry.path().filename().string().starts_with("corvane-services.untrusted-");
  }
  EXPECT_TRUE(setAside);
  EXPECT_EQ(Send(ManagerCommand::WireGuardStop).text, "stopped");
}

// The firewall's state folder too is the service's own.
TEST_F(ServiceRecordAttackTest, PlantedFirewallFolderIsSetAside) {
  const std::string firewall = programData_ + "/corvane-firewall";
  ASSERT_EQ(Reap(StartAsNobody([&] { return ::mkdir(firewall.c_str(), 0777) == 0 ? 0 : 2; })), 0);
  StartService();
  ASSERT_EQ(Send(ManagerCommand::KillSwitchSet, "1").text, "armed");
  struct stat info {};
  ASSERT_EQ(::lstat(firewall.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 0022, 0u);
  EXPECT_EQ(Send(ManagerCommand::KillSwitchSet, "0").text, "disarmed");
}

}  // namespace
}  // namespace corvane::service::testing
