/*
 * Runs the home page's connect sequence against scripted fakes and checks the state shown, the
 * calls that reach the platform and the events reported. A test queues the answers of the control
 * plane and platform first, then starts a run and moves the harness clock on, because the run
 * waits between its steps. An optional gate, filled before the run reaches that call, holds the
 * call open so that a check or a user stop can land in the middle. The parameterized suite does
 * the same for attempts that end in an error. The last three tests need no harness: they call the
 * key, pin and error text helpers directly.
 */
#include <gtest/gtest.h>

#include "client/app/api/corvane_api_errors.h"
#include "client/app/api/testing/task_runner.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::TaskProbe;
using namespace std::chrono_literals;
using testing::candidate;
using testing::ControllerHarness;
using testing::issuedProfile;
using testing::snapshotAt;
using State = ConnectionStateType;
using domain::VpnConnectionStage;

// Gives the failure as an exception pointer, so it can wait in the platform fake's error queue
// until a connect call takes it.
std::exception_ptr platformError(const std::string &code, const std::string &message) {
  return std::make_exception_ptr(platform::PlatformException(code, message));
}

// Builds the failure of an issue whose node could not be prepared. It nests an API error with
// status 503 as the cause and carries the profile id and the candidates to try instead. An empty
// list is valid and means that this failure offers no candidates of its own.
std::exception_ptr preparationFailure(std::string profileId,
                                      std::vector<api::ConnectionFallbackCandidate> candidates) {
  api::CorvaneApiResponse response;
  response.statusCode = 503;
  return std::make_exception_ptr(api::ConnectionProfilePreparationException(
      std::make_exception_ptr(api::CorvaneApiException(response)), std::move(profileId),
      std::move(candidates)));
}

// GoogleTest builds a new fixture for each test, so queues, gates and the page start fresh and no
// run leaks into the next test.
class ConnectSequenceTest : public ::testing::Test {
 protected:
  ControllerHarness h;

  // Starts a run without waiting for its end and hands back the probe, so a test can look at the
  // page while the run is suspended. An empty protocol stands for the Auto choice. The page is
  // copied into a local so that the lambda captures it by value and does not depend on the
  // fixture's `this`.
  std::unique_ptr<TaskProbe<void>> press(std::optional<ProtocolPreferenceOption> protocol = {}) {
    auto page = h.page;
    return std::make_unique<TaskProbe<void>>(page->runConnectionAction(
        [page, protocol]() -> QCoro::Task<> { co_await page->connectSelectedProfile(protocol); }));
  }
};

TEST_F(ConnectSequenceTest, MainPathMovesThroughConnectingAndVerifyingToConnected) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  // Without this gate the check would finish in the same clock step as the connect, and the
  // verifying state could not be observed.
  h.controlPlane->verificationGate.emplace();
  h.seam().network().publicIpText = "203.0.113.5";

  auto run = press();
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);
  EXPECT_TRUE(h.page->connection().wantsVpnConnected);
  EXPECT_TRUE(h.page->connection().connectionActionInFlight);
  ASSERT_EQ(h.platform->connects.size(), 1u);
  EXPECT_EQ(h.platform->connects[0].id, "issued-p1");
  EXPECT_EQ(h.page->network().preVpnPublicIp, "203.0.113.5") << "the shown address is the baseline";

  // One second takes the run from the accepted connect call to verification, where the gate holds
  // it.
  h.advance(1s);
  EXPECT_EQ(h.page->connection().connectionState, State::verifying);
  EXPECT_TRUE(h.page->attempt().nativeAttemptActive);
  EXPECT_EQ(h.page->attempt().verificationStep, 1);

  // Opening the gate resumes the run at once: it is expected to be done with no further clock
  // step.
  h.controlPlane->verificationGate->complete();
  ASSERT_TRUE(run->done());
  run->result();
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_FALSE(h.page->attempt().nativeAttemptActive);
  EXPECT_FALSE(h.page->connection().connectionActionInFlight);
  EXPECT_EQ(h.page->network().publicIpText, "198.51.100.7");
  // The list starts with the state shown before the press. Comparing the whole sequence also
  // catches a state that flashes up in between or is shown twice, which the single checks above
  // would miss.
  EXPECT_EQ(h.shownStates, (std::vector<State>{State::disconnected, State::connecting,
                                               State::verifying, State::connected}));
  // The order matters here: the new public address is reported before the session counts as
  // connected.
  EXPECT_EQ(h.neighbours->eventTypes(),
            (std::vector<std::string>{"public_ip_verified:p1", "connected:p1"}));
  EXPECT_TRUE(h.page->hasElapsedTimer());
  ASSERT_EQ(h.page->selection().recentConnections.size(), 1u);
  EXPECT_EQ(h.page->selection().recentConnections[0].serverId, 11);
  EXPECT_EQ(h.page->network().rotatingIpServer, (RotatingIpServer{"issued-p1", 11}));

  // Auto protocol: the backend chose, so two quick checks.
  ASSERT_EQ(h.controlPlane->verificationSteps.size(), 1u);
  const auto &steps = h.controlPlane->verificationSteps[0];
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].timeout, 3s);
  EXPECT_EQ(steps[1].timeout, 6s);
  // Nothing had been spent from the verification budget when the check began.
  EXPECT_EQ(h.controlPlane->verificationSpent[0], 0ms);

  // This installation's WireGuard key went with the issue; the private half never in a log.
  ASSERT_EQ(h.controlPlane->issuedPublicKeys.size(), 1u);
  EXPECT_EQ(h.controlPlane->issuedPublicKeys[0].count("wireguard"), 1u);
  for (const auto &entry : h.log->entries()) {
    // The search looks for a run of 42 P characters, which stands for the private key here, and
    // prints the offending entry if one is found.
    EXPECT_EQ(entry.message.find(std::string(42, 'P')), std::string::npos) << entry.message;
  }

  // Elapsed time counts from the connected state, not from the press: the clock has moved 4 s in
  // total, 1 s of it while connecting, and the page must show 3.
  h.advance(3s);
  EXPECT_EQ(h.page->connection().elapsedSeconds, 3);
}

