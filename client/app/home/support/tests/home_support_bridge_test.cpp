/*
 * Exercises the support bridge against a fake HTTP backend, a fake clock and stores in a temporary
 * directory. The fixture wires these into one bridge, and its helpers send a standard report, read
 * back what the backend received and list the log. Table-driven tests reuse one fixture for all
 * their cases, so they clear requests or credentials, or look only at the newest log line, where
 * leftovers would matter. The remaining tests cover a bridge destroyed mid-call, log limits and
 * the stored help centre.
 */
#include "client/app/home/support/home_support_bridge.h"

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/app/api/account/account_store.h"
#include "client/app/api/issue_reports/issue_report_sanitizer.h"
#include "client/app/api/testing/fake_backend.h"
#include "client/app/api/testing/fake_clock.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/storage/file_secure_store.h"
#include "client/app/storage/stored_time.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using api::Json;
using api::testing::FakeBackend;
using api::testing::FakeResponse;
using api::testing::runTask;

constexpr const char *kReportPath = "/api/v1/issue-reports";
constexpr const char *kHelpPath = "/help-center/mobile-help-center.en.json";
// Two categories and one article, which is where the counts in the expected log lines come from.
// The second category has no title and is still counted.
constexpr const char *kHelpDocument =
    R"({"categories":[{"id":"c-1","title":"Connecting"},{"id":"c-2"}],)"
    R"("articles":[{"id":"a-1","category_id":"c-1","title":"First steps"}]})";

// Fixed values, so the metadata tests can spell out the expected JSON.
api::CorvaneClientMetadata clientMetadata() {
  api::CorvaneClientMetadata metadata;
  metadata.platform = "windows";
  metadata.osVersion = "10.0.22631";
  metadata.appVersion = "2.4.0";
  metadata.appBuild = "240";
  return metadata;
}

// The protocol is always WireGuard, so an active server reports profile_protocol "wireGuard"
// whatever its tags are.
domain::VpnProfile taggedProfile(std::vector<std::string> tags) {
  domain::VpnProfile profile;
  profile.id = "loc-de";
  profile.protocol = domain::VpnProtocol::wireGuard;
  profile.tags = std::move(tags);
  return profile;
}

// The members are declared below the constructor but are initialised before its body runs, so the
// body can use them all. Their order matters: the log needs the clock and the stores need the
// directory. The bridge comes last and is therefore destroyed first, while the backend its
// callback refers to still exists.
class HomeSupportBridgeTest : public ::testing::Test {
 protected:
  HomeSupportBridgeTest() {
    HomeSupportBridge::Environment environment;
    environment.clock = clock;
    environment.log = log;
    environment.preferences = preferences;
    environment.secure = secure;
    environment.clientMetadata = clientMetadata;
    // Called anew for each report. It captures the fixture, so a bridge using it must not make new
    // calls after the fixture is gone.
    environment.builtApiConfig = [this] {
      return api::CorvaneApiConfig::fromSettings(
          api::CorvaneApiConfig::addressText(backend.baseUrl()), "");
    };
    environment.helpCenterUri = backend.baseUrl(kHelpPath);
    bridge = std::make_unique<HomeSupportBridge>(std::move(environment));
  }

  // Runs the report to its end. Severity is left unset and category is set, so one call covers
  // both kinds of optional field.
  HelpIssueReportResult report(IssueReportPageState page = {}) {
    return runTask(
        bridge->handleIssueReport(HelpIssueReportSubmission{.email = "ann@example.test",
                                                            .subject = "Drops",
                                                            .description = "It drops every minute.",
                                                            .category = "connection",
                                                            .severity = std::nullopt},
                                  std::move(page)));
  }

  // The body of the one report the backend received.
  Json sentReport() {
    const auto requests = backend.requests("POST", kReportPath);
    // An EXPECT, because ASSERT macros cannot be used in a function that returns a value. The
    // empty check after it keeps front() from being called on an empty list.
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return Json::object();
    return Json::parse(requests.front().body);
  }

