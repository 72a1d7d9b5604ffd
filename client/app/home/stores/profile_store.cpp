/*
 * Keeps small values in the shared preferences, lists as JSON text and pairs as two-element string
 * lists. There is no cache here: each load reads the preferences again and checks the shape of
 * what it finds before using it. The two pairs start with a profile id, and their value is handed
 * out only to a caller naming that id. Recent connections are normalised both when saved and when
 * loaded.
 */
#include "client/app/home/stores/profile_store.h"

#include <utility>

#include "client/app/home/stores/stored_values.h"
#include "client/vpn_domain/map_reading.h"

namespace corvane::home {
namespace {

// The stored text as a JSON array, or none for anything else.
std::optional<Json> storedArray(const storage::PreferenceStore &preferences,
                                const std::string &key) {
  const std::optional<std::string> text = preferences.getString(key);
  if (!text || text->empty()) return std::nullopt;
  std::optional<Json> parsed = parseStoredJson(*text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  return parsed;
}

}  // namespace

ProfileStore::ProfileStore(std::shared_ptr<storage::PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

std::vector<domain::VpnProfile> ProfileStore::loadProfiles() const {
  std::vector<domain::VpnProfile> profiles;
  const std::optional<Json> stored = storedArray(*preferences_, kImportedProfilesKey);
  if (!stored) return profiles;
  for (const Json &element : *stored) {
    if (!element.is_object()) continue;
    try {
      // Only VpnTypeError is caught for an element; any other exception ends the whole load.
      profiles.push_back(domain::VpnProfile::fromMap(element));
    } catch (const domain::VpnTypeError &) {
      // One damaged profile must not cost the others, nor the start-up.
    }
  }
  return profiles;
}

std::vector<RecentConnection> ProfileStore::loadRecentConnections() const {
  std::vector<RecentConnection> read;
  const std::optional<Json> stored = storedArray(*preferences_, kRecentConnectionsKey);
  if (!stored) return read;
  for (const Json &element : *stored) {
    if (!element.is_object()) continue;
    if (std::optional<RecentConnection> entry = RecentConnection::fromMap(element)) {
      read.push_back(std::move(*entry));
    }
  }
  // The stored text may hold more than saveRecentConnections would write, so duplicates and the
  // length limit are dealt with here again.
  return RecentConnection::normalize(read);
}

std::optional<std::string> ProfileStore::loadSelectedProfileId() const {
  return preferences_->getString(kSelectedProfileIdKey);
}

std::optional<std::int64_t> ProfileStore::loadIpLabelServer(std::string_view profileId) const {
  // The save methods do not refuse an empty id, so a stored pair could begin with one; this check
  // keeps it from matching.
  if (profileId.empty()) return std::nullopt;
  const std::optional<std::vector<std::string>> pair =
      preferences_->getStringList(kIpLabelServerKey);
  // With {"p7", "42"} stored, asking for "p7" gives 42 and asking for "p8" gives none. There is
  // one pair for all profiles, so saving for another profile replaces it.
  if (!pair || pair->size() != 2 || (*pair)[0] != profileId) return std::nullopt;
  return domain::parseInteger((*pair)[1]);
}

std::optional<std::string> ProfileStore::loadActiveProtocolLabel(std::string_view profileId) const {
  if (profileId.empty()) return std::nullopt;
  const std::optional<std::vector<std::string>> pair =
      preferences_->getStringList(kActiveProtocolLabelKey);
  // An empty label counts as nothing remembered, so saving one makes later loads answer none.
  if (!pair || pair->size() != 2 || (*pair)[0] != profileId || (*pair)[1].empty()) {
    return std::nullopt;
  }
  return (*pair)[1];
}

void ProfileStore::saveRecentConnections(const std::vector<RecentConnection> &connections) const {
  Json array = Json::array();
  for (const RecentConnection &entry : RecentConnection::normalize(connections)) {
    array.push_back(entry.toMap());
  }
  storage::storePreference(*preferences_, kRecentConnectionsKey, storage::jsonText(array));
}

void ProfileStore::saveSelectedProfileId(const std::string &id) const {
  storage::storePreference(*preferences_, kSelectedProfileIdKey, id);
}

QFuture<storage::PreferenceWriteResult> ProfileStore::saveSelectedProfileIdLater(
    const std::string &id) const {
  // This bypasses storePreference, so the outcome is in the returned future; a caller that drops
  // it does not learn of a failed write.
  return preferences_->setStringLater(kSelectedProfileIdKey, id);
}

void ProfileStore::saveIpLabelServer(const std::string &profileId, std::int64_t serverId) const {
  // Id and server go into one preference value, so a reader cannot meet the id of one save with
  // the server of another.
  storeStringListPreference(*preferences_, kIpLabelServerKey,
                            {profileId, std::to_string(serverId)});
}

void ProfileStore::saveActiveProtocolLabel(const std::string &profileId,
                                           const std::string &label) const {
  storeStringListPreference(*preferences_, kActiveProtocolLabelKey, {profileId, label});
}

ReviewPromptStore::ReviewPromptStore(std::shared_ptr<storage::PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

void ReviewPromptStore::recordConnectionAttemptStarted() const {
  // Written when the attempt starts, so one that is cut short leaves false behind rather than the
  // result of an earlier attempt.
  storeBoolPreference(*preferences_, kLastConnectionSucceededKey, false);
}

}  // namespace corvane::home
