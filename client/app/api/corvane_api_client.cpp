/*
 * Sends API requests to a list of base addresses and remembers which one answered. The request
 * shortcuts fill in options and end in performRequest, which walks a snapshot of the active list,
 * hands one exchange at a time to the transport and decides whether the outcome ends the call or
 * leads to the next address. A success reorders the shared list, so later requests begin there.
 * The mutable data sits in a State held by shared pointer and passed to the coroutines, so a
 * waiting request keeps it alive after the client object is gone.
 */
#include "client/app/api/corvane_api_client.h"

#include <QByteArray>

#include <algorithm>

namespace corvane::api {
namespace {

// Compares the fully encoded text, the same test CorvaneApiConfig uses to drop duplicates.
bool contains(const std::vector<QUrl> &list, const QUrl &url) {
  const std::string text = CorvaneApiConfig::addressText(url);
  return std::any_of(list.begin(), list.end(),
                     [&](const QUrl &item) { return CorvaneApiConfig::addressText(item) == text; });
}

std::string upper(const std::string &text) {
  return QByteArray::fromStdString(text).toUpper().toStdString();
}

// An exception_ptr shows its object only by rethrowing it. A transport error can be recognised by
// its kind; otherwise the message must contain one of the two texts searched for here.
bool looksLikeCertificateTrustFailure(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CorvaneTransportException &error) {
    if (error.kind() == CorvaneTransportException::Kind::tlsHandshake) return true;
    const std::string text = error.what();
    return text.find("CERTIFICATE_VERIFY_FAILED") != std::string::npos ||
           text.find("HandshakeException") != std::string::npos;
  } catch (const std::exception &error) {
    const std::string text = error.what();
    return text.find("CERTIFICATE_VERIFY_FAILED") != std::string::npos ||
           text.find("HandshakeException") != std::string::npos;
  } catch (...) {
    return false;
  }
}

std::string describe(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

enum class FailureKind { cancelled, api, timeout, other };

// Whatever matches none of the three named types becomes `other`, the only kind that can start the
// certificate warm-up.
FailureKind classify(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const CorvaneRequestCancelled &) {
    return FailureKind::cancelled;
  } catch (const CorvaneApiException &) {
    return FailureKind::api;
  } catch (const CorvaneTimeoutException &) {
    return FailureKind::timeout;
  } catch (...) {
    return FailureKind::other;
  }
}

}  // namespace

// Shared by the client and its running requests. `config` stays as constructed, while the active
// list, the request time-out and the warm-up flag change over the client's life.
struct CorvaneApiClient::State {
  explicit State(CorvaneApiConfig initial) : config(std::move(initial)) {}

  CorvaneApiConfig config;
  CorvaneClientMetadata metadata;
  CorvaneApiLog log;
  CorvaneCertificateTrustWarmUp warmUpCertificateTrust;
  bool certificateTrustWarmedUp = false;
  // Tried from front to back. promote reorders it and replaceBaseUris swaps it whole, either of
  // which can happen while another request is waiting.
  std::vector<QUrl> activeBaseUris;
  std::chrono::milliseconds requestTimeout = kDefaultRequestTimeout;
  std::unique_ptr<CorvaneApiTransport> transport;

  void emitLog(const char *level, const std::string &message) const {
    if (log) log(level, message);
  }

  // Moves an address that just answered to the front and keeps the others in order: [A, B, C] with
  // C answering becomes [C, A, B]. If the address left the list while the request was waiting,
  // nothing happens, so a late reply cannot bring it back.
  void promote(const QUrl &candidate, const std::string &method, const std::string &path) {
    if (activeBaseUris.empty() || !contains(activeBaseUris, candidate)) return;
    const std::string text = CorvaneApiConfig::addressText(candidate);
    if (CorvaneApiConfig::addressText(activeBaseUris.front()) == text) return;
    std::vector<QUrl> reordered{candidate};
    for (const QUrl &url : activeBaseUris) {
      if (!contains(reordered, url)) reordered.push_back(url);
    }
    activeBaseUris = std::move(reordered);
    emitLog("info", "API active endpoint promoted to " + CorvaneApiConfig::displayText(candidate) +
                        " after " + method + " " + path + ".");
  }
};