  // Timestamps are left out, so the tests compare only level and text, as in "info Issue report
  // submitted: R-17.".
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const platform::VpnLogEntry &entry : log->entries()) {
      texts.push_back(entry.level + " " + entry.message);
    }
    return texts;
  }

  // Writes credentials under the keys the real stores read. The durations count from the fake
  // clock: 24h is valid for a day, -1h has already expired, and nullopt writes nothing.
  void storeCredentials(std::optional<std::string> token,
                        std::optional<std::chrono::system_clock::duration> registeredLeft,
                        std::optional<std::chrono::system_clock::duration> guestLeft) {
    if (token) secure->write(api::AccountStore::kAuthTokenKey, *token);
    if (registeredLeft) {
      secure->write(api::AccountStore::kDeviceCredentialKey, "registered-cred");
      secure->write(api::AccountStore::kDeviceCredentialExpiryKey,
                    storage::formatUtcIso8601(clock->now() + *registeredLeft));
    }
    if (guestLeft) {
      secure->write(api::ControlPlaneStore::kGuestTokenKey, "guest-cred");
      secure->write(api::ControlPlaneStore::kGuestExpiresAtKey,
                    storage::formatUtcIso8601(clock->now() + *guestLeft));
    }
  }

  QTemporaryDir dir;
  FakeBackend backend;
  std::shared_ptr<api::testing::FakeClock> clock = std::make_shared<api::testing::FakeClock>();
  std::shared_ptr<DiagnosticLog> log = std::make_shared<DiagnosticLog>(clock, nullptr);
  std::shared_ptr<storage::PreferenceStore> preferences =
      std::make_shared<storage::PreferenceStore>(dir.path().toStdString());
  std::shared_ptr<storage::FileSecureStore> secure =
      std::make_shared<storage::FileSecureStore>(dir.path().toStdString());
  // Held by pointer so that a test can destroy the bridge while a call is still running.
  std::unique_ptr<HomeSupportBridge> bridge;
};

// `reply` is the response body, `message` the text for the form, and `logged` the last log line
// with its level in front.
struct SuccessCase {
  const char *name;
  std::string reply;
  std::string message;
  std::string logged;
};

TEST_F(HomeSupportBridgeTest, SubmittedReportAnswersTheConfirmationWithOrWithoutItsId) {
  // A 201 reply counts as sent even with an empty id or no body at all. The confirmation then
  // drops its ID part, while the log line keeps an empty place for it.
  const std::vector<SuccessCase> cases = {
      {"with id", R"({"data":{"id":"R-17"}})",
       "Report sent. Support can contact you by email. ID: R-17",
       "info Issue report submitted: R-17."},
      {"empty id", R"({"data":{"id":""}})", "Report sent. Support can contact you by email.",
       "info Issue report submitted: ."},
      {"no body", "", "Report sent. Support can contact you by email.",
       "info Issue report submitted: ."},
  };
  for (const SuccessCase &c : cases) {
    SCOPED_TRACE(c.name);
    backend.on("POST", kReportPath, FakeResponse::json(201, c.reply));
    EXPECT_EQ(report(), (HelpIssueReportResult{true, c.message}));
    ASSERT_FALSE(messages().empty());
    // The log keeps the lines of earlier cases, so only the newest one is compared.
    EXPECT_EQ(messages().back(), c.logged);
  }
}

TEST_F(HomeSupportBridgeTest, SubmissionFieldsGoOutAsTheFormGaveThem) {
  backend.on("POST", kReportPath, FakeResponse::json(201, R"({"data":{"id":"R-1"}})"));
  report();
  const Json body = sentReport();
  EXPECT_EQ(body["email"], "ann@example.test");
  EXPECT_EQ(body["subject"], "Drops");
  EXPECT_EQ(body["description"], "It drops every minute.");
  EXPECT_EQ(body["category"], "connection");
  // The unset severity reaches the report as empty text and must be left out of the body, not sent
  // as "".
  EXPECT_FALSE(body.contains("severity"));
}

// The expected message serves twice, as the form's text and as the end of the logged line.
struct FailureCase {
  const char *name;
  FakeResponse reply;
  std::string message;
};

