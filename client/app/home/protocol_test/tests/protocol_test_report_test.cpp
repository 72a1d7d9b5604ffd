/*
 * Checks how a protocol test report is turned into JSON, read back and ranked. Fixture helpers
 * build the reports, and most tests walk a table of cases, naming the current row in any failure.
 * The writing tests compare whole texts, so member order and omitted members count as much as
 * values. The reading tests start from one valid document and change a single member at a time.
 * The ranking tests compare only the order of protocol ids, so each row is built so that one rule
 * decides its order.
 */
#include "client/app/home/protocol_test/protocol_test_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/home/protocol_test/tests/report_fixtures.h"
#include "client/app/storage/preference_store.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using api::Json;
using testing::failedResult;
using testing::kCompletedAt;
using testing::makeReport;
using testing::passedResult;

// Keeps the order of the results and drops all but the ids, so a ranking can be compared with a
// short list such as {4, 2, 1, 3}.
std::vector<std::int64_t> idsOf(const std::vector<ProtocolTestResult> &results) {
  std::vector<std::int64_t> ids;
  for (const ProtocolTestResult &result : results) ids.push_back(result.protocolId);
  return ids;
}

// Compares text rather than parsed values, because two JSON objects with reordered members could
// compare equal while the stored bytes differ.
TEST(ProtocolTestReportTest, StoredDocumentIsWrittenByteForByte) {
  // The first result has every measurement: 1'310'720 bytes in 1'500 ms, latency 38 ms and one
  // stall of 1'200 ms. The 55 ms for the first byte after a pause comes from the fixture.
  ProtocolTestReport report = makeReport({passedResult(7, 1'310'720, 1'500, 38, 1, 1'200),
                                          failedResult(9, ProtocolTestOutcome::downloadTimedOut)});
  // A failed result starts without optional values. Setting just these two shows that a member is
  // written when its own value is there, whatever the outcome, and that the unset ones leave no
  // key behind.
  report.results[1].profileId = "profile-9";
  report.results[1].latencyMs = 120;
  report.networkSession = "local-network-1773480000000-b0b1b2b3b4b5b6b7";
  report.networkType = "wifi";

  EXPECT_EQ(storage::jsonText(report.toLocalJson()),
            R"({"run_id":"protocol-test-1773480600250-a0a1a2a3a4a5a6a7","server_id":42,)"
            R"("completed_at":"2026-03-14T09:30:00.250Z","network_type":"wifi","results":[)"
            R"({"protocol_id":7,"outcome":"passed","profile_id":"profile-7","latency_ms":38,)"
            R"("download_bytes":1310720,"download_ms":1500,"transfer_stall_count":1,)"
            R"("transfer_stall_ms":1200,"post_pause_first_byte_ms":55},)"
            R"({"protocol_id":9,"outcome":"downloadTimedOut","profile_id":"profile-9",)"
            R"("latency_ms":120}],)"
            R"("network_session":"local-network-1773480000000-b0b1b2b3b4b5b6b7",)"
            R"("use_in_auto":false,"is_complete":true})");

  // The exchange form stops at the results and at each result's download time.
  EXPECT_EQ(storage::jsonText(report.toJson()),
            R"({"run_id":"protocol-test-1773480600250-a0a1a2a3a4a5a6a7","server_id":42,)"
            R"("completed_at":"2026-03-14T09:30:00.250Z","network_type":"wifi","results":[)"
            R"({"protocol_id":7,"outcome":"passed","profile_id":"profile-7","latency_ms":38,)"
            R"("download_bytes":1310720,"download_ms":1500},)"
            R"({"protocol_id":9,"outcome":"downloadTimedOut","profile_id":"profile-9",)"
            R"("latency_ms":120}]})");
}

