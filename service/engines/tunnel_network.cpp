/*
 * Reads the endpoint, resolvers and tunnel address out of a WireGuard configuration text and turns
 * them into two system settings: a host route that keeps the endpoint outside the tunnel, and DNS
 * servers on the tunnel's adapter. The three parsers share one lookup, which goes by the key alone
 * and pays no heed to sections. The route that was added is remembered under a mutex, so a later
 * removal deletes exactly that row. Pinning belongs before the tunnel starts, because it copies
 * the best route of that moment; the DNS step belongs after, because it searches for an adapter
 * that already holds the tunnel address.
 */
#include "service/engines/tunnel_network.h"

#include <cctype>
#include <sstream>

#include "native/error_text.h"
#include "service/runtime_log.h"

namespace corvane::service {
namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // signed char holds for bytes above 0x7F.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string WithoutWhitespace(const std::string &text) {
  std::string kept;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) kept += c;
  }
  return kept;
}

// The value after the first '=' of the first line whose key is `key`.
bool FirstValue(const std::string &configuration, const std::string &key, std::string &value) {
  std::istringstream lines(configuration);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (Lower(WithoutWhitespace(line.substr(0, equals))) != key) continue;
    value = line.substr(equals + 1);
    return true;
  }
  return false;
}

std::string TrimBlanks(const std::string &text) {
  // The '\r' is in the set because std::getline splits at '\n' and leaves the carriage return of a
  // CRLF file on the value.
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string Join(const std::vector<std::string> &items, const char *separator) {
  std::string joined;
  for (const auto &item : items) {
    if (!joined.empty()) joined += separator;
    joined += item;
  }
  return joined;
}

}  // namespace

std::string ParseWireGuardEndpointHost(const std::string &configuration) {
  std::string value;
  if (!FirstValue(configuration, "endpoint", value)) return {};
  value = TrimBlanks(value);
  // A bracketed IPv6 endpoint gives an empty host, which the pinning step treats as no endpoint,
  // since its route is IPv4.
  if (value.empty() || value.front() == '[') return {};
  // Cuts at the last colon, so "vpn.example.com:51820" becomes "vpn.example.com".
  const auto colon = value.rfind(':');
  return colon == std::string::npos ? value : value.substr(0, colon);
}

std::vector<std::string> ParseWireGuardDnsServers(const std::string &configuration) {
  std::vector<std::string> servers;
  std::string value;
  if (!FirstValue(configuration, "dns", value)) return servers;
  std::istringstream items(value);
  std::string item;
  while (std::getline(items, item, ',')) {
    item = WithoutWhitespace(item);
    std::uint32_t address = 0;
    if (native::ParseIpv4(item, address)) servers.push_back(item);
  }
  return servers;
}

std::string ParseWireGuardTunnelAddress(const std::string &configuration) {
  std::string value;
  if (!FirstValue(configuration, "address", value)) return {};
  value = value.substr(0, value.find(','));
  value = value.substr(0, value.find('/'));
  return WithoutWhitespace(value);
}

void TunnelNetwork::Log(const char *level, const std::string &text) {
  AppendRuntimeLog("WireGuard", level, text, *dependencies_.environment, *dependencies_.clock);
}

