/*
 * Issues connection profiles for the catalogue's servers and admits WireGuard clients to the
 * tunnel. WireGuard takes two requests: issue hands out a configuration template with a one-time
 * token, then prepareNode trades that token and the client's public key for an address and has the
 * wg program add the peer. OpenVPN is complete after issue, which sends the login along. visitor
 * later tells the tunnel from a request's source address. Tokens, key assignments and the last
 * issued servers are shared under mutex_, which is released before wg runs.
 */
#include "client/app/api/testing/demo_backend/demo_network.h"

#include <arpa/inet.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "client/app/api/testing/demo_backend/demo_catalog.h"
#include "common/text/base64.h"

// Passed to posix_spawn so that the child inherits this process's environment.
extern char **environ;

namespace corvane::api::demo {
namespace {

using testing::FakeResponse;
using testing::RecordedRequest;
using Addresses = DemoNetworkAddresses;

constexpr const char *kUnavailable = "This protocol is unavailable for this location.";
// Hosts 2 to 126 make room for 125 keys. They must stay below 128, where visitor draws the line
// between WireGuard and OpenVPN.
constexpr int kFirstWireGuardHost = 2;
constexpr int kLastWireGuardHost = 126;

// A file that cannot be opened reads as empty, which load treats as missing. Trailing line ends
// are cut so that a key or password can go straight into an argument or a JSON field.
std::string fileText(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  std::string value = text.str();
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
    value.pop_back();
  return value;
}

FakeResponse message(int status, const std::string &text) {
  return FakeResponse::json(status, Json{{"message", text}}.dump());
}

// A malformed body becomes an empty object, which issue takes as a selection that names nothing
// and answers with the defaults.
Json bodyOf(const RecordedRequest &request) {
  Json body = Json::parse(request.body, nullptr, false);
  return body.is_object() ? body : Json::object();
}

// 16 random bytes as 32 digits; a failing generator throws rather than giving a guessable token.
std::string randomToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 15];
  }
  return token;
}

// A WireGuard public key exactly as wg writes one: 32 bytes in padded standard Base64.
bool isWireGuardKey(const std::string &text) {
  // 32 bytes encode to 44 characters, the last one padding.
  if (text.size() != 44) return false;
  const std::optional<std::string> bytes =
      text::DecodeBase64(text, text::Base64Symbols::kStandard, text::Base64Padding::kWholeOrNone);
  // Encoding again must give the same text. wireGuardHosts_ is keyed by the text, so a second
  // spelling of one key would otherwise take a second address.
  return bytes && bytes->size() == 32 &&
         text::EncodeBase64(*bytes, text::Base64Alphabet::kStandard) == text;
}

// The catalogue server a selection names (by id or slug, else its region's first, else the
// recommended location's first), with its region.
struct ChosenServer {
  // Copies, since the summary they come from ends with chooseServer.
  Json server;
  Json region;
};

std::optional<ChosenServer> chooseServer(const Json &selection) {
  const Json summary = demoAccessSummary()["data"];
  const auto regionOf = [&summary](const Json &server) {
    for (const Json &region : summary["regions"]) {
      if (region["id"] == server["region"]["id"]) return region;
    }
    return Json::object();
  };
  const std::optional<int64_t> serverId = readInt(selection, "server_id");
  const std::optional<std::string> serverSlug = readString(selection, "server_slug");
  std::optional<int64_t> regionId = readInt(selection, "region_id");
  std::optional<std::string> regionSlug = readString(selection, "region_slug");
  // The recommendation applies just when none of the four fields is there; an unknown server or
  // region gives no server instead.
  if (!serverId && !serverSlug && !regionId && !regionSlug) {
    regionSlug = summary["connection_recommendation"]["region_slug"].get<std::string>();
  }
  for (const Json &server : summary["servers"]) {
    const bool named =
        (serverId && server["id"] == *serverId) || (serverSlug && server["slug"] == *serverSlug);
    // Region fields count only when no server is named. Servers are listed location by location,
    // so region "nl-ams" gives its first, 201.
    const bool inRegion = !serverId && !serverSlug &&
                          ((regionId && server["region"]["id"] == *regionId) ||
                           (regionSlug && server["region"]["slug"] == *regionSlug));
    if (named || inRegion) return ChosenServer{server, regionOf(server)};
  }
  return std::nullopt;
}