// Two kinds of absence are written differently: a missing session stays as an explicit null, while
// a missing measurement or profile id loses its key altogether.
TEST(ProtocolTestReportTest, DocumentWithoutSessionOrMeasurementsKeepsOnlyItsKeys) {
  ProtocolTestReport report = makeReport({failedResult(3, ProtocolTestOutcome::connectionFailed)},
                                         /*isComplete=*/false);
  // Set against an incomplete report so that the two flags have opposite values and a mix-up
  // between them would show in the text.
  report.useInAuto = true;
  EXPECT_EQ(storage::jsonText(report.toLocalJson()),
            R"({"run_id":"protocol-test-1773480600250-a0a1a2a3a4a5a6a7","server_id":42,)"
            R"("completed_at":"2026-03-14T09:30:00.250Z","network_type":"unknown","results":[)"
            R"({"protocol_id":3,"outcome":"connectionFailed"}],)"
            R"("network_session":null,"use_in_auto":true,"is_complete":false})");
}

// The fraction has three digits when the microseconds form whole milliseconds and six digits
// otherwise. It is padded with zeros, so 80 ms is written as .080.
TEST(ProtocolTestReportTest, CompletionTimeHasMillisecondsAndMicrosecondsOnlyWhenThere) {
  const api::UtcDateTime base = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2};
  struct Case {
    api::UtcDateTime time;
    const char *text;
  };
  // For example, 999 ms + 1 us is 999'001 us, which is not a multiple of 1'000, so six digits are
  // needed. 12 ms + 999 ns is cut to 12'000 us and gives .012. The 1969 time lies 500 ms before
  // the epoch, so its count is negative: it has to be split by rounding down, to 23:59:59 plus 500
  // ms, since rounding toward zero would land on midnight.
  const std::vector<Case> cases = {
      {base, "2026-01-02T00:00:00.000Z"},
      {base + 5h + 6min + 7s + 80ms, "2026-01-02T05:06:07.080Z"},
      {base + 999ms + 1us, "2026-01-02T00:00:00.999001Z"},
      {base + 250us, "2026-01-02T00:00:00.000250Z"},
      // Below a microsecond is dropped, and a fraction that leaves whole milliseconds stays short.
      {base + 12ms + 999ns, "2026-01-02T00:00:00.012Z"},
      {std::chrono::sys_days{std::chrono::year{1969} / 12 / 31} + 23h + 59min + 59s + 500ms,
       "1969-12-31T23:59:59.500Z"},
  };
  for (const Case &c : cases) EXPECT_EQ(formatReportTime(c.time), c.text);
}

