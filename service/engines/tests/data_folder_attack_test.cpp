// Attacks on the service's data folder by an unprivileged local user, on a
// program-data root that every user may write (mode 1777, as Windows'
// ProgramData lets users create folders). The attacker runs as "nobody" in a
// child process; the service side is this (root) process.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>

#include "native/files.h"
#include "native/posix/unique_fd.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"
#include "service/engines/child_runtime.h"
#include "service/engines/tests/fake_service_control.h"
#include "service/engines/wireguard_tunnel.h"
#include "service/installer.h"
#include "service/runtime_log.h"

namespace corvane::service {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr char kSecret[] = "c2VjcmV0LXByaXZhdGUta2V5LW9mLXRoZS11c2Vy";

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs body as the unprivileged user in a child; its result is the exit code.
pid_t StartAsNobody(const std::function<int()> &body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(120);
    ::_exit(body());
  }
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunAsNobody(const std::function<int()> &body) {
  return WaitFor(StartAsNobody(body));
}

struct FileState {
  std::string content;
  mode_t mode = 0;
  uid_t owner = 0;
  nlink_t links = 0;
  bool operator==(const FileState &) const = default;
};

FileState StateOf(const std::string &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {"<missing>", 0, 0, 0};
  return {Slurp(path), info.st_mode & 07777, info.st_uid, info.st_nlink};
}

class DataFolderAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(::chmod(root_.Path().c_str(), 0755), 0);
    fs::create_directories(programData_);
    ASSERT_EQ(::chmod(programData_.c_str(), 01777), 0);
    // Files of root's outside the service's folders, which no attack may touch.
    fs::create_directories(victim_);
    for (const char *name : {"xray.json", "xray.json.tmp", "runtime.log", "sing-box.json",
                             "CorvaneVPN.conf", "CorvaneVPN.conf.tmp", "log.bin"}) {
      std::ofstream(victim_ + "/" + name) << "precious " << name;
      ::chmod((victim_ + "/" + name).c_str(), 0644);
    }
    before_ = VictimState();
  }

  std::map<std::string, FileState> VictimState() const {
    std::map<std::string, FileState> state;
    for (const auto &entry : fs::directory_iterator(victim_)) {
      state[entry.path().filename()] = StateOf(entry.path());
    }
    return state;
  }

  // True when no file under program data that the user can read holds the secret.
  bool NoSecretReadableByNobody() const {
    return RunAsNobody([this] {
             static bool found;
             found = false;
             ::nftw(
                 programData_.c_str(),
                 [](const char *path, const struct stat *, int type, FTW *) {
                   if (type != FTW_F) return 0;
                   native::UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
                   char buffer[4096];
                   const ssize_t got = fd ? ::read(fd.Get(), buffer, sizeof buffer) : -1;
                   if (got > 0 && std::string(buffer, static_cast<size_t>(got)).find(kSecret) !=
                                      std::string::npos) {
                     found = true;
                   }
                   return 0;
                 },
                 16, FTW_PHYS);
             return found ? 1 : 0;
           }) == 0;
  }

  void ExpectServiceFolder(const std::string &path, mode_t mode) const {
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
    EXPECT_EQ(info.st_uid, 0u) << path;
    EXPECT_EQ(info.st_mode & 07777, mode) << path;
  }

  native::TemporaryFolder root_{"corvane-harden-data"};
  std::string programData_ = root_.Child("ProgramData");
  std::string product_ = programData_ + "/CorvaneVPN";
  std::string victim_ = root_.Child("victim");
  native::MapEnvironment environment_{{{"CORVANE_PROGRAM_DATA_DIR", programData_},
                                       {"CORVANE_PROGRAM_FILES_DIR", root_.Child("ProgramFiles")}}};
  native::ManualClock clock_;
  std::map<std::string, FileState> before_;
};