// Counterpart to the Auto case above: a protocol picked by the user must reach the issue request,
// and verification gets three long checks in place of two quick ones.
TEST_F(ConnectSequenceTest, APinnedProtocolSendsItAndVerifiesWithTheLongerSchedule) {
  ProtocolPreferenceOption option;
  option.key = "backend:7";
  option.label = "VLESS";
  option.backendProtocol.id = 7;
  option.backendProtocol.slug = "vless";
  option.backendProtocol.name = "VLESS";
  // The timeouts expected below follow from this value: with 30 s here each check gets 32 s, which
  // is 2 s more.
  h.controlPlane->worstCase = 30s;
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});

  auto run = press(option);
  h.advance(1s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  ASSERT_EQ(h.controlPlane->issuedProtocols.size(), 1u);
  // The request holds an optional protocol, so this must be asserted before the id is read through
  // it.
  ASSERT_TRUE(h.controlPlane->issuedProtocols[0]);
  EXPECT_EQ(h.controlPlane->issuedProtocols[0]->id, 7);
  const auto &steps = h.controlPlane->verificationSteps.at(0);
  ASSERT_EQ(steps.size(), 3u);
  // The first check starts at once; the delays of the later ones are not fixed by this test.
  EXPECT_EQ(steps[0].delay, 0ms);
  for (const auto &step : steps) EXPECT_EQ(step.timeout, 32s);
}

// Covers the whole fallback path: the first connect is refused, its tunnel is stopped, the
// candidate is issued by the backend and the second connect succeeds.
TEST_F(ConnectSequenceTest, AFailedAttemptMovesToTheFallbackCandidateAfterAConfirmedStop) {
  h.controlPlane->issues.push_back(
      {issuedProfile("p1", 11, 7, "vless", {candidate(1, 12, 8, "trojan")}), nullptr});
  h.controlPlane->fallbackIssues.push_back({issuedProfile("p2", 12, 8, "trojan"), nullptr});
  // One queued error fails the first connect call and leaves nothing for the second, so the
  // candidate gets through.
  h.platform->connectErrors.push_back(platformError("connect_failed", "Engine refused."));

  auto run = press();
  h.advance(2s);
  ASSERT_TRUE(run->done());
  run->result();
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  ASSERT_EQ(h.platform->connects.size(), 2u);
  EXPECT_EQ(h.platform->connects[1].id, "issued-p2");
  EXPECT_GE(h.platform->disconnects, 1) << "the failed tunnel is stopped before the next";
  // Equal counts mean that no stop in this run released the kill switch. A single one that did
  // would open a gap in which traffic could leave outside the tunnel.
  EXPECT_EQ(h.platform->disconnectsKeepingKillSwitch, h.platform->disconnects)
      << "the next candidate follows: the kill switch keeps blocking";
  ASSERT_EQ(h.controlPlane->fallbackRequests.size(), 1u);
  EXPECT_EQ(h.controlPlane->fallbackRequests[0].rank, 1);
  EXPECT_TRUE(h.logged("warn", "Trying backend fallback #1: Server 12 / trojan."));
  // The failure of p1 has to be the first event and the success of p2 the last, so the two
  // profiles are reported as separate sessions.
  ASSERT_GE(h.neighbours->events.size(), 1u);
  EXPECT_EQ(h.neighbours->events[0].type, "connection_failed");
  EXPECT_EQ(h.neighbours->events[0].profileId, "p1");
  EXPECT_EQ(h.neighbours->events[0].reason, "Engine refused.");
  EXPECT_EQ(h.neighbours->eventTypes().back(), "connected:p2");
  // These markers belong to the fallback and to the stop made by the run itself. Left set, they
  // would make later code believe that a fallback or managed stop is still going on.
  EXPECT_FALSE(h.page->attempt().fallbackCandidateActive);
  EXPECT_FALSE(h.page->connection().managedDisconnectGeneration);
}

