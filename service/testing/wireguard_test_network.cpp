/*
 * Builds a small network from two namespaces, a client and a peer joined by a veth pair, with
 * wireguard-go running as the tunnel's far end in the peer. The constructor takes a machine-wide
 * lock, clears what crashed runs left, and calls Build, which stops at its first failure and
 * leaves the reason in error_ instead of throwing. The client's own end of the tunnel is not
 * started here: ClientConfiguration gives the text for it, and the remaining methods run commands
 * or pass bytes to see whether it works. The destructor ends the engine before it deletes the
 * namespaces.
 */
#include "service/testing/wireguard_test_network.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "native/files.h"
#include "native/posix/wireguard_go_tunnel.h"

namespace corvane::service::testing {
namespace {

// Namespace names are this prefix, the test's pid and a suffix, as in "cvwg-4321-c";
// RemoveAbandonedNamespaces reads the pid back out, so keep both in step.
constexpr char kPrefix[] = "cvwg-";

std::string Ip() {
  return native::FindSystemProgram("ip");
}

std::vector<pid_t> PidsIn(const std::string &name) {
  std::vector<pid_t> pids;
  std::istringstream lines(native::RunSystemCommand({Ip(), "netns", "pids", name}).output);
  // Reading stops at the first word that is not a number, so an error text in place of pids gives
  // an empty list.
  pid_t pid = 0;
  while (lines >> pid) pids.push_back(pid);
  return pids;
}

// Ends what still runs inside the namespace (politely first, so wireguard-go
// removes its control socket) and deletes it; its veth end goes with it.
void RemoveNamespace(const std::string &name) {
  // A namespace that was never made lists no pids, so the wait is skipped and only the delete
  // fails, which lets the destructor call this after a half-finished Build.
  auto pids = PidsIn(name);
  for (pid_t pid : pids) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!pids.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pids = PidsIn(name);
  }
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  native::RunSystemCommand({Ip(), "netns", "del", name});
}

// Namespaces of this prefix whose test process is gone: a crashed run's.
void RemoveAbandonedNamespaces() {
  DIR *folder = ::opendir("/var/run/netns");
  if (folder == nullptr) return;
  // Names are collected first and removed after the folder is closed, so the listing is not
  // changed while it is being read.
  std::vector<std::string> abandoned;
  while (const dirent *entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind(kPrefix, 0) != 0) continue;
    // sizeof counts the terminating zero, hence the minus one: "cvwg-4321-c" leaves "4321-c", and
    // the part before the dash is the pid 4321.
    const std::string rest = name.substr(sizeof kPrefix - 1);
    const auto dash = rest.find('-');
    const std::string pid = rest.substr(0, dash);
    if (dash == std::string::npos || pid.empty() ||
        !std::all_of(pid.begin(), pid.end(), ::isdigit)) {
      continue;
    }
    // A pid since reused by another process makes the namespace look alive; it then stays until a
    // later run.
    if (native::GetPathKind("/proc/" + pid) == native::PathKind::Missing) {
      abandoned.push_back(name);
    }
  }
  ::closedir(folder);
  for (const auto &name : abandoned) RemoveNamespace(name);
}

// A socket made inside the namespace; it stays there whichever thread uses it.
native::UniqueFd SocketIn(const std::string &name) {
  native::UniqueFd made;
  // setns moves only the calling thread, so a short-lived thread enters the namespace and the
  // caller stays in its own. The join comes before made is read; on failure it is returned empty.
  std::thread([&] {
    native::UniqueFd target(::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!target || ::setns(target.Get(), CLONE_NEWNET) != 0) return;
    made.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  }).join();
  return made;
}

bool WaitReadable(int fd, int millis) {
  pollfd item{fd, POLLIN, 0};
  // poll also reports a hangup or an error as ready, and the recv that follows then tells them
  // apart from data. A timeout or an interrupted wait gives false.
  return ::poll(&item, 1, millis) == 1;
}

}  // namespace

// Returns an empty string when the network can be built, otherwise the reason it cannot.
std::string WireGuardTestNetwork::MissingPrerequisite() {
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "there is no usable /dev/net/tun";
  if (::geteuid() != 0) return "making network namespaces needs root";
  for (const char *program : {"ip", "wireguard-go", "wg", "ping"}) {
    if (native::FindSystemProgram(program).empty()) {
      return std::string(program) + " is not installed (scripts/setup installs it)";
    }
  }
  // Being root is not enough in some containers, so one namespace is really made. Its name follows
  // the common pattern, so a probe left by a crash is cleared like the others.
  const std::string probe = kPrefix + std::to_string(::getpid()) + "-probe";
  const auto made = native::RunSystemCommand({Ip(), "netns", "add", probe});
  if (made.exitCode != 0) return "this machine refuses to make network namespaces: " + made.output;
  native::RunSystemCommand({Ip(), "netns", "del", probe});
  return {};
}

