// The kill switch end to end: the real service in a client network namespace
// with its kill switch on nftables, real tunnels (two wireguard-go servers and
// an openvpn server) in an "internet" namespace, driven through the pipe as
// the plugin drives it. A probe in the client namespace sends UDP and ICMP to
// the internet namespace every 5 ms throughout; what arrives there from the
// client's own link address went outside the tunnel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "native/openvpn_core_library.h"
#include "native/posix/nftables_firewall.h"
#include "native/posix/program_group.h"
#include "native/posix/system_command.h"
#include "native/posix/wireguard_go_tunnel.h"
#include "plugin/config/wireguard_key_generation.h"
#include "service/engines/tests/openvpn_network.h"
#include "service/engines/tests/service_process_fixture.h"

namespace corvane::service::testing {
namespace {

using manager_pipe::ManagerCommand;
using manager_pipe::ManagerReplyStatus;
using native::FindSystemProgram;
using native::RunSystemCommand;
using Clock = std::chrono::steady_clock;

constexpr char kTarget[] = "10.78.9.9";  // the internet namespace's probe target
constexpr int kProbePort = 9999;
// Written into the echo requests and checked on arrival: a raw ICMP socket also receives ICMP
// messages that are not the probe's.
constexpr std::uint16_t kProbeIdent = 0x4b53;
constexpr char kClientLink[] = "10.78.0.";  // the client's own link addresses
constexpr char kOpenVpnEndpoint[] = "10.78.3.1";

struct Server {
  const char *endpoint;
  int port;
  const char *peerAddress;    // the server's tunnel address
  const char *clientAddress;  // what the client's probes come from
};
constexpr Server kServers[] = {{"10.78.1.1", 51820, "198.51.100.1/24", "198.51.100.2"},
                               {"10.78.2.1", 51821, "198.51.101.1/24", "198.51.101.2"}};

void Say(const std::string &line) {
  std::cout << "[kill switch] " << line << std::endl;
}

// setns moves only the calling thread, so callers run this in a thread of their own and the rest
// of the test process stays in the host's namespace. False when the namespace does not exist or
// cannot be entered.
bool EnterNamespace(const std::string &name) {
  native::UniqueFd target(::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
  return target && ::setns(target.Get(), CLONE_NEWNET) == 0;
}

// The Internet checksum: the 16-bit big-endian words are added, the carries folded back in and the
// result inverted. For the probe's packet with sequence 0 the words add up to 0x1223c, which folds
// to 0x223d and gives 0xddc2. An odd last byte would be left out; the packet has 16 bytes.
std::uint16_t Checksum(const unsigned char *data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The probe: a process of its own in the client namespace (none of the
// service's, so the kill switch does not let it through), sending one UDP
// datagram and one echo request every 5 ms until it is killed.
pid_t StartProbe(const std::string &space) {
  // Written by the thread below and read after its join, so no lock is needed. It stays -1 when
  // the namespace cannot be entered or the fork fails.
  pid_t pid = -1;
  // The thread exists only to enter the namespace and fork there: the child inherits the network
  // namespace of the thread that forks it.
  std::thread([&] {
    if (!EnterNamespace(space)) return;
    sockaddr_in udpTo{};
    udpTo.sin_family = AF_INET;
    udpTo.sin_port = htons(kProbePort);
    ::inet_pton(AF_INET, kTarget, &udpTo.sin_addr);
    sockaddr_in icmpTo = udpTo;
    icmpTo.sin_port = 0;
    // Taken before the fork, so the child can compare it with its parent's id. Once the test
    // process is gone the child has another parent, the loop ends, and no probe is left running.
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid != 0) return;
    // Only raw system calls from here on: no sanitizer's interceptor runs in
    // a child forked from a threaded process. It ends with the test process, not by a
    // parent-death signal: that follows the forking thread, which ends at once, and
    // killed the probe whenever the child set it first.
    const long udp = ::syscall(SYS_socket, AF_INET, SOCK_DGRAM, 0);
    const long icmp = ::syscall(SYS_socket, AF_INET, SOCK_RAW, IPPROTO_ICMP);
    for (std::uint16_t sequence = 0; ::syscall(SYS_getppid) == parent; ++sequence) {
      // An echo request: type 8, code 0, two checksum bytes, identifier, sequence and payload. It
      // is built anew each round because the checksum bytes have to be zero while the sum is
      // taken. The UDP datagram carries the four bytes from the identifier on.
      unsigned char packet[16] = {8,
                                  0,
                                  0,
                                  0,
                                  kProbeIdent >> 8,
                                  kProbeIdent & 0xff,
                                  static_cast<unsigned char>(sequence >> 8),
                                  static_cast<unsigned char>(sequence & 0xff),
                                  'c',
                                  'v',
                                  'k',
                                  's'};
      const std::uint16_t sum = Checksum(packet, sizeof packet);
      packet[2] = static_cast<unsigned char>(sum >> 8);
      packet[3] = static_cast<unsigned char>(sum & 0xff);
      ::syscall(SYS_sendto, udp, packet + 4, 4, 0, &udpTo, sizeof udpTo);
      ::syscall(SYS_sendto, icmp, packet, sizeof packet, 0, &icmpTo, sizeof icmpTo);
      timespec pause{0, 5'000'000};
      ::syscall(SYS_nanosleep, &pause, nullptr);
    }
    ::syscall(SYS_exit_group, 0);
  }).join();
  return pid;
}

// What reaches the probe target in the internet namespace, with its source.
class ProbeReceiver {
 public:
  struct Arrival {
    // When the probe was recorded here, not when it was sent: one on its way at the end of a phase
    // counts towards the next.
    Clock::time_point at;
    bool icmp;
    std::string source;
  };

  explicit ProbeReceiver(const std::string &space) {
    // A local that the thread holds by reference. That is sound because the constructor does not
    // return before the thread has set it, and the thread does not touch it afterwards.
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, space, &ready] {
      native::UniqueFd udp, icmp;
      if (EnterNamespace(space)) {
        udp.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        icmp.Reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(kProbePort);
        ::inet_pton(AF_INET, kTarget, &at.sin_addr);
        // The bind needs kTarget to be an address of the namespace already, so the network has to
        // be built first. On failure the socket is dropped and Listening() turns false; otherwise
        // a receiver that hears nothing would look like a kill switch that lets nothing out.
        if (::bind(udp.Get(), reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) udp.Reset();
      }
      // Set before ready, so that Listening() holds the final answer as soon as the constructor
      // returns.
      listening_ = udp && icmp;
      ready = true;
      while (listening_ && !stop_) Receive(udp.Get(), icmp.Get());
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ProbeReceiver() {
    // The thread looks at this between two calls of Receive, whose poll ends after 50 ms at the
    // latest, so the join is short.
    stop_ = true;
    thread_.join();
  }

  bool Listening() const { return listening_; }

  // Arrivals since `from` (and before `to`) that match.
  int Count(Clock::time_point from, Clock::time_point to,
            const std::function<bool(const Arrival &)> &match) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto &arrival : arrivals_) {
      // The end is exclusive, so an arrival on the border of two adjoining spans is counted once.
      if (arrival.at >= from && arrival.at < to && match(arrival)) ++count;
    }
    return count;
  }

 private:
  void Receive(int udp, int icmp) {
    pollfd items[2] = {{udp, POLLIN, 0}, {icmp, POLLIN, 0}};
    // Covers the timeout as well as an error. The short limit is what lets the thread notice stop_
    // when nothing arrives.
    if (::poll(items, 2, 50) <= 0) return;
    unsigned char block[2048];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (items[0].revents & POLLIN) {
      if (::recvfrom(udp, block, sizeof block, 0, reinterpret_cast<sockaddr *>(&from), &length) >
          0) {
        Record(false, from.sin_addr);
      }
    }
    if (items[1].revents & POLLIN) {
      const ssize_t got = ::recv(icmp, block, sizeof block, 0);
      // The IP header, then an echo request of the probe to the target.
      if (got >= 28) {
        // The low four bits of the first byte give the header's length in 32-bit words: 0x45 means
        // 5 * 4 = 20 bytes, so the echo request starts at block[20] and its identifier is at 24
        // and 25. The 28 above is this shortest header plus the 8 bytes of the ICMP header.
        const std::size_t header = (block[0] & 0x0f) * 4u;
        in_addr target{};
        ::inet_pton(AF_INET, kTarget, &target);
        in_addr source{}, destination{};
        // The source address is at offset 12 of an IP header and the destination at 16, with or
        // without options.
        std::memcpy(&source, block + 12, 4);
        std::memcpy(&destination, block + 16, 4);
        // The length is checked again because options make the header longer: with 24 bytes of
        // header, 32 must have arrived before the ICMP fields can be read.
        if (static_cast<std::size_t>(got) >= header + 8 && block[header] == 8 &&
            ((block[header + 4] << 8) | block[header + 5]) == kProbeIdent &&
            destination.s_addr == target.s_addr) {
          Record(true, source);
        }
      }
    }
  }

  void Record(bool icmp, in_addr source) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &source, text, sizeof text);
    // The test's thread counts arrivals while this one adds them.
    std::lock_guard lock(mutex_);
    arrivals_.push_back({Clock::now(), icmp, text});
  }

  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> listening_{false};
  std::thread thread_;
};

bool Direct(const ProbeReceiver::Arrival &arrival) {
  return arrival.source.rfind(kClientLink, 0) == 0;
}

class KillSwitchNamespaceTest : public ServiceProcessTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0) {
      GTEST_SKIP() << "real tunnels need root and /dev/net/tun";
    }
    for (const char *program : {"ip", "nft", "wireguard-go", "wg", "openvpn", "openssl"}) {
      if (FindSystemProgram(program).empty()) {
        GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
      }
    }
    ServiceProcessTest::SetUp();
    // The client's tunnel interface and its control socket are machine-wide:
    // one such network at a time, as the other tunnel tests.
    lock_.Reset(::open("/run/lock/cvwg-network.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Waits until another run lets go. The lock belongs to the open file, which the forked probe
    // shares, so it is free only when the probe has ended as well as this process has closed it.
    if (lock_) ::flock(lock_.Get(), LOCK_EX);
    RemoveAbandoned();
    // A table already there would make the same check in TearDown() say nothing about this run.
    ASSERT_FALSE(HostHasTable());
    ASSERT_TRUE(BuildNetwork()) << error_;

    std::filesystem::copy_file(CORVANE_TUNNEL_LIBRARY, serviceFolder_ + "/tunnel.dll",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(serviceFolder_ + "/" + native::kOpenVpnCoreLibraryFile) << "openvpn-program\n";
    std::filesystem::create_directory(service_.Root() + "/tmp");
    service_.AddEnvironment("TMPDIR=" + service_.Root() + "/tmp");
    service_.AddEnvironment("CORVANE_FIREWALL=nftables");
    service_.UseNetworkNamespace(client_);
    service_.ShowCgroupHierarchy();

    // Noted before the service starts, since an arming moves this process to another group and
    // TearDown() has to find the way back.
    startCgroup_ = native::OwnCgroup();
    // After BuildNetwork(), which adds the address it binds to, and before the probe, so that
    // there is a listener from the first datagram on.
    receiver_ = std::make_unique<ProbeReceiver>(internet_);
    ASSERT_TRUE(receiver_->Listening());
    // The test process is the service's registered caller, whose processes
    // the kill switch lets through. The probe runs its image too, so it is
    // moved with it at an arming; started first, its sockets were made
    // outside the permitted group and stay outside it.
    probe_ = StartProbe(client_);
    ASSERT_GT(probe_, 0);
    StartService();
  }

  // Namespaces of an earlier run that died before its teardown, with what
  // still runs in them (its service's detached tunnel service too).
  static void RemoveAbandoned() {
    std::istringstream names(RunSystemCommand({Ip(), "netns", "list"}).output);
    std::string line;
    while (std::getline(names, line)) {
      // The listing may add an id after the name, parted by a blank; without a blank the whole
      // line is the name.
      const std::string name = line.substr(0, line.find(' '));
      if (name.rfind("cvks-", 0) != 0) continue;
      // Reads back the process id that BuildNetwork() put into the name: in "cvks-4711-c" the
      // second dash is at 9, so four characters from 5 on give "4711".
      const std::string pid = name.substr(5, name.find('-', 5) - 5);
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // Signal 0 only asks whether the process exists. Anything but ESRCH, a refusal for example,
      // means that it does, and its namespaces are left alone.
      if (::kill(std::stoi(pid), 0) == 0 || errno != ESRCH) continue;
      RemoveNamespace(name);
      // The two servers' interface names as BuildNetwork() forms them. A wireguard-go that was
      // killed leaves its control socket behind as a file, which deleting the namespace does not
      // remove.
      for (const char *server : {"a", "b"}) {
        std::filesystem::remove(native::WireGuardControlSocketPath("cvks" + pid + server));
      }
    }
  }

  // Ends what runs inside (politely first: wireguard-go then removes its
  // control socket) and deletes the namespace.
  static void RemoveNamespace(const std::string &name) {
    // Asked anew each time, as processes end, and may start others, while this waits.
    const auto pids = [&] {
      std::vector<pid_t> found;
      std::istringstream text(RunSystemCommand({Ip(), "netns", "pids", name}).output);
      pid_t pid = 0;
      while (text >> pid) found.push_back(pid);
      return found;
    };
    for (pid_t pid : pids()) ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (!pids().empty() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whatever outlived the three seconds. A process left inside would keep the namespace alive
    // after its name is deleted.
    for (pid_t pid : pids()) ::kill(pid, SIGKILL);
    RunSystemCommand({Ip(), "netns", "del", name});
  }

  // Runs after a skip or a failed assertion in SetUp() too, so each step has to cope with what was
  // never set: no probe, no receiver, no servers, empty names.
  void TearDown() override {
    if (probe_ > 0) {
      ::kill(probe_, SIGKILL);
      ::waitpid(probe_, nullptr, 0);
    }
    if (service_.Running()) StopService();
    ServiceProcessTest::TearDown();
    // The service moved this process into its group: back where it was, and
    // the group goes.
    const std::string group = native::OwnCgroup();
    const std::string hierarchy = native::FindCgroupHierarchy();
    // Nothing to do when no arming moved the process. The order matters: a cgroup can be removed
    // only once no process is in it, so the move is written before the rmdir, and the probe, which
    // is moved along with this process, was reaped above.
    if (!startCgroup_.empty() && group != startCgroup_ && !hierarchy.empty()) {
      std::ofstream(hierarchy + startCgroup_ + "/cgroup.procs") << ::getpid() << std::flush;
      ::rmdir((hierarchy + group).c_str());
    }
    // Joins the receiver's thread, which sits in the internet namespace and would hold it open
    // past its deletion.
    receiver_.reset();
    for (auto &server : servers_) {
      ::kill(server.process->Pid(), SIGTERM);
      if (!server.process->WaitForExit(3000)) server.process->Terminate(1);
    }
    servers_.clear();
    for (const auto &name : {client_, internet_}) {
      if (!name.empty()) RemoveNamespace(name);
    }
    // An empty name means that the network was never begun, and there is nothing to check.
    if (!client_.empty()) {
      EXPECT_FALSE(HostHasTable()) << "a table reached the host's namespace";
    }
  }

  static std::string Ip() { return FindSystemProgram("ip"); }

  // nft ends with 0 only when it could list the table, so the exit code alone is the answer.
  static bool HostHasTable() {
    return RunSystemCommand(
               {FindSystemProgram("nft"), "list", "table", "inet", native::kNftablesTableName})
               .exitCode == 0;
  }

  bool ClientHasTable() const {
    return RunSystemCommand({Ip(), "netns", "exec", client_, FindSystemProgram("nft"), "list",
                             "table", "inet", native::kNftablesTableName})
               .exitCode == 0;
  }

  bool Run(std::vector<std::string> words) {
    // The callers leave out the program itself. They have to pass at least three words, because
    // the error text below names words 1 to 3.
    words.insert(words.begin(), Ip());
    const auto result = RunSystemCommand(words);
    if (result.exitCode == 0) return true;
    error_ = words[1] + " " + words[2] + " " + words[3] + ": " + result.output;
    return false;
  }

  bool StartInInternet(const std::vector<std::string> &program, const std::string &log) {
    native::UniqueFd output(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    native::ChildProcessOptions options;
    options.output = output.Get();
    // "ip netns exec" replaces itself with the program, so the child's process id is the server's
    // own and the SIGTERM in TearDown() reaches it directly.
    options.arguments = {Ip(), "netns", "exec", internet_};
    options.arguments.insert(options.arguments.end(), program.begin(), program.end());
    native::ErrorCode code = 0;
    auto started = native::StartChildProcess(options, code);
    if (!started) return false;
    servers_.push_back(std::move(*started));
    return true;
  }

  bool BuildNetwork() {
    // The process id keeps the names of different runs apart and tells RemoveAbandoned() whose
    // they were.
    const std::string tag = std::to_string(::getpid());
    client_ = "cvks-" + tag + "-c";
    internet_ = "cvks-" + tag + "-i";
    // Interface names may have 15 characters at most, hence no dashes: four letters, an id of up
    // to seven digits and one more letter make 12.
    const std::string far = "cvks" + tag + "i";
    // Stops at the first command that fails, whose text Run() has left in error_. The two
    // namespaces are joined by a veth pair; the client's default route leads to the far end, so
    // without a tunnel the probe target is reached straight over eth0.
    if (!Run({"netns", "add", client_}) || !Run({"netns", "add", internet_}) ||
        !Run({"link", "add", "eth0", "netns", client_, "type", "veth", "peer", "name", far, "netns",
              internet_}) ||
        !Run({"-n", client_, "link", "set", "eth0", "addrgenmode", "none"}) ||
        !Run({"-n", internet_, "link", "set", far, "addrgenmode", "none"}) ||
        !Run({"-n", client_, "link", "set", "lo", "up"}) ||
        !Run({"-n", client_, "address", "add", "10.78.0.2/24", "dev", "eth0"}) ||
        !Run({"-n", client_, "link", "set", "eth0", "up"}) ||
        !Run({"-n", client_, "route", "add", "default", "via", "10.78.0.1"}) ||
        !Run({"-n", internet_, "link", "set", "lo", "up"}) ||
        !Run({"-n", internet_, "address", "add", "10.78.0.1/24", "dev", far}) ||
        !Run({"-n", internet_, "link", "set", far, "up"})) {
      return false;
    }
    // On the loopback interface, yet reachable from the client: the kernel accepts packets for any
    // address of its namespace, whichever interface they come in on.
    for (const char *address :
         {kServers[0].endpoint, kServers[1].endpoint, kOpenVpnEndpoint, kTarget}) {
      if (!Run({"-n", internet_, "address", "add", std::string(address) + "/32", "dev", "lo"})) {
        return false;
      }
    }
    client_keys_ = plugin::GenerateWireGuardKeyPair();
    for (int i = 0; i < 2; ++i) {
      const Server &server = kServers[i];
      const std::string name = "cvks" + tag + (i == 0 ? "a" : "b");
      server_keys_[i] = plugin::GenerateWireGuardKeyPair();
      // wg reads the private key from a file. The stream on the next line is a temporary, closed
      // at the end of its statement, so the key is written out before wg runs.
      const std::string keyFile = folder_.Child(name + ".key");
      { std::ofstream(keyFile) << server_keys_[i].privateKey << "\n"; }
      // -f keeps wireguard-go in the foreground. Otherwise it would go on in a process of its own,
      // and the child kept in servers_ would end at once.
      if (!StartInInternet({FindSystemProgram("wireguard-go"), "-f", name},
                           folder_.Child(name + ".log"))) {
        error_ = "wireguard-go did not start";
        return false;
      }
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      // wg can configure the interface only through this socket, so the loop asks it until it
      // answers. The socket is a file, which is why the test process reaches it from outside the
      // namespace.
      while (!native::ExchangeUapi(native::WireGuardControlSocketPath(name), "get=1\n\n", 200)) {
        if (Clock::now() > deadline) {
          error_ = "wireguard-go opened no control socket";
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // allowed-ips makes the server drop whatever comes out of the tunnel with a source other
      // than clientAddress, so an arrival from that address came through this server.
      const auto set = RunSystemCommand(
          {Ip(), "netns", "exec", internet_, FindSystemProgram("wg"), "set", name, "private-key",
           keyFile, "listen-port", std::to_string(server.port), "peer", client_keys_.publicKey,
           "allowed-ips", std::string(server.clientAddress) + "/32"});
      if (set.exitCode != 0) {
        error_ = "wg set: " + set.output;
        return false;
      }
      if (!Run({"-n", internet_, "address", "add", server.peerAddress, "dev", name}) ||
          !Run({"-n", internet_, "link", "set", name, "up"})) {
        return false;
      }
    }
    return StartOpenVpnServer();
  }

  bool StartOpenVpnServer() {
    certificates_ = std::make_unique<TestCertificates>(folder_);
    if (!certificates_->error.empty()) {
      error_ = certificates_->error;
      return false;
    }
    // Accepts any user name and password: exit code 0 means yes.
    const std::string check = folder_.Child("check.sh");
    std::ofstream(check) << "#!/bin/sh\nexit 0\n";
    ::chmod(check.c_str(), 0700);
    const std::string config = folder_.Child("server.conf");
    std::ofstream(config) << "port 1194\nproto udp\nlocal " << kOpenVpnEndpoint
                          << "\ndev tun\ntopology subnet\nserver 10.231.0.0 255.255.255.0\n"
                             "push \"redirect-gateway def1\"\nkeepalive 2 10\ndh none\n"
                             "verify-client-cert none\nusername-as-common-name\n"
                             "script-security 2\nauth-user-pass-verify "
                          << check << " via-file\ntmp-dir " << folder_.Path() << "\nverb 3\n<ca>\n"
                          << certificates_->ca << "</ca>\n<cert>\n"
                          << certificates_->serverCert << "</cert>\n<key>\n"
                          << certificates_->serverKey << "</key>\n";
    const std::string log = folder_.Child("openvpn-server.log");
    if (!StartInInternet({FindSystemProgram("openvpn"), "--config", config}, log)) {
      error_ = "the openvpn server did not start";
      return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (ReadText(log).find("Initialization Sequence Completed") == std::string::npos) {
      if (Clock::now() > deadline) {
        error_ = "the openvpn server did not come up: " + ReadText(log);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // AllowedIPs covers all of IPv4, so the probe target is routed into the tunnel with the rest.
  // Both servers know the same client key; what differs is the server's key, the endpoint and the
  // client's address.
  std::string WireGuardConfig(int server) const {
    return "[Interface]\nPrivateKey = " + client_keys_.privateKey +
           "\nAddress = " + kServers[server].clientAddress +
           "/32\nMTU = 1380\n\n[Peer]\nPublicKey = " + server_keys_[server].publicKey +
           "\nEndpoint = " + kServers[server].endpoint + ":" +
           std::to_string(kServers[server].port) + "\nAllowedIPs = 0.0.0.0/0\n";
  }

  std::string OpenVpnProfile() const {
    return std::string("client\ndev tun\nproto udp\nremote ") + kOpenVpnEndpoint +
           " 1194\nnobind\nremote-cert-tls server\nauth-user-pass\nverb 3\nconnect-retry 1\n"
           "<ca>\n" +
           certificates_->ca + "</ca>\n<auth-user-pass>\ncvks\nsecret\n</auth-user-pass>\n";
  }

  // The plugin's connect: the kill switch's setting, a stop of every engine
  // marked as one inside a connect, then the start.
  void StopEngines(const std::string &payload, bool openVpnToo) {
    // The payload decides what becomes of the kill switch: the marked stop leaves the block
    // standing between two tunnels, the empty one of Disconnect() lifts it.
    for (auto command : {ManagerCommand::SingBoxStop, ManagerCommand::XrayStop,
                         ManagerCommand::WireGuardStop, ManagerCommand::OpenVpnStop}) {
      if (command != ManagerCommand::OpenVpnStop || openVpnToo) Send(command, payload);
    }
  }
  Reply ConnectWireGuardConfig(const std::string &config) {
    Send(ManagerCommand::KillSwitchSet, "1");
    StopEngines(std::string(manager_pipe::kInternalStopPayload), true);
    return Send(ManagerCommand::WireGuardStart, config);
  }
  Reply ConnectWireGuard(int server) { return ConnectWireGuardConfig(WireGuardConfig(server)); }
  // The service's OpenVPN start ends an earlier session itself.
  std::string ConnectOpenVpn() {
    Send(ManagerCommand::KillSwitchSet, "1");
    StopEngines(std::string(manager_pipe::kInternalStopPayload), false);
    const Reply started = Send(ManagerCommand::OpenVpnStart, OpenVpnProfile());
    // Any other reply means that the start did not get under way, and is returned for the test to
    // show. Otherwise the status is asked until it leaves "connecting".
    if (started.text != "connecting") return started.text;
    return SendUntilChanged(ManagerCommand::OpenVpnStatus, "connecting").text;
  }
  // The user's disconnect: the same stops, unmarked.
  void Disconnect() { StopEngines("", true); }

  bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
  }

  // Waits for probes through the tunnel from that address.
  bool TunnelCarries(const std::string &source) {
    // Arrivals before this call do not count, so probes from an earlier tunnel with the same
    // address cannot satisfy the wait. The source is a prefix: a whole WireGuard address, or
    // "10.231.0." for whatever address OpenVPN hands out.
    const auto from = Clock::now();
    return WaitUntil(
        [&] {
          return receiver_->Count(from, Clock::time_point::max(), [&](const auto &arrival) {
            return arrival.source.rfind(source, 0) == 0;
          }) >= 4;
        },
        std::chrono::seconds(10));
  }

  // Also the proof that the probe works: it holds before the arming and again after the
  // disconnect, so a count of zero in between means blocked probes and not a dead sender.
  bool DirectArrives() {
    const auto from = Clock::now();
    return WaitUntil([&] { return receiver_->Count(from, Clock::time_point::max(), Direct) >= 4; },
                     std::chrono::seconds(10));
  }

  // The client's wireguard-go, started by the service's tunnel.
  pid_t ClientWireGuardGo() const {
    // Looks only inside the client's namespace, so the two servers' wireguard-go processes are not
    // found. Gives -1 when there is none, which a caller must not pass on to kill.
    std::istringstream pids(RunSystemCommand({Ip(), "netns", "pids", client_}).output);
    pid_t pid = 0;
    while (pids >> pid) {
      std::string command = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
      std::replace(command.begin(), command.end(), '\0', ' ');
      if (command.find("wireguard-go") != std::string::npos) return pid;
    }
    return -1;
  }

  struct Phase {
    std::string name;
    Clock::time_point from, to;
  };

  Phase Begin(const std::string &name) {
    Say(name);
    // The open end stays until End() sets it. Only End() adds the phase to phases_, so one that
    // was not ended is missing from the checks by phase.
    return {name, Clock::now(), Clock::time_point::max()};
  }
  void End(Phase &phase) {
    phase.to = Clock::now();
    const int direct = receiver_->Count(phase.from, phase.to, Direct);
    // Whatever does not come from the client's link counts as tunnelled, no matter through which
    // tunnel.
    const int tunnel = receiver_->Count(phase.from, phase.to, [](auto &a) { return !Direct(a); });
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(phase.to - phase.from).count();
    Say("  " + std::to_string(millis) + " ms: " + std::to_string(tunnel) +
        " probes through the tunnel, " + std::to_string(direct) + " outside it");
    phases_.push_back(phase);
  }

  // Connects to server A with the kill switch on; when the filters stand.
  Clock::time_point ConnectAndArm() {
    EXPECT_TRUE(DirectArrives()) << "the probe does not reach the internet namespace";
    Phase connect = Begin("connect to WireGuard server A with the kill switch on");
    EXPECT_EQ(ConnectWireGuard(0).text, "running") << Read(dataFolder_ + "/WireGuard/log.bin");
    EXPECT_EQ(SendUntilChanged(ManagerCommand::KillSwitchStatus, "absent").text, "installed");
    // Taken only after the service has reported the filters as installed: probes that went out
    // directly during the first connect are allowed.
    const auto armed = Clock::now();
    EXPECT_TRUE(ClientHasTable());
    EXPECT_TRUE(TunnelCarries(kServers[0].clientAddress));
    End(connect);
    return armed;
  }

  // No probe outside the tunnel since the arming, in any phase so far.
  void ExpectNothingOutsideSince(Clock::time_point armed) {
    // Covers the whole span, the gaps between phases included. The loop then repeats the count by
    // phase, so that a failure names where it happened; max() cuts off the part of the first
    // connect before the arming.
    EXPECT_EQ(receiver_->Count(armed, Clock::now(), Direct), 0);
    for (const auto &phase : phases_) {
      EXPECT_EQ(receiver_->Count(std::max(phase.from, armed), phase.to, Direct), 0) << phase.name;
    }
  }

  // The user's disconnect lifts the block, and a network change afterwards
  // (at least `after` past the previous one) puts nothing back.
  void DisconnectThenChangeTheNetwork(Clock::time_point after) {
    Phase disconnect = Begin("the user's disconnect");
    Disconnect();
    EXPECT_EQ(Send(ManagerCommand::KillSwitchStatus).text, "absent");
    EXPECT_FALSE(ClientHasTable());
    EXPECT_TRUE(DirectArrives()) << "the probes do not arrive directly after the disconnect";
    End(disconnect);

    Phase change = Begin("a network change after the disconnect");
    // Returns at once when the time has already passed.
    std::this_thread::sleep_until(after);
    EXPECT_TRUE(Run({"-n", client_, "address", "add", "10.78.0.4/24", "dev", "eth0"}));
    // Time for the service to react to the new address. Checked straight away, the table would be
    // absent whether or not the service puts it back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Send(ManagerCommand::KillSwitchStatus).text, "absent");
    EXPECT_FALSE(ClientHasTable());
    EXPECT_TRUE(DirectArrives()) << "blocked after a disconnect and a network change";
    End(change);
    EXPECT_EQ(StopService(), 0);
  }

  // Declared first among these members and so released last, after the folder and the servers are
  // gone.
  native::UniqueFd lock_;
  native::TemporaryFolder folder_{"cvks"};
  std::string client_, internet_, error_;
  plugin::WireGuardKeyPair client_keys_;
  plugin::WireGuardKeyPair server_keys_[2];
  std::unique_ptr<TestCertificates> certificates_;
  std::vector<native::StartedChild> servers_;
  std::unique_ptr<ProbeReceiver> receiver_;
  pid_t probe_ = -1;
  std::string startCgroup_;
  std::vector<Phase> phases_;
};

TEST_F(KillSwitchNamespaceTest, ConnectedProbesGoThroughTheTunnelAndTheDisconnectLiftsTheBlock) {
  const auto armed = ConnectAndArm();
  Phase connected = Begin("connected");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(TunnelCarries(kServers[0].clientAddress));
  End(connected);
  ExpectNothingOutsideSince(armed);
  // No network change came before this one, so there is nothing to wait for.
  DisconnectThenChangeTheNetwork(Clock::now());
}

TEST_F(KillSwitchNamespaceTest, NoProbeLeavesOutsideTheTunnelAcrossSwitchesReconnectsAndFallbacks) {
  const auto armed = ConnectAndArm();

  Phase serverSwitch = Begin("server switch to WireGuard server B");
  EXPECT_EQ(ConnectWireGuard(1).text, "running");
  EXPECT_TRUE(TunnelCarries(kServers[1].clientAddress));
  End(serverSwitch);

  Phase killed = Begin("wireguard-go killed, then the reconnect");
  const pid_t engine = ClientWireGuardGo();
  ASSERT_GT(engine, 0);
  ::kill(engine, SIGKILL);
  // Leaves the client without a working tunnel for 300 ms, up to 60 rounds of two probes, none of
  // which may arrive from the link.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ConnectWireGuard(1).text, "running");
  EXPECT_TRUE(TunnelCarries(kServers[1].clientAddress));
  End(killed);

  Phase protocolSwitch = Begin("protocol switch to OpenVPN");
  EXPECT_EQ(ConnectOpenVpn(), "connected") << ReadText(dataFolder_ + "/OpenVPN/runtime.log");
  EXPECT_TRUE(TunnelCarries("10.231.0."));
  End(protocolSwitch);

  Phase fallback = Begin("a failed start, then the fallback candidate");
  // The connect's stops have already ended the OpenVPN session when this start fails on its key,
  // so until the next connect only the block holds the probes back.
  const Reply failed = ConnectWireGuardConfig("[Interface]\nPrivateKey = not-a-key\n");
  EXPECT_EQ(failed.status, ManagerReplyStatus::Failed) << failed.text;
  EXPECT_EQ(ConnectWireGuard(0).text, "running");
  EXPECT_TRUE(TunnelCarries(kServers[0].clientAddress));
  End(fallback);

  Phase change = Begin("a network change while connected");
  // Taken before the address is added, as the start of the pause that the last step of this test
  // has to keep.
  const auto firstChange = Clock::now();
  ASSERT_TRUE(Run({"-n", client_, "address", "add", "10.78.0.3/24", "dev", "eth0"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(TunnelCarries(kServers[0].clientAddress));
  End(change);

  Phase protocolTest = Begin("a protocol-test run");
  // Each step connects, measures and ends its tunnel with a disconnect that
  // keeps the kill switch; the run then connects to the chosen protocol.
  const auto step = [&](const std::function<void()> &connect) {
    connect();
    StopEngines(std::string(manager_pipe::kInternalStopPayload), true);
    // A stretch with no tunnel at all, about 20 rounds of probes, in which a block lifted by the
    // stop would show as direct arrivals.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  step([&] {
    EXPECT_EQ(ConnectWireGuard(1).text, "running");
    EXPECT_TRUE(TunnelCarries(kServers[1].clientAddress));
  });
  step([&] {
    EXPECT_EQ(ConnectOpenVpn(), "connected");
    EXPECT_TRUE(TunnelCarries("10.231.0."));
  });
  EXPECT_EQ(ConnectWireGuard(0).text, "running");
  EXPECT_TRUE(TunnelCarries(kServers[0].clientAddress));
  End(protocolTest);

  // Before the disconnect, which lets the probes out directly and would make this count fail.
  ExpectNothingOutsideSince(armed);
  // The service handles one network change every three seconds.
  DisconnectThenChangeTheNetwork(firstChange + std::chrono::milliseconds(3200));
}

}  // namespace
}  // namespace corvane::service::testing