// The issue fails before there is a profile to start, so the platform must see a single connect
// call, for the candidate. The failed session is still reported, under the id carried by the
// exception.
TEST_F(ConnectSequenceTest, APreparationFailureWithCandidatesGoesStraightToTheFirstCandidate) {
  h.controlPlane->issues.push_back(
      {std::nullopt,
       preparationFailure("p0", {candidate(1, 12, 8, "trojan"), candidate(2, 13, 9, "wg")})});
  // Two candidates are offered but one answer is queued: the first candidate succeeds, so the
  // second is never requested.
  h.controlPlane->fallbackIssues.push_back({issuedProfile("p2", 12, 8, "trojan"), nullptr});

  auto run = press();
  h.advance(2s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_TRUE(h.logged("debug",
                       "Connect plan ready: node preparation failed for Frankfurt, 2 fallback "
                       "candidates."));
  EXPECT_EQ(h.neighbours->events.at(0).type, "connection_failed");
  EXPECT_EQ(h.neighbours->events.at(0).profileId, "p0");
  EXPECT_EQ(h.neighbours->events.at(0).reason, "node_preparation_failed");
  ASSERT_EQ(h.platform->connects.size(), 1u);
  EXPECT_EQ(h.platform->connects[0].id, "issued-p2");
}

TEST_F(ConnectSequenceTest, ATransientCandidateIssueFailureTriesTheNextAndAFinalOneIsNotShutDown) {
  h.controlPlane->issues.push_back(
      {std::nullopt,
       preparationFailure("p0", {candidate(1, 12, 8, "trojan"), candidate(2, 13, 9, "wg")})});
  // The answers are taken in order, so candidate 1 gets this failure and candidate 2 the profile
  // after it. The failure brings an empty candidate list of its own, which must not replace the
  // list the run is already working through.
  h.controlPlane->fallbackIssues.push_back({std::nullopt, preparationFailure("p2", {})});
  h.controlPlane->fallbackIssues.push_back({issuedProfile("p3", 13, 9, "wg"), nullptr});

  auto run = press();
  h.advance(2s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_TRUE(h.logged(
      "warn", "Backend candidate 1 could not be prepared: ConnectionProfilePreparationException."));
  EXPECT_EQ(h.platform->connects.at(0).id, "issued-p3");
}

TEST_F(ConnectSequenceTest, AnUnavailableCandidateIssueMovesToTheNextCandidate) {
  h.controlPlane->issues.push_back(
      {std::nullopt,
       preparationFailure("p0", {candidate(1, 12, 8, "trojan"), candidate(2, 13, 9, "wg")})});
  // A bare 503 without the preparation wrapper counts as transient too. The log line below differs
  // from the previous test's in the exception type it names.
  api::CorvaneApiResponse unavailable;
  unavailable.statusCode = 503;
  h.controlPlane->fallbackIssues.push_back(
      {std::nullopt, std::make_exception_ptr(api::CorvaneApiException(unavailable))});
  h.controlPlane->fallbackIssues.push_back({issuedProfile("p3", 13, 9, "wg"), nullptr});
  auto run = press();
  h.advance(2s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_TRUE(h.logged("warn", "Backend candidate 1 could not be prepared: CorvaneApiException."));
}

// The permission dialog can stay open for as long as the user likes. A stop in that time must win
// over an answer that arrives later.
TEST_F(ConnectSequenceTest, AStopDuringThePermissionRequestIgnoresItsAnswer) {
  h.platform->permissionGate.emplace();
  auto run = press();
  ASSERT_FALSE(run->done());
  TaskProbe<void> stop(h.page->stopConnection());
  // The stop runs to its end before the gate opens, so the answer reaches a run that is already
  // out of date.
  h.advance(1s);
  h.platform->permissionGate->complete();
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  // No issue was requested, so the late answer did not carry the run past the permission step.
  EXPECT_TRUE(h.controlPlane->issuedPreferences.empty());
  EXPECT_TRUE(h.platform->connects.empty());
}

// Unlike the 503 cases, a 403 is final: the run ends in the error state instead of moving on, and
// the message from the response body becomes the detail shown.
TEST_F(ConnectSequenceTest, AForbiddenCandidateIssueEndsTheRunWithTheFriendlyText) {
  h.controlPlane->issues.push_back(
      {std::nullopt, preparationFailure("p0", {candidate(1, 12, 8, "trojan")})});
  api::CorvaneApiResponse forbidden;
  forbidden.statusCode = 403;
  forbidden.body = R"({"message":"Upgrade to use this location."})";
  h.controlPlane->fallbackIssues.push_back(
      {std::nullopt, std::make_exception_ptr(api::CorvaneApiException(forbidden))});

  auto run = press();
  h.advance(2s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  ASSERT_TRUE(h.page->connection().connectFailure);
  EXPECT_EQ(h.page->connection().connectFailure->detail, "Upgrade to use this location.");
}

// One way for an attempt to end for good. `arrange` sets up the fakes before the run starts, and
// `wait` must be long enough for the run to finish. `failure` is the exact text expected on the
// failure page, in the log and in the reported event.
struct TerminalCase {
  const char *name;
  std::function<void(ControllerHarness &)> arrange;
  std::chrono::milliseconds wait;
  std::string failure;

  // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
  // raw bytes of the struct.
  friend void PrintTo(const TerminalCase &c, std::ostream *out) { *out << c.name; }
};

class TerminalFailureTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalFailureTest, TheLastFailureIsShownAfterTheTerminalShutdown) {
  ControllerHarness h;
  // The profile is issued without candidates, so whatever fails next is the last failure and leads
  // to the terminal shutdown.
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  GetParam().arrange(h);
  auto page = h.page;
  TaskProbe<void> run(page->runConnectionAction(
      [page]() -> QCoro::Task<> { co_await page->connectSelectedProfile(); }));
  h.advance(GetParam().wait);
  ASSERT_TRUE(run.done());
  run.result();
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
  EXPECT_FALSE(h.page->attempt().nativeAttemptActive);
  // The run's own disconnect is over by now, so its marker must be cleared, or a later disconnect
  // could be mistaken for that one.
  EXPECT_FALSE(h.page->connection().managedDisconnectGeneration);
  ASSERT_TRUE(h.page->connection().connectFailure);
  EXPECT_EQ(h.page->connection().connectFailure->reason, ConnectFailureReason::attemptFailed);
  EXPECT_EQ(h.page->connection().connectFailure->detail, GetParam().failure);
  // Even an attempt that the platform refused is followed by a disconnect, so no half-started
  // tunnel is left behind.
  EXPECT_GE(h.platform->disconnects, 1);
  EXPECT_TRUE(h.logged("error", "Connection attempt ended: " + GetParam().failure));
  ASSERT_FALSE(h.neighbours->events.empty());
  EXPECT_EQ(h.neighbours->events.back().type, "connection_failed");
  EXPECT_EQ(h.neighbours->events.back().reason, GetParam().failure);
}

// The waits follow from how each failure is found. A refusal shows at once, a stopped tunnel needs
// repeated reports after the grace period, so 4 s, and a tunnel that stays in connecting has to
// outlast the 45 s window, so 50 s. The generator at the end turns the case names into test names,
// which must therefore be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TerminalFailureTest,
    ::testing::Values(
        TerminalCase{"PlatformRefusal",
                     [](ControllerHarness &h) {
                       h.platform->connectErrors.push_back(
                           platformError("invalid_config", "The configuration is invalid."));
                     },
                     1s, "The configuration is invalid."},
        TerminalCase{"StoppedBeforeConnected",
                     [](ControllerHarness &h) { h.platform->connectStage.reset(); }, 4s,
                     "Native VPN tunnel stopped before reporting connected."},
        TerminalCase{"StoppedWithNativeError",
                     [](ControllerHarness &h) {
                       h.platform->connectStage.reset();
                       // An error text in the snapshot takes the place of the general message
                       // about a stopped tunnel. The spaces around it check that it is trimmed
                       // before it is shown.
                       h.platform->snapshot = snapshotAt(VpnConnectionStage::disconnected,
                                                         std::nullopt, "  Handshake failed.  ");
                     },
                     4s, "Handshake failed."},
        TerminalCase{
            "NeverConnected",
            [](ControllerHarness &h) { h.platform->connectStage = VpnConnectionStage::connecting; },
            50s, "VPN connection timed out."},
        TerminalCase{"VerificationFailed",
                     [](ControllerHarness &h) { h.controlPlane->verifications.push_back(false); },
                     2s,
                     "Tunnel started, but CorvaneVPN could not verify internet access through "
                     "the VPN."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConnectSequenceTest, DisconnectedReportsNeedTwoInARowAfterTheGracePeriod) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  // With no stage set for the connect call, the reports come from the script below.
  h.platform->connectStage.reset();
  // 1 s: ignored (grace); 2 s: one; 3 s: connecting resets the count; 4 s, 5 s: two.
  h.platform->scriptedSnapshots = {
      snapshotAt(VpnConnectionStage::disconnected), snapshotAt(VpnConnectionStage::disconnected),
      snapshotAt(VpnConnectionStage::connecting), snapshotAt(VpnConnectionStage::disconnected)};
  auto run = press();
  // The extra 50 ms put this check after the report at 4 s and before the one at 5 s. One
  // disconnected report has been counted since the reset, so the run must still be waiting.
  h.advance(4s + 50ms);
  EXPECT_FALSE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);
  // The clock now stands just past 6 s, so the second report in a row, at 5 s, has been seen and
  // ends the attempt.
  h.advance(2s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectFailure->detail,
            "Native VPN tunnel stopped before reporting connected.");
}

// A request already sent cannot be called back, so its profile may still arrive after the stop.
// The run must recognise that it is stale and drop it before the platform is touched.
TEST_F(ConnectSequenceTest, AUserStopDuringTheIssueDropsTheLateProfile) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  h.controlPlane->issueGate.emplace();
  auto run = press();
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);

  TaskProbe<void> stop(h.page->stopConnection());
  EXPECT_FALSE(h.page->connection().connectionActionInFlight)
      << "the button is usable again at once";
  h.advance(1s);
  ASSERT_TRUE(stop.done());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);

  // The late profile arrives here, with the page already disconnected. The 2 s that follow give a
  // wrongly continued run time to show itself.
  h.controlPlane->issueGate->complete();
  h.advance(2s);
  ASSERT_TRUE(run->done());
  run->result();
  EXPECT_TRUE(h.platform->connects.empty()) << "a stale profile reached the platform";
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->connection().connectFailure);
  // The cancelled session is closed exactly once, even though both the stop and the late profile
  // pass through the run's cleanup.
  ASSERT_EQ(h.neighbours->events.size(), 1u);
  EXPECT_EQ(h.neighbours->events[0].type, "connection_failed");
  EXPECT_EQ(h.neighbours->events[0].reason, "client_cancelled_before_connect");
  EXPECT_TRUE(h.logged("info", "Connection attempt cancelled by user."));
  EXPECT_TRUE(h.logged("debug", "Ignoring stale issued profile after cancel."));
}