namespace {

// Takes the State by value because this coroutine may run on after the request that started it has
// ended.
QCoro::Task<> warmUpCertificateTrust(std::shared_ptr<CorvaneApiClient::State> state) {
  std::vector<std::string> addresses;
  for (const QUrl &url : state->activeBaseUris) {
    addresses.push_back(CorvaneApiConfig::addressText(url));
  }
  try {
    co_await state->warmUpCertificateTrust(std::move(addresses));
  } catch (...) {
    // The warm-up only improves the next attempt; its failure changes nothing.
  }
}

// Runs the warm-up once per client, on the first failure that looks like an untrusted
// certificate; the flag is set before anything waits, so concurrent failures ask once.
std::optional<QCoro::Task<>> startWarmUpIfNeeded(
    const std::shared_ptr<CorvaneApiClient::State> &state, const std::exception_ptr &failure) {
  // Without a hook the flag stays false, so certificateTrustWarmedUp() reports only a warm-up that
  // was really started.
  if (!state->warmUpCertificateTrust || state->certificateTrustWarmedUp) return std::nullopt;
  if (!looksLikeCertificateTrustFailure(failure)) return std::nullopt;
  state->certificateTrustWarmedUp = true;
  state->emitLog("warn",
                 "The system could not verify our certificate. Asking it to fetch the missing "
                 "certificate authority before the next attempt.");
  // A QCoro task starts as soon as it is called, so the warm-up is already under way when the
  // caller decides whether to wait for it.
  return warmUpCertificateTrust(state);
}

// Tries one address per turn. With [A, B], a GET that gets 503 from A and 200 from B logs a
// warning, promotes B and returns its answer; a POST without an idempotency key throws A's 503 and
// never reaches B. A 4xx status ends the call at once, even for a GET.
QCoro::Task<CorvaneApiResponse> performRequest(std::shared_ptr<CorvaneApiClient::State> state,
                                               std::string method, std::string path,
                                               CorvaneHeaders headers,
                                               CorvaneApiRequestOptions options) {
  const std::string verb = upper(method);
  const bool retryable = CorvaneApiRetry::canRetry(method, headers);
  const bool pinned = options.pinnedBaseUri.has_value();
  // A copy, because the shared list may be reordered or replaced during a co_await, which would
  // upset the index and leave `candidate` dangling.
  const std::vector<QUrl> candidates =
      pinned ? std::vector<QUrl>{*options.pinnedBaseUri} : state->activeBaseUris;
  std::exception_ptr lastServerError;
  std::exception_ptr lastError;

  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const QUrl &candidate = candidates[index];
    const bool last = index + 1 == candidates.size();
    // Skips an address that was dropped from the active list during an earlier wait. A pinned
    // address is tried whether it is listed or not.
    if (!pinned && !contains(state->activeBaseUris, candidate)) continue;
    const std::string base = CorvaneApiConfig::displayText(candidate);
    if (options.freshConnection) {
      state->emitLog("debug", "API " + verb + " " + path + " using a fresh network connection.");
    }
    if (candidates.size() > 1) {
      state->emitLog("debug", "API " + verb + " " + path + " using " + base + ".");
    }

    CorvaneTransportRequest exchange;
    exchange.method = method;
    exchange.path = path;
    exchange.baseUri = candidate;
    exchange.cancellation = options.cancellation;
    exchange.freshConnection = options.freshConnection;
    exchange.fullResponseTimeout = options.fullResponseTimeout;
    exchange.headers = headers;
    exchange.jsonBody = options.jsonBody;
    exchange.queryParameters = options.queryParameters;
    // Read anew for each exchange, so a time-out announced during an earlier attempt applies to
    // the next address.
    exchange.requestTimeout = state->requestTimeout;

    std::optional<CorvaneApiResponse> response;
    // co_await is not allowed inside a catch handler, so the failure is kept here and handled
    // after the block, where the warm-up can be waited for.
    std::exception_ptr failure;
    try {
      response = co_await state->transport->send(std::move(exchange));
    } catch (...) {
      failure = std::current_exception();
    }

    if (response) {
      if (response->statusCode < 400) {
        if (!pinned) state->promote(candidate, verb, path);
        co_return std::move(*response);
      }
      if (response->statusCode < 500) throw CorvaneApiException(*response);
      if (retryable && !last) {
        state->emitLog("warn", "API " + verb + " " + path + " returned " +
                                   std::to_string(response->statusCode) + " from " + base +
                                   "; trying next endpoint.");
        // Kept for the case that the remaining addresses are all skipped and the loop ends without
        // another answer.
        lastServerError = std::make_exception_ptr(CorvaneApiException(*response));
        continue;
      }
      throw CorvaneApiException(*response);
    }

    switch (classify(failure)) {
      case FailureKind::cancelled:
      case FailureKind::api:
        std::rethrow_exception(failure);
      case FailureKind::timeout:
        if (retryable && !last) {
          state->emitLog("warn", "API " + verb + " " + path + " timed out on " + base +
                                     "; trying next endpoint.");
          lastError = failure;
          // Inside the switch, continue still applies to the for loop and moves to the next
          // address.
          continue;
        }
        std::rethrow_exception(failure);
      case FailureKind::other:
        if (auto warmUp = startWarmUpIfNeeded(state, failure)) {
          // A visitor check has its own deadline: the warm-up runs on without it.
          if (!options.fullResponseTimeout) co_await *warmUp;
        }
        if (retryable && !last) {
          state->emitLog("warn", "API " + verb + " " + path + " failed on " + base + ": " +
                                     describe(failure) + "; trying next endpoint.");
          lastError = failure;
          continue;
        }
        std::rethrow_exception(failure);
    }
  }
  // Reached only when the list was empty or its last address was skipped as no longer active,
  // since a last address that is tried returns or throws. A kept server error is preferred to a
  // time-out or transport failure, even if the latter came later.
  if (lastServerError) std::rethrow_exception(lastServerError);
  if (lastError) std::rethrow_exception(lastError);
  throw CorvaneNoEndpointError();
}

}  // namespace

