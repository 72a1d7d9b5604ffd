/*
 * Finds an identity for the control plane, fetches the server catalogue with it, and falls back to
 * the stored copy when that fails. A catalogue load runs from the endpoint refresh through
 * accessIdentity() and the summary request to finishSummary(); a 401 or 403 leads to
 * recoverGuest() or, once the account is cleared, to one more pass. Requests whose answers may
 * carry endpoints take a number from requestSequence_ before they go out, and
 * applyBootstrapConfig() drops answers that come too late. Concurrent callers share a running
 * guest bootstrap, endpoint refresh or account lookup through a completer kept in a member. Once
 * close() has set closed_, endpoints are no longer applied and identity scopes come back empty.
 */
#include "client/app/api/control_plane/control_plane_service.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

#include "client/app/api/account/account_client.h"
#include "client/app/api/control_plane/access_summary_decoding.h"
#include "client/app/api/control_plane/catalog/catalog_profiles.h"
#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/off_thread.h"
#include "client/app/storage/storage_exception.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

// The longest excerpt of a response body in a log line; the three dots that mark a cut come on top
// of it.
constexpr std::size_t kShortBodyLength = 240;

// Gives a country one comparable form: " de " and "DE" both become "DE", while null, empty and
// blank input all become nullopt.
std::optional<std::string> countryCode(const std::optional<std::string> &country) {
  if (!country) return std::nullopt;
  const std::string code = toUpperAscii(domain::trimWhitespace(*country));
  if (code.empty()) return std::nullopt;
  return code;
}

// Only these statuses mean that the identity was refused. Any other error, such as 500, leaves the
// credentials in place and leads to the stored catalogue.
bool isRejection(int status) {
  return status == 401 || status == 403;
}

}  // namespace

// Two absent countries compare equal, so a summary without a country matches a caller that names
// none, but a summary for DE does not.
bool summaryMatchesCompatibility(const Json &summary, const std::optional<std::string> &country) {
  return countryCode(connectionCompatibilityFromSummary(summary).selectedCountryCode) ==
         countryCode(country);
}

// The coroutines below begin with shared_from_this(), which throws unless a shared_ptr already
// owns the object, so an instance has to be created through such an owner.
std::shared_ptr<ControlPlaneService> ControlPlaneService::create(
    CorvaneApiConfig config, CorvaneApiLog log, CorvaneClientMetadata metadata,
    std::shared_ptr<ControlPlaneStore> store, Environment environment) {
  return std::shared_ptr<ControlPlaneService>(
      new ControlPlaneService(std::move(config), std::move(log), std::move(metadata),
                              std::move(store), std::move(environment)));
}

// Members are initialised in the order the class declares them, not in the order of this list. The
// declarations must keep store_ before accountStore_, apiEnvironment_ before apiClient_, which
// takes config away, and apiClient_ before client_, which takes metadata away.
ControlPlaneService::ControlPlaneService(CorvaneApiConfig config, CorvaneApiLog log,
                                         CorvaneClientMetadata metadata,
                                         std::shared_ptr<ControlPlaneStore> store,
                                         Environment environment)
    : environment_(std::move(environment)),
      apiEnvironment_(CorvaneApiConfig::addressText(config.discoveryKey())),
      store_(std::move(store)),
      accountStore_(store_->preferences(), store_->secure()),
      apiClient_(std::make_shared<CorvaneApiClient>(
          std::move(config), log, metadata, CorvaneCertificateTrustWarmUp{},
          CorvaneTransportOptions{.clock = environment_.clock})),
      logCallback_(std::move(log)),
      client_(apiClient_, std::move(metadata),
              ControlPlaneClient::Environment{environment_.clock, environment_.random,
                                              environment_.timeZoneName}) {}

ControlPlaneService::~ControlPlaneService() = default;

// Without a callback the message is dropped, so callers need no check of their own.
void ControlPlaneService::log(const std::string &level, const std::string &message) const {
  if (logCallback_) logCallback_(level, message);
}

