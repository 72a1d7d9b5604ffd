#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/corvane_clock.h"
#include "client/app/api/corvane_random_source.h"

namespace corvane::telemetry {

using api::Json;
using api::UtcDateTime;

// What the caller knows when something happened in a session.
struct ConnectionEventDetails {
  std::string profileId{};
  std::string type{};
  std::optional<std::string> failureReason{};
  std::optional<std::int64_t> durationSeconds{};
  Json metadata = Json::object();
};

// One fact about a backend-issued connection session, waiting to reach the control plane.
// The id doubles as the request's idempotency key, so a repeated delivery is recognisable.
struct ConnectionEvent {
  std::string id;
  // The issued profile's id; names the session in the request path.
  std::string profileId;
  std::string type;
  UtcDateTime occurredAt;
  std::optional<std::string> failureReason;
  std::optional<std::int64_t> durationSeconds;
  Json metadata = Json::object();
  // Failed deliveries so far.
  std::int64_t attempts = 0;

  static ConnectionEvent create(
      ConnectionEventDetails details, const api::CorvaneClock &clock = *api::CorvaneClock::system(),
      api::CorvaneRandomSource &random = *api::CorvaneRandomSource::system());

  // The stored form; the wire form is the control-plane client's.
  Json toJson() const;
  // None unless the value is an object with non-empty "id", "profile_id" and "type" texts
  // and a readable "occurred_at".
  static std::optional<ConnectionEvent> fromJson(const Json &value);

  ConnectionEvent withAttempts(std::int64_t count) const;
  std::string toString() const;

  friend bool operator==(const ConnectionEvent &, const ConnectionEvent &) = default;
};

// How a session ended, as the event that closes it.
struct ConnectionSessionClosure {
  std::string eventType;
  std::optional<std::string> failureReason;
  std::optional<std::int64_t> durationSeconds;

  // An established session was disconnected (with its duration when above 0); any other
  // one failed for the given reason.
  static ConnectionSessionClosure decide(std::int64_t durationSeconds, bool established,
                                         std::optional<std::string> failureReason);
  // The closing event sent when the application shuts down with the session open.
  ConnectionEvent toEvent(
      std::string profileId, const api::CorvaneClock &clock = *api::CorvaneClock::system(),
      api::CorvaneRandomSource &random = *api::CorvaneRandomSource::system()) const;

  friend bool operator==(const ConnectionSessionClosure &,
                         const ConnectionSessionClosure &) = default;
};

}  // namespace corvane::telemetry