// The user makes CorvaneVPN/WireGuard first and holds the temporary file open,
// to read the private key the service writes into it.
TEST_F(DataFolderAttackTest, PlantedFolderWithAnOpenTemporaryFileGetsNoKey) {
  int ready[2], go[2], result[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(result), 0);
  const pid_t attacker = StartAsNobody([&] {
    ::umask(0);
    ::mkdir(product_.c_str(), 0777);
    ::mkdir((product_ + "/WireGuard").c_str(), 0777);
    const int planted =
        ::open((product_ + "/WireGuard/CorvaneVPN.conf.tmp").c_str(), O_RDWR | O_CREAT, 0666);
    if (planted < 0) return 2;
    ::write(ready[1], "r", 1);
    char byte;
    ::read(go[0], &byte, 1);
    std::string seen;
    char buffer[4096];
    ::lseek(planted, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(planted, buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
    // And whatever its folders hold by now.
    for (const char *name : {"/WireGuard/CorvaneVPN.conf", "/WireGuard/CorvaneVPN.conf.tmp"}) {
      native::UniqueFd fd(::open((product_ + name).c_str(), O_RDONLY | O_NONBLOCK));
      const ssize_t got = fd ? ::read(fd.Get(), buffer, sizeof buffer) : -1;
      if (got > 0) seen.append(buffer, static_cast<size_t>(got));
    }
    ::write(result[1], seen.data(), seen.size());
    return 0;
  });
  ::close(ready[1]);
  ::close(result[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  const std::string configuration = std::string("[Interface]\nPrivateKey = ") + kSecret +
                                    "\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = p\n"
                                    "Endpoint = 127.0.0.1:51820\nAllowedIPs = 0.0.0.0/0\n";
  std::string configPath, error;
  ASSERT_TRUE(WriteProtectedWireGuardConfig(configuration, environment_, configPath, error))
      << error;
  ::write(go[1], "g", 1);
  std::string seen;
  char buffer[4096];
  for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
  EXPECT_EQ(WaitFor(attacker), 0);
  for (int fd : {ready[0], go[0], go[1], result[0]}) ::close(fd);

  EXPECT_EQ(seen.find(kSecret), std::string::npos);
  EXPECT_EQ(configPath, product_ + "/WireGuard/CorvaneVPN.conf");
  EXPECT_EQ(Slurp(configPath), configuration);
  ExpectServiceFolder(product_, 0755);
  ExpectServiceFolder(product_ + "/WireGuard", 0700);
  EXPECT_EQ(StateOf(configPath).mode, 0600u);
  EXPECT_TRUE(NoSecretReadableByNobody());
}

// A FIFO planted as the OpenVPN log would block the writer, under the log's
// lock, until someone opens the other end.
TEST_F(DataFolderAttackTest, FifoPlantedAsTheLogBlocksNothing) {
  ASSERT_EQ(RunAsNobody([&] {
              ::umask(0);
              ::mkdir(product_.c_str(), 0777);
              ::mkdir((product_ + "/OpenVPN").c_str(), 0777);
              return ::mkfifo((product_ + "/OpenVPN/runtime.log").c_str(), 0666) == 0 ? 0 : 2;
            }),
            0);
  auto appends = std::async(std::launch::async, [&] {
    AppendRuntimeLog("OpenVPN", "info", "session starting", environment_, clock_);
    AppendRuntimeLog("OpenVPN", "info", "session stopped", environment_, clock_);
  });
  const bool finished = appends.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!finished) {
    // Release the stuck writer so the test can end.
    ::close(::open((product_ + "/OpenVPN/runtime.log").c_str(), O_RDONLY | O_NONBLOCK));
  }
  ASSERT_TRUE(finished) << "the log writer hangs";
  const FileState log = StateOf(product_ + "/OpenVPN/runtime.log");
  EXPECT_EQ(log.owner, 0u);
  EXPECT_EQ(log.mode, 0600u);
  EXPECT_NE(log.content.find("session starting"), std::string::npos);
  EXPECT_NE(log.content.find("session stopped"), std::string::npos);
}

// The user swaps the engine folder with a link to a folder of root's as fast
// as it can, and plants the whole data folder as such a link when it can.
TEST_F(DataFolderAttackTest, FolderSwappedForALinkInALoopTouchesNothingOutside) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t attacker = StartAsNobody([&]() -> int {
    ::umask(0);
    ::mkdir(product_.c_str(), 0777);
    const int product = ::open(product_.c_str(), O_RDONLY | O_DIRECTORY);
    ::mkdirat(product, "Xray", 0777);
    ::symlinkat(victim_.c_str(), product, "Xray.swap");
    ::write(ready[1], "r", 1);
    for (;;) {
      // Inside its own folder, wherever that has been moved to.
      ::renameat2(product, "Xray", product, "Xray.swap", RENAME_EXCHANGE);
      // And the data folder itself, whenever its name is free.
      ::symlink(victim_.c_str(), product_.c_str());
    }
  });
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  for (int round = 0; round < 200; ++round) {
    std::string configPath, logPath, error;
    EXPECT_TRUE(WriteProtectedRuntimeConfig("{\"round\":" + std::to_string(round) + "}", "Xray",
                                            "xray.json", environment_, configPath, logPath, error))
        << error;
    AppendRuntimeLog("Xray", "info", "round", environment_, clock_);
    ReadFileTail(logPath);
  }
  ::kill(attacker, SIGKILL);
  WaitFor(attacker);

  EXPECT_EQ(VictimState(), before_);
  ExpectServiceFolder(product_, 0755);
  ExpectServiceFolder(product_ + "/Xray", 0700);
  EXPECT_EQ(Slurp(product_ + "/Xray/xray.json"), "{\"round\":199}");
}

// A link planted where uninstallation cleans up must not lead it elsewhere.
TEST_F(DataFolderAttackTest, UninstallThroughPlantedLinksDeletesNothingElsewhere) {
  const struct {
    const char *name;
    std::function<int()> plant;
  } attacks[] = {
      {"data folder is a link",
       [&] { return ::symlink(victim_.c_str(), product_.c_str()) == 0 ? 0 : 2; }},
      {"engine folders are links",
       [&] {
         ::umask(0);
         ::mkdir(product_.c_str(), 0777);
         for (const char *engine : {"/WireGuard", "/Sing-box", "/OpenVPN", "/Xray"}) {
           if (::symlink(victim_.c_str(), (product_ + engine).c_str()) != 0) return 2;
         }
         return 0;
       }},
  };
  for (const auto &attack : attacks) {
    SCOPED_TRACE(attack.name);
    fs::remove_all(product_);
    ASSERT_EQ(RunAsNobody(attack.plant), 0);
    InstallDependencies dependencies;
    dependencies.services = std::make_shared<testing::FakeServiceControl>();
    dependencies.environment = &environment_;
    dependencies.clock = &clock_;
    dependencies.isProcessElevated = [] { return true; };
    EXPECT_EQ(UninstallService(dependencies), 0);
    EXPECT_EQ(VictimState(), before_);
  }
}

}  // namespace
}  // namespace corvane::service