// The protocol test's context is made asynchronously; an Auto issue waits for it and sends
// it, and a stop while it is made leaves no issue behind.
TEST_F(ConnectSequenceTest, AnAutoIssueWaitsForTheProtocolTestContext) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  h.neighbours->testContext = Json::parse(R"({"preferred_pair":{"server_id":11,"protocol_id":7}})");
  // Holds the context open, so the next check can show that no issue is sent before it is ready.
  h.neighbours->contextGate.emplace();
  auto run = press();
  EXPECT_TRUE(h.controlPlane->issuedPreferences.empty()) << "issued before the context was made";
  h.neighbours->contextGate->complete();
  h.advance(2s);
  ASSERT_TRUE(run->done());
  ASSERT_EQ(h.controlPlane->issuedPreferences.size(), 1u);
  EXPECT_EQ(h.controlPlane->issuedPreferences[0]["protocol_test_context"],
            h.neighbours->testContext);
  EXPECT_EQ(h.page->connection().connectionState, State::connected);

  // A stop while the context is made: the stale run issues nothing.
  TaskProbe<void> stop(h.page->stopConnection());
  // The first run is connected at this point, so it has to be stopped before a second press can
  // start a new run.
  h.advance(1s);
  // This answer is queued so that a run that wrongly went on would get a usable profile and show
  // up in the counts below.
  h.controlPlane->issues.push_back({issuedProfile("p3", 11, 7, "vless"), nullptr});
  h.neighbours->contextGate.emplace();
  auto stale = press();
  TaskProbe<void> early(h.page->stopConnection());
  h.advance(1s);
  h.neighbours->contextGate->complete();
  h.advance(2s);
  ASSERT_TRUE(stale->done());
  // Both counts are still those of the first run: the stale run neither requested an issue nor
  // reached the platform.
  EXPECT_EQ(h.controlPlane->issuedPreferences.size(), 1u);
  EXPECT_EQ(h.platform->connects.size(), 1u);
}