TEST_F(HomeSupportBridgeTest, FailedReportAnswersTheFriendlyTextAndLogsIt) {
  // The cases differ in where the text comes from: a message field, a detail field, the first
  // validation error, or just the status code when the body is empty.
  const std::vector<FailureCase> cases = {
      {"backend message", FakeResponse::json(400, R"({"message":"Email is not valid."})"),
       "Email is not valid."},
      {"detail", FakeResponse::json(429, R"({"detail":"Too many reports."})"), "Too many reports."},
      {"validation error",
       FakeResponse::json(422, R"({"errors":{"description":["Describe the problem."]}})"),
       "Describe the problem."},
      {"bare status", FakeResponse::json(403, ""), "Request failed (403)."},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    backend.on("POST", kReportPath, c.reply);
    EXPECT_EQ(report(), (HelpIssueReportResult{false, c.message}));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "error Issue report failed: " + c.message);
  }
}

TEST_F(HomeSupportBridgeTest, UnreachableBackendStillAnswersAResult) {
  HomeSupportBridge::Environment environment;
  environment.clock = clock;
  environment.log = log;
  environment.preferences = preferences;
  environment.secure = secure;
  environment.clientMetadata = clientMetadata;
  int closedPort = 0;
  {
    // The backend lives only for this block. Once it is destroyed its port no longer has a
    // listener, so the connection is expected to fail.
    FakeBackend gone;
    closedPort = gone.port();
  }
  environment.builtApiConfig = [closedPort] {
    return api::CorvaneApiConfig::fromSettings(
        "http://127.0.0.1:" + std::to_string(closedPort) + "/api/v1", "");
  };
  // A second bridge with its own address but the fixture's log, so messages() still sees what it
  // writes.
  HomeSupportBridge unreachable(std::move(environment));
  const HelpIssueReportResult result =
      runTask(unreachable.handleIssueReport({.email = "a@example.test", .description = "x"}, {}));
  EXPECT_FALSE(result.success);
  // The exact wording of the connection error is not fixed here; it must only be non-empty and
  // match the logged text.
  EXPECT_FALSE(result.message.empty());
  EXPECT_EQ(messages().back(), "error Issue report failed: " + result.message);
}

TEST_F(HomeSupportBridgeTest, AReportInFlightFinishesWhenTheBridgeIsGone) {
  backend.on("POST", kReportPath, FakeResponse::json(201, R"({"data":{"id":"R-5"}})"));
  // The submission and the page are taken by value, so the call does not depend on these
  // temporaries.
  api::testing::TaskProbe<HelpIssueReportResult> probe(
      bridge->handleIssueReport({.email = "a@example.test", .description = "x"}, {}));
  // Destroyed before the reply is processed. The call must finish on its own share of the
  // environment.
  bridge.reset();
  // Ten seconds is an upper limit, not a fixed wait.
  ASSERT_TRUE(probe.runFor(10s));
  EXPECT_EQ(probe.result(), (HelpIssueReportResult{
                                true, "Report sent. Support can contact you by email. ID: R-5"}));
  EXPECT_EQ(messages().back(), "info Issue report submitted: R-5.");
}

// `metadata` is the complete expected object, so an unexpected extra key fails the case too.
struct MetadataCase {
  const char *name;
  IssueReportPageState page;
  Json metadata;
};

