/*
 * Builds connection events, converts them to and from their stored JSON form, and decides which
 * event closes a session. An event gets its id and time once, in create, and both travel through
 * toJson, fromJson and withAttempts, so a report resent after a restart still carries the same id.
 * Reading back is strict about the fields that identify an event and lenient about the rest.
 */
#include "client/app/telemetry/connection_event.h"

#include <limits>
#include <utility>

#include "client/app/api/corvane_idempotency_key.h"
#include "client/app/storage/stored_time.h"

namespace corvane::telemetry {
namespace {

bool isNonEmptyText(const Json &value) {
  return value.is_string() && !value.get_ref<const std::string &>().empty();
}

// Saturates instead of wrapping: an unsigned 9223372036854775808 becomes 9223372036854775807. The
// unsigned check has to come first, because is_number_integer is also true for unsigned numbers. A
// value that is not an integer, such as 7.5 or a text, gives none.
std::optional<std::int64_t> storedInteger(const Json &value) {
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(unsignedValue);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

ConnectionEvent ConnectionEvent::create(ConnectionEventDetails details,
                                        const api::CorvaneClock &clock,
                                        api::CorvaneRandomSource &random) {
  ConnectionEvent event;
  event.id = api::CorvaneIdempotencyKey::create("connection-event", clock, random);
  event.profileId = std::move(details.profileId);
  event.type = std::move(details.type);
  event.occurredAt = clock.now();
  event.failureReason = std::move(details.failureReason);
  event.durationSeconds = details.durationSeconds;
  // Metadata of another JSON kind, such as null or an array, is ignored and the event keeps its
  // empty object.
  if (details.metadata.is_object()) event.metadata = std::move(details.metadata);
  return event;
}

Json ConnectionEvent::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["profile_id"] = profileId;
  json["type"] = type;
  json["occurred_at"] = storage::formatUtcIso8601(occurredAt);
  // Unset optionals and empty metadata leave no key behind; fromJson turns the absence back into
  // the same defaults.
  if (failureReason) json["failure_reason"] = *failureReason;
  if (durationSeconds) json["duration_seconds"] = *durationSeconds;
  if (metadata.is_object() && !metadata.empty()) json["metadata"] = metadata;
  json["attempts"] = attempts;
  return json;
}

std::optional<ConnectionEvent> ConnectionEvent::fromJson(const Json &value) {
  if (!value.is_object()) return std::nullopt;
  const Json &id = api::member(value, "id");
  const Json &profileId = api::member(value, "profile_id");
  const Json &type = api::member(value, "type");
  if (!isNonEmptyText(id) || !isNonEmptyText(profileId) || !isNonEmptyText(type)) {
    return std::nullopt;
  }
  const std::optional<std::string> occurredText = api::textOf(api::member(value, "occurred_at"));
  if (!occurredText) return std::nullopt;
  const std::optional<UtcDateTime> occurredAt = api::parseIso8601DateTime(*occurredText);
  if (!occurredAt) return std::nullopt;

  ConnectionEvent event;
  event.id = id.get<std::string>();
  event.profileId = profileId.get<std::string>();
  event.type = type.get<std::string>();
  event.occurredAt = *occurredAt;
  const Json &reason = api::member(value, "failure_reason");
  if (reason.is_string()) event.failureReason = reason.get<std::string>();
  event.durationSeconds = storedInteger(api::member(value, "duration_seconds"));
  const Json &metadata = api::member(value, "metadata");
  if (metadata.is_object()) event.metadata = metadata;
  // A count that is not an integer reads as 0, which grants the full number of attempts again. A
  // negative count is kept as it is; the reporter copes with it.
  event.attempts = storedInteger(api::member(value, "attempts")).value_or(0);
  return event;
}

// Leaves this event untouched. The copy keeps the id, so a retry goes out under the same
// idempotency key.
ConnectionEvent ConnectionEvent::withAttempts(std::int64_t count) const {
  ConnectionEvent copy = *this;
  copy.attempts = count;
  return copy;
}

std::string ConnectionEvent::toString() const {
  return "ConnectionEvent(" + type + ", profile: " + profileId + ", id: " + id + ")";
}

ConnectionSessionClosure ConnectionSessionClosure::decide(
    std::int64_t durationSeconds, bool established, std::optional<std::string> failureReason) {
  // An established session drops any failure reason passed in. A duration of 0 or below becomes
  // none, so 0 is not reported as a length.
  if (established) {
    return {"disconnected", std::nullopt,
            durationSeconds > 0 ? std::optional<std::int64_t>(durationSeconds) : std::nullopt};
  }
  return {"connection_failed", std::move(failureReason), std::nullopt};
}

ConnectionEvent ConnectionSessionClosure::toEvent(std::string profileId,
                                                  const api::CorvaneClock &clock,
                                                  api::CorvaneRandomSource &random) const {
  // The id and the time are taken at this call, not when decide ran. The closure's fields are
  // copied, so it stays usable afterwards.
  return ConnectionEvent::create(
      ConnectionEventDetails{std::move(profileId), eventType, failureReason, durationSeconds,
                             Json{{"client_state", "app_closing"}}},
      clock, random);
}

}  // namespace corvane::telemetry