TEST_F(ConnectSequenceTest, AUserStopDuringVerificationShowsNoFailure) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  // This gate is never opened, so the run below can end only because of the stop and not because a
  // verification result came in.
  h.controlPlane->verificationGate.emplace();
  auto run = press();
  h.advance(1s);
  ASSERT_EQ(h.page->connection().connectionState, State::verifying);
  TaskProbe<void> stop(h.page->stopConnection());
  h.advance(1s);
  ASSERT_TRUE(run->done());
  ASSERT_TRUE(stop.done());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  // A stop by the user is not a failure, even though it breaks off a verification that had no
  // result yet.
  EXPECT_FALSE(h.page->connection().connectFailure);
  EXPECT_FALSE(h.page->attempt().nativeAttemptActive);
  // The session that never connected closes as failed with the stop's reason.
  ASSERT_EQ(h.neighbours->events.size(), 1u);
  EXPECT_EQ(h.neighbours->events[0].reason, "client_stopped_before_connect");
}

// A refusal is the user's own choice, so the run ends in the plain disconnected state, before any
// issue and without the clock moving.
TEST_F(ConnectSequenceTest, RefusedPermissionEndsQuietlyWithoutAFailurePage) {
  h.platform->permission = false;
  auto run = press();
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
  EXPECT_FALSE(h.page->connection().connectFailure);
  EXPECT_TRUE(h.controlPlane->issuedPreferences.empty());
  EXPECT_TRUE(h.logged("debug", "VPN permission result: false."));
}