WireGuardTestNetwork::WireGuardTestNetwork(const std::string &clientPublicKey) {
  const std::string tag = std::to_string(::getpid());
  client_ = kPrefix + tag + "-c";
  peer_ = kPrefix + tag + "-p";
  // Linux allows 15 characters in an interface name. With a seven-digit pid this one has 11, and
  // 12 with the one-letter endings, which is why the longer namespace prefix is not used.
  veth_ = "cvwg" + tag;
  peerInterface_ = "cvwg" + tag + "w";
  lock_.Reset(::open("/run/lock/cvwg-network.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // Waits without limit for another holder. The lock lasts as long as the descriptor in lock_, and
  // close-on-exec keeps started programs from holding it on.
  if (lock_) ::flock(lock_.Get(), LOCK_EX);
  RemoveAbandonedNamespaces();
  if (!Build(clientPublicKey) && error_.empty()) error_ = "the test network could not be built";
}

WireGuardTestNetwork::~WireGuardTestNetwork() {
  if (peerEngine_) {
    ::kill(peerEngine_->process->Pid(), SIGTERM);
    if (!peerEngine_->process->WaitForExit(3000)) peerEngine_->process->Terminate(1);
    peerEngine_.reset();
  }
  RemoveNamespace(client_);
  RemoveNamespace(peer_);
}

// Runs one ip command; on failure error_ gets the command line and its output, which Build's
// chains leave as the final reason because they stop there.
bool WireGuardTestNetwork::Run(const std::vector<std::string> &words) {
  std::vector<std::string> command = {Ip()};
  command.insert(command.end(), words.begin(), words.end());
  const auto result = native::RunSystemCommand(command);
  if (result.exitCode == 0) return true;
  std::string joined;
  for (const auto &word : words) joined += " " + word;
  error_ = "ip" + joined + ": " + result.output;
  return false;
}

bool WireGuardTestNetwork::Build(const std::string &clientPublicKey) {
  const std::string c = veth_ + "c";
  const std::string p = veth_ + "p";
  // wg takes the private key from a file. The stream is a temporary that closes at the end of its
  // statement, so the key is written out before wg reads it.
  const std::string keyFile = folder_.Child("peer.key");
  { std::ofstream(keyFile) << kPeerPrivateKey << "\n"; }
  // The order matters: both namespaces exist before the veth ends are placed in them, and the
  // client has its address and link up before the default route, since the kernel refuses a
  // gateway it cannot reach.
  if (!Run({"netns", "add", client_}) || !Run({"netns", "add", peer_}) ||
      !Run({"link", "add", "name", c, "netns", client_, "type", "veth", "peer", "name", p, "netns",
            peer_}) ||
      !Run({"-n", client_, "link", "set", "lo", "up"}) ||
      !Run({"-n", client_, "address", "add", "192.0.2.2/24", "dev", c}) ||
      !Run({"-n", client_, "link", "set", c, "up"}) ||
      !Run({"-n", client_, "route", "add", "default", "via", kGateway}) ||
      !Run({"-n", peer_, "link", "set", "lo", "up"}) ||
      !Run({"-n", peer_, "address", "add", std::string(kEndpointAddress) + "/32", "dev", "lo"}) ||
      !Run({"-n", peer_, "address", "add", std::string(kGateway) + "/24", "dev", p}) ||
      !Run({"-n", peer_, "link", "set", p, "up"})) {
    return false;
  }
  // Its banner and messages stay out of the test's output.
  native::UniqueFd output(
      ::open(folder_.Child("peer.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  native::ChildProcessOptions options;
  options.output = output.Get();
  // With -f wireguard-go stays in the foreground, and ip execs it in place, so the pid the
  // destructor signals is the engine's own.
  options.arguments = {
      Ip(), "netns",       "exec", peer_, native::FindSystemProgram("wireguard-go"),
      "-f", peerInterface_};
  native::ErrorCode code = 0;
  peerEngine_ = native::StartChildProcess(options, code);
  if (!peerEngine_) {
    error_ = "the peer's wireguard-go did not start";
    return false;
  }
  const std::string socket = native::WireGuardControlSocketPath(peerInterface_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A started process is not yet a ready one: wg set needs the control socket, so this asks for
  // the state until an answer comes.
  while (!native::ExchangeUapi(socket, "get=1\n\n", 200)) {
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "the peer's wireguard-go opened no control socket";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // No endpoint is given for the client: the peer learns it from the first handshake, so the
  // client has to speak first. Inside the tunnel, only its /32 is accepted as a source.
  const auto configured =
      RunInPeer({native::FindSystemProgram("wg"), "set", peerInterface_, "private-key", keyFile,
                 "listen-port", std::to_string(kEndpointPort), "peer", clientPublicKey,
                 "allowed-ips", std::string(kClientTunnelAddress) + "/32"});
  if (configured.exitCode != 0) {
    error_ = "wg set on the peer: " + configured.output;
    return false;
  }
  // The /24 gives the peer a route for that subnet into the tunnel once the link is up.
  return Run({"-n", peer_, "address", "add", std::string(kPeerTunnelAddress) + "/24", "dev",
              peerInterface_}) &&
         Run({"-n", peer_, "link", "set", peerInterface_, "up"});
}

native::CommandResult WireGuardTestNetwork::RunInClient(
    const std::vector<std::string> &arguments) const {
  std::vector<std::string> command = {Ip(), "netns", "exec", client_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return native::RunSystemCommand(command);
}

native::CommandResult WireGuardTestNetwork::RunInPeer(
    const std::vector<std::string> &arguments) const {
  std::vector<std::string> command = {Ip(), "netns", "exec", peer_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return native::RunSystemCommand(command);
}

// The time of the last handshake in seconds since the Unix epoch. Zero means either that none has
// happened yet or that the peer does not know this key.
std::uint64_t WireGuardTestNetwork::PeerLatestHandshake(const std::string &clientPublicKey) const {
  const auto shown =
      RunInPeer({native::FindSystemProgram("wg"), "show", peerInterface_, "latest-handshakes"});
  std::istringstream lines(shown.output);
  std::string key;
  std::uint64_t seconds = 0;
  while (lines >> key >> seconds) {
    if (key == clientPublicKey) return seconds;
  }
  return 0;
}

std::string WireGuardTestNetwork::ClientRoutes() const {
  return native::RunSystemCommand({Ip(), "-n", client_, "-4", "route", "show"}).output;
}

std::string WireGuardTestNetwork::ClientLinks() const {
  return native::RunSystemCommand({Ip(), "-n", client_, "-o", "link", "show"}).output;
}

// Sends text from the client to a listener on the peer's tunnel address and returns what came
// back, which is the text reversed: "abc" gives "cba". An empty text only proves that the
// connection was made.
std::optional<std::string> WireGuardTestNetwork::TcpRoundTrip(const std::string &text) const {
  native::UniqueFd listener = SocketIn(peer_);
  native::UniqueFd connection = SocketIn(client_);
  if (!listener || !connection) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, kPeerTunnelAddress, &address.sin_addr);
  socklen_t length = sizeof address;
  // The port is left at zero, so the kernel picks a free one; getsockname writes it into address,
  // which the connect below uses.
  if (::bind(listener.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listener.Get(), 1) != 0 ||
      ::getsockname(listener.Get(), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    return std::nullopt;
  }
  std::optional<std::string> answer;
  std::thread server([&] {
    if (!WaitReadable(listener.Get(), 2000)) return;
    native::UniqueFd accepted(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    char block[256];
    if (!accepted || !WaitReadable(accepted.Get(), 2000)) return;
    // One read of at most 256 bytes is answered, so a longer text gets too short a reply and the
    // result is nullopt.
    const ssize_t got = ::recv(accepted.Get(), block, sizeof block, 0);
    if (got <= 0) return;
    std::string reply(block, static_cast<std::size_t>(got));
    std::reverse(reply.begin(), reply.end());
    ::send(accepted.Get(), reply.data(), reply.size(), MSG_NOSIGNAL);
  });
  // Without a tunnel the connect would retry for minutes.
  timeval limit{2, 0};
  ::setsockopt(connection.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string received;
  if (::connect(connection.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      ::send(connection.Get(), text.data(), text.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(text.size())) {
    char block[256];
    // The reply may arrive in pieces, so reading goes on until its length matches or 2 s pass in
    // silence.
    while (received.size() < text.size() && WaitReadable(connection.Get(), 2000)) {
      const ssize_t got = ::recv(connection.Get(), block, sizeof block, 0);
      if (got <= 0) break;
      received.append(block, static_cast<std::size_t>(got));
    }
    if (received.size() == text.size()) answer = received;
  }
  ::shutdown(connection.Get(), SHUT_RDWR);
  // The thread uses the listener by reference, so it must end before this returns. Its waits are
  // limited to 2 s each, and the shutdown above wakes one that is waiting for data.
  server.join();
  return answer;
}

// The private key must match the public key given to the constructor, and peerPublicKey must
// belong to kPeerPrivateKey, or no handshake completes. AllowedIPs takes in all IPv4 traffic.
std::string WireGuardTestNetwork::ClientConfiguration(const std::string &clientPrivateKey,
                                                      const std::string &peerPublicKey) const {
  return "[Interface]\nPrivateKey = " + clientPrivateKey + "\nAddress = " + kClientTunnelAddress +
         "/32\nDNS = " + kPeerTunnelAddress +
         "\nMTU = 1380\n\n[Peer]\nPublicKey = " + peerPublicKey +
         "\nEndpoint = " + kEndpointAddress + ":" + std::to_string(kEndpointPort) +
         "\nAllowedIPs = 0.0.0.0/0\n";
}

}  // namespace corvane::service::testing
