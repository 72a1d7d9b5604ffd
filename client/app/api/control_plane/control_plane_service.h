#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/app/api/account/account_store.h"
#include "client/app/api/async_completer.h"
#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/control_plane_client.h"
#include "client/app/api/control_plane/control_plane_store.h"
#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/api/corvane_api_client.h"
#include "client/app/api/corvane_api_identity.h"

namespace corvane::api {

// The application's one entry to the control plane: chooses the identity of every protected
// call (account, else guest, bootstrapping a guest on demand), loads the catalogue while
// keeping the last one that worked, recovers from rejected credentials, keeps the API
// addresses fresh, and runs the parallel visitor check. Always held by shared_ptr (create):
// its coroutines keep it alive until they end.
class ControlPlaneService : public std::enable_shared_from_this<ControlPlaneService> {
 public:
  static constexpr std::chrono::seconds kDefaultBootstrapInterval{3600};
  static constexpr std::chrono::seconds kMinimumBootstrapSpacing{60};

  struct Environment {
    std::shared_ptr<CorvaneClock> clock = CorvaneClock::system();
    std::shared_ptr<CorvaneRandomSource> random = CorvaneRandomSource::system();
    TimeZoneName timeZoneName = localTimeZoneName;
  };

  static std::shared_ptr<ControlPlaneService> create(CorvaneApiConfig config, CorvaneApiLog log,
                                                     CorvaneClientMetadata metadata,
                                                     std::shared_ptr<ControlPlaneStore> store,
                                                     Environment environment);
  static std::shared_ptr<ControlPlaneService> create(CorvaneApiConfig config, CorvaneApiLog log,
                                                     CorvaneClientMetadata metadata,
                                                     std::shared_ptr<ControlPlaneStore> store) {
    return create(std::move(config), std::move(log), std::move(metadata), std::move(store),
                  Environment{});
  }
  ~ControlPlaneService();

  const std::string &apiEnvironment() const { return apiEnvironment_; }
  ControlPlaneStore &store() { return *store_; }
  AccountStore &accountStore() { return accountStore_; }
  const std::shared_ptr<CorvaneApiClient> &apiClient() const { return apiClient_; }
  ControlPlaneClient &client() { return client_; }
  const std::shared_ptr<CorvaneClock> &clock() const { return environment_.clock; }
  bool isClosed() const { return closed_; }

  // Never fails for an API status or a transport failure of the first summary request.
  QCoro::Task<ControlPlaneCatalog> bootstrapCatalogData(std::optional<std::string> country,
                                                        bool refreshBootstrap,
                                                        bool allowAccountRecovery = true);
  std::optional<ControlPlaneCatalog> cachedCatalogData(const std::optional<std::string> &country);
  // The same, decoded and mapped away from the event loop.
  QCoro::Task<std::optional<ControlPlaneCatalog>> loadCachedCatalogData(
      std::optional<std::string> country);

  // Both end when the refresh they started or joined has ended; neither fails.
  QCoro::Task<> refreshBootstrapConfigIfNeeded(std::string reason);
  QCoro::Task<> refreshBootstrapConfig(std::string reason);

  QCoro::Task<std::optional<CorvaneApiIdentity>> accessIdentity();

  // The first visitor answer (its data object) that `accept` passes, asked of every base
  // address at once; otherwise the last answer seen once all answered or the time limit
  // passed; none when the caller's token fires.
  QCoro::Task<std::optional<Json>> verifyVisitor(std::function<bool(const Json &)> accept,
                                                 CorvaneRequestCancellation cancellation,
                                                 std::optional<CorvaneApiIdentity> identity,
                                                 std::chrono::milliseconds timeout);
  std::chrono::milliseconds worstCaseRequestDuration() const;

  QCoro::Task<> sendConnectionEvent(std::optional<std::int64_t> durationSeconds,
                                    std::string eventId, std::optional<std::string> failureReason,
                                    Json metadata, UtcDateTime occurredAt, std::string profileId,
                                    std::string eventType);

  // Asks the backend for a connection profile of the catalogue profile, prepares its node and
  // maps the answer; an automatic selection also brings the backend's fallback candidates.
  // A transient preparation failure raises ConnectionProfilePreparationException; every other
  // failure reaches the caller unchanged.
  QCoro::Task<IssuedProfile> issue(domain::VpnProfile profile, Json autoPreferredPair,
                                   Json clientPreferences, ClientKeyMap clientPrivateKeys,
                                   ClientKeyMap clientPublicKeys,
                                   std::optional<std::string> compatibilityCountry, Json features,
                                   std::optional<ControlPlaneProtocol> preferredProtocol,
                                   bool telemetryEnabled);
  // The same for one fallback candidate, with the candidate's own selection.
  QCoro::Task<IssuedProfile> issueFallback(domain::VpnProfile profile,
                                           ConnectionFallbackCandidate candidate,
                                           Json clientPreferences, ClientKeyMap clientPrivateKeys,
                                           ClientKeyMap clientPublicKeys,
                                           std::optional<std::string> compatibilityCountry,
                                           Json features, bool telemetryEnabled);

