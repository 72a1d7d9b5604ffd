#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::native {

struct WireGuardPeerSettings {
  std::string publicKeyHex;
  std::string presharedKeyHex;
  // As written: "host:port" or "[v6]:port"; empty for none.
  std::string endpoint;
  std::vector<std::string> allowedIps;
  int persistentKeepalive = 0;
};

// The parts of a WireGuard configuration that make the interface: the
// wg(8) keys and the interface keys wg-quick adds (Address, DNS, MTU).
// Script keys such as PostUp are ignored, never run.
struct WireGuardSettings {
  std::string privateKeyHex;
  std::optional<int> listenPort;
  std::optional<std::uint32_t> firewallMark;
  std::vector<std::string> addresses;
  std::vector<std::string> dnsServers;
  std::optional<int> mtu;
  std::vector<WireGuardPeerSettings> peers;
};

// False with a one-line reason when the text cannot make an interface. The
// reason never quotes a key.
bool ParseWireGuardSettings(const std::string &text, WireGuardSettings &settings,
                            std::string &error);

// Standard Base64 of 32 bytes (44 characters) to 64 lower-case hex digits.
std::optional<std::string> WireGuardKeyToHex(const std::string &base64);

// "host:port" with the host resolved: "a.b.c.d:port" or "[v6]:port"; IPv4
// is preferred for a name. nullopt when it does not resolve.
std::optional<std::string> ResolveWireGuardEndpoint(const std::string &endpoint);

// An address prefix "a.b.c.d/n" or "v6/n" (the length optional) in its
// canonical form, with its family; nullopt when it is not one.
struct IpPrefix {
  bool ipv6 = false;
  std::string address;
  int length = 0;
  std::string Text() const { return address + "/" + std::to_string(length); }
};
std::optional<IpPrefix> ParseIpPrefix(const std::string &text);

// The UAPI "set" request that configures the device from the settings, with
// the endpoints as given (already resolved) and, for peers with an endpoint
// but no keepalive, `bootstrapKeepalive` so the first handshake starts at once.
std::string BuildUapiSetRequest(const WireGuardSettings &settings,
                                const std::vector<std::string> &resolvedEndpoints,
                                int bootstrapKeepalive);

}  // namespace corvane::native
