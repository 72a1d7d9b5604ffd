#pragma once

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/api/account/guest_identity_store.h"
#include "client/app/api/account/stored_credential.h"
#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/corvane_api_bootstrap_config.h"
#include "client/app/api/corvane_api_config.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/storage/preference_store.h"
#include "client/app/storage/secure_store.h"

namespace corvane::api {

struct GuestBootstrap;

// The API base addresses the backend last announced, kept across restarts.
struct ApiEndpointDiscovery {
  std::vector<QUrl> baseUris;
  std::optional<std::chrono::seconds> refreshInterval;
  UtcDateTime updatedAt;
};

// The control plane's persistence: installation id, guest credential (secure store only),
// last access summary and the announced API addresses. Local files, so every operation
// completes before it returns; a failed write raises storage::StorageException.
class ControlPlaneStore : public GuestIdentityStore {
 public:
  static constexpr const char *kInstallationIdKey = "corvanevpn.installation_id";
  static constexpr const char *kAccessSummaryKey = "corvanevpn.access_summary";
  static constexpr const char *kAccessSummaryUpdatedAtKey = "corvanevpn.access_summary_updated_at";
  static constexpr const char *kEndpointDiscoveryPrefix = "corvanevpn.api.endpoint_discovery.";
  static constexpr const char *kGuestTokenKey = "corvanevpn.secure.guest_token";
  static constexpr const char *kGuestExpiresAtKey = "corvanevpn.secure.guest_expires_at";

  ControlPlaneStore(std::shared_ptr<storage::PreferenceStore> preferences,
                    std::shared_ptr<storage::SecureStore> secure,
                    std::shared_ptr<CorvaneClock> clock = CorvaneClock::system(),
                    std::shared_ptr<CorvaneRandomSource> random = CorvaneRandomSource::system());

  const std::shared_ptr<storage::PreferenceStore> &preferences() const { return preferences_; }
  const std::shared_ptr<storage::SecureStore> &secure() const { return secure_; }
  UtcDateTime now() const { return clock_->now(); }

  // The build's configuration led by the stored announced addresses, whatever their age.
  CorvaneApiConfig loadApiConfig(
      const CorvaneApiConfig &built = CorvaneApiConfig::fromEnvironment());
  std::optional<ApiEndpointDiscovery> apiEndpointDiscovery(const QUrl &discoveryKey);
  // Stores nothing when the configuration lists no address.
  void saveApiEndpointDiscovery(const QUrl &discoveryKey, const CorvaneApiBootstrapConfig &config);
  // The same without waiting for the file: completes when it holds the record (at once when
  // there is nothing to store), or the write failed.
  QFuture<storage::PreferenceWriteResult> saveApiEndpointDiscoveryLater(
      const QUrl &discoveryKey, const CorvaneApiBootstrapConfig &config);

  // Made once and kept; reading and creating happen in one step, so callers never see two ids.
  std::string installationId() override;

  std::optional<StoredCredential> guestCredential() override;
  void saveGuestCredential(const StoredCredential &credential);
  void clearGuestCredential();
  void saveGuestBootstrap(const GuestBootstrap &bootstrap);
  void clearGuestBootstrap() override;

  // The answer's data object, unless it is empty (then the previous summary stays).
  void saveAccessSummary(const Json &answer);
  // The text of a non-empty data object, stored as it is (a large summary is kept as it
  // arrived instead of being written out again).
  // Its written form is made beforehand (PreferenceStore::prepareText), off the event loop,
  // and the file is written off it too. Reads see it at once; the future tells when the
  // file holds it or the write failed.
  QFuture<storage::PreferenceWriteResult> saveAccessSummaryTextLater(
      storage::PreferenceStore::PreparedText payloadText);
  // A damaged stored summary is removed and reads as none.
  std::optional<Json> accessSummary();
  // The stored text, undecoded, for callers that decode it elsewhere; they remove a damaged
  // one with eraseAccessSummary.
  std::optional<std::string> accessSummaryText() const;
  void eraseAccessSummary();

 private:
  std::string randomHex();
  std::string discoveryRecordText(const CorvaneApiBootstrapConfig &config);
  std::vector<std::pair<std::string, storage::PreferenceStore::PreparedText>> accessSummaryTexts(
      storage::PreferenceStore::PreparedText payloadText);

  std::shared_ptr<storage::PreferenceStore> preferences_;
  std::shared_ptr<storage::SecureStore> secure_;
  std::shared_ptr<CorvaneClock> clock_;
  std::shared_ptr<CorvaneRandomSource> random_;
};

}  // namespace corvane::api
