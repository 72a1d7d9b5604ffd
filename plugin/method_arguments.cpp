/*
 * Turns the loosely typed arguments of a method call into plain values and sorts protocol names
 * into engine families. The Read functions report no errors: a missing key or a value of the wrong
 * type gives a fallback, an empty list or false. ParseConnectArguments is strict about the two
 * maps and the id, and fills the rest of the profile with those readers. ClassifyProtocol
 * lower-cases the name and tries the name lists in turn.
 */
#include "plugin/method_arguments.h"

#include <algorithm>
#include <array>

#include "plugin/config/ascii_text.h"
#include "plugin/config/json_scan.h"

namespace corvane::plugin {
namespace {

template <std::size_t N>
bool InList(const std::array<std::string_view, N> &names, std::string_view name) {
  // Compares whole names with their letter case, so callers pass lower-cased text: "WG" becomes
  // "wg" and matches, "wg0" does not.
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 3> kWireGuardNames = {"wireguard", "wire-guard", "wg"};
constexpr std::array<std::string_view, 5> kOpenVpnNames = {"openvpn", "open-vpn", "openvpn3",
                                                           "openvpn3-core", "ovpn"};
constexpr std::array<std::string_view, 2> kXrayNames = {"xray", "xray-core"};
// Single protocols such as vless lead to the same engine as the name sing-box itself.
constexpr std::array<std::string_view, 7> kSingBoxNames = {
    "singbox", "sing-box", "vless", "vmess", "trojan", "shadowsocks", "hysteria2"};

}  // namespace

std::string ReadStringArgument(const EncodableMap &arguments, std::string_view key,
                               const std::string &fallback) {
  const EncodableValue *value = arguments.find(key);
  // A number or a boolean is not converted to text; it gives the fallback too.
  if (value == nullptr || !value->isString()) return fallback;
  return value->asString();
}

std::vector<std::string> ReadStringListArgument(const EncodableMap &arguments,
                                                std::string_view key) {
  std::vector<std::string> items;
  const EncodableValue *value = arguments.find(key);
  if (value == nullptr || !value->isList()) return items;
  for (const EncodableValue &element : value->asList()) {
    if (!element.isString()) continue;
    // A list of " a ", 7 and "  " gives just "a".
    std::string trimmed = TrimWhitespace(element.asString());
    if (!trimmed.empty()) items.push_back(std::move(trimmed));
  }
  return items;
}

void SetMapEntry(EncodableMap &map, std::string key, EncodableValue value) {
  map.set(std::move(key), std::move(value));
}

namespace {

bool ReadTrueArgument(const EncodableValue &arguments, std::string_view key) {
  const EncodableValue *value = arguments.find(key);
  // The type is tested first, so the text "true" and the number 1 both count as false.
  return value != nullptr && value->isBool() && value->asBool();
}

}  // namespace

bool ReadKillSwitchArgument(const EncodableValue &arguments) {
  return ReadTrueArgument(arguments, "killSwitch");
}

bool ReadKeepKillSwitchArgument(const EncodableValue &arguments) {
  return ReadTrueArgument(arguments, "keepKillSwitch");
}

std::vector<std::string> ReadUrlListArgument(const EncodableValue &arguments) {
  std::vector<std::string> urls;
  const EncodableValue *value = arguments.find("urls");
  if (value == nullptr || !value->isList()) return urls;
  for (const EncodableValue &element : value->asList()) {
    // Kept exactly as sent, without the trimming that ReadStringListArgument does.
    if (element.isString()) urls.push_back(element.asString());
  }
  return urls;
}

bool ParseConnectArguments(const EncodableValue &arguments, ConnectProfile &profile,
                           std::string &message) {
  // Null would fail the map test as well; it is caught earlier to give its own message.
  if (arguments.isNull()) {
    message = "Missing method arguments.";
    return false;
  }
  if (!arguments.isMap()) {
    message = "Method arguments must be a map.";
    return false;
  }
  const EncodableValue *payload = arguments.asMap().find("profile");
  if (payload == nullptr) {
    message = "Missing profile payload.";
    return false;
  }
  if (!payload->isMap()) {
    message = "Profile payload must be a map.";
    return false;
  }
  const EncodableMap &map = payload->asMap();
  // Filled on the side, so `profile` keeps its old content when the id is missing.
  ConnectProfile parsed;
  parsed.id = ReadStringArgument(map, "id", "");
  if (parsed.id.empty()) {
    message = "Missing profile id.";
    return false;
  }
  // Passing the field itself as the fallback keeps the default that ConnectProfile gives it.
  parsed.name = ReadStringArgument(map, "name", parsed.name);
  parsed.protocol = ReadStringArgument(map, "protocol", parsed.protocol);
  parsed.country = ReadStringArgument(map, "country", parsed.country);
  parsed.city = ReadStringArgument(map, "city", parsed.city);
  parsed.rawConfig = ReadStringArgument(map, "rawConfig", "");
  parsed.dnsServers = ReadStringListArgument(map, "dnsServers");
  profile = std::move(parsed);
  return true;
}

bool IsOpenVpnProtocol(std::string_view protocol) {
  return InList(kOpenVpnNames, ToLower(protocol));
}

bool IsSingBoxFamilyProtocol(std::string_view protocol) {
  const std::string lower = ToLower(protocol);
  if (InList(kXrayNames, lower)) return false;
  return InList(kSingBoxNames, lower);
}

// "Open-VPN" becomes "open-vpn", misses the WireGuard list and yields OpenVpn. A name on no list,
// the empty one included, yields None.
EngineFamily ClassifyProtocol(std::string_view protocol) {
  const std::string lower = ToLower(protocol);
  if (InList(kWireGuardNames, lower)) return EngineFamily::WireGuard;
  if (IsOpenVpnProtocol(lower)) return EngineFamily::OpenVpn;
  if (InList(kXrayNames, lower)) return EngineFamily::Xray;
  if (IsSingBoxFamilyProtocol(lower)) return EngineFamily::SingBox;
  return EngineFamily::None;
}

}  // namespace corvane::plugin