  QCoro::Task<std::optional<std::string>> protocolTestIdentityScope(bool allowAccountLookup);
  std::optional<std::string> autoHistoryIdentityScope();

  void close();

  void log(const std::string &level, const std::string &message) const;
  void logApiError(const std::string &path, const CorvaneApiException &error) const;
  // The response text on one line, "empty response" when blank, cut after 240 characters.
  static std::string shortResponseBody(const std::string &body);
  // The error's type for a log line, which must not quote texts that may carry a secret.
  static std::string errorTypeName(const std::exception &error);
  // "key=value" entries joined with ", ", texts unquoted, nested values as compact JSON.
  static std::string compactMap(const Json &map);

 private:
  // An account session for the account-id lookups: token and device credential.
  struct Session {
    std::string token;
    std::string deviceCredential;
    friend bool operator==(const Session &, const Session &) = default;
  };
  struct KnownAccount {
    Session session;
    std::int64_t userId;
  };
  struct AccountLookup {
    AsyncCompleter<std::optional<std::int64_t>> pending;
    Session session;
  };
  struct BootstrapRefresh {
    AsyncCompleter<> done;
    std::uint64_t id;
  };

  struct IssueRequest {
    domain::VpnProfile profile;
    Json selection;
    Json clientPreferences;
    ClientKeyMap clientPrivateKeys;
    ClientKeyMap clientPublicKeys;
    std::optional<std::string> compatibilityCountry;
    Json features;
    bool collectFallbacks = false;
    bool telemetryEnabled = false;
    std::optional<ConnectionFallbackCandidate> fallback;
  };

  ControlPlaneService(CorvaneApiConfig config, CorvaneApiLog log, CorvaneClientMetadata metadata,
                      std::shared_ptr<ControlPlaneStore> store, Environment environment);

  QCoro::Task<std::optional<StoredCredential>> guestCredential();
  QCoro::Task<std::optional<StoredCredential>> bootstrapGuest();
  QCoro::Task<ControlPlaneCatalog> recoverGuest(CorvaneApiIdentity rejected,
                                                std::optional<std::string> country);
  QCoro::Task<> runBootstrapRefresh(std::string reason);
  QCoro::Task<std::optional<std::int64_t>> recoverAccountId(Session session);
  QCoro::Task<IssuedProfile> issueWithSelection(IssueRequest request);
  static std::optional<std::string> wireGuardProtocolKey(const Json &data,
                                                         const domain::VpnProfile &profile);
  static std::optional<std::string> tagValue(const domain::VpnProfile &profile,
                                             std::string_view key);
  static std::string issuedProfileLogSummary(const Json &answer);

  // Decodes and maps the answer off the event loop, applies its embedded endpoints, keeps the
  // last-known catalogue and stores the summary.
  QCoro::Task<ControlPlaneCatalog> finishSummary(std::string body, std::uint64_t sequence,
                                                 std::string source,
                                                 std::optional<std::string> country);
  QCoro::Task<ControlPlaneCatalog> cachedCatalogOrEmpty(std::string reason,
                                                        std::optional<std::string> country);
  void clearRejectedGuestState();
  // Logs a write of the preference file that failed, once it is known; the caller goes on.
  void reportFailedWrite(QFuture<storage::PreferenceWriteResult> writing, std::string what);
  void applyEmbeddedBootstrapConfig(const Json &answer, std::uint64_t sequence,
                                    const std::string &source);
  void applyBootstrapConfig(const CorvaneApiBootstrapConfig &config, std::uint64_t sequence,
                            const std::string &source, bool embedded);
  std::optional<Session> accountSession();
  UtcDateTime now() const { return environment_.clock->now(); }

  Environment environment_;
  std::string apiEnvironment_;
  std::shared_ptr<ControlPlaneStore> store_;
  AccountStore accountStore_;
  std::shared_ptr<CorvaneApiClient> apiClient_;
  CorvaneApiLog logCallback_;
  ControlPlaneClient client_;
  std::optional<KnownAccount> protocolTestAccount_;
  std::optional<AccountLookup> protocolTestAccountLookup_;
  std::optional<StoredCredential> cachedGuestCredential_;
  std::optional<AsyncCompleter<std::optional<StoredCredential>>> guestBootstrap_;
  std::optional<BootstrapRefresh> bootstrapRefresh_;
  std::uint64_t nextRefreshId_ = 1;
  // Monotonic: the spacing between refreshes is an interval, not a stored moment.
  std::optional<std::chrono::steady_clock::time_point> lastBootstrapRefreshAt_;
  std::uint64_t requestSequence_ = 0;
  std::uint64_t appliedBootstrapSequence_ = 0;
  bool closed_ = false;
};

// Whether a summary was fetched for this compatibility country (none matches none).
bool summaryMatchesCompatibility(const Json &summary, const std::optional<std::string> &country);

}  // namespace corvane::api
