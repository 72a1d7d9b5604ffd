#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/app/home/protocol_test/protocol_test_report.h"
#include "client/app/storage/preference_store.h"

namespace corvane::home {

// The preference store did not keep a write that the protocol test relies on.
class ProtocolTestStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Protocol test reports per scope and server, and the marker of the tunnel the test owns.
// Keeps nothing itself: every call reads or writes single keys of the preference store, which
// is local, so each call has finished when it returns.
class ProtocolTestStore {
 public:
  static constexpr std::string_view kKeyPrefix = "protocol_test.v1.";
  static constexpr std::string_view kPartialSuffix = ".partial";
  static constexpr const char *kActiveProfileKey = "protocol_test.active_profile.v1";
  static constexpr const char *kSaveFailed = "Could not save the protocol test result";
  static constexpr const char *kTrackFailed = "Could not track the test tunnel";

  explicit ProtocolTestStore(std::shared_ptr<storage::PreferenceStore> preferences);

  // "protocol_test.v1." + URL-safe Base64 (padded) of the scope's bytes + "." + the server id.
  static std::string key(std::string_view scope, std::int64_t serverId);

  // The last complete report; none when absent or unreadable.
  std::optional<ProtocolTestReport> load(std::string_view scope, std::int64_t serverId) const;
  // The partial report when there is no complete one or it completed strictly later, else
  // the complete one.
  std::optional<ProtocolTestReport> loadLatest(std::string_view scope, std::int64_t serverId) const;

  // A complete report replaces the complete entry and drops the partial one; an incomplete
  // report replaces only the partial entry. Throws ProtocolTestStoreError when the write is
  // refused.
  void save(std::string_view scope, const ProtocolTestReport &report) const;

  // Throws ProtocolTestStoreError when the write is refused.
  void recordActiveProfile(const std::string &profileId) const;
  // None when absent or unreadable.
  std::optional<std::string> activeProfile() const;
  // Failures are ignored: a marker left behind only makes the next start check once more.
  void clearActiveProfile() const;

 private:
  std::optional<ProtocolTestReport> read(const std::string &key) const;

  std::shared_ptr<storage::PreferenceStore> preferences_;
};

}  // namespace corvane::home