TEST_F(HomeSupportBridgeTest, MetadataCarriesTheKeysInOrderAndServerKeysOnlyWithAnActiveServer) {
  const Json base = {{"platform", "windows"},
                     {"os_version", "10.0.22631"},
                     {"app_version", "2.4.0"},
                     {"build_number", "240"},
                     {"screen", "help"},
                     {"connection_state", "connected"},
                     {"selected_server_id", "loc-de"},
                     {"selected_protocol_label", "WireGuard"},
                     {"selected_protocol_key", "wireguard"}};
  // Copies the base and appends the extra keys, so one case cannot affect another.
  auto with = [&base](std::vector<std::pair<std::string, Json>> extra) {
    Json expected = base;
    for (auto &[key, value] : extra) expected[key] = value;
    return expected;
  };
  const IssueReportPageState page{.screen = "help",
                                  .connectionState = "connected",
                                  .selectedServerId = "loc-de",
                                  .selectedProtocolLabel = "WireGuard",
                                  .selectedProtocolKey = "wireguard"};
  // Varies only the two optional parts of the page, the issued profile id and the active server.
  auto pageWith = [&page](std::optional<std::string> issued,
                          std::optional<domain::VpnProfile> active) {
    IssueReportPageState next = page;
    next.issuedProfileId = std::move(issued);
    next.activeServerProfile = std::move(active);
    return next;
  };

  // With an active server but no usable tags, the keys are still present and hold null. Only the
  // protocol is known, because it comes from the profile itself.
  const Json untagged = with({{"server_id", nullptr},
                              {"server_slug", nullptr},
                              {"region_id", nullptr},
                              {"region_slug", nullptr},
                              {"protocol_id", nullptr},
                              {"protocol_slug", nullptr},
                              {"profile_protocol", "wireGuard"}});

  // The last case has one bad id of each kind: "4x" has trailing text, the region id is empty, and
  // the protocol id does not fit in 64 bits. All three must become null, as if the tags were
  // missing.
  const std::vector<MetadataCase> cases = {
      {"no active server, no issued profile", pageWith(std::nullopt, std::nullopt), base},
      {"issued profile with an empty id", pageWith("", std::nullopt), base},
      {"issued profile", pageWith("prof-9", std::nullopt), with({{"profile_id", "prof-9"}})},
      {"active server with every tag",
       pageWith("prof-9",
                taggedProfile({"backend-server-id:42", "backend-server-slug:de-fra-1",
                               "backend-region-id:7", "backend-region-slug:eu-central",
                               "backend-protocol-id:3", "backend-protocol-slug:wireguard"})),
       with({{"profile_id", "prof-9"},
             {"server_id", 42},
             {"server_slug", "de-fra-1"},
             {"region_id", 7},
             {"region_slug", "eu-central"},
             {"protocol_id", 3},
             {"protocol_slug", "wireguard"},
             {"profile_protocol", "wireGuard"}})},
      {"active server without tags", pageWith(std::nullopt, taggedProfile({})), untagged},
      {"ids that are not integers",
       pageWith(std::nullopt, taggedProfile({"backend-server-id:4x", "backend-region-id:",
                                             "backend-protocol-id:99999999999999999999"})),
       untagged},
  };
  for (const MetadataCase &c : cases) {
    SCOPED_TRACE(c.name);
    // sentReport() expects exactly one request, so those of the previous case must go first.
    backend.clearRequests();
    backend.on("POST", kReportPath, FakeResponse::json(201, R"({"data":{"id":"R-1"}})"));
    report(c.page);
    // Comparing serialised text also tells the number 42 from the string "42".
    EXPECT_EQ(sentReport()["metadata"].dump(), c.metadata.dump());
  }
}

TEST_F(HomeSupportBridgeTest, LogLinesAreTheInMemoryLogOldestFirstWithUpperCaseLevels) {
  // A platform entry brings its own time. 1,700,000,000,123 ms is 22:13:20.123 UTC on 14 November
  // 2023, the first expected line.
  log->addPlatformEntry({"debug", "engine started", platform::VpnLogTime(1'700'000'000'123ms)});
  // Diagnostic entries are stamped by the fake clock. It starts at 22:13:20.000, so 1500 ms later
  // gives the 22:13:21.500 of the second line.
  clock->advance(1500ms);
  log->addDiagnosticLog("warn", "Catalogue is stale.");
  backend.on("POST", kReportPath, FakeResponse::json(201, R"({"data":{"id":"R-1"}})"));
  report();
  // The submission's own outcome line is absent, because the log text is gathered before the
  // report is sent.
  EXPECT_EQ(sentReport()["logs"],
            "[2023-11-14T22:13:20.123Z][DEBUG] engine started\n"
            "[2023-11-14T22:13:21.500Z][WARN] Catalogue is stale.");
}

