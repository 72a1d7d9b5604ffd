#pragma once

#include "client/app/api/corvane_api_config.h"
#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/corvane_api_headers.h"
#include "client/app/api/corvane_api_response.h"
#include "client/app/api/corvane_client_metadata.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_request_cancellation.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace corvane::api {

// One exchange with one base address.
struct CorvaneTransportRequest {
  std::string method = "GET";
  std::string path;
  QUrl baseUri;
  std::optional<CorvaneRequestCancellation> cancellation;
  bool freshConnection = false;
  // When set, bounds the whole exchange, body included, and nothing else does.
  std::optional<std::chrono::milliseconds> fullResponseTimeout;
  CorvaneHeaders headers;
  std::optional<nlohmann::ordered_json> jsonBody;
  CorvaneQueryParameters queryParameters;
  // Bounds the wait for the status and headers, and then, again, the wait for the body.
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(15);
};

struct CorvaneTransportOptions {
  std::shared_ptr<CorvaneClock> clock = CorvaneClock::system();
  // Larger bodies fail the exchange; the backend's largest documents are far smaller.
  std::size_t maxResponseBytes = 16 * 1024 * 1024;
  int maxRedirects = 5;
};

// Performs single HTTP exchanges over QtNetwork with our own time limits. All exchanges
// share one connection pool, except those that ask for a fresh connection, which get a
// pool of their own that is closed when the exchange ends.
class CorvaneApiTransport {
 public:
  CorvaneApiTransport(CorvaneApiConfig config, CorvaneClientMetadata metadata,
                      CorvaneTransportOptions options = {});
  ~CorvaneApiTransport();
  CorvaneApiTransport(const CorvaneApiTransport &) = delete;
  CorvaneApiTransport &operator=(const CorvaneApiTransport &) = delete;

  // Every status is returned; turning 4xx and 5xx into errors is the caller's job. Fails with
  // CorvaneRequestCancelled, CorvaneTimeoutException or CorvaneTransportException.
  QCoro::Task<CorvaneApiResponse> send(CorvaneTransportRequest request);

  // Ends the shared pool; exchanges in flight fail as closed.
  void close();

  const CorvaneApiConfig &config() const;
  const CorvaneClientMetadata &metadata() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::api
