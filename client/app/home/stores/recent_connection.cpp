/*
 * Builds, compares and trims the records of recent connections. Validity is decided in fromMap
 * alone: create and normalize turn their values into JSON with toMap and read them back, so typed
 * values and stored JSON meet the same rules. Order carries meaning, since normalize keeps the
 * first entry for a target, and prependTo relies on that to let a new record displace an older
 * one.
 */
#include "client/app/home/stores/recent_connection.h"

#include <limits>
#include <utility>

#include "client/app/home/stores/stored_values.h"

namespace corvane::home {
namespace {

// Ids 4 and 9 do not match even with equal slugs; if either side lacks its id, the slugs decide.
// Two absent slugs are no match, hence the has_value check. The relation is not transitive: {1,
// "x"} and {2, "x"} both match a record with only "x" but not each other, so what normalize keeps
// can depend on order.
bool identifiersMatch(const std::optional<std::int64_t> &ownId,
                      const std::optional<std::string> &ownSlug,
                      const std::optional<std::int64_t> &otherId,
                      const std::optional<std::string> &otherSlug) {
  if (ownId && otherId) return *ownId == *otherId;
  return ownSlug.has_value() && ownSlug == otherSlug;
}

Json idValue(const std::optional<std::int64_t> &id) {
  return id ? Json(*id) : Json(nullptr);
}

Json textValue(const std::optional<std::string> &text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::optional<RecentConnection> RecentConnection::create(std::optional<std::int64_t> serverId,
                                                         std::optional<std::string> serverSlug,
                                                         std::optional<std::int64_t> protocolId,
                                                         std::optional<std::string> protocolSlug,
                                                         std::string serverName,
                                                         std::string protocolName) {
  // The temporary record may break the rules, as it only carries the values to toMap. Server id 0
  // with slug " nl " comes back without an id and with slug "nl".
  return fromMap(RecentConnection{serverId, std::move(serverSlug), protocolId,
                                  std::move(protocolSlug), std::move(serverName),
                                  std::move(protocolName)}
                     .toMap());
}

std::optional<RecentConnection> RecentConnection::fromMap(const Json &map) {
  if (!map.is_object()) return std::nullopt;
  RecentConnection record;
  record.serverId = positiveIdAt(map, "server_id");
  record.serverSlug = trimmedTextAt(map, "server_slug");
  record.protocolId = positiveIdAt(map, "protocol_id");
  record.protocolSlug = trimmedTextAt(map, "protocol_slug");
  std::optional<std::string> serverName = trimmedTextAt(map, "server_name");
  std::optional<std::string> protocolName = trimmedTextAt(map, "protocol_name");
  // Tested after both were read, so an unusable id is forgiven when there is a slug, and a blank
  // slug when there is an id.
  if (!record.serverId && !record.serverSlug) return std::nullopt;
  if (!record.protocolId && !record.protocolSlug) return std::nullopt;
  if (!serverName || !protocolName) return std::nullopt;
  record.serverName = std::move(*serverName);
  record.protocolName = std::move(*protocolName);
  return record;
}

Json RecentConnection::toMap() const {
  Json map = Json::object();
  map["server_id"] = idValue(serverId);
  map["server_slug"] = textValue(serverSlug);
  map["protocol_id"] = idValue(protocolId);
  map["protocol_slug"] = textValue(protocolSlug);
  map["server_name"] = serverName;
  map["protocol_name"] = protocolName;
  return map;
}

bool RecentConnection::matchesTarget(const RecentConnection &other) const {
  return identifiersMatch(serverId, serverSlug, other.serverId, other.serverSlug) &&
         identifiersMatch(protocolId, protocolSlug, other.protocolId, other.protocolSlug);
}

std::vector<RecentConnection> RecentConnection::prependTo(
    const std::vector<RecentConnection> &current) const {
  std::vector<RecentConnection> entries;
  entries.reserve(current.size() + 1);
  entries.push_back(*this);
  entries.insert(entries.end(), current.begin(), current.end());
  // Prepending A to [B, A, C] gives [A, B, C], and prepending D gives [D, B, A]. If this record is
  // invalid it is dropped and the current entries remain.
  return normalize(entries);
}

std::vector<RecentConnection> RecentConnection::normalize(
    const std::vector<RecentConnection> &entries) {
  std::vector<RecentConnection> kept;
  for (const RecentConnection &entry : entries) {
    // The limit counts kept entries, so invalid ones and duplicates use up no place and later
    // entries move up.
    if (kept.size() == kMaxEntries) break;
    // The rebuilt record is compared and kept, not the original, so slugs differing only in outer
    // blanks count as the same target.
    std::optional<RecentConnection> rebuilt = fromMap(entry.toMap());
    if (!rebuilt) continue;
    bool seen = false;
    for (const RecentConnection &earlier : kept) {
      if (rebuilt->matchesTarget(earlier)) {
        seen = true;
        break;
      }
    }
    if (!seen) kept.push_back(std::move(*rebuilt));
  }
  return kept;
}

}  // namespace corvane::home
