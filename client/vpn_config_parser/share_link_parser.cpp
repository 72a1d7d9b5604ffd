/*
 * Turns share links of five protocols into sing-box outbound maps. VLESS, Trojan and Hysteria2
 * links are split by parseShareLinkUri, a VMess link is base64 around a JSON object, and a
 * Shadowsocks link is taken apart here because its credentials, or everything before the fragment,
 * may be base64. Each parser checks credentials and host before it starts the map with
 * linkOutbound, then adds its own members. TLS and transport settings, whether from query
 * parameters or VMess JSON, meet in tlsFromValues and transportFromParams, so their output shape
 * is defined once. The functions share no mutable state.
 */
#include "client/vpn_config_parser/share_link_parser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "client/vpn_config_parser/config_lines.h"
#include "client/vpn_config_parser/share_link_uri.h"
#include "client/vpn_config_parser/text_decoding.h"
#include "client/vpn_config_parser/vpn_config_format_exception.h"

namespace corvane::parser {
namespace {

using domain::VpnMap;
using domain::VpnProtocol;

// Stands in for an absent port in VLESS, Trojan and Hysteria2 links, and for a VMess port that is
// absent or not an integer.
constexpr int64_t kDefaultLinkPort = 443;
constexpr int64_t kDefaultShadowsocksPort = 8388;

void require(bool present, const char *message) {
  if (!present) throw VpnConfigFormatException(message);
}

VpnMap linkOutbound(std::string_view type, const std::string &server, int64_t port) {
  VpnMap outbound = VpnMap::object();
  outbound["type"] = type;
  outbound["tag"] = "proxy";
  outbound["server"] = server;
  outbound["server_port"] = port;
  return outbound;
}

struct TlsValues {
  std::string serverName;
  bool insecure = false;
  std::string fingerprint;
};

struct RealityValues {
  std::string publicKey;
  std::string shortId;
};

// Empty texts and a false `insecure` are left out of the map instead of being written as empty or
// false members. With only a server name of "a" the result is {"enabled": true, "server_name":
// "a"}.
VpnMap tlsFromValues(const TlsValues &values, const std::optional<RealityValues> &reality) {
  VpnMap tls = VpnMap::object();
  tls["enabled"] = true;
  if (!values.serverName.empty()) tls["server_name"] = values.serverName;
  if (values.insecure) tls["insecure"] = true;
  if (!values.fingerprint.empty()) {
    tls["utls"] = VpnMap{{"enabled", true}, {"fingerprint", values.fingerprint}};
  }
  // An absent `reality` writes nothing, while a present one with empty keys still writes an
  // enabled "reality" object, so a reality link that lacks its key stays recognisable as one.
  if (reality) {
    VpnMap object = VpnMap::object();
    object["enabled"] = true;
    if (!reality->publicKey.empty()) object["public_key"] = reality->publicKey;
    if (!reality->shortId.empty()) object["short_id"] = reality->shortId;
    tls["reality"] = std::move(object);
  }
  return tls;
}

// The first of `keys` that the link carries, even when its value is empty.
std::string firstPresent(const ShareLinkUri &uri, std::initializer_list<std::string> keys,
                         const std::string &otherwise) {
  // The order of `keys` is their priority: with {"sni", "peer"}, a link carrying both yields the
  // value of "sni" wherever the two stand in the query.
  for (const std::string &key : keys) {
    if (const std::string *value = uri.parameter(key)) return *value;
  }
  return otherwise;
}

// The server name falls back to the host only when neither "sni" nor "peer" is in the link. A bare
// "sni=" counts as present, so its empty value reaches tlsFromValues and no "server_name" is
// written.
VpnMap tlsFromParams(const ShareLinkUri &uri, bool withReality) {
  TlsValues values{
      .serverName = firstPresent(uri, {"sni", "peer"}, uri.host),
      .insecure =
          uri.parameterOrEmpty("allowInsecure") == "1" || uri.parameterOrEmpty("insecure") == "1",
      .fingerprint = uri.parameterOrEmpty("fp"),
  };
  std::optional<RealityValues> reality;
  if (withReality) {
    reality = RealityValues{.publicKey = firstPresent(uri, {"pbk", "publicKey"}, ""),
                            .shortId = firstPresent(uri, {"sid", "shortId"}, "")};
  }
  return tlsFromValues(values, reality);
}

struct TransportParams {
  std::string path;
  std::string host;
  std::string serviceName;
};

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece. The
// result therefore holds at least one element, which lets parseShadowsocks call front() on it.
std::vector<std::string> splitAll(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (true) {
    // When no separator is left, `end` is npos and substr takes the whole remainder, so the last
    // piece is stored before the return.
    size_t end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

// Maps the aliases of a transport kind, in any letter case, to one sing-box type. A kind not
// listed here, including an empty one or "tcp", gives nullopt, and the callers then leave
// "transport" out of the outbound.
std::optional<VpnMap> transportFromParams(std::string_view kind, const TransportParams &params) {
  std::string lower = asciiLower(kind);
  VpnMap transport = VpnMap::object();
  if (lower == "ws" || lower == "websocket") {
    transport["type"] = "ws";
    if (!params.path.empty()) transport["path"] = params.path;
    // The host takes a different shape by type: a WebSocket transport carries it as a Host header,
    // while the HTTP transport below takes a list, so "a,b" becomes ["a", "b"].
    if (!params.host.empty()) transport["headers"] = VpnMap{{"Host", params.host}};
  } else if (lower == "grpc") {
    transport["type"] = "grpc";
    if (!params.serviceName.empty()) transport["service_name"] = params.serviceName;
  } else if (lower == "http" || lower == "h2") {
    transport["type"] = "http";
    if (!params.path.empty()) transport["path"] = params.path;
    if (!params.host.empty()) transport["host"] = splitAll(params.host, ',');
  } else {
    return std::nullopt;
  }
  return transport;
}

void addLinkTransport(VpnMap &outbound, const ShareLinkUri &uri) {
  TransportParams params{
      .path = uri.parameterOrEmpty("path"),
      .host = uri.parameterOrEmpty("host"),
      .serviceName = firstPresent(uri, {"serviceName", "service_name"}, ""),
  };
  if (auto transport = transportFromParams(uri.parameterOrEmpty("type"), params)) {
    outbound["transport"] = std::move(*transport);
  }
}

int64_t portOf(const ShareLinkUri &uri) {
  // Only an absent port is replaced; an explicit 0 is a value and is kept.
  return uri.port.value_or(kDefaultLinkPort);
}

// A VMess member that may be an integer or a text holding one.
std::optional<int64_t> integerMember(const VpnMap &object, std::string_view key) {
  const VpnMap *value = domain::presentValue(object, key);
  if (value == nullptr) return std::nullopt;
  // Fractions, booleans and other kinds fall through to nullopt, so the caller's default applies:
  // a port of 0.5 becomes 443, and an "aid" of true becomes 0.
  if (value->is_number_integer() || value->is_number_unsigned()) {
    return domain::lenientInteger(*value);
  }
  if (value->is_string()) return domain::parseInteger(value->get_ref<const std::string &>());
  return std::nullopt;
}

std::string textOrEmpty(const std::optional<std::string> &value) {
  return value.value_or("");
}

}  // namespace

// The user part is the UUID. TLS is written only for a security of "tls" or "reality", in any
// letter case; with an absent or different value the outbound has no "tls" member.
ShareLinkOutbound parseVless(std::string_view link) {
  ShareLinkUri uri = parseShareLinkUri(link);
  require(!uri.userInfo.empty(), "VLESS link is missing a UUID.");
  require(!uri.host.empty(), "VLESS link is missing a server host.");
  std::string security = asciiLower(uri.parameterOrEmpty("security"));

  VpnMap outbound = linkOutbound("vless", uri.host, portOf(uri));
  outbound["uuid"] = uri.userInfo;
  if (std::string flow = uri.parameterOrEmpty("flow"); !flow.empty()) outbound["flow"] = flow;
  if (security == "tls" || security == "reality") {
    outbound["tls"] = tlsFromParams(uri, security == "reality");
  }
  addLinkTransport(outbound, uri);
  return {VpnProtocol::vless, std::move(outbound)};
}

// The fields come from JSON members and not from a query, so absent members are first turned into
// empty texts and then treated like empty link parameters.
ShareLinkOutbound parseVmess(std::string_view link) {
  size_t schemeEnd = link.find("://");
  std::string_view payload =
      schemeEnd == std::string_view::npos ? link : link.substr(schemeEnd + 3);
  // The fragment is cut off before decoding, because "#" is not a base64 character. Without one,
  // find gives npos and substr keeps the whole payload.
  payload = payload.substr(0, payload.find('#'));
  VpnMap object = decodeJson(decodeBase64(payload));
  // The payload may be well-formed JSON and still be an array or a number; the member reads below
  // need an object.
  if (!object.is_object()) throw VpnConfigFormatException("VMess link payload is not valid JSON.");

  std::string server = textOrEmpty(domain::optionalText(object, "add"));
  std::string uuid = textOrEmpty(domain::optionalText(object, "id"));
  std::string scy = textOrEmpty(domain::optionalText(object, "scy"));
  std::string security = textOrEmpty(domain::optionalText(object, "security"));
  std::string tls = textOrEmpty(domain::optionalText(object, "tls"));
  std::string sni = textOrEmpty(domain::optionalText(object, "sni"));
  TransportParams params{
      .path = textOrEmpty(domain::optionalText(object, "path")),
      .host = textOrEmpty(domain::optionalText(object, "host")),
      .serviceName = textOrEmpty(domain::optionalText(object, "serviceName")),
  };
  std::string network = textOrEmpty(domain::optionalText(object, "net"));
  // These checks come after the text members are read, so a member that optionalText refuses is
  // reported ahead of a missing host or UUID.
  require(!server.empty(), "VMess link is missing a server host.");
  require(!uuid.empty(), "VMess link is missing a UUID.");

  VpnMap outbound =
      linkOutbound("vmess", server, integerMember(object, "port").value_or(kDefaultLinkPort));
  outbound["uuid"] = uuid;
  // "scy" wins over "security", and an empty value counts as absent for both, which leaves "auto"
  // as the last choice.
  outbound["security"] = !scy.empty() ? scy : !security.empty() ? security : "auto";
  outbound["alter_id"] = integerMember(object, "aid").value_or(0);
  if (asciiLower(tls) == "tls") {
    const VpnMap *allowInsecure = domain::presentValue(object, "allowInsecure");
    // An empty "sni" falls back to the server here, unlike a bare "sni=" in a URI link, which
    // suppresses the server name.
    TlsValues values{
        .serverName = !sni.empty() ? sni : server,
        .insecure = allowInsecure != nullptr && domain::textForm(*allowInsecure) == "1",
        .fingerprint = "",
    };
    outbound["tls"] = tlsFromValues(values, std::nullopt);
  }
  if (auto transport = transportFromParams(network, params)) {
    outbound["transport"] = std::move(*transport);
  }
  return {VpnProtocol::vmess, std::move(outbound)};
}

// TLS is on by default: an absent "security" is read as "tls", and only "none" turns it off. The
// value "reality" gives plain TLS, because no reality keys are read for Trojan.
ShareLinkOutbound parseTrojan(std::string_view link) {
  ShareLinkUri uri = parseShareLinkUri(link);
  require(!uri.userInfo.empty(), "Trojan link is missing a password.");
  require(!uri.host.empty(), "Trojan link is missing a server host.");
  const std::string *securityParameter = uri.parameter("security");
  std::string security = securityParameter ? asciiLower(*securityParameter) : "tls";

  VpnMap outbound = linkOutbound("trojan", uri.host, portOf(uri));
  outbound["password"] = uri.userInfo;
  if (security != "none") outbound["tls"] = tlsFromParams(uri, false);
  addLinkTransport(outbound, uri);
  return {VpnProtocol::trojan, std::move(outbound)};
}

// TLS is written whatever "security" says, and the transport parameters are not read.
ShareLinkOutbound parseHysteria2(std::string_view link) {
  ShareLinkUri uri = parseShareLinkUri(link);
  require(!uri.userInfo.empty(), "Hysteria2 link is missing a password.");
  require(!uri.host.empty(), "Hysteria2 link is missing a server host.");

  VpnMap outbound = linkOutbound("hysteria2", uri.host, portOf(uri));
  outbound["password"] = uri.userInfo;
  outbound["tls"] = tlsFromParams(uri, false);
  return {VpnProtocol::hysteria2, std::move(outbound)};
}

// Accepts two layouts: credentials@host:port, where the credentials are either plain
// method:password or base64 of it, and base64 around the entire method:password@host:port text.
ShareLinkOutbound parseShadowsocks(std::string_view link) {
  std::string_view rest = link.substr(std::min<size_t>(5, link.size()));
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));

