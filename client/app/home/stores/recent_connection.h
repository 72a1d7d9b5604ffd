#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::home {

using Json = nlohmann::ordered_json;

// One server-and-protocol combination that connected, offered again as a one-tap connect.
// A valid record names its server (id or slug), its protocol (id or slug) and both by name;
// ids are above 0 and texts trimmed and non-empty.
struct RecentConnection {
  static constexpr std::size_t kMaxEntries = 3;

  std::optional<std::int64_t> serverId;
  std::optional<std::string> serverSlug;
  std::optional<std::int64_t> protocolId;
  std::optional<std::string> protocolSlug;
  std::string serverName;
  std::string protocolName;

  // The record, or none when the values do not make a valid one; texts are trimmed and ids
  // that are not above 0 count as absent.
  static std::optional<RecentConnection> create(std::optional<std::int64_t> serverId,
                                                std::optional<std::string> serverSlug,
                                                std::optional<std::int64_t> protocolId,
                                                std::optional<std::string> protocolSlug,
                                                std::string serverName, std::string protocolName);

  // Ids count only as JSON integers above 0 and texts only as JSON texts that are not blank;
  // anything else is absent.
  static std::optional<RecentConnection> fromMap(const Json &map);
  // All six keys; absent values as null.
  Json toMap() const;

  // Same server and same protocol. Where both sides carry an id the ids decide; otherwise
  // this record's slug must equal the other's.
  bool matchesTarget(const RecentConnection &other) const;

  // This record in front of the list, normalised: an older entry for the same target goes.
  std::vector<RecentConnection> prependTo(const std::vector<RecentConnection> &current) const;

  // In order, without invalid entries and without entries matching one kept before them, at
  // most three.
  static std::vector<RecentConnection> normalize(const std::vector<RecentConnection> &entries);

  bool operator==(const RecentConnection &other) const = default;
};

}  // namespace corvane::home