TEST_F(HomeSupportBridgeTest, LogLinesCarryNoSecrets) {
  // One secret in an HTTP header and one in a WireGuard key line, two different shapes for the
  // sanitiser to recognise.
  log->addPlatformEntry(
      {"info", "Authorization: Bearer acct-secret", platform::VpnLogTime(1'700'000'000'000ms)});
  log->addPlatformEntry(
      {"debug", "PrivateKey = abc+def=", platform::VpnLogTime(1'700'000'000'000ms)});
  backend.on("POST", kReportPath, FakeResponse::json(201, R"({"data":{"id":"R-1"}})"));
  report();
  const std::string logs = sentReport()["logs"];
  EXPECT_EQ(logs.find("acct-secret"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("abc+def="), std::string::npos) << logs;
  // Guards against passing for the wrong reason: an empty log would also lack the secrets, but it
  // would not contain the marker.
  EXPECT_NE(logs.find("[redacted]"), std::string::npos) << logs;
}

TEST_F(HomeSupportBridgeTest, LogLinesStopAtTheLogsCapKeepingTheNewest) {
  for (std::size_t i = 0; i <= DiagnosticLog::kMaxEntries; ++i) {
    log->addPlatformEntry(
        {"info", "line " + std::to_string(i), platform::VpnLogTime(1'700'000'000'000ms)});
  }
  const std::string logs = bridge->issueReportLogs();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = logs.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(logs.substr(start, end - start));
  }
  // The text has no line break at its end, so the loop leaves the last line to be added here.
  lines.push_back(logs.substr(start));
  ASSERT_EQ(lines.size(), DiagnosticLog::kMaxEntries);
  EXPECT_EQ(lines.front(), "[2023-11-14T22:13:20.000Z][INFO] line 1");
  EXPECT_EQ(lines.back(), "[2023-11-14T22:13:20.000Z][INFO] line 500");
}

TEST_F(HomeSupportBridgeTest, LongLogIsCutToTheSanitiserCapKeepingTheNewestLines) {
  std::string words;
  // 150 times five characters is 750 bytes per entry, so a full log of 500 entries exceeds 375,000
  // bytes before timestamps and levels are added.
  for (int i = 0; i < 150; ++i) words += "slow ";
  for (std::size_t i = 0; i < DiagnosticLog::kMaxEntries; ++i) {
    log->addPlatformEntry(
        {"info", std::to_string(i) + " " + words, platform::VpnLogTime(1'700'000'000'000ms)});
  }
  const std::string logs = bridge->issueReportLogs();
  EXPECT_LE(logs.size(), api::IssueReportSanitizer::kMaxLogBytes);
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the marker on a line of its own.
  EXPECT_EQ(logs.rfind(std::string(api::IssueReportSanitizer::kTruncationMarker) + "\n", 0), 0u);
  // The level in front of the number pins the whole number; a plain "0 slow" would also be found
  // inside "10 slow".
  EXPECT_NE(logs.find("][INFO] 499 slow"), std::string::npos);
  EXPECT_EQ(logs.find("][INFO] 0 slow"), std::string::npos);
}

TEST_F(HomeSupportBridgeTest, EmptyLogSendsNoLogs) {
  backend.on("POST", kReportPath, FakeResponse::json(201, R"({"data":{"id":"R-1"}})"));
  report();
  // An empty log leaves the key out of the body instead of sending an empty string.
  EXPECT_FALSE(sentReport().contains("logs"));
}

// The first three values after the name are what gets stored. The last two are the expected
// request headers, where nullopt means the header must be absent.
struct IdentityCase {
  const char *name;
  std::optional<std::string> token;
  std::optional<std::chrono::system_clock::duration> registeredLeft;
  std::optional<std::chrono::system_clock::duration> guestLeft;
  std::optional<std::string> bearer;
  std::optional<std::string> device;
};

