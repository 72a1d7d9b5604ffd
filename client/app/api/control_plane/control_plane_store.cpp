/*
 * Keeps control plane state across restarts: API addresses, installation id and access summary in
 * the preference store, the guest token and its expiry in the secure store. Most getters treat an
 * unusable entry as absent, so callers fall back instead of working with half a record. The
 * summary and the address record can be saved either with the caller waiting or through a future,
 * and both ways build the stored text with the same helper. Clock and random source come from the
 * constructor and supply timestamps and new ids.
 */
#include "client/app/api/control_plane/control_plane_store.h"

#include <QCoroFuture>

#include <array>
#include <span>
#include <utility>

#include "client/app/api/control_plane/access_summary_decoding.h"
#include "client/app/api/control_plane/guest_bootstrap.h"
#include "client/app/storage/storage_exception.h"
#include "client/app/storage/stored_time.h"
#include "common/json/bounded_json.h"

namespace corvane::api {
namespace {

// High nibble first with leading zeros kept, so byte 10 becomes "0a" and n bytes give exactly 2n
// characters.
std::string hexDigits(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

// The discovery address is part of the key, so configurations with different discovery addresses
// keep separate records.
std::string discoveryRecordKey(const QUrl &discoveryKey) {
  return ControlPlaneStore::kEndpointDiscoveryPrefix + CorvaneApiConfig::addressText(discoveryKey);
}

}  // namespace

ControlPlaneStore::ControlPlaneStore(std::shared_ptr<storage::PreferenceStore> preferences,
                                     std::shared_ptr<storage::SecureStore> secure,
                                     std::shared_ptr<CorvaneClock> clock,
                                     std::shared_ptr<CorvaneRandomSource> random)
    : preferences_(std::move(preferences)),
      secure_(std::move(secure)),
      clock_(std::move(clock)),
      random_(std::move(random)) {
  // A reset file lost the id; a stored guest credential would keep anything from asking for it
  // again, so it is made now, while the file is known to need it.
  if (preferences_ && preferences_->problem() == storage::PreferenceStore::Problem::reset) {
    try {
      // A virtual call inside a constructor runs this class's version. It needs clock_ and
      // random_, which the initialiser list has already set.
      installationId();
    } catch (const std::exception &) {
      // Asked for again, and refused again, by the first call that needs it.
    }
  }
}

CorvaneApiConfig ControlPlaneStore::loadApiConfig(const CorvaneApiConfig &built) {
  const auto discovery = apiEndpointDiscovery(built.discoveryKey());
  // A record lacking usable addresses or a time counts as none here, which leaves the built
  // configuration as it is.
  if (!discovery) return built;
  return built.withDiscoveredBaseUris(discovery->baseUris);
}

std::optional<ApiEndpointDiscovery> ControlPlaneStore::apiEndpointDiscovery(
    const QUrl &discoveryKey) {
  const auto text = preferences_->getString(discoveryRecordKey(discoveryKey));
  if (!text) return std::nullopt;
  const Json parsed = json::ParseBoundedJson<Json>(*text);
  const Json &record = asMap(parsed);
  const auto urls = record.find("base_urls");
  if (urls == record.end() || !urls->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Json &item : *urls) {
    // Entries of another type are skipped without rejecting the rest: ["a", 5] passes on just "a".
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  ApiEndpointDiscovery discovery;
  discovery.baseUris = CorvaneApiConfig::normalizeBaseUris(texts);
  const auto updatedAt = readDateTime(record, "updated_at");
  // Tested after normalising, so a list holding nothing but non-strings is refused like a missing
  // one.
  if (discovery.baseUris.empty() || !updatedAt) return std::nullopt;
  discovery.updatedAt = *updatedAt;
  // A zero or negative interval is dropped, not fatal: the addresses are still returned, with
  // refreshInterval unset.
  if (const auto seconds = readInt(record, "refresh_interval_seconds"); seconds && *seconds > 0) {
    discovery.refreshInterval = std::chrono::seconds(*seconds);
  }
  return discovery;
}

std::string ControlPlaneStore::discoveryRecordText(const CorvaneApiBootstrapConfig &config) {
  Json record = Json::object();
  record["base_urls"] = Json::array();
  for (const QUrl &url : config.baseUrls) {
    record["base_urls"].push_back(CorvaneApiConfig::addressText(url));
  }
  record["updated_at"] = storage::formatUtcIso8601(now());
  record["refresh_interval_seconds"] =
      config.refreshInterval ? Json(config.refreshInterval->count()) : Json(nullptr);
  return storage::jsonText(record);
}

void ControlPlaneStore::saveApiEndpointDiscovery(const QUrl &discoveryKey,
                                                 const CorvaneApiBootstrapConfig &config) {
  // Keeps the earlier record. An empty list would overwrite usable addresses with a record that
  // apiEndpointDiscovery refuses.
  if (config.baseUrls.empty()) return;
  storage::storePreference(*preferences_, discoveryRecordKey(discoveryKey),
                           discoveryRecordText(config));
}

QFuture<storage::PreferenceWriteResult> ControlPlaneStore::saveApiEndpointDiscoveryLater(
    const QUrl &discoveryKey, const CorvaneApiBootstrapConfig &config) {
  if (config.baseUrls.empty()) {
    return QtFuture::makeReadyFuture(storage::PreferenceWriteResult{true, {}});
  }
  // The text is built before the write is handed over, so updated_at is the moment of this call,
  // not the moment the file was written.
  return preferences_->setStringLater(discoveryRecordKey(discoveryKey),
                                      discoveryRecordText(config));
}

std::string ControlPlaneStore::randomHex() {
  std::array<std::uint8_t, 16> bytes{};
  random_->fill(bytes);
  return hexDigits(bytes);
}

// An empty stored value counts as missing and is replaced. With the clock 1000 seconds past its
// epoch, the new id is "cvn-1000000-" followed by 32 hex digits.
std::string ControlPlaneStore::installationId() {
  if (auto stored = preferences_->getString(kInstallationIdKey); stored && !stored->empty()) {
    return *stored;
  }
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  std::string id = "cvn-" + std::to_string(millis) + "-" + randomHex();
  // An id that could not be kept would make a new guest on every start: refuse instead.
  storage::storePreference(*preferences_, kInstallationIdKey, id);
  return id;
}

// The token decides whether a credential exists; an expiry alone is ignored. The expiry is not
// compared with the clock, so an expired credential is returned too and the caller must judge it.
std::optional<StoredCredential> ControlPlaneStore::guestCredential() {
  const auto token = secure_->read(kGuestTokenKey);
  if (!token || token->empty()) return std::nullopt;
  StoredCredential credential{*token, std::nullopt};
  if (const auto expiry = secure_->read(kGuestExpiresAtKey)) {
    credential.expiry = parseIso8601DateTime(*expiry);
  }
  return credential;
}

void ControlPlaneStore::saveGuestCredential(const StoredCredential &credential) {
  secure_->write(kGuestTokenKey, credential.token);
  if (credential.expiry) {
    secure_->write(kGuestExpiresAtKey, storage::formatUtcIso8601(*credential.expiry));
  } else {
    // Without this, a new token that has no expiry would be read back with the expiry of the token
    // before it.
    secure_->remove(kGuestExpiresAtKey);
  }
}

void ControlPlaneStore::clearGuestCredential() {
  // Token first: if the second removal fails, the expiry left behind is harmless, since
  // guestCredential stops when there is no token.
  secure_->remove(kGuestTokenKey);
  secure_->remove(kGuestExpiresAtKey);
}

void ControlPlaneStore::saveGuestBootstrap(const GuestBootstrap &bootstrap) {
  saveGuestCredential(bootstrap.credential);
}

void ControlPlaneStore::clearGuestBootstrap() {
  clearGuestCredential();
}

void ControlPlaneStore::saveAccessSummary(const Json &answer) {
  const Json &data = dataMap(asMap(answer));
  if (data.empty()) return;
  auto texts = accessSummaryTexts(storage::PreferenceStore::prepareText(storage::jsonText(data)));
  if (!preferences_->setPreparedStrings(std::move(texts))) {
    // The store reports failure by its return value; throwing keeps a caller from taking an
    // unsaved summary for a saved one.
    throw storage::StorageException("Preference write failed: " + preferences_->lastError());
  }
}

std::vector<std::pair<std::string, storage::PreferenceStore::PreparedText>>
ControlPlaneStore::accessSummaryTexts(storage::PreferenceStore::PreparedText payloadText) {
  // One write of the preference file for both: it holds the summary, so each write is large.
  std::vector<std::pair<std::string, storage::PreferenceStore::PreparedText>> texts;
  texts.emplace_back(kAccessSummaryKey, std::move(payloadText));
  // Stamped while the entries are prepared, so with the deferred save it can be earlier than the
  // finished write.
  texts.emplace_back(kAccessSummaryUpdatedAtKey,
                     storage::PreferenceStore::prepareText(storage::formatUtcIso8601(now())));
  return texts;
}

QFuture<storage::PreferenceWriteResult> ControlPlaneStore::saveAccessSummaryTextLater(
    storage::PreferenceStore::PreparedText payloadText) {
  return preferences_->setPreparedStringsLater(accessSummaryTexts(std::move(payloadText)));
}

std::optional<Json> ControlPlaneStore::accessSummary() {
  const StoredAccessSummary stored = decodeStoredAccessSummary(accessSummaryText());
  // Erasing spares later calls from decoding the same damaged text again. A summary that is merely
  // absent causes no write.
  if (stored.damaged) eraseAccessSummary();
  if (!stored.summary) return std::nullopt;
  return *stored.summary;
}

std::optional<std::string> ControlPlaneStore::accessSummaryText() const {
  return preferences_->getString(kAccessSummaryKey);
}

// The time goes with the summary, so no timestamp is left describing a summary that is gone.
void ControlPlaneStore::eraseAccessSummary() {
  storage::erasePreference(*preferences_, kAccessSummaryKey);
  storage::erasePreference(*preferences_, kAccessSummaryUpdatedAtKey);
}

}  // namespace corvane::api
