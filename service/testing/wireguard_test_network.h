#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/child_process.h"
#include "native/posix/system_command.h"
#include "native/posix/unique_fd.h"
#include "native/temporary_folder.h"

namespace corvane::service::testing {

// Two network namespaces of this test process, joined by a veth pair, and
// nothing outside them touched:
//   client  192.0.2.2/24, default route via 192.0.2.1 (the peer namespace)
//   peer    192.0.2.1/24, and the WireGuard endpoint 203.0.113.1 on its
//           loopback, so the client reaches the endpoint through its default
//           gateway; a plain wireguard-go interface with the known key pair,
//           listening on 51820, tunnel address 198.51.100.1/24, allowing the
//           client's tunnel address 198.51.100.2.
// Everything is removed in the destructor, and namespaces a crashed earlier
// run left behind are removed at the next start. Only one such network runs
// on the machine at a time (the client interface's control socket is
// machine-wide), so construction waits for a lock.
class WireGuardTestNetwork {
 public:
  static constexpr char kPeerPrivateKey[] = "IAZBkiLmcAUIxZu4RoH+NFAX2KGSma9KCs1k+0Bb6U8=";
  static constexpr char kPeerPublicKey[] = "AVdNnxnd/PL2fjqX6miJih2XqhMtHbh1NL9MMXPcpDA=";
  // A key of nobody in this network.
  static constexpr char kStrangerPublicKey[] = "51YRFqqjqEZY8WDX1CxI2I40QoCEM8BRzgbl1a4lokw=";
  static constexpr char kGateway[] = "192.0.2.1";
  static constexpr char kEndpointAddress[] = "203.0.113.1";
  static constexpr int kEndpointPort = 51820;
  static constexpr char kPeerTunnelAddress[] = "198.51.100.1";
  static constexpr char kClientTunnelAddress[] = "198.51.100.2";

  // Why the machine cannot carry the network (no /dev/net/tun, no right to
  // make namespaces, a program missing); empty when it can.
  static std::string MissingPrerequisite();

  // Builds the network and lets the peer accept this client public key.
  explicit WireGuardTestNetwork(const std::string &clientPublicKey);
  ~WireGuardTestNetwork();
  WireGuardTestNetwork(const WireGuardTestNetwork &) = delete;
  WireGuardTestNetwork &operator=(const WireGuardTestNetwork &) = delete;

  // False (with the reason in Error()) when building it failed.
  bool Ready() const { return error_.empty(); }
  const std::string &Error() const { return error_; }

  const std::string &ClientNamespace() const { return client_; }
  const std::string &PeerNamespace() const { return peer_; }
  const std::string &PeerInterface() const { return peerInterface_; }

  // A program run inside one of the namespaces.
  native::CommandResult RunInClient(const std::vector<std::string> &arguments) const;
  native::CommandResult RunInPeer(const std::vector<std::string> &arguments) const;

  // The peer's latest handshake with the client key, in seconds since the
  // epoch (0: none yet), as `wg show` reports it.
  std::uint64_t PeerLatestHandshake(const std::string &clientPublicKey) const;
  // The client namespace's IPv4 routes and links as `ip` prints them.
  std::string ClientRoutes() const;
  std::string ClientLinks() const;

  // Sends the text from the client namespace to a listener in the peer
  // namespace on its tunnel address, which answers it reversed; the answer,
  // or nullopt when the exchange failed within two seconds.
  std::optional<std::string> TcpRoundTrip(const std::string &text) const;

  // A configuration for the client: its private key, and the peer's public
  // key (the wrong one when `peerPublicKey` is given).
  std::string ClientConfiguration(const std::string &clientPrivateKey,
                                  const std::string &peerPublicKey = kPeerPublicKey) const;

 private:
  bool Build(const std::string &clientPublicKey);
  bool Run(const std::vector<std::string> &words);

  native::UniqueFd lock_;
  std::string client_;
  std::string peer_;
  std::string veth_;
  std::string peerInterface_;
  native::TemporaryFolder folder_{"cvwg-keys"};
  std::optional<native::StartedChild> peerEngine_;
  std::string error_;
};

}  // namespace corvane::service::testing
