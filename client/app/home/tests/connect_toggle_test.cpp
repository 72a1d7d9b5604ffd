// The connection toggle in each state, and the ways a run started by it ends without a
// tunnel: aborted quietly, or failed with the failure page.

#include <gtest/gtest.h>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/protocols/connection_preferences.h"
#include "client/app/home/protocols/protocol_labels.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::TaskProbe;
using namespace std::chrono_literals;
using testing::ControllerHarness;
using testing::issuedProfile;
using testing::vlessOption;
using State = ConnectionStateType;

// Looked up through logged(), which compares the whole message, so a change of one character in
// the controller's text makes the expectation fail.
constexpr const char *kCancelledLine = "Connection attempt cancelled by user.";
constexpr const char *kNoNetworkLine =
    "Connect refused: this device has no network to connect through.";

// Sets the status and the flag to the same verdict, so a reader of either field sees a device that
// is offline.
platform::VpnNetworkPathSnapshot unreachablePath() {
  platform::VpnNetworkPathSnapshot path;
  path.status = platform::VpnNetworkPathStatus::unsatisfied;
  path.isReachable = false;
  return path;
}

// Presses the toggle and lets every timer and pause of the run take its turn.
void toggle(ControllerHarness &h, std::optional<ProtocolPreferenceOption> protocol = {}) {
  // The five seconds pass in steps of 100 ms, which gives timers armed by earlier timers a chance
  // to fire within the same call.
  TaskProbe<void> press(h.page->handleToggleConnection(std::move(protocol)));
  h.advance(5s);
  // A fatal assertion leaves only this helper, so the calling test carries on with its own
  // expectations. It also keeps result() from being read on a press that is still running.
  ASSERT_TRUE(press.done());
  // Rethrows whatever escaped the press, so a toggle that ends with an exception fails the test
  // instead of passing unnoticed.
  press.result();
}

// One row of the state table. `setup` runs on a finished harness just before the press; the counts
// are calls that reached the fake platform during the press, and `after` is the page state once
// the run has settled.
struct ToggleCase {
  const char *name;
  std::function<void(ControllerHarness &)> setup;
  std::size_t connects;
  int disconnects;
  State after;
  bool cancelledLine;

  // GoogleTest finds this by argument lookup and prints the row's name on a failure instead of the
  // raw bytes of the struct.
  friend void PrintTo(const ToggleCase &c, std::ostream *out) { *out << c.name; }
};

class ToggleStateTest : public ::testing::TestWithParam<ToggleCase> {};

// Each row gets a fresh harness, so neither the counters nor the log carry over from another row.
TEST_P(ToggleStateTest, StopsConnectsOrDoesNothing) {
  const ToggleCase &c = GetParam();
  ControllerHarness h;
  // The profile is scripted for each row, also for those that must not connect. A row that
  // connected by mistake then shows as a wrong connect count, not as an error about an empty issue
  // queue.
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  c.setup(h);

  toggle(h);

  EXPECT_EQ(h.platform->connects.size(), c.connects);
  EXPECT_EQ(h.platform->disconnects, c.disconnects);
  EXPECT_EQ(h.page->connection().connectionState, c.after);
  EXPECT_EQ(h.logged("info", kCancelledLine), c.cancelledLine);
  h.page->dispose();
}

// Puts page and platform in step as if a tunnel were up: the page wants a connection and the
// platform reports loc-de as connected, even when the page state under test is connecting or
// reconnecting. The fake's disconnect later replaces that snapshot with a disconnected one.
void live(ControllerHarness &h, State state) {
  h.seam().connection().connectionState = state;
  h.seam().connection().wantsVpnConnected = true;
  h.platform->snapshot = testing::snapshotAt(domain::VpnConnectionStage::connected, "loc-de");
}