// The method's letter case does not matter. For methods other than GET the presence of the header
// is enough; its value is not looked at.
bool CorvaneApiRetry::canRetry(const std::string &method, const CorvaneHeaders &headers) {
  if (upper(method) == "GET") return true;
  return std::any_of(headers.begin(), headers.end(), [](const auto &header) {
    return CorvaneApiHeaders::sameName(header.first, "X-Idempotency-Key");
  });
}

CorvaneApiClient::CorvaneApiClient(CorvaneApiConfig config, CorvaneApiLog log,
                                   CorvaneClientMetadata metadata,
                                   CorvaneCertificateTrustWarmUp warmUpCertificateTrust,
                                   CorvaneTransportOptions transportOptions)
    : state_(std::make_shared<State>(config)) {
  state_->metadata = metadata;
  state_->log = std::move(log);
  state_->warmUpCertificateTrust = std::move(warmUpCertificateTrust);
  state_->activeBaseUris = config.baseUris();
  // `config` and `metadata` are moved from only here, after State has its copies and the address
  // list has been read.
  state_->transport = std::make_unique<CorvaneApiTransport>(std::move(config), std::move(metadata),
                                                            std::move(transportOptions));
}

CorvaneApiClient::~CorvaneApiClient() {
  // A waiting request may keep State, and with it the transport, alive beyond this destructor, so
  // the transport is closed explicitly.
  close();
}

