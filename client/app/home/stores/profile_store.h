#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/home/stores/recent_connection.h"
#include "client/app/storage/preference_store.h"
#include "client/vpn_domain/vpn_profile.h"

namespace corvane::home {

// The home page's small memories across restarts: the selected server entry, the recent
// connections, the backend server that names the public address, and imported profiles.
// Holds nothing but the way to the preferences. Stored data that does not read gives an
// empty answer, never an error; a refused write raises storage::StorageException.
class ProfileStore {
 public:
  static constexpr const char *kRecentConnectionsKey = "corvanevpn.recent_connections";
  static constexpr const char *kSelectedProfileIdKey = "corvanevpn.selected_profile_id";
  static constexpr const char *kIpLabelServerKey = "corvanevpn.ip_label_server";
  static constexpr const char *kActiveProtocolLabelKey = "corvanevpn.active_protocol_label";
  static constexpr const char *kImportedProfilesKey = "corvanevpn.imported_profiles";

  explicit ProfileStore(std::shared_ptr<storage::PreferenceStore> preferences);

  // Profiles another version left behind; nothing in this one writes them. Elements that
  // are not objects, or do not read as a profile, are skipped.
  std::vector<domain::VpnProfile> loadProfiles() const;
  // Newest first, normalised (no duplicates, at most three).
  std::vector<RecentConnection> loadRecentConnections() const;
  // A profile id, or "auto".
  std::optional<std::string> loadSelectedProfileId() const;
  // The server id stored for this issued profile, when the stored pair names it.
  std::optional<std::int64_t> loadIpLabelServer(std::string_view profileId) const;
  // The protocol label remembered for the profile of the last verified connection.
  std::optional<std::string> loadActiveProtocolLabel(std::string_view profileId) const;

  // Writes the normalised list.
  void saveRecentConnections(const std::vector<RecentConnection> &connections) const;
  void saveSelectedProfileId(const std::string &id) const;
  // The same without waiting for the file: it holds the catalogue summary, and writing it
  // held the event loop. Reads see the id at once.
  QFuture<storage::PreferenceWriteResult> saveSelectedProfileIdLater(const std::string &id) const;
  void saveIpLabelServer(const std::string &profileId, std::int64_t serverId) const;
  void saveActiveProtocolLabel(const std::string &profileId, const std::string &label) const;

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
};

// Remembers, for the store-review prompt, whether the last connection attempt succeeded.
// Writes happen in call order and each reports its own failure.
class ReviewPromptStore {
 public:
  static constexpr const char *kLastConnectionSucceededKey =
      "corvanevpn.review_prompt.last_connection_succeeded";

  explicit ReviewPromptStore(std::shared_ptr<storage::PreferenceStore> preferences);

  // Raises storage::StorageException when the write is refused.
  void recordConnectionAttemptStarted() const;

 private:
  std::shared_ptr<storage::PreferenceStore> preferences_;
};

}  // namespace corvane::home
