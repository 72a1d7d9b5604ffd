/*
 * Turns protocol test reports into JSON text under a preference key per scope and server, and back
 * again. A report that is not complete goes under the same key plus a suffix, so it leaves the
 * last complete one untouched. Failed reads answer none, while a refused write throws. The tunnel
 * marker has one fixed key, so a second record overwrites the first.
 */
#include "client/app/home/protocol_test/protocol_test_store.h"

#include <exception>
#include <utility>

#include "client/app/api/control_plane/catalog/base64_url.h"
#include "common/json/bounded_json.h"

namespace corvane::home {

ProtocolTestStore::ProtocolTestStore(std::shared_ptr<storage::PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

std::string ProtocolTestStore::key(std::string_view scope, std::int64_t serverId) {
  std::string key(kKeyPrefix);
  // The encoded scope cannot contain a dot, so the dot before the id stays an unambiguous
  // separator: scope "ab" with server 7 gives "protocol_test.v1.YWI=.7".
  api::appendBase64Url(key, scope);
  key += '.';
  key += std::to_string(serverId);
  return key;
}

std::optional<ProtocolTestReport> ProtocolTestStore::read(const std::string &key) const {
  try {
    const std::optional<std::string> text = preferences_->getString(key);
    if (!text) return std::nullopt;
    const api::Json parsed = json::ParseBoundedJson<api::Json>(*text);
    // Malformed text can come back as a discarded value instead of an exception, so it is caught
    // here before the conversion.
    if (parsed.is_discarded()) return std::nullopt;
    return ProtocolTestReport::fromJson(api::asMap(parsed));
  } catch (const std::exception &) {
    // An unreadable entry is as good as none; the next save replaces it.
    return std::nullopt;
  }
}

std::optional<ProtocolTestReport> ProtocolTestStore::load(std::string_view scope,
                                                          std::int64_t serverId) const {
  return read(key(scope, serverId));
}

std::optional<ProtocolTestReport> ProtocolTestStore::loadLatest(std::string_view scope,
                                                                std::int64_t serverId) const {
  const std::string complete = key(scope, serverId);
  std::optional<ProtocolTestReport> report = read(complete);
  std::optional<ProtocolTestReport> partial = read(complete + std::string(kPartialSuffix));
  if (!partial) return report;
  if (!report || partial->completedAt > report->completedAt) return partial;
  return report;
}

void ProtocolTestStore::save(std::string_view scope, const ProtocolTestReport &report) const {
  const std::string complete = key(scope, report.serverId);
  const std::string partial = complete + std::string(kPartialSuffix);
  const std::string document = storage::jsonText(report.toLocalJson());
  if (!preferences_->setString(report.isComplete ? complete : partial, document)) {
    throw ProtocolTestStoreError(kSaveFailed);
  }
  // Runs only once the complete report is stored, so a refused write keeps the partial one. If the
  // removal fails, loadLatest still prefers the complete report unless the partial has a later
  // completedAt.
  if (report.isComplete) preferences_->remove(partial);
}

void ProtocolTestStore::recordActiveProfile(const std::string &profileId) const {
  if (!preferences_->setString(kActiveProfileKey, profileId)) {
    throw ProtocolTestStoreError(kTrackFailed);
  }
}

std::optional<std::string> ProtocolTestStore::activeProfile() const {
  try {
    return preferences_->getString(kActiveProfileKey);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// Exceptions from the removal end here, so a caller's remaining clean-up steps still run.
void ProtocolTestStore::clearActiveProfile() const {
  try {
    preferences_->remove(kActiveProfileKey);
  } catch (const std::exception &) {
  }
}

}  // namespace corvane::home