TEST_F(ConnectSequenceTest, NoServerOrAnUnconnectableProfileStopsBeforeConnecting) {
  // No server has this id, so the selection resolves to nothing and the user is asked to choose a
  // location.
  h.seam().selection().selectedServerId = "missing";
  auto missing = press();
  ASSERT_TRUE(missing->done());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_EQ(h.neighbours->messages, std::vector<std::string>{"Choose a location to connect."});

  // This server exists but has no configuration to start. The user is sent to the import page with
  // the city in the text, in place of a message or a failure page.
  domain::VpnProfile empty;
  empty.id = "imported";
  empty.city = "Oslo";
  h.seam().selection().servers.push_back(
      VpnServer{empty, std::nullopt, ServerHealthStatus::noConfig});
  h.seam().selection().selectedServerId = "imported";
  auto unusable = press();
  ASSERT_TRUE(unusable->done());
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
  EXPECT_EQ(h.neighbours->importRoutes,
            std::vector<std::string>{"Import a manual VPN config for Oslo before connecting."});
  EXPECT_TRUE(h.platform->connects.empty());
}

TEST_F(ConnectSequenceTest, AnImportedProfileConnectsAsItIsWithoutAnIssue) {
  domain::VpnProfile imported;
  imported.id = "imported";
  imported.name = "Home router";
  imported.city = "Oslo";
  imported.protocol = domain::VpnProtocol::wireGuard;
  // The raw configuration is what makes this profile usable as it stands, so neither an issue nor
  // a new key is needed.
  imported.rawConfig = "[Interface]\nPrivateKey = x\n";
  h.seam().selection().servers.push_back(
      VpnServer{imported, std::nullopt, ServerHealthStatus::ready});
  h.seam().selection().selectedServerId = "imported";
  auto run = press();
  h.advance(1s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_TRUE(h.controlPlane->issuedPreferences.empty());
  EXPECT_EQ(h.platform->keyGenerations, 0);
  EXPECT_EQ(h.platform->connects.at(0).id, "imported");
  // The protocol of a local profile is fixed, so it gets the same three checks as one pinned by
  // the user, not the two quick ones of Auto.
  EXPECT_EQ(h.controlPlane->verificationSteps.at(0).size(), 3u) << "a local profile is pinned";
}

TEST_F(ConnectSequenceTest, ATransportFailureWhileOfflineEntersReconnecting) {
  platform::VpnNetworkPathSnapshot offline;
  offline.isReachable = false;
  // The path must be known as offline before the press, because that decides how the failed lookup
  // is judged. The next test throws the same error while online and gets a failure page.
  h.page->handleNetworkPathSnapshot(offline);
  h.controlPlane->issues.push_back(
      {std::nullopt, std::make_exception_ptr(std::runtime_error("Failed host lookup: api"))});
  auto run = press();
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::reconnecting);
  // The wish to be connected survives, and the retry timer below acts on it. A connect failure
  // would clear the way for the user to press again instead.
  EXPECT_TRUE(h.page->connection().wantsVpnConnected);
  EXPECT_TRUE(h.page->hasReconnectTimer());
  EXPECT_TRUE(h.logged("warn",
                       "CorvaneVPN could not reach the network during connection profile. It "
                       "keeps trying."));
}

TEST_F(ConnectSequenceTest, TheSameFailureWhileOnlineIsAConnectFailure) {
  h.controlPlane->issues.push_back(
      {std::nullopt, std::make_exception_ptr(std::runtime_error("Failed host lookup: api"))});
  auto run = press();
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  EXPECT_EQ(h.page->connection().connectFailure->detail, "Failed host lookup: api");
}

TEST_F(ConnectSequenceTest, WithoutAControlPlaneABackendConnectFails) {
  // Emptying the pointer leaves the page without a backend. The selected server needs an issue, so
  // the run must end with a readable error and not dereference it.
  h.seam().controlPlane().reset();
  auto run = press();
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  EXPECT_EQ(h.page->connection().connectFailure->detail, "Backend API is not ready yet.");
}