// Fits a body into one log line: "a \n\n b" becomes "a b", and a blank body becomes "empty
// response".
std::string ControlPlaneService::shortResponseBody(const std::string &body) {
  std::string text;
  bool pendingSpace = false;
  for (const char c : domain::trimWhitespace(body)) {
    // Comparing single bytes is enough here, because the bytes of a multi-byte UTF-8 character are
    // 0x80 or above and cannot equal one of these.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      pendingSpace = true;
      continue;
    }
    if (pendingSpace) text.push_back(' ');
    pendingSpace = false;
    text.push_back(c);
  }
  if (text.empty()) return "empty response";
  // Counts characters, not UTF-8 bytes, and so never cuts one in half.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the bit form 10xxxxxx and are skipped, so "é", stored as C3 A9,
    // counts once.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Compares before it counts up, so the cut falls at the first byte of character 241. A text of
    // exactly 240 characters comes back whole.
    if (characters++ == kShortBodyLength) return text.substr(0, i) + "...";
  }
  return text;
}

// The first match wins, so a type derived from another one in this list would have to stand before
// it. Types not listed read as "Exception".
std::string ControlPlaneService::errorTypeName(const std::exception &error) {
  if (dynamic_cast<const CorvaneApiException *>(&error)) return "CorvaneApiException";
  if (dynamic_cast<const CorvaneTimeoutException *>(&error)) return "CorvaneTimeoutException";
  if (dynamic_cast<const CorvaneTransportException *>(&error)) return "CorvaneTransportException";
  if (dynamic_cast<const CorvaneFormatException *>(&error)) return "CorvaneFormatException";
  if (dynamic_cast<const CorvaneNoEndpointError *>(&error)) return "CorvaneNoEndpointError";
  if (dynamic_cast<const CorvaneRequestCancelled *>(&error)) return "CorvaneRequestCancelled";
  if (dynamic_cast<const ControlPlaneException *>(&error)) return "ControlPlaneException";
  return "Exception";
}

// The path serves only as a label, so callers may add words to it, as in "/access/summary retry".
void ControlPlaneService::logApiError(const std::string &path,
                                      const CorvaneApiException &error) const {
  log("error", path + " failed with HTTP " + std::to_string(error.statusCode()) + ": " +
                   shortResponseBody(error.response().body));
}

std::chrono::milliseconds ControlPlaneService::worstCaseRequestDuration() const {
  return apiClient_->worstCaseRequestDuration();
}

// --- identity ---------------------------------------------------------------------------