// The lambda at the end turns each row's name into the test name, so the names must be unique and
// hold only characters GoogleTest accepts there, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    States, ToggleStateTest,
    ::testing::Values(
        ToggleCase{"DisconnectedConnects", [](ControllerHarness &) {}, 1, 0, State::connected,
                   false},
        ToggleCase{"ErrorWithAFailurePageConnectsAgain",
                   [](ControllerHarness &h) {
                     // An error state without the wish to be connected is not a stop request, so
                     // the press starts a new run: one connect, no disconnect.
                     h.seam().connection().connectionState = State::error;
                     h.seam().connection().connectFailure =
                         ConnectFailure{ConnectFailureReason::attemptFailed, "old", std::nullopt};
                   },
                   1, 0, State::connected, false},
        ToggleCase{"ConnectedStopsWithoutTheCancelLine",
                   [](ControllerHarness &h) { live(h, State::connected); }, 0, 1,
                   State::disconnected, false},
        ToggleCase{"ConnectingStopsAndSaysSo",
                   [](ControllerHarness &h) { live(h, State::connecting); }, 0, 1,
                   State::disconnected, true},
        ToggleCase{"ReconnectingStops", [](ControllerHarness &h) { live(h, State::reconnecting); },
                   0, 1, State::disconnected, true},
        ToggleCase{"WantedButStillDisconnectedStops",
                   [](ControllerHarness &h) { h.seam().connection().wantsVpnConnected = true; }, 0,
                   1, State::disconnected, true},
        ToggleCase{"QuittingDoesNothing",
                   [](ControllerHarness &h) { h.seam().reconnect().appExitInProgress = true; }, 0,
                   0, State::disconnected, false},
        ToggleCase{"AProtocolTestHoldsTheToggleEvenWhenConnected",
                   [](ControllerHarness &h) {
                     // The same setup without the protocol test is the row that stops with one
                     // disconnect, so the zero expected here is owed to the running test alone.
                     live(h, State::connected);
                     h.page->beginProtocolTest(api::CorvaneRequestCancellation(h.clock));
                   },
                   0, 0, State::connected, false},
        ToggleCase{
            "AnActionInFlightIgnoresTheConnect",
            [](ControllerHarness &h) { h.seam().connection().connectionActionInFlight = true; }, 0,
            0, State::disconnected, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The refusal has to come before a profile is requested. No issue is scripted here, and the fake
// control plane throws on an empty queue, so a run that went on would meet that error instead of
// noNetwork.
TEST(ConnectToggleTest, WithoutANetworkTheToggleShowsTheNoNetworkFailureInstead) {
  ControllerHarness h;
  h.page->handleNetworkPathSnapshot(unreachablePath());
  toggle(h);
  EXPECT_TRUE(h.platform->connects.empty());
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
  // Compares the whole record: the reason alone is set, with an empty detail and no protocol
  // label.
  EXPECT_EQ(h.page->connection().connectFailure,
            (ConnectFailure{ConnectFailureReason::noNetwork, "", std::nullopt}));
  EXPECT_TRUE(h.logged("warn", kNoNetworkLine));
}

// Covers both halves of the preview, a connect that only waits out a delay and a stop, and checks
// that neither calls the platform.
TEST(ConnectToggleTest, WithoutALifecycleThePreviewConnectRuns) {
  ControllerHarness h;
  // The harness turns this capability on, so it has to be switched off before the press.
  h.seam().settings().capabilities.supportsLifecycle = false;
  // Pressed without the toggle() helper, because that would run the clock past the connecting
  // state checked next.
  TaskProbe<void> press(h.page->handleToggleConnection());
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);
  EXPECT_TRUE(h.page->connection().connectionActionInFlight);
  // The delay comes from the page's own constant, so changing it there does not break this test.
  h.advance(HomePageState::kPreviewConnectDelay);
  ASSERT_TRUE(press.done());
  EXPECT_EQ(h.page->connection().connectionState, State::connected);
  EXPECT_TRUE(h.platform->connects.empty());

  toggle(h);
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_EQ(h.platform->disconnects, 0) << "the preview stop never reaches the platform";
}

// Two presses overlap. The first is held inside the issue call, and the second finds the state at
// connecting and therefore counts as a stop.
TEST(ConnectToggleTest, AStopPressedDuringTheConnectAbandonsTheRun) {
  ControllerHarness h;
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  // Makes the fake's issue call wait after it has recorded the request, which keeps the first run
  // open for as long as the test needs.
  h.controlPlane->issueGate.emplace();
  TaskProbe<void> connect(h.page->handleToggleConnection());
  EXPECT_EQ(h.page->connection().connectionState, State::connecting);

  TaskProbe<void> stop(h.page->handleToggleConnection());
  h.advance(1s);
  ASSERT_TRUE(stop.done());
  // Checked before the gate opens: the button must be free even though the issue call of the first
  // run has not been answered yet.
  EXPECT_FALSE(h.page->connection().connectionActionInFlight) << "the stop released the button";
  // Now the fake hands out the scripted profile, after the stop. The run that asked for it must
  // neither connect with it nor turn the disconnected state into a failure.
  h.controlPlane->issueGate->complete();
  h.advance(1s);
  ASSERT_TRUE(connect.done());
  EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
  EXPECT_TRUE(h.platform->connects.empty()) << "the late profile is dropped";
  EXPECT_FALSE(h.page->connection().connectFailure);
  EXPECT_TRUE(h.logged("info", kCancelledLine));
}

// The same refusal ends in two ways: a plain connect returns quietly to disconnected, while a
// switch to another protocol ends on the failure page and names the protocol.
TEST(ConnectToggleTest, RefusedPermissionFailsOnlyAProtocolSwitch) {
  struct Case {
    const char *name;
    bool switching;
    State after;
    bool failurePage;
  };
  for (const Case &c : {Case{"plain connect", false, State::disconnected, false},
                        Case{"protocol switch", true, State::error, true}}) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    // The platform answers false rather than throwing, which is a different path from the
    // permissionError test further down.
    h.platform->permission = false;
    if (c.switching) {
      // The location has to offer VLESS and the preferences have to name it, or the setup would
      // not describe a switch to that protocol.
      h.seam().selection().servers.edit()[0].profile.tags.push_back(
          "backend-available-protocol-slug:vless");
      h.neighbours->options = {vlessOption()};
      h.seam().settings().preferences.defaultProtocolKey = vlessOption().key;
      h.seam().settings().preferences.defaultProtocol = domain::VpnProtocol::vless;
      // This label comes back as the protocol label of the failure expected below.
      h.seam().connection().pendingProtocolLabel = "VLESS";
    }
    toggle(h);
    EXPECT_EQ(h.page->connection().connectionState, c.after);
    EXPECT_FALSE(h.page->connection().wantsVpnConnected);
    EXPECT_TRUE(h.platform->connects.empty());
    // Compared in both directions: a missing page fails the switch, and an unexpected page fails
    // the plain connect.
    ASSERT_EQ(h.page->connection().connectFailure.has_value(), c.failurePage);
    if (c.failurePage) {
      EXPECT_EQ(h.page->connection().connectFailure,
                (ConnectFailure{ConnectFailureReason::attemptFailed,
                                "VPN permission was not granted.", "VLESS"}));
      EXPECT_TRUE(h.logged("error", "Connection attempt ended: VPN permission was not granted."));
    }
  }
}

