#pragma once

#include "client/app/api/corvane_api_bootstrap_config.h"
#include "client/app/api/corvane_api_config.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/corvane_api_headers.h"
#include "client/app/api/corvane_api_response.h"
#include "client/app/api/corvane_api_transport.h"
#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/corvane_request_cancellation.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::api {

// Receives the client's diagnostics: level "debug", "info" or "warn", and the message.
using CorvaneApiLog = std::function<void(const std::string &level, const std::string &message)>;

// Asks the system to refresh its certificate trust for these base addresses (the platform's
// warmUpCertificateTrust); the client waits for it and ignores its errors.
using CorvaneCertificateTrustWarmUp =
    std::function<QCoro::Task<>(std::vector<std::string> baseAddresses)>;

struct CorvaneApiRetry {
  // GET, or any request carrying an idempotency key, may be sent to more than one address.
  static bool canRetry(const std::string &method, const CorvaneHeaders &headers);
};

struct CorvaneApiRequestOptions {
  std::optional<CorvaneRequestCancellation> cancellation;
  bool freshConnection = false;
  std::optional<std::chrono::milliseconds> fullResponseTimeout;
  std::optional<nlohmann::ordered_json> jsonBody;
  // Sends to this address alone; its success promotes nothing.
  std::optional<QUrl> pinnedBaseUri;
  CorvaneQueryParameters queryParameters;
};

// Every call of the application to the backend API: walks the active base addresses, moves
// on after a server error, time-out or transport error when the request may be repeated,
// and promotes the address that answers.
class CorvaneApiClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultRequestTimeout = std::chrono::seconds(15);

  CorvaneApiClient(CorvaneApiConfig config, CorvaneApiLog log, CorvaneClientMetadata metadata,
                   CorvaneCertificateTrustWarmUp warmUpCertificateTrust = {},
                   CorvaneTransportOptions transportOptions = {});
  ~CorvaneApiClient();
  CorvaneApiClient(const CorvaneApiClient &) = delete;
  CorvaneApiClient &operator=(const CorvaneApiClient &) = delete;

  const CorvaneApiConfig &config() const;
  const CorvaneClientMetadata &metadata() const;
  QUrl activeBaseUri() const;
  std::vector<QUrl> baseUris() const;
  std::chrono::milliseconds requestTimeout() const;
  // requestTimeout times the number of active addresses.
  std::chrono::milliseconds worstCaseRequestDuration() const;
  bool certificateTrustWarmedUp() const;

  // Raises CorvaneApiException for a status of 400 or more, CorvaneRequestCancelled,
  // CorvaneTimeoutException, CorvaneTransportException, or CorvaneNoEndpointError.
  QCoro::Task<CorvaneApiResponse> request(std::string method, std::string path,
                                          CorvaneHeaders headers = {},
                                          CorvaneApiRequestOptions options = {});
  QCoro::Task<CorvaneApiResponse> get(std::string path, CorvaneHeaders headers = {},
                                      CorvaneQueryParameters queryParameters = {});
  QCoro::Task<CorvaneApiResponse> postJson(std::string path, nlohmann::ordered_json body,
                                           CorvaneHeaders headers = {});
  // GET /network/visitor on this one address, over a connection of its own, bounded as a
  // whole by fullResponseTimeout.
  QCoro::Task<CorvaneApiResponse> getFresh(QUrl baseUri, CorvaneRequestCancellation cancellation,
                                           std::chrono::milliseconds fullResponseTimeout,
                                           CorvaneHeaders headers = {},
                                           CorvaneQueryParameters queryParameters = {});

  // Takes an announced request time-out and address list; returns the addresses now active.
  std::vector<QUrl> applyBootstrapConfig(const CorvaneApiBootstrapConfig &bootstrap);
  std::vector<QUrl> replaceBaseUris(const std::vector<QUrl> &baseUris);

  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::api
