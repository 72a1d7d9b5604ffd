#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/testing/fake_backend.h"

namespace corvane::api::demo {

// The demo internet scripts/demo-internet builds in two network namespaces. Its addresses are
// fixed: they exist only inside those namespaces.
struct DemoNetworkAddresses {
  // Where the device reaches the VPN servers (the internet side of the device's link).
  static constexpr const char *kServerEndpoint = "198.51.100.1";
  static constexpr int kWireGuardPort = 51820;
  static constexpr int kOpenVpnPort = 1194;
  // The VPN exits: WireGuard clients get 203.0.113.2 to .126, OpenVPN clients the pool of
  // 203.0.113.128/25. A request from 203.0.113.0/24 came through a tunnel.
  static constexpr const char *kExitPrefix = "203.0.113.";
  static constexpr const char *kOpenVpnUser = "corvane-demo";
};

// What the script hands the control plane about the servers of this run, as files of one
// folder: `wireguard.pub` (the WireGuard server's public key), `wireguard.interface` (its
// interface in the internet namespace), `wg.program` (the wg program that adds peers),
// `openvpn-ca.pem` (the CA that signed the OpenVPN server's certificate) and
// `openvpn.password` (the password the OpenVPN server checks).
struct DemoNetworkConfig {
  std::string wireGuardPublicKey;
  std::string wireGuardInterface;
  std::string wgProgram;
  std::string openVpnCa;
  std::string openVpnPassword;

  // None (with `error` set) when a file is missing or empty.
  static std::optional<DemoNetworkConfig> load(const std::string &folder, std::string &error);
};

// The control plane's side of the demo internet: real connection profiles for its WireGuard
// and OpenVPN servers, the WireGuard node preparation that lets the device's key in, and the
// visitor check that tells the address a request came from and whether it came through a
// tunnel. Locations whose protocol cannot run on this machine (AmneziaWG, sing-box, Xray)
// are refused as unavailable. Safe to call from the server's threads.
class DemoNetwork {
 public:
  // Runs a program (the arguments as they are, no shell); true when it exited with 0.
  using Runner = std::function<bool(const std::vector<std::string> &arguments)>;

  DemoNetwork(DemoNetworkConfig config, Runner runner);

  testing::FakeResponse issue(const testing::RecordedRequest &request);
  testing::FakeResponse prepareNode(const testing::RecordedRequest &request);
  testing::FakeResponse visitor(const testing::RecordedRequest &request) const;

  // Below the API base address, which the application resolves it against: the device may
  // reach the control plane under another address than the one it listens on.
  static constexpr const char *kNodePreparePath = "/demo/node-prepare";

 private:
  DemoNetworkConfig config_;
  Runner runner_;
  mutable std::mutex mutex_;
  std::int64_t nextProfile_ = 1;
  std::set<std::string> prepareTokens_;
  // Host numbers in 203.0.113.0/25 by WireGuard public key.
  std::map<std::string, int> wireGuardHosts_;
  // The server of the last profile of each family, for the visitor's matched server.
  std::optional<Json> lastWireGuardServer_;
  std::optional<Json> lastOpenVpnServer_;
};

// Runs the program and waits for it; true when it exited with 0.
bool runProgram(const std::vector<std::string> &arguments);

}  // namespace corvane::api::demo