  // A host never holds "@", so the last one ends the credentials: a password may hold more.
  std::string user;
  std::string hostPart;
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view userPart = rest.substr(0, at);
    // The base64 alphabet has no ":", so a colon marks the plain, percent-encoded form.
    user = userPart.find(':') != std::string_view::npos ? percentDecode(userPart, false)
                                                        : decodeBase64(userPart);
    std::string_view host = rest.substr(at + 1);
    // The link form allows a "/" between the port and the query.
    if (host.ends_with('/')) host.remove_suffix(1);
    hostPart = std::string(host);
  } else {
    std::string decoded = decodeBase64(rest);
    // The last "@" is used here too, so "m:p@q@h:1" gives the user "m:p@q" and the host part
    // "h:1".
    size_t decodedAt = decoded.rfind('@');
    require(decodedAt != std::string::npos, "Shadowsocks link is missing server details.");
    user = decoded.substr(0, decodedAt);
    hostPart = decoded.substr(decodedAt + 1);
  }
  std::vector<std::string> pieces = splitAll(user, ':');
  require(pieces.size() >= 2, "Shadowsocks link has invalid credentials.");
  std::string method = pieces.front();
  // Only the first colon separates, so a password may hold more. For "aes-256-gcm:pa:ss" the
  // method has 11 characters and the password starts at index 12, giving "pa:ss".
  std::string password = user.substr(method.size() + 1);

