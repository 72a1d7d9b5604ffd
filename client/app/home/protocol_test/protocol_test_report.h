#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/home/protocol_test/protocol_test_outcome.h"

namespace corvane::home {

// A stored report or result that cannot be read: a required member is missing or names
// nothing known.
class ProtocolTestFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One protocol's outcome in a protocol test.
struct ProtocolTestResult {
  std::int64_t protocolId = 0;
  ProtocolTestOutcome outcome = ProtocolTestOutcome::passed;
  std::optional<std::string> profileId;
  std::optional<std::int64_t> latencyMs;
  std::optional<std::int64_t> downloadBytes;
  std::optional<std::int64_t> downloadMs;
  std::optional<std::int64_t> transferStallCount;
  std::optional<std::int64_t> transferStallMs;
  std::optional<std::int64_t> postPauseFirstByteMs;

  // A passed result whose main download paused badly: two stalls or more, or one of 3 s or
  // more.
  bool hasTransferPauses() const;

  // The exchange form: protocol_id, outcome, then profile_id to download_ms when present.
  api::Json toJson() const;
  // The stored form: the exchange form, then the stall and pause keys when present.
  api::Json toLocalJson() const;
  // Throws ProtocolTestFormatError without protocol_id or with an unknown outcome.
  static ProtocolTestResult fromJson(const api::Json &map);

  bool operator==(const ProtocolTestResult &) const = default;
};

// One protocol test run on one server.
struct ProtocolTestReport {
  // How long a report may steer automatic connects.
  static constexpr std::chrono::hours kFreshFor{48};

  std::string runId;
  std::int64_t serverId = 0;
  api::UtcDateTime completedAt;
  std::string networkType = "unknown";
  std::vector<ProtocolTestResult> results;
  std::optional<std::string> networkSession;
  bool useInAuto = false;
  bool isComplete = true;

  // At most 48 hours old at `now`; a completion time in the future counts as fresh.
  bool isFresh(api::UtcDateTime now) const;

  // The passed results, fastest download first, then lower latency, then lower protocol id.
  std::vector<ProtocolTestResult> rankedBySpeed() const;
  // rankedBySpeed with the results that paused badly moved behind the others, each part
  // keeping its order.
  std::vector<ProtocolTestResult> ranked() const;

  // The exchange form: run_id, server_id, completed_at, network_type, results.
  api::Json toJson() const;
  // The stored form: results in their stored form, then network_session, use_in_auto and
  // is_complete.
  api::Json toLocalJson() const;
  // Throws ProtocolTestFormatError when a required member is missing or unreadable.
  static ProtocolTestReport fromJson(const api::Json &map);

  bool operator==(const ProtocolTestReport &) const = default;
};

// UTC, ISO-8601, milliseconds, and microseconds too when there are any: "...T10:20:30.500Z",
// "...T10:20:30.500250Z". Finer parts are dropped.
std::string formatReportTime(api::UtcDateTime time);

}  // namespace corvane::home