// The extra 321 us make the time end in .250321, so the round trip also covers the six-digit form.
// Both flags and the session differ from what a reader would assume for missing members, so a lost
// member breaks the equality.
TEST(ProtocolTestReportTest, StoredDocumentReadsBackAsTheSameReport) {
  ProtocolTestReport report = makeReport(
      {passedResult(7, 1'310'720, 1'500), failedResult(9, ProtocolTestOutcome::unstable)}, false,
      kCompletedAt + 321us);
  report.networkSession = "session";
  report.useInAuto = true;
  EXPECT_EQ(ProtocolTestReport::fromJson(report.toLocalJson()), report);
}

// The stored document with one member replaced (or removed, for a null value).
Json documentWith(const std::string &key, const Json &value) {
  // The flags here are the opposite of the reader's fallbacks: is_complete is false where a
  // missing one reads as true, and use_in_auto is true where a missing one reads as false.
  // Removing either therefore visibly changes the report.
  Json document =
      Json::parse(R"({"run_id":"run-1","server_id":42,"completed_at":"2026-03-14T09:30:00.250Z",)"
                  R"("network_type":"wifi","results":[{"protocol_id":7,"outcome":"passed",)"
                  R"("latency_ms":38,"download_bytes":1000,"download_ms":10}],)"
                  R"("network_session":"s-1","use_in_auto":true,"is_complete":false})");
  // Null is taken as the request to remove, so this helper cannot produce a document that holds an
  // explicit null.
  if (value.is_null()) {
    document.erase(key);
  } else {
    // Assigning through the key also adds a member that was not there, which the row with the
    // unknown member "extra" relies on.
    document[key] = value;
  }
  return document;
}

// A missing or wrongly typed optional member falls back to a default, while a problem in a
// required one rejects the whole document with ProtocolTestFormatError. Whole numbers are also
// accepted as text.
TEST(ProtocolTestReportTest, ReaderIsLenientAboutOptionalMembersOnly) {
  struct Case {
    const char *name;
    Json document;
    bool readable;
    // Null in the rows that must be rejected. Calling an empty std::function throws, so the loop
    // has to skip it there.
    std::function<void(const ProtocolTestReport &)> check;
  };
  const std::vector<Case> cases = {
      {"no is_complete reads as complete", documentWith("is_complete", nullptr), true,
       [](const ProtocolTestReport &r) { EXPECT_TRUE(r.isComplete); }},
      {"is_complete as text reads as complete", documentWith("is_complete", "false"), true,
       [](const ProtocolTestReport &r) { EXPECT_TRUE(r.isComplete); }},
      {"no use_in_auto reads as not used", documentWith("use_in_auto", nullptr), true,
       [](const ProtocolTestReport &r) { EXPECT_FALSE(r.useInAuto); }},
      {"use_in_auto as text reads as not used", documentWith("use_in_auto", "true"), true,
       [](const ProtocolTestReport &r) { EXPECT_FALSE(r.useInAuto); }},
      {"server_id as the text of a number", documentWith("server_id", "17"), true,
       [](const ProtocolTestReport &r) { EXPECT_EQ(r.serverId, 17); }},
      {"no network_session", documentWith("network_session", nullptr), true,
       [](const ProtocolTestReport &r) { EXPECT_EQ(r.networkSession, std::nullopt); }},
      {"blank network_session", documentWith("network_session", "  "), true,
       [](const ProtocolTestReport &r) { EXPECT_EQ(r.networkSession, std::nullopt); }},
      {"unknown members are ignored", documentWith("extra", Json::object({{"a", 1}})), true,
       [](const ProtocolTestReport &r) {
         // The changed member is unrelated to these, so they must still hold the values of the
         // base document and not the fallbacks.
         EXPECT_EQ(r.runId, "run-1");
         EXPECT_FALSE(r.isComplete);
         EXPECT_TRUE(r.useInAuto);
         EXPECT_EQ(r.networkSession, "s-1");
       }},
      {"completion time with an offset", documentWith("completed_at", "2026-03-14T11:30:00+02:00"),
       true,
       [](const ProtocolTestReport &r) {
         // 11:30 at two hours ahead of UTC is 09:30 UTC, and the report keeps the UTC instant, not
         // the offset.
         EXPECT_EQ(formatReportTime(r.completedAt), "2026-03-14T09:30:00.000Z");
       }},
      {"wrongly typed measurements read as missing",
       documentWith("results", Json::parse(R"([{"protocol_id":"7","outcome":"passed",)"
                                           R"("latency_ms":"fast","download_bytes":12.5,)"
                                           R"("download_ms":[1],"profile_id":{},)"
                                           R"("transfer_stall_count":"2","extra":true}])")),
       true,
       [](const ProtocolTestReport &r) {
         // Stops before the list is indexed if it is empty. Inside a lambda the assertion leaves
         // only the lambda, so the remaining rows still run.
         ASSERT_EQ(r.results.size(), 1u);
         const ProtocolTestResult &result = r.results[0];
         EXPECT_EQ(result.protocolId, 7);
         // Text that is no number, a fraction, a list and an object each cost only their own
         // value; the result itself survives.
         EXPECT_EQ(result.latencyMs, std::nullopt);
         EXPECT_EQ(result.downloadBytes, std::nullopt);
         EXPECT_EQ(result.downloadMs, std::nullopt);
         EXPECT_EQ(result.profileId, std::nullopt);
         // The text "2" is read as a number, in the same way as the protocol id "7" above.
         EXPECT_EQ(result.transferStallCount, 2);
       }},
      {"empty results", documentWith("results", Json::array()), true,
       [](const ProtocolTestReport &r) { EXPECT_TRUE(r.results.empty()); }},
      {"no run_id", documentWith("run_id", nullptr), false, nullptr},
      {"blank run_id", documentWith("run_id", " "), false, nullptr},
      {"no server_id", documentWith("server_id", nullptr), false, nullptr},
      {"server_id not a whole number", documentWith("server_id", 4.5), false, nullptr},
      {"no completed_at", documentWith("completed_at", nullptr), false, nullptr},
      {"completed_at not a date", documentWith("completed_at", "yesterday"), false, nullptr},
      {"no network_type", documentWith("network_type", nullptr), false, nullptr},
      {"no results", documentWith("results", nullptr), false, nullptr},
      {"results not a list", documentWith("results", Json::object()), false, nullptr},
      {"a result that is not an object", documentWith("results", Json::array({5})), false, nullptr},
      {"a result without protocol id",
       documentWith("results", Json::parse(R"([{"outcome":"passed"}])")), false, nullptr},
      {"a result with an unknown outcome",
       documentWith("results", Json::parse(R"([{"protocol_id":1,"outcome":"Passed"}])")), false,
       nullptr},
      {"a result without outcome", documentWith("results", Json::parse(R"([{"protocol_id":1}])")),
       false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.readable) {
      // One bad result is enough to reject the report; it is not skipped in favour of the others.
      EXPECT_THROW(ProtocolTestReport::fromJson(c.document), ProtocolTestFormatError);
      continue;
    }
    c.check(ProtocolTestReport::fromJson(c.document));
  }
}

// Converts each outcome to its name and back, so two outcomes sharing a name would be caught.
TEST(ProtocolTestReportTest, EveryOutcomeIsStoredByItsMemberName) {
  for (ProtocolTestOutcome outcome : kAllProtocolTestOutcomes) {
    EXPECT_EQ(protocolTestOutcomeFromName(memberName(outcome)), outcome);
  }
  // The round trip alone would still pass if both directions changed their spelling together. A
  // literal ties the name to what stored documents contain.
  EXPECT_EQ(memberName(ProtocolTestOutcome::downloadIncomplete), "downloadIncomplete");
  EXPECT_EQ(protocolTestOutcomeFromName("download_incomplete"), std::nullopt);
  EXPECT_EQ(protocolTestOutcomeFromName(""), std::nullopt);
}

// Speed is bytes per millisecond, highest first. Ties go to the lower latency and then to the
// lower protocol id, which makes the order independent of the input order.
TEST(ProtocolTestReportTest, SpeedRankingOrdersPassedResultsBySpeedLatencyAndId) {
  // The fixture fills in a latency of 40 ms by default, so it has to be removed again.
  ProtocolTestResult noLatency = passedResult(1, 1'000, 10);
  noLatency.latencyMs.reset();
  // The helper for failed results is used with a passed outcome to get a result that takes part in
  // the ranking but has no measurements.
  ProtocolTestResult noMeasurement = failedResult(2, ProtocolTestOutcome::passed);
  ProtocolTestResult zeroDuration = passedResult(3, 500, 0);
  struct Case {
    const char *name;
    std::vector<ProtocolTestResult> results;
    std::vector<std::int64_t> order;
  };
  // The tie rows use different sizes with the same speed: 1'310'720 bytes in 2'000 ms and 655'360
  // in 1'000 ms are both 655.36 bytes per ms, so 30 ms of latency beats 50 ms. With a zero
  // duration taken as 1 ms, 500 bytes give 500 per ms and beat 400.
  const std::vector<Case> cases = {
      {"the shorter download of the same size first",
       {passedResult(1, 1'310'720, 2'000), passedResult(2, 1'310'720, 1'000)},
       {2, 1}},
      {"equal speed: lower latency first",
       {passedResult(1, 1'310'720, 2'000, 50), passedResult(2, 655'360, 1'000, 30)},
       {2, 1}},
      {"equal speed and latency: lower protocol id first",
       {passedResult(9, 1'000, 10, 30), passedResult(4, 2'000, 20, 30)},
       {4, 9}},
      {"other outcomes are left out",
       {failedResult(1, ProtocolTestOutcome::downloadFailed), passedResult(2, 10, 10),
        failedResult(3, ProtocolTestOutcome::unstable)},
       {2}},
      {"all failed", {failedResult(1, ProtocolTestOutcome::setupFailed)}, {}},
      {"a missing latency goes behind a measured one",
       {noLatency, passedResult(5, 1'000, 10, 900)},
       {5, 1}},
      // Missing bytes count as 0 and a missing duration as 1 ms.
      {"missing measurements rank last", {noMeasurement, passedResult(6, 1, 1'000)}, {6, 2}},
      {"a zero duration counts as 1 ms", {passedResult(4, 400, 1), zeroDuration}, {3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(makeReport(c.results).rankedBySpeed()), c.order);
  }
}

// Splits the passed results into two groups, each ordered by speed. A result falls into the second
// group with two or more pauses of any length, or with a single one of at least 3'000 ms.
TEST(ProtocolTestReportTest, RankingMovesBadlyPausedResultsBehindTheOthers) {
  struct Case {
    const char *name;
    std::vector<ProtocolTestResult> results;
    std::vector<std::int64_t> order;
  };
  // In the two-result rows, id 1 is faster (300 against 200 bytes per ms), so it comes second only
  // when its pauses count against it. In the row with four, ids 1 and 3 run at 900 and 800 but are
  // paused, while 4 and 2 run at 500 and 100 and are not, which gives {4, 2, 1, 3}.
  const std::vector<Case> cases = {
      {"one pause below 3 s stays in front",
       {passedResult(1, 3'000, 10, 40, 1, 2'999), passedResult(2, 2'000, 10)},
       {1, 2}},
      {"one pause of 3 s moves behind",
       {passedResult(1, 3'000, 10, 40, 1, 3'000), passedResult(2, 2'000, 10)},
       {2, 1}},
      {"two short pauses move behind",
       {passedResult(1, 3'000, 10, 40, 2, 2), passedResult(2, 2'000, 10)},
       {2, 1}},
      {"paused ones keep their speed order behind every unpaused one",
       {passedResult(1, 9'000, 10, 40, 3, 5'000), passedResult(2, 1'000, 10),
        passedResult(3, 8'000, 10, 40, 1, 4'000), passedResult(4, 5'000, 10, 40, 1, 10)},
       {4, 2, 1, 3}},
      {"missing stall figures count as none",
       {passedResult(1, 3'000, 10, 40, std::nullopt, std::nullopt), passedResult(2, 2'000, 10)},
       {1, 2}},
      {"one pause without a length stays in front",
       {passedResult(1, 3'000, 10, 40, 1, std::nullopt), passedResult(2, 2'000, 10)},
       {1, 2}},
      {"all failed", {failedResult(1, ProtocolTestOutcome::downloadUnavailable)}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(makeReport(c.results).ranked()), c.order);
  }
  // A failed result never has transfer pauses, whatever it recorded.
  ProtocolTestResult failed = failedResult(1, ProtocolTestOutcome::unstable);
  // Well above the two pauses that push a passed result back, so the count cannot be the reason
  // for the answer below.
  failed.transferStallCount = 5;
  EXPECT_FALSE(failed.hasTransferPauses());
}

// The limit itself still counts as fresh, and one microsecond more does not. A current time before
// the completion, as after a clock was set back, gives a negative age and is fresh too.
TEST(ProtocolTestReportTest, ReportIsFreshForFortyEightHoursInclusive) {
  const ProtocolTestReport report = makeReport({});
  EXPECT_TRUE(report.isFresh(kCompletedAt));
  EXPECT_TRUE(report.isFresh(kCompletedAt + 48h));
  EXPECT_FALSE(report.isFresh(kCompletedAt + 48h + 1us));
  EXPECT_TRUE(report.isFresh(kCompletedAt - 24h * 365));
}

}  // namespace
}  // namespace corvane::home