// Time spent without a network must not count against the tunnel, and a native error in that time
// is not final. Once the network is back, the full window starts again.
TEST_F(ConnectSequenceTest, ANativeErrorWhileOfflineWaitsForTheNetworkAndGetsAFreshWindow) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  h.platform->connectStage = VpnConnectionStage::error;
  h.platform->snapshot = snapshotAt(VpnConnectionStage::error, std::nullopt, "Link down.");
  auto run = press();
  platform::VpnNetworkPathSnapshot offline;
  offline.isReachable = false;
  // The network goes away after the press, while the run is already waiting for the tunnel. From
  // here the 60 s step alone is longer than the whole 45 s window.
  h.page->handleNetworkPathSnapshot(offline);
  h.advance(60s);
  EXPECT_FALSE(run->done()) << "the 45 s window waits while the network is gone";
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);

  platform::VpnNetworkPathSnapshot online;
  online.isReachable = true;
  h.platform->connectStage.reset();
  // The native error is replaced by connecting, so after the return of the network only the
  // timeout can end the run.
  h.platform->snapshot = snapshotAt(VpnConnectionStage::connecting);
  h.page->handleNetworkPathSnapshot(online);
  // Counted from the return of the network, 44 s is inside the 45 s window and the next 2 s reach
  // 46 s, outside it. A window that had kept running from the press would have ended long before.
  h.advance(44s);
  EXPECT_FALSE(run->done());
  h.advance(2s);
  ASSERT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectFailure->detail, "VPN connection timed out.");
}

// The wait has to be measured with a clock that wall time changes do not touch. Otherwise the jump
// forward would end it at once and the jump back would add two hours to it.
TEST_F(ConnectSequenceTest, AWallClockCorrectionNeitherEndsNorStretchesTheConnectedWait) {
  // Waking from sleep moves the wall clock on; a time sync may move it back.
  for (const std::chrono::hours jump : {2h, -2h}) {
    SCOPED_TRACE(jump.count());
    // Each direction gets its own harness, because the first pass leaves its page in the error
    // state and its clock moved.
    ControllerHarness fresh;
    fresh.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
    fresh.platform->connectStage = VpnConnectionStage::connecting;
    auto page = fresh.page;
    TaskProbe<void> run(page->runConnectionAction(
        [page]() -> QCoro::Task<> { co_await page->connectSelectedProfile(); }));
    fresh.advance(2s);
    fresh.clock->jumpWallTime(jump);
    // The run has waited 2 s + 40 s = 42 s, just inside the 45 s window. The 5 s that follow bring
    // it to 47 s and end it, whichever way the wall clock jumped.
    fresh.advance(40s);
    EXPECT_FALSE(run.done());
    EXPECT_EQ(page->connection().connectionState, State::connecting);
    fresh.advance(5s);
    ASSERT_TRUE(run.done());
    EXPECT_EQ(page->connection().connectFailure->detail, "VPN connection timed out.");
  }
}

TEST_F(ConnectSequenceTest, AUserStopWhileTheFailedTunnelIsConfirmedStoppedShowsNoFailure) {
  h.controlPlane->issues.push_back(
      {issuedProfile("p1", 11, 7, "vless", {candidate(1, 12, 8, "trojan")}), nullptr});
  h.platform->connectErrors.push_back(platformError("connect_failed", "Engine refused."));
  // The platform stays in disconnecting after the stop request, so the stop is never confirmed and
  // the run is held between the failed tunnel and the candidate.
  h.platform->disconnectKeeps = VpnConnectionStage::disconnecting;
  auto run = press();
  h.advance(1s);
  EXPECT_FALSE(run->done());
  // The marker holds the generation of the current attempt, which tells the run's own disconnect
  // apart from one left over from an earlier attempt.
  EXPECT_EQ(h.page->connection().managedDisconnectGeneration,
            h.page->connection().connectionGeneration);
  // The fallback is shown as active, with its label, before the candidate is even requested.
  EXPECT_TRUE(h.page->attempt().fallbackCandidateActive);
  EXPECT_EQ(h.page->attempt().fallbackCandidateLabel, "trojan");

  TaskProbe<void> stop(h.page->stopConnection());
  // The run ends as soon as the stop is called, without the clock moving and without a confirmed
  // stop. The candidate is then never requested.
  ASSERT_TRUE(run->done());
  EXPECT_FALSE(h.page->connection().connectFailure);
  EXPECT_TRUE(h.controlPlane->fallbackRequests.empty());
  h.advance(1s);
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
}

// The platform may take its time to accept a profile; a stop meanwhile must still end with
// the tunnel that call brings up taken down again.
TEST_F(ConnectSequenceTest, AStopWhileThePlatformStartsTheTunnelTakesItDownAfterwards) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  // Holds the platform's connect call open: the call is recorded but has not returned when the
  // stop comes.
  h.platform->connectGate.emplace();
  auto run = press();
  h.advance(1s);
  ASSERT_EQ(h.platform->connects.size(), 1u);
  TaskProbe<void> stop(h.page->stopConnection());
  h.advance(1s);
  EXPECT_TRUE(stop.done());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  // The call returns after the stop has finished, so the first disconnect could not cover the
  // tunnel it brings up. The stale run has to take that one down, which is why the platform's own
  // stage is checked below as well as the page's.
  h.platform->connectGate->complete();
  h.advance(2s);
  EXPECT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_EQ(h.platform->snapshot.stage, VpnConnectionStage::disconnected);
  EXPECT_FALSE(h.page->connection().connectFailure);
  EXPECT_FALSE(h.page->attempt().nativeAttemptActive);
}