// canConnect has three values, and only an explicit false blocks the run. No answer is treated
// like true and still connects.
TEST(ConnectToggleTest, AProtocolTheBackendRefusesAbortsTheRunWithItsReason) {
  struct Case {
    const char *name;
    std::optional<bool> canConnect;
    bool connects;
  };
  for (const Case &c : {Case{"refused", false, false}, Case{"no answer", std::nullopt, true},
                        Case{"allowed", true, true}}) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
    ProtocolPreferenceOption option = vlessOption();
    option.backendProtocol.access.canConnect = c.canConnect;
    // The reason is set in all three cases, so the allowed ones also show that a reason by itself
    // blocks nothing.
    option.backendProtocol.access.reason = "plan_upgrade_required";
    toggle(h, option);

    EXPECT_EQ(h.platform->connects.size(), c.connects ? 1u : 0u);
    if (!c.connects) {
      EXPECT_EQ(h.page->connection().connectionState, State::disconnected);
      EXPECT_FALSE(h.page->connection().connectFailure);
      // The fake adds an entry for each issue call before it does anything else, so an empty list
      // proves the backend was not asked for a profile.
      EXPECT_TRUE(h.controlPlane->issuedPreferences.empty()) << "nothing was requested";
      EXPECT_TRUE(h.logged("warn", "Blocked VLESS before connect: plan_upgrade_required."));
      // Comparing the whole list also proves that the message was shown exactly once.
      EXPECT_EQ(h.neighbours->messages, std::vector<std::string>{protocolUnavailableMessage(
                                            "plan_upgrade_required", ProtocolTexts::english())});
    }
  }
}