const CorvaneApiConfig &CorvaneApiClient::config() const {
  return state_->config;
}
const CorvaneClientMetadata &CorvaneApiClient::metadata() const {
  return state_->metadata;
}

QUrl CorvaneApiClient::activeBaseUri() const {
  return state_->activeBaseUris.empty() ? state_->config.baseUri() : state_->activeBaseUris.front();
}

std::vector<QUrl> CorvaneApiClient::baseUris() const {
  return state_->activeBaseUris;
}

std::chrono::milliseconds CorvaneApiClient::requestTimeout() const {
  return state_->requestTimeout;
}

std::chrono::milliseconds CorvaneApiClient::worstCaseRequestDuration() const {
  // One full time-out per address: 15 s with three addresses gives 45 s, and an empty list gives
  // 0.
  return state_->requestTimeout * static_cast<int>(state_->activeBaseUris.size());
}

bool CorvaneApiClient::certificateTrustWarmedUp() const {
  return state_->certificateTrustWarmedUp;
}

QCoro::Task<CorvaneApiResponse> CorvaneApiClient::request(std::string method, std::string path,
                                                          CorvaneHeaders headers,
                                                          CorvaneApiRequestOptions options) {
  // Passes the shared State instead of `this`, so the running request does not depend on the
  // client object.
  return performRequest(state_, std::move(method), std::move(path), std::move(headers),
                        std::move(options));
}

QCoro::Task<CorvaneApiResponse> CorvaneApiClient::get(std::string path, CorvaneHeaders headers,
                                                      CorvaneQueryParameters queryParameters) {
  CorvaneApiRequestOptions options;
  options.queryParameters = std::move(queryParameters);
  return request("GET", std::move(path), std::move(headers), std::move(options));
}

QCoro::Task<CorvaneApiResponse> CorvaneApiClient::postJson(std::string path,
                                                           nlohmann::ordered_json body,
                                                           CorvaneHeaders headers) {
  CorvaneApiRequestOptions options;
  options.jsonBody = std::move(body);
  return request("POST", std::move(path), std::move(headers), std::move(options));
}

QCoro::Task<CorvaneApiResponse> CorvaneApiClient::getFresh(
    QUrl baseUri, CorvaneRequestCancellation cancellation,
    std::chrono::milliseconds fullResponseTimeout, CorvaneHeaders headers,
    CorvaneQueryParameters queryParameters) {
  CorvaneApiRequestOptions options;
  options.cancellation = std::move(cancellation);
  options.freshConnection = true;
  options.fullResponseTimeout = fullResponseTimeout;
  // Pinning limits the call to a single attempt: the candidate list has one entry, so a failure
  // goes straight to the caller.
  options.pinnedBaseUri = std::move(baseUri);
  options.queryParameters = std::move(queryParameters);
  return request("GET", "/network/visitor", std::move(headers), std::move(options));
}

std::vector<QUrl> CorvaneApiClient::applyBootstrapConfig(
    const CorvaneApiBootstrapConfig &bootstrap) {
  // The two settings are taken independently; an announcement without addresses can still change
  // the time-out and leaves the current list alone.
  if (bootstrap.requestTimeout) state_->requestTimeout = *bootstrap.requestTimeout;
  if (!bootstrap.baseUrls.empty()) replaceBaseUris(bootstrap.baseUrls);
  return baseUris();
}

std::vector<QUrl> CorvaneApiClient::replaceBaseUris(const std::vector<QUrl> &baseUris) {
  if (!baseUris.empty()) {
    // Derived from the constructed config, not from the present list, so addresses of an earlier
    // replacement do not pile up. Any promoted order is lost as well.
    state_->activeBaseUris = state_->config.withDiscoveredBaseUris(baseUris).baseUris();
  }
  return this->baseUris();
}

void CorvaneApiClient::close() {
  // The destructor calls this again after an explicit close, so closing the transport has to
  // tolerate repetition.
  state_->transport->close();
}

}  // namespace corvane::api
