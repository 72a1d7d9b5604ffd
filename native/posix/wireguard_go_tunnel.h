#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/child_process.h"
#include "native/route_table.h"
#include "native/wireguard_settings.h"

namespace corvane::native {

// 1 to 15 letters, digits and "_-.=+", not starting with "-".
bool IsInterfaceName(const std::string &name);

// Where wireguard-go keeps the control socket of an interface.
std::string WireGuardControlSocketPath(const std::string &interfaceName);

// One UAPI exchange over the interface's control socket: the request as it
// is, the reply up to its closing blank line. nullopt when the socket does
// not answer.
std::optional<std::string> ExchangeUapi(const std::string &socketPath, const std::string &request,
                                        unsigned limitMillis = 3000);

// The "errno=" value of a UAPI reply; -1 when it has none.
int UapiErrno(const std::string &reply);

// True when some peer of a UAPI "get" reply has a handshake time.
bool UapiReplyHasHandshake(const std::string &reply);

// A real WireGuard interface of this network namespace, run by wireguard-go
// and configured through its control socket and `ip`: addresses, MTU, a
// route for each allowed prefix (a /0 as its two halves, so the previous
// default route stays for the pinned endpoint routes), and a host route for
// each IPv4 endpoint over the route that carried it before, so the tunnel
// never carries its own handshake. Down() removes all of it; so does the
// destructor.
class WireGuardGoTunnel {
 public:
  using Log = std::function<void(const std::string &line)>;

  WireGuardGoTunnel(std::string interfaceName, Log log, std::shared_ptr<RouteTable> routes,
                    int engineOutputFd = -1);
  ~WireGuardGoTunnel();
  WireGuardGoTunnel(const WireGuardGoTunnel &) = delete;
  WireGuardGoTunnel &operator=(const WireGuardGoTunnel &) = delete;

  bool Up(const WireGuardSettings &settings, std::string &error);
  bool HasHandshake();
  // Ends the bootstrap keepalive of peers whose configuration asks for none.
  void SettleKeepalives();
  bool EngineRunning();
  void Down();

 private:
  bool StartEngine(std::string &error);
  bool Ip(const std::vector<std::string> &words, std::string &error);
  void PinEndpoint(const std::string &resolved);

  std::string name_;
  Log log_;
  std::shared_ptr<RouteTable> routes_;
  int engineOutputFd_;
  std::optional<StartedChild> engine_;
  WireGuardSettings settings_;
  // What Up() added, undone in reverse by Down().
  std::vector<std::vector<std::string>> undo_;
  std::vector<IpForwardRow> pinned_;
};

}  // namespace corvane::native
