/*
 * Works out which host to probe for a VPN profile by reading its config text.
 * probeEndpointForProfile picks a reader by protocol: OpenVPN and WireGuard configs are scanned
 * line by line, sing-box and Xray ones are parsed as JSON and searched through their outbounds. A
 * reader returns a host or nothing and leaves brackets and white space in JSON hosts alone;
 * normalizeProbeHost strips those. initialServerHealth runs the same lookup to choose a server's
 * first status. The functions share no state.
 */
#include "client/app/home/servers/probe_endpoint.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <vector>

#include "client/app/api/control_plane/catalog/catalog_tags.h"
#include "client/app/home/servers/profile_tag_reader.h"
#include "client/app/home/servers/server_text.h"
#include "client/vpn_domain/whitespace.h"
#include "common/json/bounded_json.h"

namespace corvane::home {
namespace {

using Json = nlohmann::json;
using domain::trimWhitespace;

// Lines split at LF, CR LF or CR, each trimmed.
std::vector<std::string_view> trimmedLines(std::string_view text) {
  // The views point into `text`, so they are valid only as long as the config itself.
  std::vector<std::string_view> lines;
  size_t start = 0;
  // Runs one step past the end, so a last line without a line break is still added; empty text
  // gives one empty line.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(trimWhitespace(text.substr(start, i - start)));
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

std::string asciiLower(std::string_view text) {
  std::string lowered(text);
  // The cast matters: std::tolower is undefined for negative values, which bytes above 0x7F become
  // where char is signed.
  for (char &c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// An optional sign and decimal digits that fit 64 bits.
std::optional<int64_t> parseInteger(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus, so the plus is removed first: "+443" gives
  // 443.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, so "443x" is no number rather than 443.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A port counts when it is an integer or its text form is one.
bool hasPort(const Json &item, const char *key) {
  auto found = item.find(key);
  if (found == item.end()) return false;
  // A JSON 443 or the text "443" counts, but 443.0 does not, because it is stored as a
  // floating-point number.
  if (found->is_number_integer()) return true;
  if (found->is_string()) return parseInteger(found->get_ref<const std::string &>()).has_value();
  return false;
}

// Text members read as text or absent (null counts as absent); any other kind of
// value ends the whole lookup.
struct WrongKind {};
std::optional<std::string> optionalText(const Json &item, const char *key) {
  auto found = item.find(key);
  if (found == item.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw WrongKind{};
  return found->get<std::string>();
}

std::optional<Json> outboundsOf(std::string_view config) {
  Json document = json::ParseBoundedJson<Json>(config);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  auto outbounds = document.find("outbounds");
  if (outbounds == document.end() || !outbounds->is_array()) return std::nullopt;
  // The array is moved out because the document holding it ends with this function.
  return std::move(*outbounds);
}

}  // namespace

std::optional<ProbeEndpoint> probeEndpointForProfile(const domain::VpnProfile &profile) {
  const std::string_view config = trimWhitespace(profile.rawConfig);
  if (config.empty()) return std::nullopt;
  // The protocols from singBox to hysteria2 share one reader, so their configs are expected as
  // sing-box JSON rather than as share links.
  switch (profile.protocol) {
    case domain::VpnProtocol::openVpn:
      return openVpnProbeEndpoint(config);
    case domain::VpnProtocol::wireGuard:
      return wireGuardProbeEndpoint(config);
    case domain::VpnProtocol::singBox:
    case domain::VpnProtocol::vless:
    case domain::VpnProtocol::vmess:
    case domain::VpnProtocol::trojan:
    case domain::VpnProtocol::shadowsocks:
    case domain::VpnProtocol::hysteria2:
      return singBoxProbeEndpoint(config);
    case domain::VpnProtocol::xray:
      return xrayProbeEndpoint(config);
  }
  return std::nullopt;
}

std::optional<ProbeEndpoint> openVpnProbeEndpoint(std::string_view config) {
  for (std::string_view line : trimmedLines(config)) {
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    // "remote host-a 1194 udp" gives host-a. The first word must match whole, so "remote-random"
    // is passed over, as is a lone "remote".
    if (words.size() >= 2 && asciiLower(words[0]) == "remote") {
      return ProbeEndpoint{std::string(words[1])};
    }
  }
  return std::nullopt;
}

std::optional<ProbeEndpoint> wireGuardProbeEndpoint(std::string_view config) {
  for (std::string_view line : trimmedLines(config)) {
    // Keys match in any letter case: "Endpoint = host-a:51820" passes everything after the equals
    // sign to parseHostPort, which trims it and yields host-a.
    if (!asciiLower(line).starts_with("endpoint")) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // Only the first Endpoint line counts, valid or not.
    std::optional<HostPort> hostPort = parseHostPort(line.substr(equals + 1));
    if (!hostPort) return std::nullopt;
    return ProbeEndpoint{hostPort->host};
  }
  return std::nullopt;
}

std::optional<ProbeEndpoint> singBoxProbeEndpoint(std::string_view config) {
  std::optional<Json> outbounds = outboundsOf(config);
  if (!outbounds) return std::nullopt;
  try {
    for (const Json &item : *outbounds) {
      if (!item.is_object()) continue;
      const std::string type = asciiLower(optionalText(item, "type").value_or(""));
      // These types name no remote server to probe; an outbound without a type is skipped as well.
      if (type.empty() || type == "direct" || type == "block" || type == "dns") continue;
      const std::optional<std::string> server = optionalText(item, "server");
      auto serverPort = item.find("server_port");
      // A server_port that is present and not null decides alone: with server_port "abc" and port
      // 443 the outbound has no usable port and is passed over.
      const bool port = serverPort != item.end() && !serverPort->is_null()
                            ? hasPort(item, "server_port")
                            : hasPort(item, "port");
      // The port is not returned, but an outbound without one is not taken as an endpoint.
      if (server && port) return ProbeEndpoint{*server};
    }
  } catch (const WrongKind &) {
  }
  return std::nullopt;
}

std::optional<ProbeEndpoint> xrayProbeEndpoint(std::string_view config) {
  std::optional<Json> outbounds = outboundsOf(config);
  if (!outbounds) return std::nullopt;
  try {
    for (const Json &item : *outbounds) {
      if (!item.is_object()) continue;
      const std::string protocol = asciiLower(optionalText(item, "protocol").value_or(""));
      const std::string tag = asciiLower(optionalText(item, "tag").value_or(""));
      // The tag is checked as well as the protocol, so an outbound tagged "direct" or "block" is
      // skipped whatever protocol it uses.
      if (protocol.empty() || protocol == "freedom" || protocol == "blackhole" ||
          protocol == "dns" || tag == "direct" || tag == "block") {
        continue;
      }
      auto settings = item.find("settings");
      if (settings == item.end() || !settings->is_object()) continue;
      auto vnext = settings->find("vnext");
      // The empty test has to come before front(), which is undefined on an empty array. Only the
      // first vnext entry is read; if it does not fit, the search moves on to the next outbound.
      if (vnext == settings->end() || !vnext->is_array() || vnext->empty() ||
          !vnext->front().is_object()) {
        continue;
      }
      const Json &first = vnext->front();
      const std::optional<std::string> address = optionalText(first, "address");
      if (address && hasPort(first, "port")) return ProbeEndpoint{*address};
    }
  } catch (const WrongKind &) {
  }
  return std::nullopt;
}

std::optional<HostPort> parseHostPort(std::string_view text) {
  text = trimWhitespace(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    const size_t close = text.find(']');
    // Needs at least one character between the brackets and a colon right after them: "[::1]:443"
    // has its closing bracket at 4 and gives host "::1" and port 443, without the brackets.
    if (close != std::string_view::npos && close > 1 && close + 1 < text.size() &&
        text[close + 1] == ':') {
      const std::string_view digits = text.substr(close + 2);
      const bool allDigits =
          !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
      if (allDigits) {
        std::optional<int64_t> port = parseInteger(digits);
        // Digits alone can still overflow 64 bits; that ends here instead of trying the plain form
        // below.
        if (!port) return std::nullopt;
        return HostPort{std::string(text.substr(1, close - 1)), *port};
      }
    }
  }
  // Splits at the last colon, so "host-a:51820" gives host-a and 51820. Bracketed text without a
  // port also gets here: "[::1]" leaves "1]" as its port and is refused.
  const size_t colon = text.rfind(':');
  // Refuses a missing colon, an empty host and an empty port.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) {
    return std::nullopt;
  }
  std::optional<int64_t> port = parseInteger(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return HostPort{std::string(text.substr(0, colon)), *port};
}

std::string normalizeProbeHost(std::string_view host) {
  host = trimWhitespace(host);
  // The size test comes first so that front() and back() are not called on empty text. "[]"
  // becomes an empty host, which isPingableHost refuses.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

ServerHealthStatus initialServerHealth(const domain::VpnProfile &profile) {
  // A backend profile without a config is not reported as noConfig. It goes on to the lookup, and
  // with a blank raw config it has no endpoint and starts as ready.
  if (!profile.hasConfig() && !hasProfileTag(profile, api::catalog_tags::kBackend)) {
    return ServerHealthStatus::noConfig;
  }
  return probeEndpointForProfile(profile) ? ServerHealthStatus::checking
                                          : ServerHealthStatus::ready;
}

}  // namespace corvane::home
