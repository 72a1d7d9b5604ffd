/*
 * Writes protocol test results and reports as JSON, reads them back and ranks the passed results.
 * The stored form is built on top of the exchange form, and one reader takes both, because the
 * keys that only the stored form adds may be absent. Reading throws on a missing required member
 * and lets the exception end the whole report. Ranking sorts by speed first, then moves the
 * results with bad pauses to the back.
 */
#include "client/app/home/protocol_test/protocol_test_report.h"

#include <algorithm>
#include <cstdio>

namespace corvane::home {
namespace {

using api::Json;

// Turns the nullopt of readString into an exception that names the key, so the fromJson methods
// can assign the value without a check of their own.
std::string requiredString(const Json &map, std::string_view key) {
  std::optional<std::string> value = api::readString(map, key);
  if (!value)
    throw ProtocolTestFormatError("The stored protocol test has no " + std::string(key) + ".");
  return *value;
}

std::int64_t requiredInt(const Json &map, std::string_view key) {
  std::optional<std::int64_t> value = api::readInt(map, key);
  if (!value)
    throw ProtocolTestFormatError("The stored protocol test has no " + std::string(key) + ".");
  return *value;
}

// An absent value leaves the key out instead of writing null, so zero and unmeasured stay apart: a
// stall count of 0 is written, an unknown one is not.
void putIfPresent(Json &map, const char *key, const std::optional<std::int64_t> &value) {
  if (value) map[key] = *value;
}

// Bytes per millisecond, used only for ordering: 10,000,000 bytes in 2,000 ms give 5,000. Without
// a byte count the speed is 0.
double speedOf(const ProtocolTestResult &result) {
  const double bytes = static_cast<double>(result.downloadBytes.value_or(0));
  // A zero or negative duration (only in a document edited by hand) counts like a missing
  // one, so no speed becomes infinite or not a number and the order stays well defined.
  const std::int64_t ms = result.downloadMs.value_or(1);
  return bytes / static_cast<double>(ms > 0 ? ms : 1);
}

// Faster first; equal speeds by latency (a missing latency after every measured one), then
// by protocol id.
bool fasterThan(const ProtocolTestResult &a, const ProtocolTestResult &b) {
  const double speedA = speedOf(a);
  const double speedB = speedOf(b);
  // Compared exactly. A tolerance would make "equal" non-transitive and break the strict weak
  // ordering that std::stable_sort requires.
  if (speedA != speedB) return speedA > speedB;
  if (a.latencyMs != b.latencyMs) {
    // The latencies differ here, so at most one of them is missing; after these two checks both
    // can be dereferenced.
    if (!a.latencyMs) return false;
    if (!b.latencyMs) return true;
    return *a.latencyMs < *b.latencyMs;
  }
  return a.protocolId < b.protocolId;
}

}  // namespace

// One stall of 2,999 ms is not enough, one of 3,000 ms is, and so are two stalls of 1,000 ms each.
// Missing values count as no stall.
bool ProtocolTestResult::hasTransferPauses() const {
  if (outcome != ProtocolTestOutcome::passed) return false;
  const std::int64_t count = transferStallCount.value_or(0);
  return count >= 2 || (count == 1 && transferStallMs.value_or(0) >= 3000);
}

Json ProtocolTestResult::toJson() const {
  Json map = Json::object();
  map["protocol_id"] = protocolId;
  map["outcome"] = std::string(memberName(outcome));
  if (profileId) map["profile_id"] = *profileId;
  putIfPresent(map, "latency_ms", latencyMs);
  putIfPresent(map, "download_bytes", downloadBytes);
  putIfPresent(map, "download_ms", downloadMs);
  return map;
}

Json ProtocolTestResult::toLocalJson() const {
  // Starting from the exchange form keeps the two in step: a key added to toJson appears here too.
  Json map = toJson();
  putIfPresent(map, "transfer_stall_count", transferStallCount);
  putIfPresent(map, "transfer_stall_ms", transferStallMs);
  putIfPresent(map, "post_pause_first_byte_ms", postPauseFirstByteMs);
  return map;
}

ProtocolTestResult ProtocolTestResult::fromJson(const Json &map) {
  ProtocolTestResult result;
  result.protocolId = requiredInt(map, "protocol_id");
  const std::string outcome = requiredString(map, "outcome");
  // An unknown name is refused rather than mapped to a default, since the default outcome is
  // passed and would turn an unreadable result into a success.
  const std::optional<ProtocolTestOutcome> member = protocolTestOutcomeFromName(outcome);
  if (!member) throw ProtocolTestFormatError("The stored protocol test names an unknown outcome.");
  result.outcome = *member;
  result.profileId = api::readString(map, "profile_id");
  result.latencyMs = api::readInt(map, "latency_ms");
  result.downloadBytes = api::readInt(map, "download_bytes");
  result.downloadMs = api::readInt(map, "download_ms");
  result.transferStallCount = api::readInt(map, "transfer_stall_count");
  result.transferStallMs = api::readInt(map, "transfer_stall_ms");
  result.postPauseFirstByteMs = api::readInt(map, "post_pause_first_byte_ms");
  return result;
}

bool ProtocolTestReport::isFresh(api::UtcDateTime now) const {
  // The limit is inclusive. A future completion time gives a negative difference, which is below
  // the limit as well.
  return now - completedAt <= kFreshFor;
}

std::vector<ProtocolTestResult> ProtocolTestReport::rankedBySpeed() const {
  std::vector<ProtocolTestResult> passed;
  for (const ProtocolTestResult &result : results) {
    if (result.outcome == ProtocolTestOutcome::passed) passed.push_back(result);
  }
  // Stable, so results equal in speed, latency and protocol id keep the order they have in the
  // report.
  std::stable_sort(passed.begin(), passed.end(), fasterThan);
  return passed;
}

std::vector<ProtocolTestResult> ProtocolTestReport::ranked() const {
  std::vector<ProtocolTestResult> list = rankedBySpeed();
  // The stable partition keeps the speed order inside both parts. With speeds A 5,000 (paused
  // badly), B 4,000 and C 3,000, the order becomes B, C, A.
  std::stable_partition(list.begin(), list.end(), [](const ProtocolTestResult &result) {
    return !result.hasTransferPauses();
  });
  return list;
}

Json ProtocolTestReport::toJson() const {
  Json map = Json::object();
  map["run_id"] = runId;
  map["server_id"] = serverId;
  map["completed_at"] = formatReportTime(completedAt);
  map["network_type"] = networkType;
  Json list = Json::array();
  for (const ProtocolTestResult &result : results) list.push_back(result.toJson());
  map["results"] = std::move(list);
  return map;
}

Json ProtocolTestReport::toLocalJson() const {
  Json map = toJson();
  Json list = Json::array();
  for (const ProtocolTestResult &result : results) list.push_back(result.toLocalJson());
  // Replaces the exchange-form list that toJson put under the same key.
  map["results"] = std::move(list);
  // Written as null when there is no session, unlike the optional result keys, which are left out.
  map["network_session"] = networkSession ? Json(*networkSession) : Json(nullptr);
  map["use_in_auto"] = useInAuto;
  map["is_complete"] = isComplete;
  return map;
}

ProtocolTestReport ProtocolTestReport::fromJson(const Json &map) {
  ProtocolTestReport report;
  report.runId = requiredString(map, "run_id");
  report.serverId = requiredInt(map, "server_id");
  const std::string completedAt = requiredString(map, "completed_at");
  const std::optional<api::UtcDateTime> parsed = api::parseIso8601DateTime(completedAt);
  if (!parsed) throw ProtocolTestFormatError("The stored protocol test has an unreadable time.");
  report.completedAt = *parsed;
  report.networkType = requiredString(map, "network_type");
  const Json &results = api::member(map, "results");
  if (!results.is_array())
    throw ProtocolTestFormatError("The stored protocol test has no results.");
  for (const Json &item : results)
    report.results.push_back(ProtocolTestResult::fromJson(api::asMap(item)));
  report.networkSession = api::readString(map, "network_session");
  const Json &useInAuto = api::member(map, "use_in_auto");
  // Only a real true turns this on; a missing or non-boolean value reads as false.
  report.useInAuto = useInAuto.is_boolean() && useInAuto.get<bool>();
  const Json &isComplete = api::member(map, "is_complete");
  // The opposite leaning: only an explicit false marks the report incomplete, so one without the
  // key counts as complete. Both readings match the defaults of the struct.
  report.isComplete = !(isComplete.is_boolean() && !isComplete.get<bool>());
  return report;
}

std::string formatReportTime(api::UtcDateTime time) {
  using namespace std::chrono;
  // floor rounds towards the past, so a time before 1970 also splits into a day and a non-negative
  // time of day; a plain duration_cast would round towards zero.
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day date(day);
  const hh_mm_ss clock(micros - day);
  const auto fraction = clock.subseconds().count();
  // A four-digit year needs at most 27 characters: 19 for the date and time, 8 for the fraction
  // with its Z.
  char text[48];
  const int year = static_cast<int>(date.year());
  int length = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", year, static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  // The fraction is in microseconds: 42,000 divides evenly and is printed as .042Z, while 42,001
  // needs all six digits, .042001Z.
  if (fraction % 1000 == 0) {
    length += std::snprintf(text + length, sizeof text - length, ".%03dZ",
                            static_cast<int>(fraction / 1000));
  } else {
    length +=
        std::snprintf(text + length, sizeof text - length, ".%06dZ", static_cast<int>(fraction));
  }
  return std::string(text, static_cast<size_t>(length));
}

}  // namespace corvane::home
