/*
 * Turns the text of a WireGuard configuration into settings, and settings into the request that
 * configures a device. Parsing checks and normalises keys, addresses and numbers as it goes, so
 * the request builder can paste them in without checking again. Endpoints are the exception: they
 * stay as written until they are resolved in a separate step, and the results are handed to the
 * builder in the same order as the peers. Interface addresses, DNS servers and MTU are parsed but
 * do not enter the request.
 */
#include "native/wireguard_settings.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#endif

#include <cctype>
#include <charconv>
#include <sstream>

namespace corvane::native {
namespace {

std::string Trim(const std::string &text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> SplitList(const std::string &value) {
  std::vector<std::string> items;
  std::istringstream parts(value);
  std::string item;
  while (std::getline(parts, item, ',')) {
    item = Trim(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// The whole text must be a decimal number within low and high, so an empty text, a leading space
// or "80x" fails. An out-of-range number is still stored in value before the check refuses it, so
// callers must not use value after false. Both bounds and value must have the same type, or Number
// cannot be deduced.
template <typename Number>
bool ParseNumber(const std::string &text, Number low, Number high, Number &value) {
  const auto *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= low && value <= high;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Each character adds 6 bits to the buffer, and a byte is taken off the top whenever 8 or more are
// waiting: after two characters there are 12 bits, one byte goes out and 4 stay. Bits already used
// are shifted out of the 32-bit buffer and do no harm, since only the low 8 are kept per byte. The
// 44th character must be the padding.
std::optional<std::string> WireGuardKeyToHex(const std::string &base64) {
  if (base64.size() != 44 || base64[43] != '=') return std::nullopt;
  std::string bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < 43; ++i) {
    const int value = Base64Value(base64[i]);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // 43 characters carry 258 bits: the two left over must be zero.
  if (bytes.size() != 32 || (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

std::optional<IpPrefix> ParseIpPrefix(const std::string &text) {
  const auto slash = text.find('/');
  const std::string address = text.substr(0, slash);
  IpPrefix prefix;
  unsigned char raw[16];
  char canonical[INET6_ADDRSTRLEN] = {};
  if (::inet_pton(AF_INET, address.c_str(), raw) == 1) {
    ::inet_ntop(AF_INET, raw, canonical, sizeof canonical);
  } else if (::inet_pton(AF_INET6, address.c_str(), raw) == 1) {
    prefix.ipv6 = true;
    ::inet_ntop(AF_INET6, raw, canonical, sizeof canonical);
  } else {
    return std::nullopt;
  }
  prefix.address = canonical;
  const int longest = prefix.ipv6 ? 128 : 32;
  prefix.length = longest;
  if (slash != std::string::npos &&
      !ParseNumber(text.substr(slash + 1), 0, longest, prefix.length)) {
    return std::nullopt;
  }
  return prefix;
}

// Reads line by line, with the current section deciding what a key means. Unknown keys and
// sections are skipped, but their lines must still contain '='. A repeated single-value key
// overwrites the earlier one, while addresses, DNS servers and allowed IPs add up. The settings
// are cleared first and filled along the way, so after false they may be partly filled and must
// not be used.
bool ParseWireGuardSettings(const std::string &text, WireGuardSettings &settings,
                            std::string &error) {
  settings = {};
  enum class Section { None, Interface, Peer, Other } section = Section::None;
  std::istringstream lines(text);
  std::string raw;
  int number = 0;
  auto fail = [&](const std::string &what) {
    error = "Line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, raw)) {
    ++number;
    const std::string line = Trim(raw.substr(0, raw.find('#')));
    if (line.empty()) continue;
    if (line.front() == '[') {
      const std::string name = Lower(Trim(line.substr(1, line.find(']') - 1)));
      section = name == "interface" ? Section::Interface
                : name == "peer"    ? Section::Peer
                                    : Section::Other;
      // Each peer header starts a new entry, even when two follow each other. This is also what
      // makes peers.back() valid below: the section is Peer only after an entry was added.
      if (section == Section::Peer) settings.peers.emplace_back();
      continue;
    }
    // The first '=' splits the line, so the '=' that pads a Base64 key stays in the value.
    const auto equals = line.find('=');
    if (equals == std::string::npos) return fail("a line without '='.");
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const std::string value = Trim(line.substr(equals + 1));
    if (section == Section::Interface) {
      if (key == "privatekey") {
        const auto hex = WireGuardKeyToHex(value);
        if (!hex) return fail("the private key is not a WireGuard key.");
        settings.privateKeyHex = *hex;
      } else if (key == "listenport") {
        int port = 0;
        if (!ParseNumber(value, 0, 65535, port)) return fail("the listen port is not a port.");
        settings.listenPort = port;
      } else if (key == "fwmark") {
        std::uint32_t mark = 0;
        // The bounds are unsigned to match mark. "off" leaves mark at 0, which is still stored, so
        // the request then carries "fwmark=0" instead of leaving the mark out.
        if (value != "off" && !ParseNumber(value, 0u, 0xFFFFFFFFu, mark)) {
          return fail("the firewall mark is not a number.");
        }
        settings.firewallMark = mark;
      } else if (key == "address") {
        for (const auto &item : SplitList(value)) {
          const auto prefix = ParseIpPrefix(item);
          if (!prefix) return fail("an address is not an IP address.");
          settings.addresses.push_back(prefix->Text());
        }
      } else if (key == "dns") {
        // DNS entries are taken as written, with no check that they are IP addresses.
        for (const auto &item : SplitList(value)) settings.dnsServers.push_back(item);
      } else if (key == "mtu") {
        int mtu = 0;
        if (!ParseNumber(value, 576, 65535, mtu)) return fail("the MTU is out of range.");
        settings.mtu = mtu;
      }
    } else if (section == Section::Peer) {
      WireGuardPeerSettings &peer = settings.peers.back();
      if (key == "publickey") {
        const auto hex = WireGuardKeyToHex(value);
        if (!hex) return fail("a peer's public key is not a WireGuard key.");
        peer.publicKeyHex = *hex;
      } else if (key == "presharedkey") {
        const auto hex = WireGuardKeyToHex(value);
        if (!hex) return fail("a peer's preshared key is not a WireGuard key.");
        peer.presharedKeyHex = *hex;
      } else if (key == "endpoint") {
        peer.endpoint = value;
      } else if (key == "allowedips") {
        for (const auto &item : SplitList(value)) {
          const auto prefix = ParseIpPrefix(item);
          if (!prefix) return fail("an allowed IP is not an address prefix.");
          peer.allowedIps.push_back(prefix->Text());
        }
      } else if (key == "persistentkeepalive") {
        int seconds = 0;
        if (value != "off" && !ParseNumber(value, 0, 65535, seconds)) {
          return fail("the keepalive is not a number of seconds.");
        }
        peer.persistentKeepalive = seconds;
      }
    }
  }
  number = 0;
  if (settings.privateKeyHex.empty()) return fail("the interface has no private key.");
  if (settings.peers.empty()) return fail("the configuration has no peer.");
  for (const auto &peer : settings.peers) {
    if (peer.publicKeyHex.empty()) return fail("a peer has no public key.");
  }
  return true;
}

// Brackets keep the colons of an IPv6 address apart from the one before the port:
// "[fd00::1]:51820" gives host "fd00::1" and port "51820". The port is parsed only to check its
// range; its text is what goes into the result.
std::optional<std::string> ResolveWireGuardEndpoint(const std::string &endpoint) {
  std::string host;
  std::string port;
  if (!endpoint.empty() && endpoint.front() == '[') {
    const auto close = endpoint.find("]:");
    if (close == std::string::npos) return std::nullopt;
    host = endpoint.substr(1, close - 1);
    port = endpoint.substr(close + 2);
  } else {
    const auto colon = endpoint.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    host = endpoint.substr(0, colon);
    port = endpoint.substr(colon + 1);
  }
  int number = 0;
  if (host.empty() || !ParseNumber(port, 1, 65535, number)) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // WireGuard runs over UDP, and naming one socket type keeps the list from repeating an address
  // for each type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  // Falls back to the first result when the list holds no IPv4 address. The pointer leads into the
  // list, so the address must be turned into text before the list is freed.
  const addrinfo *chosen = found;
  for (const addrinfo *item = found; item != nullptr; item = item->ai_next) {
    if (item->ai_family == AF_INET) {
      chosen = item;
      break;
    }
  }
  char text[INET6_ADDRSTRLEN] = {};
  std::optional<std::string> resolved;
  if (chosen->ai_family == AF_INET) {
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(chosen->ai_addr);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) {
      resolved = std::string(text) + ":" + port;
    }
  } else if (chosen->ai_family == AF_INET6) {
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(chosen->ai_addr);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) {
      resolved = "[" + std::string(text) + "]:" + port;
    }
  }
  ::freeaddrinfo(found);
  return resolved;
}

// Order matters in this protocol: a public_key line opens a peer and the lines after it apply to
// that peer, so interface lines come first. The replace lines make the device drop its earlier
// peers and allowed IPs instead of merging with them, and the blank line at the end closes the
// request.
std::string BuildUapiSetRequest(const WireGuardSettings &settings,
                                const std::vector<std::string> &resolvedEndpoints,
                                int bootstrapKeepalive) {
  std::string request = "set=1\nprivate_key=" + settings.privateKeyHex + "\n";
  if (settings.listenPort) request += "listen_port=" + std::to_string(*settings.listenPort) + "\n";
  if (settings.firewallMark) request += "fwmark=" + std::to_string(*settings.firewallMark) + "\n";
  request += "replace_peers=true\n";
  for (std::size_t i = 0; i < settings.peers.size(); ++i) {
    const WireGuardPeerSettings &peer = settings.peers[i];
    request += "public_key=" + peer.publicKeyHex + "\n";
    if (!peer.presharedKeyHex.empty()) request += "preshared_key=" + peer.presharedKeyHex + "\n";
    // Endpoints match peers by index. A missing or empty one leaves the endpoint line out, and the
    // peer then waits to be contacted.
    const std::string endpoint = i < resolvedEndpoints.size() ? resolvedEndpoints[i] : "";
    if (!endpoint.empty()) request += "endpoint=" + endpoint + "\n";
    int keepalive = peer.persistentKeepalive;
    // With a bootstrap value of 25, a peer at 0 that has an endpoint gets 25, one at 10 keeps 10,
    // and one at 0 without an endpoint gets no keepalive line.
    if (keepalive == 0 && !endpoint.empty()) keepalive = bootstrapKeepalive;
    if (keepalive > 0) {
      request += "persistent_keepalive_interval=" + std::to_string(keepalive) + "\n";
    }
    request += "replace_allowed_ips=true\n";
    for (const auto &allowed : peer.allowedIps) request += "allowed_ip=" + allowed + "\n";
  }
  return request + "\n";
}

}  // namespace corvane::native
