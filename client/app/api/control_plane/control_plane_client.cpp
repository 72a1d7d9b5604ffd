/*
 * Turns control-plane operations into HTTP requests on a shared CorvaneApiClient and reduces the
 * JSON answers to maps. The metadata and environment given at construction supply the platform,
 * version, locale and time zone fields, and the clock and random source behind the idempotency
 * keys. issueProfile and prepareNode belong together: the answer of the first is passed to the
 * second, which reads its connection map to decide whether another request is needed. Nothing is
 * caught here, so errors of the API client reach the caller unchanged.
 */
#include "client/app/api/control_plane/control_plane_client.h"

#include <QByteArray>

#include <utility>

#include "client/app/api/control_plane/control_plane_exception.h"
#include "client/app/api/corvane_api_config.h"
#include "client/app/api/corvane_idempotency_key.h"
#include "client/app/storage/stored_time.h"
#include "client/vpn_domain/whitespace.h"

namespace corvane::api {
namespace {

constexpr const char *kNodePrepareStrategy = "node_prepare_then_connect";

// Replaces the value when a header of that name is already there, so the name is not sent twice
// with different values. The header keeps its place and its original spelling.
void addHeader(CorvaneHeaders &headers, const std::string &name, const std::string &value) {
  for (auto &[existing, existingValue] : headers) {
    if (CorvaneApiHeaders::sameName(existing, name)) {
      existingValue = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

// ordered_json keeps an existing member's place and appends a new one.
void putMember(Json &object, const std::string &key, Json value) {
  object[key] = std::move(value);
}

}  // namespace

// The map is copied out, because asMap may refer into decoded, which is gone once the function
// returns.
Json answerMap(const CorvaneApiResponse &response) {
  const Json decoded = response.json();
  return Json(asMap(decoded));
}

// The clock and random source in the environment are dereferenced without a check when idempotency
// keys are made, so both must be set.
ControlPlaneClient::ControlPlaneClient(std::shared_ptr<CorvaneApiClient> apiClient,
                                       CorvaneClientMetadata metadata, Environment environment)
    : apiClient_(std::move(apiClient)),
      metadata_(std::move(metadata)),
      environment_(std::move(environment)) {}

std::string ControlPlaneClient::deviceName() const {
  return "Corvane " + metadata_.platform + " device";
}

// Encodes the id so that it stays one segment of the path: "a/b" becomes "a%2Fb" and cannot add a
// level.
std::string ControlPlaneClient::pathSegment(const std::string &id) {
  return QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString();
}

// The country is a hint and not a requirement: after trimming and upper-casing, anything but two
// ASCII letters is left out without an error. " de " is sent as "DE", while "deu" and "d1" send no
// header.
CorvaneHeaders ControlPlaneClient::compatibilityHeaders(const CorvaneApiIdentity &identity,
                                                        const std::optional<std::string> &country) {
  CorvaneHeaders headers = identity.toHeaders();
  if (country) {
    const std::string code = toUpperAscii(domain::trimWhitespace(*country));
    const bool twoLetters =
        code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
    if (twoLetters) headers.emplace_back("X-Corvane-Compatibility-Country", code);
  }
  return headers;
}

QCoro::Task<Json> ControlPlaneClient::bootstrapConfig() {
  const CorvaneApiResponse response = co_await apiClient_->get("/client/bootstrap-config");
  co_return answerMap(response);
}

// Runs before the device has an identity to show, so the idempotency key is the only header added
// here.
QCoro::Task<GuestBootstrap> ControlPlaneClient::bootstrapGuest(std::string installationId) {
  Json body = Json::object();
  body["installation_id"] = installationId;
  body["platform"] = metadata_.platform;
  body["device_name"] = deviceName();
  body["app_version"] = metadata_.appVersion;
  body["locale"] = metadata_.locale;
  body["timezone"] = environment_.timeZoneName();
  CorvaneHeaders headers = {
      {"X-Idempotency-Key", CorvaneIdempotencyKey::create("guest-bootstrap", *environment_.clock,
                                                          *environment_.random)}};
  const CorvaneApiResponse response =
      co_await apiClient_->postJson("/guest/bootstrap", std::move(body), std::move(headers));
  co_return GuestBootstrap::fromAnswer(answerMap(response));
}

// Returns the body as received, without parsing it. The response is not const, unlike the others
// here, so that its body can be moved out and not copied.
QCoro::Task<std::string> ControlPlaneClient::accessSummaryText(CorvaneApiIdentity identity,
                                                               std::optional<std::string> country) {
  CorvaneApiResponse response =
      co_await apiClient_->get("/access/summary", compatibilityHeaders(identity, country));
  co_return std::move(response.body);
}

// The selection forms the base of the body and the other members are put on top of it. A member of
// the same name in the selection, such as client_metadata, is therefore overwritten by the one set
// here.
QCoro::Task<Json> ControlPlaneClient::issueProfile(CorvaneApiIdentity identity, Json selection,
                                                   Json clientPreferences,
                                                   std::optional<std::string> country,
                                                   Json features, bool telemetryEnabled) {
  CorvaneHeaders headers = compatibilityHeaders(identity, country);
  // Made inside the call, so a caller that tries again sends a new key. In event the key comes
  // from the caller instead.
  addHeader(headers, "X-Idempotency-Key",
            CorvaneIdempotencyKey::create("connection-profile", *environment_.clock,
                                          *environment_.random));
  Json body = Json(asMap(selection));
  Json clientMetadata = Json::object();
  clientMetadata["source"] = "corvane-velkit";
  clientMetadata["platform"] = metadata_.platform;
  clientMetadata["app_version"] = metadata_.appVersion;
  clientMetadata["locale"] = metadata_.locale;
  clientMetadata["telemetry_enabled"] = telemetryEnabled;
  putMember(body, "client_metadata", std::move(clientMetadata));
  // Asks the control plane to prepare the node itself. prepareNode later looks at
  // node_prepare_completed to learn whether that was done.
  putMember(body, "server_side_node_prepare", true);
  // Empty preferences, and the features below, are left out of the body altogether and not sent as
  // an empty object.
  if (clientPreferences.is_object() && !clientPreferences.empty()) {
    putMember(body, "client_preferences", std::move(clientPreferences));
  }
  if (features.is_object() && !features.empty()) putMember(body, "features", std::move(features));
  const CorvaneApiResponse response =
      co_await apiClient_->postJson("/connection-profiles", std::move(body), std::move(headers));
  co_return answerMap(response);
}

// Ends in one of three ways: an empty object when no preparation is asked for, the result already
// in the answer when the control plane did the work, or the data of a new request to the node
// prepare address. The references taken below point into issued, which is passed by value so that
// it lives as long as the coroutine.
QCoro::Task<Json> ControlPlaneClient::prepareNode(Json issued,
                                                  std::optional<std::string> clientPublicKey) {
  const Json &data = dataMap(asMap(issued));
  const auto connectionIt = data.find("connection");
  const Json &connection = connectionIt == data.end() ? emptyJsonMap() : asMap(*connectionIt);
  // A missing strategy also ends here, since an empty optional compares unequal to any text.
  if (readString(connection, "strategy") != kNodePrepareStrategy) co_return Json::object();
  // This test must come before the address and token are required, because a completed answer is
  // accepted without either. A completed answer without a result gives an empty object.
  if (const auto completed = connection.find("node_prepare_completed");
      completed != connection.end() && completed->is_boolean() && completed->get<bool>()) {
    const auto result = connection.find("node_prepare_result");
    co_return result == connection.end() ? Json::object() : Json(asMap(*result));
  }
  const auto url = readString(connection, "node_prepare_url");
  const auto token = readString(connection, "authorization_token");
  if (!url || !token)
    throw ControlPlaneException("Connection profile is missing node prepare data.");

  // The body carries an authorization token: an absolute address must be https (plain http
  // only to this machine), like every API address.
  const QUrl target(QString::fromStdString(*url), QUrl::StrictMode);
  if (target.isValid() && !target.scheme().isEmpty() &&
      !CorvaneApiConfig::isSecureTransportUrl(target)) {
    throw ControlPlaneException("Connection profile names an insecure node prepare address.");
  }
  Json body = Json::object();
  body["authorization_token"] = *token;
  if (clientPublicKey) body["client_public_key"] = *clientPublicKey;
  // No identity headers are added; the authorization this method supplies is the token in the
  // body.
  const CorvaneApiResponse response = co_await apiClient_->postJson(*url, std::move(body));
  const Json answer = answerMap(response);
  co_return Json(dataMap(answer));
}

// The caller picks the base address and the timeout, and may leave out the identity, in which case
// no headers are passed on. The status code is not looked at here, unlike in displayVisitor.
QCoro::Task<Json> ControlPlaneClient::visitor(QUrl baseUri, CorvaneRequestCancellation cancellation,
                                              std::optional<CorvaneApiIdentity> identity,
                                              std::chrono::milliseconds timeout) {
  // Built outside the co_await: GCC 12 destroys a conditional temporary inside it twice.
  CorvaneHeaders headers = identity ? identity->toHeaders() : CorvaneHeaders{};
  const CorvaneApiResponse response = co_await apiClient_->getFresh(
      std::move(baseUri), std::move(cancellation), timeout, std::move(headers));
  co_return answerMap(response);
}

// Asks the active base address without an identity and with a fixed timeout. A status other than
// 200 becomes an empty object, so the caller must be ready for a map without members; errors
// thrown by the request still pass through.
QCoro::Task<Json> ControlPlaneClient::displayVisitor(CorvaneRequestCancellation cancellation) {
  CorvaneQueryParameters query;
  query.emplace_back("purpose", std::string("display"));
  const CorvaneApiResponse response =
      co_await apiClient_->getFresh(apiClient_->activeBaseUri(), std::move(cancellation),
                                    kDisplayVisitorTimeout, CorvaneHeaders{}, std::move(query));
  if (response.statusCode != 200) co_return Json::object();
  co_return answerMap(response);
}

QCoro::Task<> ControlPlaneClient::event(std::optional<std::int64_t> durationSeconds,
                                        std::string eventId,
                                        std::optional<std::string> failureReason,
                                        CorvaneApiIdentity identity, Json metadata,
                                        UtcDateTime occurredAt, std::string profileId,
                                        std::string eventType) {
  CorvaneHeaders headers = identity.toHeaders();
  Json body = Json::object();
  // The event id doubles as the idempotency key, so sending the same event again carries the same
  // key. With an empty id both the header and the body member are left out.
  if (!eventId.empty()) {
    headers.emplace_back("X-Idempotency-Key", eventId);
    body["event_id"] = eventId;
  }
  body["event_type"] = eventType;
  body["occurred_at"] = storage::formatUtcIso8601(occurredAt);
  if (failureReason) body["failure_reason"] = *failureReason;
  if (durationSeconds) body["duration_seconds"] = *durationSeconds;
  if (metadata.is_object() && !metadata.empty()) body["metadata"] = std::move(metadata);
  // The answer is not used, but the request is awaited so that its failure reaches the caller.
  co_await apiClient_->postJson("/connection-sessions/" + pathSegment(profileId) + "/events",
                                std::move(body), std::move(headers));
}

}  // namespace corvane::api
