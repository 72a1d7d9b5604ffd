#pragma once

#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/app/api/account/local_time_zone.h"
#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/control_plane/guest_bootstrap.h"
#include "client/app/api/corvane_api_client.h"
#include "client/app/api/corvane_api_identity.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"

namespace corvane::api {

// The typed HTTP calls of the control plane. Holds no state and makes no decisions: which
// identity to send and what to do with failures belong to ControlPlaneService. Every
// failure of the API client reaches the caller unchanged.
class ControlPlaneClient {
 public:
  static constexpr std::chrono::seconds kDisplayVisitorTimeout{5};

  struct Environment {
    std::shared_ptr<CorvaneClock> clock = CorvaneClock::system();
    std::shared_ptr<CorvaneRandomSource> random = CorvaneRandomSource::system();
    TimeZoneName timeZoneName = localTimeZoneName;
  };

  ControlPlaneClient(std::shared_ptr<CorvaneApiClient> apiClient, CorvaneClientMetadata metadata,
                     Environment environment);
  ControlPlaneClient(std::shared_ptr<CorvaneApiClient> apiClient, CorvaneClientMetadata metadata)
      : ControlPlaneClient(std::move(apiClient), std::move(metadata), Environment{}) {}

  const std::shared_ptr<CorvaneApiClient> &apiClient() const { return apiClient_; }
  const CorvaneClientMetadata &metadata() const { return metadata_; }

  QCoro::Task<Json> bootstrapConfig();
  QCoro::Task<GuestBootstrap> bootstrapGuest(std::string installationId);
  // The answer's body undecoded: a large catalogue is decoded away from the event loop.
  QCoro::Task<std::string> accessSummaryText(CorvaneApiIdentity identity,
                                             std::optional<std::string> compatibilityCountry);
  QCoro::Task<Json> issueProfile(CorvaneApiIdentity identity, Json selection,
                                 Json clientPreferences,
                                 std::optional<std::string> compatibilityCountry, Json features,
                                 bool telemetryEnabled);
  // Runs the node preparation an issued answer asks for; an empty map when none ran.
  QCoro::Task<Json> prepareNode(Json issued, std::optional<std::string> clientPublicKey);
  QCoro::Task<Json> visitor(QUrl baseUri, CorvaneRequestCancellation cancellation,
                            std::optional<CorvaneApiIdentity> identity,
                            std::chrono::milliseconds timeout);
  QCoro::Task<Json> displayVisitor(CorvaneRequestCancellation cancellation);
  QCoro::Task<> event(std::optional<std::int64_t> durationSeconds, std::string eventId,
                      std::optional<std::string> failureReason, CorvaneApiIdentity identity,
                      Json metadata, UtcDateTime occurredAt, std::string profileId,
                      std::string eventType);

  std::string deviceName() const;
  static CorvaneHeaders compatibilityHeaders(const CorvaneApiIdentity &identity,
                                             const std::optional<std::string> &country);
  // The path segment for an id, percent-encoded so no id can change the path.
  static std::string pathSegment(const std::string &id);

 private:
  std::shared_ptr<CorvaneApiClient> apiClient_;
  CorvaneClientMetadata metadata_;
  Environment environment_;
};

// The answer as a string-keyed map: empty for a blank body or a value that is not an object;
// a body that is not JSON raises CorvaneFormatException.
Json answerMap(const CorvaneApiResponse &response);

}  // namespace corvane::api
