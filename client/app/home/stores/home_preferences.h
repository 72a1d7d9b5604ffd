#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/app/home/stores/split_tunnel_rule.h"
#include "client/vpn_domain/vpn_protocol.h"

namespace corvane::home {

using Json = nlohmann::ordered_json;

struct HomePreferences;

// Replacements for HomePreferences::copyWith. An absent member keeps the field. For the three
// nullable fields an engaged outer optional holding none clears the field.
struct HomePreferencesChanges {
  std::optional<std::optional<std::string>> defaultProtocolKey = std::nullopt;
  std::optional<std::optional<domain::VpnProtocol>> defaultProtocol = std::nullopt;
  std::optional<std::optional<std::string>> connectionCompatibilityCountryCode = std::nullopt;
  std::optional<bool> killSwitch = std::nullopt;
  std::optional<std::vector<SplitTunnelRule>> splitTunnelRules = std::nullopt;
  std::optional<bool> autoConnect = std::nullopt;
  std::optional<bool> stableConnection = std::nullopt;
  std::optional<bool> launchAtStartup = std::nullopt;
  std::optional<bool> showNotifications = std::nullopt;
  std::optional<bool> telemetryEnabled = std::nullopt;
  std::optional<bool> trackerBlocker = std::nullopt;
  std::optional<bool> malwareShield = std::nullopt;
  std::optional<bool> adBlocker = std::nullopt;
  std::optional<bool> dnsLeakProtection = std::nullopt;
  std::optional<bool> familyFilter = std::nullopt;
};

// The user's settings as the home page holds them. A value: changes make a new record.
struct HomePreferences {
  // Key of the chosen protocol option; none (with defaultProtocol none) is Auto.
  std::optional<std::string> defaultProtocolKey;
  std::optional<domain::VpnProtocol> defaultProtocol;
  // Two upper-case letters, sent with connection-profile requests.
  std::optional<std::string> connectionCompatibilityCountryCode;
  bool killSwitch = false;
  std::vector<SplitTunnelRule> splitTunnelRules;
  // The wish only, reported to the backend; nothing connects by itself.
  bool autoConnect = false;
  // Verify internet access through the tunnel after connecting.
  bool stableConnection = true;
  bool launchAtStartup = false;
  bool showNotifications = true;
  bool telemetryEnabled = true;
  bool trackerBlocker = false;
  bool malwareShield = false;
  bool adBlocker = false;
  bool dnsLeakProtection = false;
  bool familyFilter = false;

  // The record with every default.
  static const HomePreferences &defaults();

  HomePreferences copyWith(const HomePreferencesChanges &changes) const;
  // One of the five DNS protection switches by its short key ("tracker", "malware", "ads",
  // "leak", "family"); any other key changes nothing.
  HomePreferences copyWithThreat(std::string_view key, bool value) const;

  // The backend's security policy laid over the settings it may decide: for each, the first
  // of its two keys that holds a truth value wins; values of other kinds count as absent. A
  // policy may require a protection (the kill switch, auto connect, the DNS switches) and may
  // opt out of telemetry; it never lowers a protection the user turned on, and never turns
  // telemetry on against the user's opt-out.
  HomePreferences mergePolicy(const Json &policy) const;

  // kill_switch, auto_connect, telemetry_enabled, dns_leak_protection: sent with every
  // connection-profile request.
  Json connectionPolicy() const;
  // tracker, malware, ads, leak, family: the DNS protection switches by their short keys.
  Json threatToggles() const;

  bool operator==(const HomePreferences &other) const = default;
};

}  // namespace corvane::home