QCoro::Task<std::optional<CorvaneApiIdentity>> ControlPlaneService::accessIdentity() {
  auto self = shared_from_this();
  // The account identity needs both a token and a usable device credential; if either is missing,
  // the guest is used. A guest identity carries no bearer token, and bootstrapCatalogData() tells
  // the two kinds apart by that.
  const auto token = accountStore_.authToken();
  const auto device = accountStore_.registeredCredential();
  if (token && !token->empty() && device && device->isUsable(now())) {
    log("debug", "Using registered account identity.");
    co_return CorvaneApiIdentity{*token, device->token};
  }
  const auto guest = co_await guestCredential();
  // Checked here as well because guestCredential() returns a freshly bootstrapped credential
  // without testing whether it is usable.
  if (guest && guest->isUsable(now())) {
    log("debug", "Using guest device identity.");
    co_return CorvaneApiIdentity{std::nullopt, guest->token};
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<StoredCredential>> ControlPlaneService::guestCredential() {
  auto self = shared_from_this();
  // A credential in memory hides the one in the store, even after it has expired.
  std::optional<StoredCredential> known =
      cachedGuestCredential_ ? cachedGuestCredential_ : store_->guestCredential();
  if (known && known->isUsable(now())) {
    cachedGuestCredential_ = known;
    log("debug", "Using stored guest credential.");
    co_return known;
  }
  // One installation must never make two guests: callers during a bootstrap share it.
  if (guestBootstrap_) {
    // Copied before the wait, because the caller that runs the bootstrap resets guestBootstrap_
    // while others are still waiting on it.
    const AsyncCompleter<std::optional<StoredCredential>> pending = *guestBootstrap_;
    co_return co_await pending;
  }
  AsyncCompleter<std::optional<StoredCredential>> pending;
  // Nothing suspends between the check above and this line, so a second caller on the same thread
  // cannot start a bootstrap of its own in between.
  guestBootstrap_ = pending;
  // bootstrapGuest() turns failures into nullopt. An exception passing through here would leave
  // guestBootstrap_ set and its waiters waiting for good.
  std::optional<StoredCredential> result = co_await bootstrapGuest();
  // Reset before completing, so that a waiter which resumes and asks again does not join a
  // bootstrap that has already ended.
  guestBootstrap_.reset();
  pending.complete(result);
  co_return result;
}

QCoro::Task<std::optional<StoredCredential>> ControlPlaneService::bootstrapGuest() {
  auto self = shared_from_this();
  try {
    const std::string installationId = store_->installationId();
    log("debug", "POST /guest/bootstrap for installation " + installationId + ".");
    // Taken before sending, so the numbers follow the order of the requests and not the order in
    // which answers arrive.
    const std::uint64_t sequence = ++requestSequence_;
    GuestBootstrap bootstrap = co_await client_.bootstrapGuest(installationId);
    // Kept in memory before it is written. A failed write then costs only the stored copy, and the
    // running service goes on with this credential.
    cachedGuestCredential_ = bootstrap.credential;
    try {
      store_->saveGuestBootstrap(bootstrap);
    } catch (const storage::StorageException &error) {
      log("warn", std::string("Could not store the guest credential: ") + error.what());
    }
    applyEmbeddedBootstrapConfig(bootstrap.payload, sequence, "guest_bootstrap");
    log("debug", "POST /guest/bootstrap completed.");
    co_return std::optional<StoredCredential>(bootstrap.credential);
  } catch (const CorvaneApiException &error) {
    logApiError("/guest/bootstrap", error);
  } catch (const std::exception &error) {
    log("error", std::string("POST /guest/bootstrap failed: ") + error.what());
  }
  co_return std::nullopt;
}

std::optional<ControlPlaneService::Session> ControlPlaneService::accountSession() {
  const auto token = accountStore_.authToken();
  // A token of spaces alone counts as no session. The token is trimmed below so that outer
  // whitespace cannot make one login look like two when sessions are compared.
  if (!token || domain::isBlank(*token)) return std::nullopt;
  const auto device = accountStore_.registeredCredential();
  if (!device || !device->isUsable(now())) return std::nullopt;
  return Session{std::string(domain::trimWhitespace(*token)), device->token};
}

// --- catalogue --------------------------------------------------------------------------

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::bootstrapCatalogData(
    std::optional<std::string> country, bool refreshBootstrap, bool allowAccountRecovery) {
  // allowAccountRecovery bounds the recursion at the end: a rejected account is cleared and the
  // load repeated with false, so a second rejected account ends in the stored catalogue instead of
  // another round.
  auto self = shared_from_this();
  log("debug", "Starting control-plane catalog bootstrap.");
  // Comes first so that the guest bootstrap and the summary request can already use the endpoints
  // it brings.
  if (refreshBootstrap) co_await refreshBootstrapConfigIfNeeded("startup");

  const std::optional<CorvaneApiIdentity> identity = co_await accessIdentity();
  if (!identity) {
    log("warn", "No usable guest or account identity. Protected catalog calls skipped.");
    co_return co_await cachedCatalogOrEmpty("missing identity", country);
  }

  // Errors are carried out of the handlers in these variables because C++ does not allow co_await
  // inside a catch block.
  std::optional<CorvaneApiException> apiError;
  bool failedBeforeResponse = false;
  try {
    log("debug", "GET /access/summary with identity headers.");
    const std::uint64_t sequence = ++requestSequence_;
    std::string body = co_await client_.accessSummaryText(*identity, country);
    log("debug", "GET /access/summary completed.");
    // Awaited inside the try, so an answer that cannot be decoded also ends in the stored
    // catalogue.
    co_return co_await finishSummary(std::move(body), sequence, "access_summary", country);
  } catch (const CorvaneApiException &error) {
    apiError = error;
  } catch (const std::exception &error) {
    log("error", std::string("Catalog refresh failed before response: ") + error.what());
    failedBeforeResponse = true;
  }
  if (failedBeforeResponse) {
    co_return co_await cachedCatalogOrEmpty("access summary exception", country);
  }

  // apiError is set from here on: success has returned inside the try, and the other kind of
  // failure has returned just above.
  if (!isRejection(apiError->statusCode())) {
    logApiError("/access/summary", *apiError);
    co_return co_await cachedCatalogOrEmpty("access summary error", country);
  }
  // Judged by the identity that was sent, not by accountStore_, which may have changed while the
  // request was running.
  const bool guestIdentity = !identity->bearerToken || identity->bearerToken->empty();
  if (guestIdentity) co_return co_await recoverGuest(*identity, country);

  logApiError("/access/summary", *apiError);
  if (!allowAccountRecovery) {
    log("error",
        "An account identity came back after the session was cleared. Stopping instead of "
        "bootstrapping another guest.");
    co_return co_await cachedCatalogOrEmpty("rejected account recovery", country);
  }
  log("warn",
      "Account session was rejected by the catalog API. Clearing it and falling back to the "
      "guest identity.");
  // Must happen before the next pass, since accessIdentity() would otherwise pick the rejected
  // account again.
  accountStore_.clear();
  co_return co_await bootstrapCatalogData(country, false, false);
}

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::recoverGuest(
    CorvaneApiIdentity rejected, std::optional<std::string> country) {
  // Makes one new guest and one further request. If that fails with an error status as well, the
  // stored catalogue is used.
  auto self = shared_from_this();
  log("warn", "Guest credential was rejected by catalog API. Rebootstrapping guest.");
  // Has to come before accessIdentity(), which would hand back the rejected credential for as long
  // as its own check calls it usable.
  clearRejectedGuestState();

  const std::optional<CorvaneApiIdentity> replacement = co_await accessIdentity();
  if (!replacement) {
    log("warn", "Guest rebootstrap did not return a usable credential.");
    co_return co_await cachedCatalogOrEmpty("failed guest rebootstrap", country);
  }
  // The same credential would only be refused again, so the request is not repeated. Clearing it
  // lets the next load bootstrap afresh.
  if (replacement->deviceCredential == rejected.deviceCredential) {
    log("error",
        "Guest rebootstrap replayed the rejected credential. Clearing the rejected guest "
        "identity.");
    clearRejectedGuestState();
    co_return co_await cachedCatalogOrEmpty("rejected replacement guest", country);
  }

  std::optional<CorvaneApiException> apiError;
  try {
    log("debug", "Retrying GET /access/summary after guest rebootstrap.");
    const std::uint64_t sequence = ++requestSequence_;
    std::string body = co_await client_.accessSummaryText(*replacement, country);
    log("debug", "Retry GET /access/summary completed.");
    co_return co_await finishSummary(std::move(body), sequence, "access_summary_retry", country);
  } catch (const CorvaneApiException &error) {
    apiError = error;
  }
  logApiError("/access/summary retry", *apiError);
  // Only a refusal discards the new guest. After another status, such as 503, the credential stays
  // for the next load.
  if (isRejection(apiError->statusCode())) {
    log("error",
        "Replacement guest credential was rejected. Clearing the rejected guest identity.");
    clearRejectedGuestState();
    co_return co_await cachedCatalogOrEmpty("rejected guest retry", country);
  }
  co_return co_await cachedCatalogOrEmpty("access summary retry error", country);
}

void ControlPlaneService::clearRejectedGuestState() {
  // Both copies must go, because guestCredential() looks in the store as soon as memory is empty.
  cachedGuestCredential_.reset();
  store_->clearGuestBootstrap();
}

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::finishSummary(
    std::string body, std::uint64_t sequence, std::string source,
    std::optional<std::string> country) {
  auto self = shared_from_this();
  // Named tasks: GCC 12 frees a capture of a temporary in a co_await expression twice.
  QCoro::Task<DecodedAccessSummary> decoding = runOffThread([text = std::move(body)] {
    // The transport leaves room past a body's end for the decoder to read it in place.
    return decodeAccessSummary(text, text.capacity() - text.size());
  });
  DecodedAccessSummary summary = co_await std::move(decoding);
  // Applied before the catalogue is examined, so endpoints are taken over even from an answer that
  // lists no servers.
  applyEmbeddedBootstrapConfig(*summary.answer, sequence, source);
  if (summary.catalog.profiles.empty()) {
    // The captures are evaluated here, so the store is read on the calling thread and only the
    // decoding moves away. The summary is copied because it is still needed if nothing is kept.
    QCoro::Task<std::optional<DecodedAccessSummary>> keeping =
        runOffThread([fresh = summary, stored = store_->accessSummaryText(), country] {
          return keepingLastKnownCatalog(fresh, decodeStoredAccessSummary(stored), country);
        });
    std::optional<DecodedAccessSummary> kept = co_await std::move(keeping);
    if (kept) {
      log("warn",
          "Access summary contained no usable server catalog. Keeping the last-known-good "
          "servers and protocols.");
      summary = std::move(*kept);
    }
  }
  // When the stored catalogue was kept, summary is the kept one by now, so its text decides what
  // is written and not that of the empty answer.
  if (summary.payloadText) {
    // Not waited for: the catalogue is good to show before the file holds it, and a failed
    // write only loses the copy for the next start, which is logged once known.
    reportFailedWrite(store_->saveAccessSummaryTextLater(std::move(*summary.payloadText)),
                      "Could not store the access summary: ");
  }
  // A member of a local variable is not moved implicitly; without std::move the whole catalogue
  // would be copied.
  co_return std::move(summary.catalog);
}

std::optional<ControlPlaneCatalog> ControlPlaneService::cachedCatalogData(
    const std::optional<std::string> &country) {
  // Decodes on the calling thread and so holds it up for a large summary; loadCachedCatalogData()
  // does the same work off the thread.
  StoredCatalog loaded = loadStoredCatalog(store_->accessSummaryText(), country);
  // A damaged text is erased so that later loads do not decode it in vain.
  if (loaded.stored.damaged) store_->eraseAccessSummary();
  return std::move(loaded.catalog);
}

QCoro::Task<std::optional<ControlPlaneCatalog>> ControlPlaneService::loadCachedCatalogData(
    std::optional<std::string> country) {
  auto self = shared_from_this();
  QCoro::Task<StoredCatalog> decoding =
      runOffThread([text = store_->accessSummaryText(), country = std::move(country)] {
        return loadStoredCatalog(text, country);
      });
  StoredCatalog loaded = co_await std::move(decoding);
  if (loaded.stored.damaged) store_->eraseAccessSummary();
  co_return std::move(loaded.catalog);
}

QCoro::Task<ControlPlaneCatalog> ControlPlaneService::cachedCatalogOrEmpty(
    std::string reason, std::optional<std::string> country) {
  // The reason completes the log sentence "Using stored access summary after ...". If the store
  // yields no catalogue, the caller gets an empty one and not an error.
  auto self = shared_from_this();
  std::optional<ControlPlaneCatalog> cached = co_await loadCachedCatalogData(std::move(country));
  if (cached) {
    log("warn", "Using stored access summary after " + reason + ".");
    co_return std::move(*cached);
  }
  co_return ControlPlaneCatalog{};
}

// --- API endpoints ----------------------------------------------------------------------

void ControlPlaneService::reportFailedWrite(QFuture<storage::PreferenceWriteResult> writing,
                                            std::string what) {
  // Holds the service weakly, so a write in progress does not prolong its life. If the service is
  // gone by then, the failure goes unlogged.
  const auto report = [weak = weak_from_this(),
                       what = std::move(what)](const storage::PreferenceWriteResult &result) {
    const auto self = weak.lock();
    if (result.written || !self) return;
    self->log("warn", what + "Preference write failed: " + result.error);
  };
  QObject *eventLoop = QCoreApplication::instance();
  if (eventLoop == nullptr) {
    // Without an application object there is no event loop to deliver the result, so this call
    // blocks until the write has ended.
    report(writing.result());
    return;
  }
  // The context object makes the continuation run on the application's thread and not on the one
  // that finished the write.
  writing.then(eventLoop, report);
}

void ControlPlaneService::applyEmbeddedBootstrapConfig(const Json &answer, std::uint64_t sequence,
                                                       const std::string &source) {
  const Json &data = dataMap(asMap(answer));
  const auto clientConfig = data.find("client_config");
  // Missing or oddly typed parts are passed over silently, since endpoints are optional in these
  // answers.
  if (clientConfig == data.end() || !clientConfig->is_object()) return;
  const auto api = clientConfig->find("api");
  if (api == clientConfig->end() || !api->is_object() || api->empty()) return;
  // Rebuilt as {"data":{"api":...}} so that the parser used for the /client/bootstrap-config
  // answer can read the embedded part too.
  Json wrapped = Json::object();
  wrapped["data"] = Json::object();
  wrapped["data"]["api"] = *api;
  applyBootstrapConfig(CorvaneApiBootstrapConfig::fromJson(wrapped), sequence, source, true);
}

// Example: requests 4 and 5 are under way and 5 is applied first. The mark is then 5, and the
// answer to 4 is dropped when it arrives.
void ControlPlaneService::applyBootstrapConfig(const CorvaneApiBootstrapConfig &config,
                                               std::uint64_t sequence, const std::string &source,
                                               bool embedded) {
  // A late answer to an older request must not replace the endpoints of a newer one.
  if (closed_ || sequence < appliedBootstrapSequence_) return;
  const std::vector<QUrl> active = apiClient_->applyBootstrapConfig(config);
  // A config without base URLs is neither stored nor moves the mark, so an older request that does
  // name endpoints can still take effect.
  if (config.baseUrls.empty()) return;
  appliedBootstrapSequence_ = sequence;
  // Not waited for: the file holds the summary, and writing it held the event loop.
  reportFailedWrite(
      store_->saveApiEndpointDiscoveryLater(apiClient_->config().discoveryKey(), config),
      "Could not store the API endpoints: ");
  std::string list;
  for (const QUrl &url : active) {
    if (!list.empty()) list += ", ";
    list += CorvaneApiConfig::displayText(url);
  }
  if (embedded) {
    log("debug", "Applied embedded API endpoints from " + source + ": " + list);
  } else {
    log("info", "API bootstrap endpoints refreshed (" + source + "): " + list);
  }
}

QCoro::Task<> ControlPlaneService::refreshBootstrapConfigIfNeeded(std::string reason) {
  // Two limits hold back a request: the age of the stored record, which also counts after a
  // restart, and the time since this service last finished a refresh.
  auto self = shared_from_this();
  if (bootstrapRefresh_) {
    log("debug", "Bootstrap refresh already in flight; joining it (" + reason + ").");
    const AsyncCompleter<> done = bootstrapRefresh_->done;
    co_await done;
    co_return;
  }
  // This is the record applyBootstrapConfig() saves, so endpoints embedded in another answer count
  // here too.
  const auto record = store_->apiEndpointDiscovery(apiClient_->config().discoveryKey());
  if (record) {
    // An announced interval longer than the clock can count is held at that limit: the
    // comparison below works in the clock's finer unit and would overflow.
    constexpr auto kLongestInterval =
        std::chrono::duration_cast<std::chrono::seconds>(UtcDateTime::duration::max());
    const std::chrono::seconds interval =
        std::min(record->refreshInterval.value_or(kDefaultBootstrapInterval), kLongestInterval);
    // With an interval of 300s, a record 100s old skips the request, while one exactly 300s old
    // goes on to the next check.
    if (now() - record->updatedAt < interval) {
      log("debug", "Skipping /client/bootstrap-config (" + reason +
                       "); cached API endpoints are still fresh for " +
                       std::to_string(interval.count()) + "s.");
      co_return;
    }
  }
  // Measured on the monotonic clock, so setting the system time does not disturb it. Failed
  // refreshes count as well, which keeps a failing server from being asked on every call.
  if (lastBootstrapRefreshAt_ &&
      environment_.clock->monotonicNow() - *lastBootstrapRefreshAt_ < kMinimumBootstrapSpacing) {
    log("debug", "Skipping /client/bootstrap-config (" + reason +
                     "); the previous refresh finished less than " +
                     std::to_string(kMinimumBootstrapSpacing.count()) + "s ago.");
    co_return;
  }
  co_await refreshBootstrapConfig(reason);
}

QCoro::Task<> ControlPlaneService::refreshBootstrapConfig(std::string reason) {
  // Looks neither at the record's age nor at the spacing; a refresh already under way is the only
  // thing that prevents a new request.
  auto self = shared_from_this();
  if (bootstrapRefresh_) {
    log("debug", "Joining in-flight GET /client/bootstrap-config (" + reason + ").");
    const AsyncCompleter<> done = bootstrapRefresh_->done;
    co_await done;
    co_return;
  }
  AsyncCompleter<> done;
  const std::uint64_t id = nextRefreshId_++;
  bootstrapRefresh_ = BootstrapRefresh{done, id};
  // Handles its own failures. If it threw, bootstrapRefresh_ would stay set and later callers
  // would join a refresh that never ends.
  co_await runBootstrapRefresh(reason);
  lastBootstrapRefreshAt_ = environment_.clock->monotonicNow();
  // The id makes sure that a refresh removes only its own entry. The entry goes before done
  // completes, so resumed callers do not find it again.
  if (bootstrapRefresh_ && bootstrapRefresh_->id == id) bootstrapRefresh_.reset();
  done.complete();
}

QCoro::Task<> ControlPlaneService::runBootstrapRefresh(std::string reason) {
  auto self = shared_from_this();
  // Callers learn only that the refresh has ended, not whether it succeeded; after a failure the
  // endpoints stay as they were.
  try {
    log("debug", "GET /client/bootstrap-config (" + reason + ").");
    const std::uint64_t sequence = ++requestSequence_;
    const Json answer = co_await client_.bootstrapConfig();
    applyBootstrapConfig(CorvaneApiBootstrapConfig::fromJson(answer), sequence, reason, false);
  } catch (const CorvaneApiException &error) {
    logApiError("/client/bootstrap-config", error);
  } catch (const std::exception &error) {
    log("warn", std::string("GET /client/bootstrap-config failed: ") + error.what());
  }
}

// --- visitor ----------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> ControlPlaneService::verifyVisitor(
    std::function<bool(const Json &)> accept, CorvaneRequestCancellation cancellation,
    std::optional<CorvaneApiIdentity> identity, std::chrono::milliseconds timeout) {
  // Asks all base addresses at once and returns the first answer that accept approves. If none is
  // approved before the last request ends or the timeout passes, the latest answer comes back
  // although accept refused it, so callers must not take a value as proof of acceptance.
  auto self = shared_from_this();
  const std::vector<QUrl> bases = apiClient_->baseUris();
  if (cancellation.isCancelled() || bases.empty()) co_return std::nullopt;

  struct Round {
    std::optional<Json> lastAnswer;
    std::size_t pending = 0;
    // An accepted answer, the last request to end, the timer and a cancellation all complete this,
    // so the code relies on the first value standing.
    AsyncCompleter<std::optional<Json>> result;
    AsyncCompleter<> allEnded;
  };
  auto round = std::make_shared<Round>();
  // Set in full before the first request starts, because one that ends at once must not bring the
  // count to zero while others are still to come.
  round->pending = bases.size();
  // A separate cancellation, so that the remaining requests can be stopped without cancelling the
  // caller's own.
  CorvaneRequestCancellation own(environment_.clock);

  for (const QUrl &base : bases) {
    // Everything is passed as a parameter because a coroutine copies those into its frame, while
    // captures would vanish with the temporary lambda at the first suspension.
    [](std::shared_ptr<ControlPlaneService> service, std::shared_ptr<Round> round,
       std::function<bool(const Json &)> accept, QUrl base, CorvaneRequestCancellation own,
       std::optional<CorvaneApiIdentity> identity,
       std::chrono::milliseconds timeout) -> QCoro::Task<> {
      try {
        const Json answer = co_await service->client_.visitor(base, own, identity, timeout);
        // Answers that arrive after the decision are ignored and no longer change lastAnswer.
        if (!round->result.isCompleted() && !own.isCancelled()) {
          Json data = dataMap(answer);
          round->lastAnswer = data;
          if (accept(data)) round->result.complete(std::optional<Json>(std::move(data)));
        }
      } catch (const CorvaneRequestCancelled &) {
      } catch (const std::exception &error) {
        if (!round->result.isCompleted() && !own.isCancelled()) {
          service->log("debug", "GET /network/visitor failed on " + base.host().toStdString() +
                                    ": " + errorTypeName(error) + ".");
        }
      }
      // Failed and cancelled requests get here too, since both handlers fall through. With three
      // addresses the count goes 3, 2, 1, 0, and only the last request completes the round.
      if (--round->pending == 0) {
        round->result.complete(std::optional<Json>(round->lastAnswer));
        round->allEnded.complete();
      }
    }(self, round, accept, base, own, identity, timeout);
  }

  bool callerCancelled = false;
  // Ends the round even if a request overruns its own timeout, with whatever answer has arrived so
  // far.
  const auto timer = environment_.clock->startTimer(
      timeout, [round] { round->result.complete(std::optional<Json>(round->lastAnswer)); });
  const auto subscription = cancellation.onCancelled([round, &callerCancelled] {
    callerCancelled = true;
    round->result.complete(std::optional<Json>());
  });
  std::optional<Json> chosen = co_await round->result;
  own.cancel();
  // Waits for the cancelled requests to wind down, so none is still running once this call
  // returns.
  co_await round->allEnded;
  // The caller may also cancel during the wait above, when an answer has already been chosen. The
  // flag makes that cancellation count.
  if (callerCancelled) co_return std::nullopt;
  co_return chosen;
}

// --- connection events and scopes -------------------------------------------------------

QCoro::Task<> ControlPlaneService::sendConnectionEvent(std::optional<std::int64_t> durationSeconds,
                                                       std::string eventId,
                                                       std::optional<std::string> failureReason,
                                                       Json metadata, UtcDateTime occurredAt,
                                                       std::string profileId,
                                                       std::string eventType) {
  auto self = shared_from_this();
  const std::optional<CorvaneApiIdentity> identity = co_await accessIdentity();
  // Thrown, as failures of the request are passed on, so that the caller learns the event was not
  // delivered.
  if (!identity)
    throw ControlPlaneException("Device credential is unavailable for a connection report.");
  co_await client_.event(durationSeconds, std::move(eventId), std::move(failureReason), *identity,
                         std::move(metadata), occurredAt, std::move(profileId),
                         std::move(eventType));
}

std::optional<std::string> ControlPlaneService::autoHistoryIdentityScope() {
  if (closed_) return std::nullopt;
  const std::string installationId = store_->installationId();
  const auto token = accountStore_.authToken();
  // Gives "guest:" plus the installation id without a token, and with user id 7 "account:7:" plus
  // the installation id.
  if (!token || token->empty()) return "guest:" + installationId;
  const auto userId = readInt(accountStore_.user(), "id");
  // A login without a valid id gets no scope rather than the guest's, which keeps account history
  // apart from guest history.
  if (!userId || *userId < 1) return std::nullopt;
  return "account:" + std::to_string(*userId) + ":" + installationId;
}

QCoro::Task<std::optional<std::string>> ControlPlaneService::protocolTestIdentityScope(
    bool allowAccountLookup) {
  // Takes the account id from the cheapest source that has it: the stored user, then the id
  // remembered from an earlier lookup, then, if allowed, a request.
  auto self = shared_from_this();
  if (closed_) co_return std::nullopt;
  const std::string installationId = store_->installationId();
  const std::optional<Session> session = accountSession();
  if (closed_) co_return std::nullopt;
  if (!session) {
    // Without a session the remembered id belongs to nobody, so it is dropped.
    protocolTestAccount_.reset();
    co_return "guest:" + installationId;
  }
  const auto accountScope = [&installationId](std::int64_t id) {
    return std::optional<std::string>("account:" + std::to_string(id) + ":" + installationId);
  };
  const auto storedId = readInt(accountStore_.user(), "id");
  // Reads the session again after the id, so that an id is not paired with a session that has
  // changed in the meantime.
  if (accountSession() != session || closed_) co_return std::nullopt;
  if (storedId && *storedId > 0) co_return accountScope(*storedId);
  if (protocolTestAccount_ && protocolTestAccount_->session == *session) {
    co_return accountScope(protocolTestAccount_->userId);
  }
  if (!allowAccountLookup) co_return std::nullopt;
  const std::optional<std::int64_t> recovered = co_await recoverAccountId(*session);
  // The user may have signed out or switched accounts during the request, so the id counts only if
  // the same session is still there.
  if (recovered && accountSession() == session && !closed_) co_return accountScope(*recovered);
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::int64_t>> ControlPlaneService::recoverAccountId(Session session) {
  auto self = shared_from_this();
  // Joined only for the same session. A lookup for another one starts its own request and takes
  // over the entry.
  if (protocolTestAccountLookup_ && protocolTestAccountLookup_->session == session) {
    const auto pending = protocolTestAccountLookup_->pending;
    co_return co_await pending;
  }
  AsyncCompleter<std::optional<std::int64_t>> pending;
  protocolTestAccountLookup_ = AccountLookup{pending, session};
  std::optional<std::int64_t> result;
  try {
    AccountClient accounts(apiClient_,
                           AccountClientEnvironment{environment_.clock, environment_.random,
                                                    environment_.timeZoneName});
    const Json reply = co_await accounts.me(session.token);
    const Json &data = dataMap(asMap(reply));
    // A reply without a user reads as an empty map, which yields no id and so an unknown account.
    const auto user = data.find("user");
    const auto id = readInt(user == data.end() ? emptyJsonMap() : asMap(*user), "id");
    // Remembered only while the session is still current; otherwise the id of a former login could
    // reach the new one.
    if (id && *id > 0 && accountSession() == session && !closed_) {
      protocolTestAccount_ = KnownAccount{session, *id};
      result = id;
    }
  } catch (const std::exception &) {
    // Any failure leaves the scope unknown; the caller gives none.
  }
  // The entry may by now belong to another session or have been removed by close(), so only the
  // lookup's own is cleared.
  if (protocolTestAccountLookup_ && protocolTestAccountLookup_->session == session) {
    protocolTestAccountLookup_.reset();
  }
  // Reached after a failed request too, so that joined callers are released with nullopt.
  pending.complete(result);
  co_return result;
}

void ControlPlaneService::close() {
  // Set before the client closes, so that coroutines which resume because of it already see the
  // flag and neither apply endpoints nor remember an account.
  closed_ = true;
  protocolTestAccount_.reset();
  protocolTestAccountLookup_.reset();
  apiClient_->close();
}

}  // namespace corvane::api
