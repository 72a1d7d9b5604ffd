/*
 * Supplies the protocol test suites with ready-made results and reports whose ids and times are
 * fixed, so that expected JSON can be written out as literals. Results are built first and handed
 * to the report builder; a test then changes single fields where its case needs it.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/app/api/corvane_random_source.h"
#include "client/app/home/protocol_test/protocol_test_report.h"

namespace corvane::home::testing {

// Bytes counting up from 0xB0, so generated ids are predictable.
class CountingRandomSource final : public api::CorvaneRandomSource {
 public:
  // The counter carries over between calls: a first fill of eight bytes gives B0 to B7, the next
  // one starts at B8. After 80 bytes it wraps from FF to 00.
  void fill(std::span<std::uint8_t> out) override {
    for (auto &byte : out) byte = next_++;
  }

 private:
  std::uint8_t next_ = 0xB0;
};

// 2026-03-14 09:30:00.250 UTC; the 250 ms make the fraction visible in written times.
inline const api::UtcDateTime kCompletedAt =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9} +
    std::chrono::minutes{30} + std::chrono::milliseconds{250};

// A passed result with a main download of `bytes` in `ms`.
inline ProtocolTestResult passedResult(std::int64_t protocolId, std::int64_t bytes, std::int64_t ms,
                                       std::int64_t latencyMs = 40,
                                       std::optional<std::int64_t> stallCount = 0,
                                       std::optional<std::int64_t> stallMs = 0) {
  ProtocolTestResult result;
  result.protocolId = protocolId;
  result.outcome = ProtocolTestOutcome::passed;
  result.profileId = "profile-" + std::to_string(protocolId);
  result.latencyMs = latencyMs;
  result.downloadBytes = bytes;
  result.downloadMs = ms;
  result.transferStallCount = stallCount;
  result.transferStallMs = stallMs;
  result.postPauseFirstByteMs = 55;
  return result;
}

// Leaves the profile id and the measurements unset, so a test can add just those it needs.
inline ProtocolTestResult failedResult(std::int64_t protocolId, ProtocolTestOutcome outcome) {
  ProtocolTestResult result;
  result.protocolId = protocolId;
  result.outcome = outcome;
  return result;
}

inline ProtocolTestReport makeReport(std::vector<ProtocolTestResult> results,
                                     bool isComplete = true,
                                     api::UtcDateTime completedAt = kCompletedAt) {
  ProtocolTestReport report;
  report.runId = "protocol-test-1773480600250-a0a1a2a3a4a5a6a7";
  report.serverId = 42;
  report.completedAt = completedAt;
  report.networkType = "unknown";
  // Taken over without sorting, so a test controls the order in which the results are stored.
  report.results = std::move(results);
  report.isComplete = isComplete;
  return report;
}

}  // namespace corvane::home::testing