bool TunnelNetwork::PinWireGuardEndpointRoute(const std::string &configuration,
                                              std::string &error) {
  const std::string host = ParseWireGuardEndpointHost(configuration);
  if (host.empty()) {
    error = "The WireGuard profile does not name an endpoint host.";
    return false;
  }
  std::uint32_t destination = 0;
  // An address literal needs no lookup; the resolver is asked just when parsing fails.
  if (!native::ParseIpv4(host, destination) &&
      !dependencies_.resolver->ResolveIpv4(host, destination)) {
    error = "Unable to resolve the WireGuard endpoint \"" + host + "\".";
    return false;
  }
  native::IpForwardRow best;
  // Must be asked before the tunnel brings its own routes, or the answer could be the tunnel
  // itself.
  native::ErrorCode code = dependencies_.routes->GetBestRoute(destination, 0, best);
  if (code != 0) {
    error = "Unable to capture the physical route for the WireGuard endpoint: " +
            native::FormatWindowsError(code) + ".";
    return false;
  }
  native::IpForwardRow row;
  row.destination = destination;
  row.mask = 0xFFFFFFFFu;
  row.nextHop = best.nextHop;
  row.interfaceIndex = best.interfaceIndex;
  // A next hop of zero means the endpoint is reached on-link, without a gateway.
  row.type = best.nextHop != 0 ? native::kRouteTypeIndirect : native::kRouteTypeDirect;
  row.protocol = native::kRouteProtocolNetManagement;
  row.metric1 = best.metric1;
  code = dependencies_.routes->CreateIpForwardEntry(row);
  if (code != 0 && code != native::kRouteAlreadyExists) {
    error = "Unable to keep the WireGuard endpoint off its own tunnel: " +
            native::FormatWindowsError(code) + ".";
    return false;
  }
  // An existing route is good enough to go on with, but it is not recorded, so the removal leaves
  // it in place.
  if (code == 0) {
    std::lock_guard lock(pinned_.mutex);
    pinned_.row = row;
    pinned_.pinned = true;
  }
  Log("info", "Endpoint " + host + " pinned to interface " + std::to_string(row.interfaceIndex) +
                  " so the tunnel cannot carry its own handshake.");
  return true;
}

void TunnelNetwork::RemovePinnedEndpointRoute() {
  native::IpForwardRow row;
  {
    // The row is copied and the flag cleared under the lock, so of two concurrent callers just one
    // goes on to delete. The system call itself runs after the lock is released.
    std::lock_guard lock(pinned_.mutex);
    if (!pinned_.pinned) return;
    row = pinned_.row;
    pinned_.pinned = false;
  }
  dependencies_.routes->DeleteIpForwardEntry(row);
}

bool TunnelNetwork::IsPinned() {
  std::lock_guard lock(pinned_.mutex);
  return pinned_.pinned;
}

std::uint32_t TunnelNetwork::FindTunnelInterfaceByAddress(const std::string &configuration) {
  const std::string address = ParseWireGuardTunnelAddress(configuration);
  if (address.empty()) return 0;
  // Addresses are compared as text and the first adapter that matches wins. Zero stands for "not
  // found", and ApplyTunnelDnsServers relies on that.
  for (const auto &adapter : dependencies_.adapters->ListAdapters()) {
    for (const auto &candidate : adapter.ipv4Addresses) {
      if (candidate == address) return adapter.index;
    }
  }
  return 0;
}

void TunnelNetwork::ApplyTunnelDnsServers(const std::string &configuration) {
  const auto servers = ParseWireGuardDnsServers(configuration);
  // Without usable servers the adapter keeps the resolvers it has. From here on a failure is
  // logged and not returned, so it cannot fail a start.
  if (servers.empty()) return;
  const std::uint32_t index = FindTunnelInterfaceByAddress(configuration);
  if (index == 0) {
    Log("warn", "The tunnel interface was not found, so its resolvers were left unset.");
    return;
  }
  native::InterfaceDns &dns = *dependencies_.dns;
  std::uint64_t luid = 0;
  std::string guid;
  // The settings call takes an interface GUID, which is reached from the index by way of the LUID;
  // the first conversion that fails ends the chain.
  if (dns.ConvertInterfaceIndexToLuid(index, luid) != 0 ||
      dns.ConvertInterfaceLuidToGuid(luid, guid) != 0) {
    Log("warn", "The tunnel interface could not be identified for DNS.");
    return;
  }
  native::DnsInterfaceSettings settings;
  settings.version = native::kDnsInterfaceSettingsVersion1;
  // The flag marks the name server list as the field to apply.
  settings.flags = native::kDnsSettingNameServer;
  settings.nameServer = Join(servers, ",");
  const native::ErrorCode code = dns.SetInterfaceDnsSettings(guid, settings);
  const std::string line =
      "Tunnel resolvers " + Join(servers, ", ") + " on interface " + std::to_string(index) + ": ";
  if (code == 0) {
    Log("info", line + "applied");
  } else {
    Log("warn", line + native::FormatWindowsError(code));
  }
}

}  // namespace corvane::service
