#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

// Members in this order.
enum class ServerHealthStatus { noConfig, checking, pingUnavailable, ready, online };

std::string_view memberName(ServerHealthStatus health);

// Looks a localised text up by its key ("serverNoPing", "loadingLocations", ...).
using ServerTextLookup = std::function<std::string(std::string_view key)>;

// Bare tags read by the server lists besides the catalogue's own.
inline constexpr std::string_view kDeveloperImportTag = "developer-import";

// Every name a server list row shows of a server, as the members of the same names give them.
struct ServerNames {
  std::string displayName;
  std::string subtitle;
  std::string groupName;
  std::string dashboardLocationName;
  std::string countryName;
  bool isExactServer = false;
  bool isCategoryOnly = false;
  std::optional<std::string> regionGroupKey;
  // The backend's id and slug of the server.
  std::optional<std::string> serverId;
  std::optional<std::string> serverSlug;
};

// One selectable location or exact server of the server lists. An immutable
// value; names, groups and flags come from the profile's tags.
struct VpnServer {
  domain::VpnProfile profile;
  // Last measured round trip, none until measured.
  std::optional<int> latencyMs;
  ServerHealthStatus health = ServerHealthStatus::ready;

  // Same profile; each field not given is kept (`latencyMs` given as none clears it).
  VpnServer copyWith(std::optional<ServerHealthStatus> health = std::nullopt,
                     std::optional<std::optional<int>> latencyMs = std::nullopt) const;

  bool isCategoryOnly() const;
  // The `backend-location-kind` value, or none.
  std::optional<std::string> locationKind() const;
  bool isRegionLocation() const;
  bool isExactServer() const;

  // "slug:" + region slug, else "id:" + region id; none without either.
  std::optional<std::string> regionGroupKey() const;

  std::string displayName() const;
  std::string subtitle() const;
  // The first two access-pool names joined by ", "; none without any.
  std::optional<std::string> accessPoolName() const;
  std::string groupName() const;
  std::string dashboardLocationName() const;
  std::string countryName() const;

  // All of them at once, reading the tags once.
  ServerNames names() const;

  // "<n>ms" once measured, else the health's text.
  std::string latencyLabel(const ServerTextLookup &texts) const;

  bool operator==(const VpnServer &other) const = default;
};

}  // namespace corvane::home