TEST_F(ConnectSequenceTest, TheSecondlyPollLeavesTheFallbackRoadAlone) {
  h.controlPlane->issues.push_back(
      {issuedProfile("p1", 11, 7, "vless", {candidate(1, 12, 8, "wg")}), nullptr});
  h.controlPlane->fallbackIssues.push_back({issuedProfile("p2", 12, 8, "wg"), nullptr});
  // The first tunnel fails its verification, and the list holds nothing for the second, which is
  // expected to pass.
  h.controlPlane->verifications = {false};
  auto run = press();
  // The clock moves with the page's poll running beside the connect run. The poll sees the first
  // tunnel stop on the way to the candidate and must not take that for a lost connection.
  h.advancePolling(30s);
  EXPECT_TRUE(run->done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  // One connect per profile: a reconnect started by the poll would show up as a third.
  EXPECT_EQ(h.platform->connects.size(), 2u);
}

TEST_F(ConnectSequenceTest, ALostTunnelComesBackWhileThePollRuns) {
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  // This second answer serves the reconnect, which asks for a new issue instead of reusing the
  // first profile.
  h.controlPlane->issues.push_back({issuedProfile("p2", 12, 7, "vless"), nullptr});
  auto run = press();
  h.advancePolling(3s);
  ASSERT_EQ(h.page->connection().connectionState, State::connected);
  // The tunnel drops with no stop from the user, so the page still wants a connection and has to
  // bring it back on its own.
  h.platform->snapshot = snapshotAt(VpnConnectionStage::disconnected);
  h.advancePolling(3s);
  EXPECT_EQ(h.page->connection().connectionState, State::reconnecting);
  h.advancePolling(10s);
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_EQ(h.platform->connects.size(), 2u);
}

// Keys come from the tags first, in their order, and then from the profile's own protocol, in
// lower case. In the third case the tag gives amneziawg and the protocol then adds wireguard. In
// the second neither belongs to the family, so the list is empty.
TEST(WireGuardProtocolKeysTest, CollectsTheWireGuardFamilyInOrderWithoutRepeats) {
  struct Case {
    std::vector<std::string> tags;
    domain::VpnProtocol protocol;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {{"backend-protocol-type:WireGuard", "backend-available-protocol-type:amneziawg"},
       domain::VpnProtocol::vless,
       {"wireguard", "amneziawg"}},
      {{"backend-protocol-type:vless", "backend-available-protocol-type:trojan"},
       domain::VpnProtocol::vless,
       {}},
      {{"backend-available-protocol-type:AmneziaWG"},
       domain::VpnProtocol::wireGuard,
       {"amneziawg", "wireguard"}},
  };
  for (const Case &c : cases) {
    domain::VpnProfile profile;
    profile.protocol = c.protocol;
    profile.tags = c.tags;
    EXPECT_EQ(HomePageState::wireGuardProtocolKeysForProfile(profile), c.keys);
  }
}

// Id 7 against a pin of 8 fails although both slugs are wg, so a slug cannot override ids that
// disagree. The slug decides when the pin has no id, and a pin with neither matches nothing.
TEST(ProtocolPinTest, IdsDecideWhenBothArePresentElseTheSlug) {
  api::ControlPlaneProtocol pinned;
  pinned.id = 7;
  pinned.slug = "wg";
  EXPECT_FALSE(matchesProtocolPin(pinned, 8, std::string("wg")));
  EXPECT_TRUE(matchesProtocolPin(pinned, std::nullopt, std::string("wg")));
  EXPECT_TRUE(matchesProtocolPin(pinned, 7, std::nullopt));
  EXPECT_FALSE(matchesProtocolPin(pinned, std::nullopt, std::nullopt));
}

// The text depends on the kind of failure. A preparation failure gives the same text as the 503 it
// wraps, so the user does not see which stage failed, while an ordinary exception shows its own
// message.
TEST(ConnectionProfileErrorMessageTest, MapsFailuresToTheTextsShown) {
  api::CorvaneApiResponse unavailable;
  unavailable.statusCode = 503;
  EXPECT_EQ(HomePageState::connectionProfileErrorMessage(
                std::make_exception_ptr(api::CorvaneTimeoutException("slow"))),
            "The connection request timed out. Please try again.");
  EXPECT_EQ(HomePageState::connectionProfileErrorMessage(
                std::make_exception_ptr(api::CorvaneApiException(unavailable))),
            "Could not reach the VPN service. Please try again.");
  EXPECT_EQ(HomePageState::connectionProfileErrorMessage(preparationFailure("p", {})),
            "Could not reach the VPN service. Please try again.");
  EXPECT_EQ(HomePageState::connectionProfileErrorMessage(
                std::make_exception_ptr(std::runtime_error("Plain failure."))),
            "Plain failure.");
}

}  // namespace
}  // namespace corvane::home