// The protocol the selection pins, when the server offers it; WireGuard when none is pinned.
std::optional<Json> chooseProtocol(const Json &selection, const Json &server) {
  // With both given, a match on either is enough. A pinned protocol the server lacks gives none,
  // not WireGuard.
  const std::optional<int64_t> id = readInt(selection, "protocol_id");
  const std::optional<std::string> slug = readString(selection, "protocol_slug");
  for (const Json &protocol : server["protocols"]) {
    if (id || slug) {
      if ((id && protocol["id"] == *id) || (slug && protocol["slug"] == *slug)) return protocol;
    } else if (protocol["protocol_type"] == "wireguard") {
      return protocol;
    }
  }
  return std::nullopt;
}

// The region may be an empty object when none matched, so its fields are read with empty text as
// the default.
Json serverObject(const ChosenServer &chosen) {
  return {{"id", chosen.server["id"]},
          {"slug", chosen.server["slug"]},
          {"name", chosen.server["name"]},
          {"region",
           {{"city_name", chosen.region.value("city_name", "")},
            {"name", chosen.region.value("name", "")},
            {"country_code", chosen.region.value("country_code", "")}}}};
}

Json protocolObject(const Json &protocol) {
  return {{"id", protocol["id"]},
          {"slug", protocol["slug"]},
          {"name", protocol["name"]},
          {"protocol_type", protocol["protocol_type"]},
          {"config_format", protocol["config_format"]}};
}

// Host byte order puts the last octet in the low byte, where visitor's masks expect it. Text that
// is not dotted IPv4, such as an IPv6 address, gives none.
std::optional<std::uint32_t> ipv4(const std::string &text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

}  // namespace

std::optional<DemoNetworkConfig> DemoNetworkConfig::load(const std::string &folder,
                                                         std::string &error) {
  DemoNetworkConfig config;
  // The pointers lead into config, so the loop fills it in place. The first file that is missing
  // or empty stops it and is named in error.
  const std::pair<const char *, std::string *> files[] = {
      {"wireguard.pub", &config.wireGuardPublicKey},
      {"wireguard.interface", &config.wireGuardInterface},
      {"wg.program", &config.wgProgram},
      {"openvpn-ca.pem", &config.openVpnCa},
      {"openvpn.password", &config.openVpnPassword},
  };
  for (const auto &[name, value] : files) {
    *value = fileText(folder + "/" + name);
    if (value->empty()) {
      error = "the demo network folder has no " + std::string(name);
      return std::nullopt;
    }
  }
  return config;
}

DemoNetwork::DemoNetwork(DemoNetworkConfig config, Runner runner)
    : config_(std::move(config)), runner_(std::move(runner)) {}

FakeResponse DemoNetwork::issue(const RecordedRequest &request) {
  const Json selection = bodyOf(request);
  const std::optional<ChosenServer> chosen = chooseServer(selection);
  if (!chosen) return message(404, "This server does not exist.");
  const std::optional<Json> protocol = chooseProtocol(selection, chosen->server);
  if (!protocol) return message(422, kUnavailable);
  const std::string type = (*protocol)["protocol_type"].get<std::string>();
  // Only the families whose engines really run on this machine connect.
  if (type != "wireguard" && type != "openvpn") return message(422, kUnavailable);

  // Taken once the selection has passed, so a refused request uses up no profile number.
  std::lock_guard lock(mutex_);
  Json data = {{"profile_id", "demo-" + std::to_string(nextProfile_++)},
               {"server", serverObject(*chosen)},
               {"protocol", protocolObject(*protocol)},
               {"dns_policy",
                {{"servers", {"192.0.2.53"}},
                 {"name", "Standard protection"},
                 {"mode", "standard"},
                 {"profile_slug", "standard"}}}};
  const std::string endpoint = Addresses::kServerEndpoint;
  if (type == "wireguard") {
    const std::string token = randomToken();
    // Recorded before the answer leaves, so the client can redeem it at once.
    prepareTokens_.insert(token);
    // The double-brace placeholders go out unfilled: the private key is not part of this exchange,
    // and the address and server key come with prepareNode's answer.
    data["client_config"] =
        "[Interface]\nPrivateKey = {{client.private_key}}\n"
        "Address = {{client.address}}, fd00:636f:7276:616e::1/128\n\n"
        "[Peer]\nPublicKey = {{server.wireguard_public_key}}\nEndpoint = " +
        endpoint + ":" + std::to_string(Addresses::kWireGuardPort) +
        "\nAllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25\n";
    data["client_config_format"] = "wireguard";
    data["connection"] = {{"strategy", "node_prepare_then_connect"},
                          {"node_prepare_url", kNodePreparePath},
                          {"authorization_token", token}};
    // Kept because a source address tells visitor the tunnel but not which server was picked; it
    // reports the one issued last.
    lastWireGuardServer_ = data["server"];
  } else {
    // The CA text lost its trailing line end in fileText, so one is added to keep the closing tag
    // on its own line. The bare auth-user-pass holds no login; that travels in
    // runtime_credentials.
    data["client_config"] = "client\ndev tun\nproto udp\nremote " + endpoint + " " +
                            std::to_string(Addresses::kOpenVpnPort) +
                            "\nnobind\nremote-cert-tls server\nauth-user-pass\n"
                            "connect-retry 1\nverb 3\n<ca>\n" +
                            config_.openVpnCa + "\n</ca>\n";
    data["client_config_format"] = "openvpn";
    data["runtime_credentials"] = {{"username", Addresses::kOpenVpnUser},
                                   {"password", config_.openVpnPassword}};
    lastOpenVpnServer_ = data["server"];
  }
  return FakeResponse::json(201, Json{{"data", data}}.dump());
}