  HostPort hostPort = splitHostPort(hostPart);
  require(!hostPort.server.empty(), "Shadowsocks link is missing a server host.");
  require(!method.empty() && !password.empty(), "Shadowsocks credentials are incomplete.");

  VpnMap outbound = linkOutbound("shadowsocks", hostPort.server, hostPort.port);
  outbound["method"] = method;
  outbound["password"] = password;
  return {VpnProtocol::shadowsocks, std::move(outbound)};
}

// For "[::1]:8388" the "]" is at index 4, so the server is "::1" and the port text starts at index
// 6. The empty server of "[]:1" is passed on, and parseShadowsocks refuses it.
HostPort splitHostPort(std::string_view hostPart) {
  std::string text = percentDecode(hostPart, false);
  auto portOrDefault = [](std::string_view portText) {
    return domain::parseInteger(portText).value_or(kDefaultShadowsocksPort);
  };
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    require(close != std::string::npos && close > 0, "Server host is malformed.");
    std::string server = text.substr(1, close - 1);
    // The character after "]" is taken to be the ":" before the port.
    if (text.size() - close - 1 >= 2)
      return {std::move(server), portOrDefault(text.substr(close + 2))};
    // Reached when at most one character follows the bracket, as in "[::1]" or "[::1]:", so no
    // port text exists.
    return {std::move(server), kDefaultShadowsocksPort};
  }
  size_t colon = text.rfind(':');
  // A colon at index 0 does not split, so the text before the colon is not empty when the next
  // line runs.
  if (colon != std::string::npos && colon > 0) {
    return {text.substr(0, colon), portOrDefault(std::string_view(text).substr(colon + 1))};
  }
  return {std::move(text), kDefaultShadowsocksPort};
}

}  // namespace corvane::parser
