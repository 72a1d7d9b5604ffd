// The kill switch on the real firewall: the service's filter set through the
// nftables engine, in network namespaces this test makes. nft always runs
// through nsenter into the test's namespace; the host's own tables are
// checked to stay untouched.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "native/child_process.h"
#include "native/posix/nftables_firewall.h"
#include "native/posix/program_group.h"
#include "native/posix/system_command.h"
#include "native/posix/unique_fd.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"
#include "service/engines/leak_protection_kill_switch.h"

namespace corvane::service {
namespace {

using native::CommandResult;
using native::FindSystemProgram;
using native::RunSystemCommand;
using native::UniqueFd;

// One of the names ListTunnelAdapterNames() returns, so the kill switch takes the interface made
// under it for a tunnel.
constexpr char kTunnel[] = "CorvaneVPN";

// Runs the work on a thread inside the namespace: its sockets, interface
// lookups and forked children are the namespace's.
void InNamespace(const std::string &name, const std::function<void()> &work) {
  // setns changes the network namespace of the calling thread only. A thread of its own leaves the
  // test's thread in the host's namespace, and the immediate join keeps the references captured by
  // the work valid.
  std::thread([&] {
    UniqueFd target(::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    // On failure the work is skipped and the caller goes on, so results that the work should set
    // keep their initial values. Callers start them at a value that reads as failure.
    if (!target || ::setns(target.Get(), CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "could not enter " << name;
      return;
    }
    work();
  }).join();
}

std::string ReadText(const std::string &path) {
  // Read to the end of the stream and not by size, since files under /proc report a size of zero.
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

sockaddr_storage Address(const std::string &text, int port, socklen_t &length) {
  sockaddr_storage address{};
  // A colon occurs in IPv6 text and never in IPv4 text, so it picks the family. The length handed
  // back is that of the chosen address type, not of the larger storage.
  if (text.find(':') == std::string::npos) {
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, text.c_str(), &v4->sin_addr);
    length = sizeof *v4;
  } else {
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr);
    length = sizeof *v6;
  }
  return address;
}

// Returns an empty descriptor when the bind fails. A socket belongs to the namespace it was
// created in, so one opened inside InNamespace() can still be read from the test's thread
// afterwards.
UniqueFd BoundUdp(const std::string &address, int port) {
  socklen_t length = 0;
  const sockaddr_storage where = Address(address, port, length);
  UniqueFd socket(::socket(where.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int yes = 1;
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(socket.Get(), reinterpret_cast<const sockaddr *>(&where), length) != 0) return {};
  return socket;
}

bool Received(int socket, int millis) {
  pollfd item{socket, POLLIN, 0};
  // A timeout (0) and an error (-1) both count as not received. A datagram that came in before the
  // call is waiting in the socket's queue, so sending first and polling later loses nothing.
  if (::poll(&item, 1, millis) != 1) return false;
  char byte[64];
  return ::recv(socket, byte, sizeof byte, 0) > 0;
}

// One datagram from a fresh socket; from a child in the group when one is
// given (only system calls between fork and exit).
void SendFrom(const std::string &group, const std::string &to, int port) {
  socklen_t length = 0;
  const sockaddr_storage where = Address(to, port, length);
  // Built before the fork: the child of a process with several threads must not allocate memory,
  // as another thread may have held the allocator's lock at that moment.
  const std::string procs = group.empty() ? "" : group + "/cgroup.procs";
  // Does not look at the result of sendto, because a filter may make the call itself fail. Whether
  // the datagram passed is decided at the receiver.
  const auto send = [&] {
    const int socket = ::socket(where.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(socket, "probe", 5, 0, reinterpret_cast<const sockaddr *>(&where), length);
    ::close(socket);
  };
  if (group.empty()) {
    send();
    return;
  }
  // The child inherits the network namespace of this thread, and it is the child that joins the
  // group, so the test process stays outside and can still play the program without a permit.
  const pid_t child = ::fork();
  if (child == 0) {
    const int file = ::open(procs.c_str(), O_WRONLY | O_CLOEXEC);
    // "0" moves the writer itself.
    if (file < 0 || ::write(file, "0", 1) != 1) ::_exit(1);
    ::close(file);
    // The socket is created only after the move: Linux ties a socket to the cgroup its creator is
    // in at that time, so a socket made earlier would not match the group's rule.
    send();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Tells a child that failed to join from a datagram that was filtered; both would look like a
  // missing delivery to the receiver.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not join";
}

// A client namespace with a "physical" link and a stand-in tunnel interface
// named as the service's, both to an outside namespace.
class NftablesKillSwitchTest : public ::testing::Test {
 protected:
  // Runs once for the suite and only records the outcome: skip_ when the machine lacks something,
  // setupError_ when a step went wrong. SetUp() then skips or fails each test accordingly.
  static void SetUpTestSuite() {
    if (::geteuid() != 0) skip_ = "network namespaces need root";
    for (const char *program : {"ip", "nft", "nsenter"}) {
      // The first reason found is kept, so a missing program does not hide that root is needed.
      if (skip_.empty() && FindSystemProgram(program).empty()) {
        skip_ = std::string(program) + " is not installed (scripts/setup installs it)";
      }
    }
    if (!skip_.empty()) return;
    RemoveAbandoned();
    // The process id keeps parallel runs apart and lets RemoveAbandoned() see whether the owner
    // still lives.
    const std::string tag = std::to_string(::getpid());
    client_ = "cvnf-" + tag + "-c";
    outside_ = "cvnf-" + tag + "-o";
    const std::string ip = FindSystemProgram("ip");
    // Linux allows 15 characters in an interface name. Four letters, a process id of up to seven
    // digits and the final letter make 12.
    const std::string physical = "cvnf" + tag + "p";
    const std::string far = "cvnf" + tag + "t";
    const std::vector<std::vector<std::string>> steps = {
        {"netns", "add", client_},
        {"netns", "add", outside_},
        {"link", "add", "eth0", "netns", client_, "type", "veth", "peer", "name", physical, "netns",
         outside_},
        {"link", "add", kTunnel, "netns", client_, "type", "veth", "peer", "name", far, "netns",
         outside_},
        // No link-local addresses: their late arrival would change the links mid-test.
        {"-n", client_, "link", "set", "eth0", "addrgenmode", "none"},
        {"-n", client_, "link", "set", kTunnel, "addrgenmode", "none"},
        {"-n", outside_, "link", "set", physical, "addrgenmode", "none"},
        {"-n", outside_, "link", "set", far, "addrgenmode", "none"},
        {"-n", client_, "link", "set", "lo", "up"},
        {"-n", client_, "address", "add", "10.77.1.2/24", "dev", "eth0"},
        {"-n", client_, "address", "add", "fd77:1::2/64", "dev", "eth0", "nodad"},
        {"-n", client_, "address", "add", "10.77.2.2/24", "dev", kTunnel},
        {"-n", client_, "address", "add", "fd77:2::2/64", "dev", kTunnel, "nodad"},
        {"-n", client_, "link", "set", "eth0", "up"},
        {"-n", client_, "link", "set", kTunnel, "up"},
        {"-n", outside_, "link", "set", "lo", "up"},
        {"-n", outside_, "address", "add", "10.77.1.1/24", "dev", physical},
        {"-n", outside_, "address", "add", "fd77:1::1/64", "dev", physical, "nodad"},
        {"-n", outside_, "address", "add", "10.77.2.1/24", "dev", far},
        {"-n", outside_, "address", "add", "fd77:2::1/64", "dev", far, "nodad"},
        {"-n", outside_, "link", "set", physical, "up"},
        {"-n", outside_, "link", "set", far, "up"},
    };
    for (auto step : steps) {
      step.insert(step.begin(), ip);
      const CommandResult result = RunSystemCommand(step);
      if (result.exitCode != 0) {
        skip_.clear();
        // The program path now stands at index 0, so indexes 1 and 2 are the first two words of
        // the step, as in "ip link add: ...".
        setupError_ = "ip " + step[1] + " " + step[2] + ": " + result.output;
        // The namespace names are already set, so TearDownTestSuite() still removes what the
        // earlier steps made.
        return;
      }
    }
    // IPv6 routes come once the links have settled.
    for (const char *address : {"fd77:1::1", "fd77:2::1"}) {
      // Each address gets its own five seconds. The deadline is looked at only after a failed
      // ping, so at least one ping is tried.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (RunSystemCommand({ip, "netns", "exec", client_, FindSystemProgram("ping"), "-6", "-c",
                               "1", "-W", "1", address})
                 .exitCode != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          setupError_ = std::string("no IPv6 path to ") + address;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

  // Namespaces of an earlier run that died before removing them.
  static void RemoveAbandoned() {
    std::istringstream names(RunSystemCommand({FindSystemProgram("ip"), "netns", "list"}).output);
    std::string line;
    while (std::getline(names, line)) {
      // The listing may add an id in brackets after the name, so the line is cut at the first
      // blank. Without a blank the whole line is the name.
      const std::string name = line.substr(0, line.find(' '));
      if (name.rfind("cvnf-", 0) != 0) continue;
      // For "cvnf-1234-c" the next dash is at position 9, so four characters from position 5 give
      // "1234".
      const std::string pid = name.substr(5, name.find('-', 5) - 5);
      // std::stoi below throws on text that does not start with a number, so a namespace that
      // merely shares the prefix is passed over here.
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // Signal 0 only asks whether the process exists. ESRCH alone means that it is gone; a
      // refusal for lack of rights means it is alive, and its namespaces stay.
      if (::kill(std::stoi(pid), 0) != 0 && errno == ESRCH) {
        RunSystemCommand({FindSystemProgram("ip"), "netns", "del", name});
      }
    }
  }

  static void TearDownTestSuite() {
    for (const auto &name : {client_, outside_}) {
      // The names are empty when the suite was skipped. Deleting a namespace also takes away the
      // veth links inside it.
      if (!name.empty()) RunSystemCommand({FindSystemProgram("ip"), "netns", "del", name});
    }
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setupError_.empty()) << setupError_;
    std::string error;
    group_ = native::ProgramGroup::Create("corvane-test-", error);
    ASSERT_TRUE(group_) << error;
    environment_.Set("CORVANE_PROGRAM_DATA_DIR", folder_.Path());
    // A private copy of sleep, because the engine moves running processes of a permitted program
    // into the group by its path; the system's own path could sweep up processes that are not this
    // test's.
    std::filesystem::copy_file(FindSystemProgram("sleep"), app_);
    // A table that was there beforehand would make the check in TearDown() blame the test for it.
    ASSERT_FALSE(HostHasTable());
  }

  void TearDown() override {
    // GoogleTest calls TearDown() even when SetUp() skipped, and then there is no client namespace
    // to enter.
    if (!skip_.empty()) return;
    EXPECT_FALSE(HostHasTable()) << "a table reached the host's namespace";
    // The result is ignored, as the test may have removed the table itself.
    Nft({"delete", "table", "inet", native::kNftablesTableName});
  }

  static std::vector<std::string> NftCommand() {
    // Enters the namespace by its file, so nft works on the client's tables whichever thread
    // starts it, including the test's own thread in the host's namespace.
    return {FindSystemProgram("nsenter"), "--net=/var/run/netns/" + client_, "--",
            FindSystemProgram("nft")};
  }

  static CommandResult Nft(std::vector<std::string> words) {
    std::vector<std::string> command = NftCommand();
    command.insert(command.end(), words.begin(), words.end());
    return RunSystemCommand(command);
  }

  // Calls nft without nsenter and must therefore run on the test's thread, outside InNamespace().
  static bool HostHasTable() {
    return RunSystemCommand(
               {FindSystemProgram("nft"), "list", "table", "inet", native::kNftablesTableName})
               .exitCode == 0;
  }

  native::NftablesFirewallOptions Options() const {
    native::NftablesFirewallOptions options = native::SystemNftablesOptions();
    // Replaces the system's nft command. With the default left in place the engine would write its
    // rules into the host's tables.
    options.command = NftCommand();
    options.programGroupPath = group_->NftPath();
    options.programGroupLevel = group_->Level();
    options.admitProgram = [this](const std::string &program) {
      // The group can be gone while the engine lives on: the re-arming test resets it and then
      // arms again. The path copied into the options above still names the old group.
      if (group_) group_->JoinProcessesOf(program);
    };
    return options;
  }

  std::unique_ptr<LeakProtectionKillSwitch> MakeKillSwitch(
      std::shared_ptr<native::FirewallEngine> engine) {
    adapters_ = native::CreateSystemAdapterTable(environment_);
    return std::make_unique<LeakProtectionKillSwitch>(
        KillSwitchDependencies{std::move(engine), adapters_, clock_,
                               [] { return std::vector<std::string>{}; }, [] { return false; }});
  }

  // Installs the service's filter set as an arm does; its error text.
  std::string Arm(LeakProtectionKillSwitch &killSwitch) {
    // Stays as it is when the namespace cannot be entered, so a caller comparing with the empty
    // text fails instead of taking that for success.
    std::string error = "not run";
    InNamespace(client_, [&] {
      error.clear();
      // The permitted programs: one that exists (a copy only this test runs),
      // one that does not.
      const std::vector<std::string> programs = {app_, folder_.Child("gone")};
      if (!killSwitch.InstallLeakProtectionFilters(ListTunnelAdapterNames(), programs, error,
                                                   killSwitch.Generation()) &&
          error.empty()) {
        // Makes the empty text mean success and nothing else.
        error = "failed without a reason";
      }
    });
    return error;
  }

  struct Path {
    const char *name;
    // "": a socket of this test (no permitted program); "group": a child in
    // the permitted programs' group.
    const char *sender;
    const char *to;
    int port;
    bool armed;  // delivered while the filters stand
  };

  // Other tests pick rows by position: 0 is the plain IPv4 path over the physical link and 2 is
  // IPv4 through the tunnel, so new rows belong at the end. The DHCP row uses the same sender and
  // link as row 0 and differs only in its port.
  static std::vector<Path> Paths() {
    return {
        {"IPv4 over the physical link", "", "10.77.1.1", 4000, false},
        {"IPv6 over the physical link", "", "fd77:1::1", 4000, false},
        {"IPv4 through the tunnel interface", "", "10.77.2.1", 4000, true},
        {"IPv6 through the tunnel interface", "", "fd77:2::1", 4000, true},
        {"DHCP to a server over the physical link", "", "10.77.1.1", 67, true},
        {"a permitted program over the physical link", "group", "10.77.1.1", 4001, true},
        {"a permitted program over IPv6", "group", "fd77:1::1", 4001, true},
    };
  }

  // Whether one datagram of the path reaches the outside namespace.
  bool Delivered(const Path &path) {
    // Neighbour discovery has to pass afresh each time.
    RunSystemCommand({FindSystemProgram("ip"), "-n", client_, "neigh", "flush", "all"});
    UniqueFd receiver;
    // The receiver listens before anything is sent, otherwise the datagram would be lost for a
    // reason unrelated to the filters.
    InNamespace(outside_, [&] { receiver = BoundUdp(path.to, path.port); });
    EXPECT_TRUE(receiver) << "could not listen on " << path.to;
    // Asks group_ only for the paths that need it, so the other paths work even while there is no
    // group.
    const std::string group = std::string(path.sender) == "group" ? group_->Folder() : "";
    InNamespace(client_, [&] { SendFrom(group, path.to, path.port); });
    // A blocked path costs the full 300 ms, since nothing reports that a datagram was dropped.
    return Received(receiver.Get(), 300);
  }

  // Whether a datagram from outside reaches a socket of this test in the
  // client namespace, bound to the address.
  bool DeliveredInbound(const std::string &to) {
    UniqueFd receiver;
    InNamespace(client_, [&] { receiver = BoundUdp(to, 4002); });
    InNamespace(outside_, [&] { SendFrom("", to, 4002); });
    return Received(receiver.Get(), 300);
  }

  bool LoopbackDelivered() {
    bool delivered = false;
    // Sender and receiver both have to be in the client namespace, as each namespace has a
    // loopback of its own.
    InNamespace(client_, [&] {
      UniqueFd receiver = BoundUdp("127.0.0.1", 4003);
      SendFrom("", "127.0.0.1", 4003);
      delivered = Received(receiver.Get(), 300);
    });
    return delivered;
  }

  // Static because the namespaces are built once and shared by the suite's tests; the members
  // below that are not static are new for each test.
  static inline std::string skip_;
  static inline std::string setupError_;
  static inline std::string client_;
  static inline std::string outside_;
  native::TemporaryFolder folder_{"cvnf"};
  std::string app_ = folder_.Child("corvane-app");
  native::MapEnvironment environment_;
  std::shared_ptr<native::AdapterTable> adapters_;
  std::shared_ptr<native::ManualClock> clock_ = std::make_shared<native::ManualClock>();
  std::unique_ptr<native::ProgramGroup> group_;
};

TEST_F(NftablesKillSwitchTest, ArmedFiltersLetOnlyTheTunnelLoopbackDhcpAndPermittedProgramsOut) {
  auto engine = std::make_shared<native::NftablesFirewallEngine>(Options());
  auto killSwitch = MakeKillSwitch(engine);
  // A running permitted program is moved into the group at the arming.
  native::ChildProcessOptions running;
  // The copy of sleep, told to run for 30 seconds so that it is still alive when the arming looks
  // for it.
  running.arguments = {app_, "30"};
  native::ErrorCode code = 0;
  auto app = native::StartChildProcess(running, code);
  ASSERT_TRUE(app);
  // The baseline: all paths work without filters, so a datagram missing later is the filters'
  // doing and not a broken link.
  for (const auto &path : Paths()) EXPECT_TRUE(Delivered(path)) << "before arming: " << path.name;

  ASSERT_EQ(Arm(*killSwitch), "") << engine->LastError();
  EXPECT_TRUE(killSwitch->AreLeakProtectionFiltersInstalled());
  const CommandResult listed = Nft({"list", "table", "inet", native::kNftablesTableName});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  std::cout << "[nftables] the armed table:\n" << listed.output << std::flush;
  // Compares the last part of the group's path, between a slash and the line's end, so a group
  // whose name merely begins the same way does not match.
  EXPECT_NE(ReadText("/proc/" + std::to_string(app->process->Pid()) + "/cgroup")
                .find("/" + group_->NftPath().substr(group_->NftPath().rfind('/') + 1) + "\n"),
            std::string::npos);
  for (const auto &path : Paths()) {
    EXPECT_EQ(Delivered(path), path.armed) << "armed: " << path.name;
  }
  EXPECT_TRUE(LoopbackDelivered());
  // The same address receives again once the filters are gone, which rules out a fault in the
  // link.
  EXPECT_FALSE(DeliveredInbound("10.77.1.2")) << "inbound over the physical link";
  EXPECT_TRUE(DeliveredInbound("10.77.2.2")) << "inbound through the tunnel";

  // Disarming removes the whole table, and everything flows again.
  killSwitch->RemoveLeakProtectionFilters();
  EXPECT_FALSE(killSwitch->AreLeakProtectionFiltersInstalled());
  // Listing fails only if the table itself is gone; an empty table left behind would still list.
  EXPECT_NE(Nft({"list", "table", "inet", native::kNftablesTableName}).exitCode, 0);
  for (const auto &path : Paths()) EXPECT_TRUE(Delivered(path)) << "disarmed: " << path.name;
  EXPECT_TRUE(DeliveredInbound("10.77.1.2"));
}

// Re-arming replaces the rules in one nft transaction; a commit nft refuses
// leaves the standing rules as they were and is reported.
TEST_F(NftablesKillSwitchTest, ReArmingReplacesTheRulesAndARefusedCommitKeepsThem) {
  auto engine = std::make_shared<native::NftablesFirewallEngine>(Options());
  auto killSwitch = MakeKillSwitch(engine);
  ASSERT_EQ(Arm(*killSwitch), "") << engine->LastError();
  const std::string first = Nft({"list", "table", "inet", native::kNftablesTableName}).output;
  ASSERT_EQ(Arm(*killSwitch), "") << engine->LastError();
  // Equal listings show a replacement: rules added to the standing ones would appear twice.
  EXPECT_EQ(Nft({"list", "table", "inet", native::kNftablesTableName}).output, first);

  // nft refuses a cgroup that is gone.
  const std::string folder = group_->Folder();
  // Destroys the group while the engine's options still name its path, so the next commit refers
  // to a cgroup that no longer exists.
  group_.reset();
  EXPECT_EQ(Arm(*killSwitch), "Could not commit the leak protection rules (0x80004005)");
  EXPECT_NE(engine->LastError().find("cgroupv2"), std::string::npos) << engine->LastError();
  // nft now names the group by its number; the rules are the same.
  const std::string standing = Nft({"list", "table", "inet", native::kNftablesTableName}).output;
  // The text can no longer be compared as a whole because the group is written differently, so the
  // number of lines stands in for it.
  EXPECT_EQ(std::count(standing.begin(), standing.end(), '\n'),
            std::count(first.begin(), first.end(), '\n'))
      << standing;
  EXPECT_NE(standing.find("drop comment \"CorvaneVPN block outbound\""), std::string::npos);
  EXPECT_TRUE(killSwitch->AreLeakProtectionFiltersInstalled());
  // Only a path with an empty sender can be tried here, since a "group" path would use the group
  // that was just reset.
  EXPECT_FALSE(Delivered(Paths()[0]));
  killSwitch->RemoveLeakProtectionFilters();
  std::string error;
  group_ = native::ProgramGroup::Create("corvane-test-", error);
}

// No tunnel interface: nothing is installed (the arm loop retries), and the
// stand-in adapter's identifier is no interface of this machine.
TEST_F(NftablesKillSwitchTest, WithoutATunnelInterfaceNothingIsInstalled) {
  auto engine = std::make_shared<native::NftablesFirewallEngine>(Options());
  auto killSwitch = MakeKillSwitch(engine);
  std::string error;
  InNamespace(client_, [&] {
    // The client does have a tunnel interface, but under a name that is not asked for here, so the
    // lookup comes back empty.
    killSwitch->InstallLeakProtectionFilters({"corvane-xray0"}, {}, error,
                                             killSwitch->Generation());
  });
  EXPECT_EQ(error, kNoTunnelAdapterText);
  // The failed attempt ended before a commit, so not even an empty table was made.
  EXPECT_NE(Nft({"list", "table", "inet", native::kNftablesTableName}).exitCode, 0);
  EXPECT_TRUE(Delivered(Paths()[0]));
}

// A table an earlier service left is removed whole at start-up; a closed
// session takes its rules with it.
TEST_F(NftablesKillSwitchTest, StartUpCleanupAndClosedSessionsRemoveTheTable) {
  // A chain with a drop policy and no rules stops whatever the client sends, so the tunnel path is
  // blocked too, which the kill switch's own set would let through.
  const std::string leftover = std::string("table inet ") + native::kNftablesTableName +
                               " {\n chain out {\n  type filter hook output priority 0; policy "
                               "drop;\n }\n}\n";
  std::vector<std::string> command = NftCommand();
  // These words make nft read its script from standard input, where the text of the leftover table
  // is passed.
  command.insert(command.end(), {"-f", "-"});
  ASSERT_EQ(RunSystemCommand(command, 10000, leftover).exitCode, 0);
  EXPECT_FALSE(Delivered(Paths()[2]));
  native::NftablesFirewallEngine engine(Options());
  std::string error;
  ASSERT_TRUE(engine.RemoveTable(error)) << error;
  EXPECT_NE(Nft({"list", "table", "inet", native::kNftablesTableName}).exitCode, 0);
  EXPECT_TRUE(Delivered(Paths()[2]));
  // Removing what is not there succeeds.
  EXPECT_TRUE(engine.RemoveTable(error)) << error;

  std::unique_ptr<native::FirewallSession> session;
  ASSERT_EQ(engine.OpenSession("test", true, session), native::kFirewallOk);
  native::FirewallFilter block;
  block.name = "block";
  block.sublayerKey = "s";
  std::uint64_t id = 0;
  // Added outside a transaction, so it takes effect at once, as the next check shows. The filter
  // has no conditions and needs no interface lookup, so the call can be made from the host's
  // namespace.
  ASSERT_EQ(session->AddFilter(block, id), native::kFirewallOk) << engine.LastError();
  EXPECT_FALSE(Delivered(Paths()[0]));
  // Destroying the session object is what closes the session; no call to remove the filter comes
  // before it.
  session.reset();
  EXPECT_NE(Nft({"list", "table", "inet", native::kNftablesTableName}).exitCode, 0);
  EXPECT_TRUE(Delivered(Paths()[0]));
}

// Filters the engine cannot state exactly are refused before nft is asked
// anything; interface names never reach nft unchecked.
TEST(NftablesFirewallEngine, RefusesFiltersItCannotStateExactly) {
  using native::FirewallCondition;
  using native::FirewallField;
  using native::FirewallMatch;
  native::NftablesFirewallOptions options;
  // No such program exists, so an AddFilter that ran nft would fail, and the one acceptable filter
  // below would be refused with the others.
  options.command = {"/nonexistent/nft"};
  // Maps interface numbers to names that cannot go into a rule, and the numbers not listed to a
  // plain one. The name stands in quotes in the script, so a quote inside it would end the string
  // early and the rest would be read as rule text.
  options.interfaceName = [](std::uint64_t index) -> std::string {
    switch (index) {
      case 1:
        return "lo\" accept; #";
      case 2:
        return "";
      case 3:
        // Seventeen characters, two more than Linux allows in an interface name.
        return "a-name-too-long-x";
      case 4:
        return "two words";
      default:
        return "wg0";
    }
  };
  native::NftablesFirewallEngine engine(options);
  std::unique_ptr<native::FirewallSession> session;
  ASSERT_EQ(engine.OpenSession("test", true, session), native::kFirewallOk);
  // Inside a transaction accepted filters are only collected, which keeps nft out of it until the
  // commit.
  ASSERT_EQ(session->BeginTransaction(), native::kFirewallOk);
  // Number 9 falls to the default branch and becomes "wg0".
  const FirewallCondition onInterface{FirewallField::LocalInterface, FirewallMatch::Equal, 9, {}};
  // One row is acceptable; the others each break one rule. 70000 is above the highest port, 65535,
  // and the program row fails because the options name no program group to match it by.
  const struct {
    const char *name;
    std::vector<FirewallCondition> conditions;
    bool accepted;
  } cases[] = {
      {"quote in a name", {{FirewallField::LocalInterface, FirewallMatch::Equal, 1, {}}}, false},
      {"no such interface", {{FirewallField::LocalInterface, FirewallMatch::Equal, 2, {}}}, false},
      {"name too long", {{FirewallField::LocalInterface, FirewallMatch::Equal, 3, {}}}, false},
      {"blank in a name", {{FirewallField::LocalInterface, FirewallMatch::Equal, 4, {}}}, false},
      {"a plain interface", {onInterface}, true},
      {"one field twice", {onInterface, onInterface}, false},
      {"flags other than loopback",
       {{FirewallField::Flags, FirewallMatch::FlagsAllSet, 2, {}}},
       false},
      {"loopback flag compared for equality",
       {{FirewallField::Flags, FirewallMatch::Equal, 1, {}}},
       false},
      {"port of a protocol without ports",
       {{FirewallField::IpProtocol, FirewallMatch::Equal, 1, {}},
        {FirewallField::RemotePort, FirewallMatch::Equal, 67, {}}},
       false},
      {"port beyond 16 bits",
       {{FirewallField::RemotePort, FirewallMatch::Equal, 70000, {}}},
       false},
      {"a program without a group",
       {{FirewallField::AppId, FirewallMatch::Equal, 0, "/bin/x"}},
       false},
  };
  for (const auto &item : cases) {
    native::FirewallFilter filter;
    filter.name = item.name;
    filter.conditions = item.conditions;
    std::uint64_t id = 0;
    // Only acceptance is compared, not the particular code. The refused filters do not end the
    // transaction, so the acceptable one in the middle is still there at the commit.
    EXPECT_EQ(session->AddFilter(filter, id) == native::kFirewallOk, item.accepted) << item.name;
  }
  // Nothing ran: the commit is the first call of nft, which is missing.
  EXPECT_EQ(engine.LastScript(), "");
  EXPECT_EQ(session->CommitTransaction(), native::kFirewallCommandFailed);
  // The script is kept although running it failed. It holds the interface's name and the filter's
  // own name as the rule's comment, which shows that the accepted filter was written out.
  EXPECT_NE(engine.LastScript().find("oifname \"wg0\" drop comment \"a plain interface\""),
            std::string::npos)
      << engine.LastScript();
}

}  // namespace
}  // namespace corvane::service