FakeResponse DemoNetwork::prepareNode(const RecordedRequest &request) {
  const Json body = bodyOf(request);
  const std::string token = readString(body, "authorization_token").value_or("");
  const std::string key = readString(body, "client_public_key").value_or("");
  int host = 0;
  {
    std::lock_guard lock(mutex_);
    // Erasing is the check and the spending in one step, so two requests cannot share a token. It
    // is spent even if the key is refused or wg fails, and the client then needs a new profile.
    if (prepareTokens_.erase(token) == 0) return message(401, "This preparation is not allowed.");
    if (!isWireGuardKey(key)) return message(422, "The client public key is not a WireGuard key.");
    // A key seen before keeps its host, so a client that reconnects gets the same address.
    auto known = wireGuardHosts_.find(key);
    if (known != wireGuardHosts_.end()) {
      host = known->second;
    } else {
      // Entries are added but not removed, so the size gives the next free host: the first key
      // gets 2, the 125th gets 126, and one more is refused.
      host = kFirstWireGuardHost + static_cast<int>(wireGuardHosts_.size());
      if (host > kLastWireGuardHost) return message(503, "The demo server is full.");
      wireGuardHosts_.emplace(key, host);
    }
  }
  const std::string address = Addresses::kExitPrefix + std::to_string(host) + "/32";
  // Run outside the lock so that other requests need not wait for the process. On failure the key
  // keeps its host, and a retry with a new token asks wg for the same address.
  if (!runner_({config_.wgProgram, "set", config_.wireGuardInterface, "peer", key, "allowed-ips",
                address})) {
    return message(503, "The WireGuard server did not take the key.");
  }
  return FakeResponse::json(
      200, Json{{"data",
                 {{"server_public_key", config_.wireGuardPublicKey}, {"client_address", address}}}}
               .dump());
}

FakeResponse DemoNetwork::visitor(const RecordedRequest &request) const {
  const std::string seen = request.remoteAddress;
  const std::optional<std::uint32_t> address = ipv4(seen);
  const std::optional<std::uint32_t> exits = ipv4(std::string(Addresses::kExitPrefix) + "0");
  // Compares the first three octets with the exit network's. An address that does not parse counts
  // as outside the tunnel.
  const bool tunnelled = address && exits && (*address & 0xFFFFFF00u) == *exits;
  Json matched = Json::object();
  if (tunnelled) {
    std::lock_guard lock(mutex_);
    // Last octet 2 means WireGuard, 130 means OpenVPN. If that kind has not been issued yet,
    // matched_server stays an empty object.
    const std::optional<Json> &server =
        (*address & 0xFFu) < 128 ? lastWireGuardServer_ : lastOpenVpnServer_;
    if (server) matched = {{"id", (*server)["id"]}, {"slug", (*server)["slug"]}};
  }
  return FakeResponse::json(
      200,
      Json{{"data",
            {{"visitor_ip", seen}, {"is_behind_corvane", tunnelled}, {"matched_server", matched}}}}
          .dump());
}

// Starts the program directly, without a shell or a PATH search, so the first argument must be a
// path and the others need no quoting. True means it ran and exited with 0.
bool runProgram(const std::vector<std::string> &arguments) {
  if (arguments.empty()) return false;
  std::vector<char *> argv;
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  // The list must end in a null pointer. The others point into arguments, which outlives the call.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Blocks until the child ends and collects it, so no zombie is left.
  if (::waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace corvane::api::demo