TEST_F(HomeSupportBridgeTest, IdentityPrefersAUsableRegisteredCredentialThenTheGuestOne) {
  // A registered credential with one minute left already counts as unusable, so the guest one is
  // sent. The account token is chosen separately and goes out whichever device credential is used.
  // A token of two spaces counts as none.
  const std::vector<IdentityCase> cases = {
      {"signed in and registered", "acct-1", 24h, 24h, "Bearer acct-1", "registered-cred"},
      {"registered expired, guest usable", "acct-1", -1h, 24h, "Bearer acct-1", "guest-cred"},
      {"registered about to expire", "acct-1", 1min, 24h, "Bearer acct-1", "guest-cred"},
      {"guest only", std::nullopt, std::nullopt, 24h, std::nullopt, "guest-cred"},
      {"token only, credentials expired", "acct-1", -1h, -1h, "Bearer acct-1", std::nullopt},
      {"blank token and nothing else", "  ", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const IdentityCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a credential from an earlier case would remain, and "guest only" would send the
    // registered one from the first case.
    secure->removeAll();
    backend.clearRequests();
    storeCredentials(c.token, c.registeredLeft, c.guestLeft);
    backend.on("POST", kReportPath, FakeResponse::json(201, R"({"data":{"id":"R-1"}})"));
    // Holds for the cases with no identity as well: a report can be sent without an account or a
    // device credential.
    ASSERT_TRUE(report().success);
    const auto requests = backend.requests("POST", kReportPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), c.bearer);
    EXPECT_EQ(requests[0].header("X-Device-Credential"), c.device);
  }
}

TEST_F(HomeSupportBridgeTest, CachedHelpCenterIsNoneUntilALiveLoadStoresIt) {
  EXPECT_EQ(runTask(bridge->loadCachedHelpCenter()), std::nullopt);
  // Having nothing stored is a normal answer, not a failure, so no warning is logged.
  EXPECT_TRUE(messages().empty());

  backend.on("GET", kHelpPath, FakeResponse::json(200, kHelpDocument));
  const api::HelpCenterContent live = runTask(bridge->loadHelpCenter());
  EXPECT_EQ(live.categories.size(), 2u);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "debug Loading mobile help center JSON.",
                            "info Help center loaded: 2 categories, 1 articles.",
                        }));

  // The live load stored the document as a side effect, and the cached call, with a client of its
  // own, must read back equal content.
  EXPECT_EQ(runTask(bridge->loadCachedHelpCenter()), live);
  EXPECT_EQ(messages().back(), "debug Showing cached help center: 2 categories, 1 articles.");
}

TEST_F(HomeSupportBridgeTest, FailedLiveLoadIsLoggedPassedOnAndKeepsTheStoredCopy) {
  // Two replies for successive requests: the first load succeeds and fills the store, the second
  // gets a 503.
  backend.on("GET", kHelpPath,
             {FakeResponse::json(200, kHelpDocument), FakeResponse::json(503, "")});
  const api::HelpCenterContent first = runTask(bridge->loadHelpCenter());

  // The live load passes its error to the caller, unlike the cached load and the issue report,
  // which turn failures into an answer.
  EXPECT_THROW(runTask(bridge->loadHelpCenter()), api::HelpCenterException);
  ASSERT_FALSE(messages().empty());
  // Only the start of the line is checked, so the friendly wording for a 503 may change without
  // breaking this test.
  EXPECT_EQ(messages().back().rfind("error Help center load failed: ", 0), 0u) << messages().back();
  // The failed load must neither overwrite nor clear what the first one stored.
  EXPECT_EQ(runTask(bridge->loadCachedHelpCenter()), first);
}

TEST_F(HomeSupportBridgeTest, UnreadableStoredHelpCenterCountsAsNone) {
  // Broken JSON is written straight under the store's key, bypassing the client. The caller must
  // get none, just as when nothing is stored, and no exception.
  preferences->setString(api::HelpCenterStore::kContentKey, "{not json");
  EXPECT_EQ(runTask(bridge->loadCachedHelpCenter()), std::nullopt);
}

}  // namespace
}  // namespace corvane::home
