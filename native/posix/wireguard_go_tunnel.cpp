/*
 * Turns a wireguard-go child process into a configured network interface and takes it away again.
 * Up() resolves the endpoints, starts the engine, sends it the settings over its control socket,
 * then sets addresses, link and routes. Added addresses and routes are recorded as they succeed,
 * so Down() can also clean up after an Up() that failed halfway. The same socket exchange serves
 * to configure the engine, to learn when it is ready and to look for a handshake.
 */
#include "native/posix/wireguard_go_tunnel.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "native/paths.h"
#include "native/posix/system_command.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {
namespace {

constexpr unsigned kEngineReadyMillis = 5000;
constexpr unsigned kEngineStopMillis = 3000;

// The network of a prefix, as `ip route` wants it (host bits cleared).
std::string NetworkText(const IpPrefix &prefix) {
  unsigned char raw[16] = {};
  const int family = prefix.ipv6 ? AF_INET6 : AF_INET;
  ::inet_pton(family, prefix.address.c_str(), raw);
  const int bytes = prefix.ipv6 ? 16 : 4;
  // Clears the bits from the prefix length onward. With a /20, bits 20 to 23 turn a third byte of
  // 23 into 16, and bits 24 to 31 zero the fourth.
  for (int bit = prefix.length; bit < bytes * 8; ++bit) {
    raw[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
  }
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(family, raw, text, sizeof text);
  return std::string(text) + "/" + std::to_string(prefix.length);
}

// A /0 becomes its two halves, which win over the default route without
// replacing it.
std::vector<std::string> RoutesFor(const IpPrefix &prefix) {
  if (prefix.length != 0) return {NetworkText(prefix)};
  if (prefix.ipv6) return {"::/1", "8000::/1"};
  return {"0.0.0.0/1", "128.0.0.0/1"};
}

}  // namespace

std::string WireGuardControlSocketPath(const std::string &interfaceName) {
  return "/var/run/wireguard/" + interfaceName + ".sock";
}

std::optional<std::string> ExchangeUapi(const std::string &socketPath, const std::string &request,
                                        unsigned limitMillis) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The limit leaves room for the closing zero, which the copy below takes along.
  if (socketPath.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket ||
      ::connect(socket.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    // A send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that could end the process.
    const ssize_t wrote =
        ::send(socket.Get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(wrote);
  }
  std::string reply;
  // One deadline covers the whole reply, so a peer that trickles bytes cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
  char block[4096];
  while (reply.find("\n\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd fd{socket.Get(), POLLIN, 0};
    // The remaining time is checked first because a negative timeout would make poll wait without
    // limit.
    if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    const ssize_t got = ::recv(socket.Get(), block, sizeof block, 0);
    // A closed or failed read ends the loop with whatever arrived, so a returned reply can be
    // empty or cut short.
    if (got <= 0) break;
    reply.append(block, static_cast<std::size_t>(got));
  }
  return reply;
}

int UapiErrno(const std::string &reply) {
  const auto at = reply.find("errno=");
  // The key counts only at the start of a line. In "errno=0\n\n" it sits at 0, and stoi stops at
  // the newline and gives 0.
  if (at == std::string::npos || (at != 0 && reply[at - 1] != '\n')) return -1;
  try {
    return std::stoi(reply.substr(at + 6));
  } catch (...) {
    // Reached when no number follows the key or it does not fit an int.
    return -1;
  }
}

bool UapiReplyHasHandshake(const std::string &reply) {
  static constexpr char kKey[] = "\nlast_handshake_time_sec=";
  for (auto at = reply.find(kKey); at != std::string::npos; at = reply.find(kKey, at + 1)) {
    // The size of kKey includes its closing zero, hence the minus one. A decimal time other than
    // zero does not begin with '0', so the first digit is enough to tell.
    const auto value = at + sizeof kKey - 1;
    if (value < reply.size() && reply[value] != '0') return true;
  }
  return false;
}

WireGuardGoTunnel::WireGuardGoTunnel(std::string interfaceName, Log log,
                                     std::shared_ptr<RouteTable> routes, int engineOutputFd)
    : name_(std::move(interfaceName)),
      log_(std::move(log)),
      routes_(std::move(routes)),
      engineOutputFd_(engineOutputFd) {}

WireGuardGoTunnel::~WireGuardGoTunnel() {
  Down();
}

// The words go to the program as separate arguments. There must be at least two of them, since the
// failure text reads words[0] and words[1].
bool WireGuardGoTunnel::Ip(const std::vector<std::string> &words, std::string &error) {
  const std::string ip = FindSystemProgram("ip");
  if (ip.empty()) {
    error = "The ip program is not installed.";
    return false;
  }
  std::vector<std::string> command = {ip};
  command.insert(command.end(), words.begin(), words.end());
  const CommandResult result = RunSystemCommand(command);
  if (result.exitCode == 0) return true;
  std::string said = result.output;
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  error = "ip " + words[0] + " " + words[1] + " failed: " + (said.empty() ? "no reason" : said);
  return false;
}

bool IsInterfaceName(const std::string &name) {
  // IF_NAMESIZE counts the closing zero. A leading dash would make the name look like an option on
  // a command line, and the character check below keeps out slashes, which would change the socket
  // path.
  if (name.empty() || name.size() >= IF_NAMESIZE || name.front() == '-') return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain && c != '_' && c != '-' && c != '.' && c != '=' && c != '+') return false;
  }
  return name != "." && name != "..";
}

// Success means the control socket has answered with errno 0, not merely that the process started.
// After a failed wait engine_ stays set, and Down() ends the child.
bool WireGuardGoTunnel::StartEngine(std::string &error) {
  if (!IsInterfaceName(name_)) {
    error = "The tunnel name is not a usable interface name.";
    return false;
  }
  const std::string program = FindSystemProgram("wireguard-go");
  if (program.empty()) {
    error = "wireguard-go is not installed.";
    return false;
  }
  const std::string socket = WireGuardControlSocketPath(name_);
  // The control socket is machine-wide: one answering now belongs to an
  // interface of this name in another network namespace.
  if (ExchangeUapi(socket, "get=1\n\n", 500)) {
    error = "Another WireGuard interface named " + name_ + " already runs on this machine.";
    return false;
  }
  ChildProcessOptions options;
  // With -f the engine stays in the foreground, so the child held here is the engine itself and
  // its exit can be noticed.
  options.arguments = {program, "-f", name_};
  options.output = engineOutputFd_;
  ErrorCode code = 0;
  engine_ = StartChildProcess(options, code);
  if (!engine_) {
    error = "wireguard-go did not start: " + FormatWindowsError(code) + ".";
    return false;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineReadyMillis);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before the socket, so an engine that dies early is reported at once instead of after
    // the full five seconds.
    if (!EngineRunning()) {
      error = "wireguard-go ended before its interface " + name_ + " was up.";
      return false;
    }
    if (const auto reply = ExchangeUapi(socket, "get=1\n\n", 500);
        reply && UapiErrno(*reply) == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error = "wireguard-go did not open the control socket of " + name_ + ".";
  return false;
}

// Pinning is best effort: an endpoint that is not IPv4, or has no route, is passed over without
// failing Up().
void WireGuardGoTunnel::PinEndpoint(const std::string &resolved) {
  if (resolved.empty() || resolved.front() == '[') return;
  std::uint32_t destination = 0;
  if (!ParseIpv4(resolved.substr(0, resolved.rfind(':')), destination)) return;
  IpForwardRow best;
  if (routes_->GetBestRoute(destination, 0, best) != kRouteOk) return;
  // The best route already leads into the tunnel, and pinning it would send the handshake through
  // the tunnel itself.
  if (best.interfaceIndex == ::if_nametoindex(name_.c_str())) return;
  IpForwardRow row;
  row.destination = destination;
  row.mask = 0xFFFFFFFFu;
  row.nextHop = best.nextHop;
  row.interfaceIndex = best.interfaceIndex;
  // A next hop of zero means the endpoint is reached directly on the link.
  row.type = best.nextHop != 0 ? kRouteTypeIndirect : kRouteTypeDirect;
  row.protocol = kRouteProtocolNetManagement;
  row.metric1 = best.metric1;
  const ErrorCode code = routes_->CreateIpForwardEntry(row);
  // A route that was there before is not ours to remove.
  if (code == kRouteOk) pinned_.push_back(row);
  if (code == kRouteOk || code == kRouteAlreadyExists) {
    log_("endpoint " + FormatIpv4(destination) + " pinned" +
         (row.nextHop != 0 ? " via " + FormatIpv4(row.nextHop) : std::string(" on link")) +
         " on interface " + std::to_string(row.interfaceIndex));
  } else {
    log_("endpoint " + FormatIpv4(destination) +
         " could not be pinned: " + FormatWindowsError(code));
  }
}

// On failure, whatever was already added stays until Down() or the destructor runs.
bool WireGuardGoTunnel::Up(const WireGuardSettings &settings, std::string &error) {
  settings_ = settings;
  std::vector<std::string> endpoints;
  for (const auto &peer : settings.peers) {
    if (peer.endpoint.empty()) {
      // An empty entry keeps endpoints in step with settings.peers, index by index.
      endpoints.emplace_back();
      continue;
    }
    const auto resolved = ResolveWireGuardEndpoint(peer.endpoint);
    if (!resolved) {
      error = "The endpoint " + peer.endpoint + " does not resolve.";
      return false;
    }
    endpoints.push_back(*resolved);
  }
  // Started after every endpoint has resolved, so a failed lookup leaves no process to end.
  if (!StartEngine(error)) return false;
  const auto reply =
      ExchangeUapi(WireGuardControlSocketPath(name_), BuildUapiSetRequest(settings, endpoints, 25));
  if (!reply || UapiErrno(*reply) != 0) {
    error = "wireguard-go refused the configuration (errno " +
            std::to_string(reply ? UapiErrno(*reply) : -1) + ").";
    return false;
  }
  for (const auto &address : settings.addresses) {
    const auto prefix = ParseIpPrefix(address);
    const char *family = prefix && prefix->ipv6 ? "-6" : "-4";
    if (!Ip({family, "address", "add", address, "dev", name_}, error)) return false;
    // Recorded only after the add succeeded, so Down() does not try to delete an address that was
    // refused.
    undo_.push_back({family, "address", "del", address, "dev", name_});
  }
  const std::string mtu = std::to_string(settings.mtu.value_or(1420));
  // The link must be up before routes are added, because the kernel refuses routes over a device
  // that is down.
  if (!Ip({"link", "set", "dev", name_, "mtu", mtu, "up"}, error)) return false;
  // Pinned before the tunnel's own routes, while the old route still carries
  // the endpoint.
  for (const auto &endpoint : endpoints) PinEndpoint(endpoint);
  for (const auto &peer : settings.peers) {
    for (const auto &allowed : peer.allowedIps) {
      const auto prefix = ParseIpPrefix(allowed);
      if (!prefix) continue;
      const char *family = prefix->ipv6 ? "-6" : "-4";
      for (const auto &route : RoutesFor(*prefix)) {
        // Kept apart from error because a refusal can be harmless: when two peers allow the same
        // network, the second add says "File exists". Such a route is not recorded again, so it is
        // deleted once.
        std::string refused;
        if (Ip({family, "route", "add", route, "dev", name_}, refused)) {
          undo_.push_back({family, "route", "del", route, "dev", name_});
        } else if (refused.find("File exists") == std::string::npos) {
          error = refused;
          return false;
        }
      }
    }
  }
  log_("interface " + name_ + " up: " + std::to_string(settings.addresses.size()) + " addresses, " +
       std::to_string(settings.peers.size()) + " peers, mtu " + mtu);
  return true;
}

bool WireGuardGoTunnel::HasHandshake() {
  const auto reply = ExchangeUapi(WireGuardControlSocketPath(name_), "get=1\n\n");
  return reply && UapiReplyHasHandshake(*reply);
}

// Relies on the settings stored by Up(). Peers with a keepalive of their own keep it, and those
// without an endpoint are skipped.
void WireGuardGoTunnel::SettleKeepalives() {
  std::string request = "set=1\n";
  bool any = false;
  for (const auto &peer : settings_.peers) {
    if (peer.persistentKeepalive != 0 || peer.endpoint.empty()) continue;
    // With update_only the engine changes a peer it knows and does not create one for an unknown
    // key.
    request += "public_key=" + peer.publicKeyHex + "\nupdate_only=true\n";
    request += "persistent_keepalive_interval=0\n";
    any = true;
  }
  // The added newline makes the blank line that closes the request.
  if (any) ExchangeUapi(WireGuardControlSocketPath(name_), request + "\n");
}

bool WireGuardGoTunnel::EngineRunning() {
  // A wait of zero only asks whether the process has exited. Without an engine the answer is
  // false.
  return engine_ && !engine_->process->WaitForExit(0);
}

void WireGuardGoTunnel::Down() {
  // Makes a repeated call harmless, such as the destructor's after an explicit Down().
  if (!engine_ && undo_.empty() && pinned_.empty()) return;
  // Runs while the interface still exists, newest step first, so routes go before the addresses
  // they were added after. A failed step does not hold up the rest.
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) {
    std::string ignored;
    Ip(*step, ignored);
  }
  undo_.clear();
  for (const auto &row : pinned_) routes_->DeleteIpForwardEntry(row);
  pinned_.clear();
  if (engine_) {
    // A stopped wireguard-go removes its interface and its control socket.
    if (EngineRunning()) ::kill(engine_->process->Pid(), SIGTERM);
    // An engine that ignores SIGTERM for three seconds is terminated, and the second wait gives
    // that time to take effect.
    if (!engine_->process->WaitForExit(kEngineStopMillis)) engine_->process->Terminate(1);
    engine_->process->WaitForExit(kEngineStopMillis);
    engine_.reset();
    log_("interface " + name_ + " down");
  }
}

}  // namespace corvane::native