// The permission call throws instead of answering false. The press itself must still end normally,
// since toggle() would rethrow an error that got out.
TEST(ConnectToggleTest, AnErrorThatEscapesTheRunStillEndsOnTheFailurePage) {
  ControllerHarness h;
  h.platform->permissionError =
      std::make_exception_ptr(platform::PlatformException("permission_failed", "Helper died."));
  toggle(h);
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  EXPECT_FALSE(h.page->connection().wantsVpnConnected);
  // The attempt flag, the action flag and the wish to connect must all be cleared, not just the
  // state, or the page would still look busy behind the failure page.
  EXPECT_FALSE(h.page->attempt().nativeAttemptActive);
  EXPECT_FALSE(h.page->connection().connectionActionInFlight);
  ASSERT_TRUE(h.page->connection().connectFailure);
  EXPECT_EQ(h.page->connection().connectFailure->reason, ConnectFailureReason::attemptFailed);
  EXPECT_FALSE(h.page->connection().connectFailure->detail.empty());
}

TEST(ConnectToggleTest, ANativeConnectErrorIsShownLoggedAndReported) {
  ControllerHarness h;
  h.controlPlane->issues.push_back({issuedProfile("p1", 11, 7, "vless"), nullptr});
  // The fake records the connect and then throws this error, so its snapshot never changes to
  // connected.
  h.platform->connectErrors.push_back(std::make_exception_ptr(
      platform::PlatformException("connect_failed", "The tunnel service is not running.")));
  toggle(h);
  EXPECT_EQ(h.page->connection().connectionState, State::error);
  ASSERT_TRUE(h.page->connection().connectFailure);
  // The log expectation is built from the text the page shows, which ties the two together without
  // fixing the wording.
  const std::string detail = h.page->connection().connectFailure->detail;
  EXPECT_FALSE(detail.empty());
  EXPECT_TRUE(h.logged("error", "Connection attempt ended: " + detail));
  ASSERT_FALSE(h.neighbours->events.empty());
  EXPECT_EQ(h.neighbours->events.back().type, "connection_failed");
}

// Goes through each state twice on one harness. For example, error without the wish to connect is
// not a stop request, but error with it is.
TEST(ConnectToggleTest, IsAStopRequestExactlyWhenWantedOrLive) {
  ControllerHarness h;
  for (State state : kAllConnectionStates) {
    SCOPED_TRACE(memberName(state));
    h.seam().connection().connectionState = state;
    // Needs resetting in each round, because the previous round left it true.
    h.seam().connection().wantsVpnConnected = false;
    EXPECT_EQ(h.page->isStopConnectionRequest(),
              state != State::disconnected && state != State::error);
    h.seam().connection().wantsVpnConnected = true;
    EXPECT_TRUE(h.page->isStopConnectionRequest());
  }
}

}  // namespace
}  // namespace corvane::home
