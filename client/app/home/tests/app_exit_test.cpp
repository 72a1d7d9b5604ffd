// The quit request: when it asks, what the answers do, and what an unconfirmed stop leaves
// for the next quit.

#include <gtest/gtest.h>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::TaskProbe;
using namespace std::chrono_literals;
using testing::ControllerHarness;
using Stage = domain::VpnConnectionStage;
using State = ConnectionStateType;

// One row of the table. The test stores the dialog answer first and then runs setup, so a row may
// change the page, the platform or the settings before the quit is requested. The counts start
// from a fresh harness, so they are totals for that one request.
struct ExitCase {
  const char *name;
  std::function<void(ControllerHarness &)> setup;
  // Scripted reply of the quit dialog. It matters only in rows with one dialog: the idle row
  // passes true and still expects no disconnect.
  bool disconnectAndQuit;
  int dialogs;
  AppExitAnswer answer;
  int disconnects;
  // A refused second request leaves the first one's flag alone.
  bool exitStillInProgress = false;

  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name instead of
  // the raw bytes of the struct.
  friend void PrintTo(const ExitCase &c, std::ostream *out) { *out << c.name; }
};

class AppExitTest : public ::testing::TestWithParam<ExitCase> {};

// Runs one quit request per row to its end and checks the answer together with its side effects. A
// right answer reached by the wrong path, such as an exit with a needless dialog, still fails on
// the counts.
TEST_P(AppExitTest, AsksOnlyWhenATunnelMayRunAndExitsOnlyOnceItStopped) {
  const ExitCase &c = GetParam();
  ControllerHarness h;
  h.neighbours->quitAnswer = c.disconnectAndQuit;
  c.setup(h);

  TaskProbe<AppExitAnswer> quit(h.page->didRequestAppExit());
  // Gives the request time to get past its waits, including the row whose snapshot never arrives.
  // The result is read only after the probe reports done.
  h.advance(10s);
  ASSERT_TRUE(quit.done());
  EXPECT_EQ(quit.result(), c.answer);
  EXPECT_EQ(h.neighbours->quitDialogs, c.dialogs);
  EXPECT_EQ(h.platform->disconnects, c.disconnects);
  EXPECT_EQ(h.page->reconnection().appExitInProgress, c.exitStillInProgress)
      << "every answer of a handled request clears the quit flag";
  h.page->dispose();
}

// Puts the page state and the native snapshot in agreement about a running tunnel, so a test
// starting here does not depend on which of the two the quit consults.
void connected(ControllerHarness &h) {
  h.seam().connection().connectionState = State::connected;
  h.seam().connection().wantsVpnConnected = true;
  h.platform->snapshot = testing::snapshotAt(Stage::connected, "loc-de");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AppExitTest,
    ::testing::Values(
        ExitCase{"IdleAndDisconnectedExitsAtOnce", [](ControllerHarness &) {}, true, 0,
                 AppExitAnswer::exit, 0},
        ExitCase{"ATunnelStartedElsewhereAsks",
                 [](ControllerHarness &h) {
                   // Only the platform knows of this tunnel; the page state keeps its defaults.
                   // The dialog and the one disconnect must therefore come from the snapshot.
                   h.platform->snapshot = testing::snapshotAt(Stage::connected, "other");
                 },
                 true, 1, AppExitAnswer::exit, 1},
        ExitCase{"AnErrorAfterAnUnconfirmedQuitAsks",
                 [](ControllerHarness &h) {
                   // The error stage alone does not ask, as the next row shows with 0 dialogs. The
                   // flag left by an earlier unconfirmed quit is what turns it into a question.
                   h.platform->snapshot = testing::snapshotAt(Stage::error);
                   h.seam().reconnect().desktopExitDisconnectUnconfirmed = true;
                 },
                 false, 1, AppExitAnswer::cancel, 0},
        ExitCase{
            "AnErrorOnTheFirstQuitExits",
            [](ControllerHarness &h) { h.platform->snapshot = testing::snapshotAt(Stage::error); },
            true, 0, AppExitAnswer::exit, 0},
        ExitCase{"AnUnreadableSnapshotFallsBackToTheLastQuit",
                 [](ControllerHarness &h) {
                   // With no snapshot to judge by, the flag of the last quit decides, and the
                   // request must still finish within the ten seconds.
                   h.platform->hangSnapshots = true;
                   h.seam().reconnect().desktopExitDisconnectUnconfirmed = true;
                 },
                 false, 1, AppExitAnswer::cancel, 0},
        ExitCase{"KeepOpenWhileConnectedStays", connected, false, 1, AppExitAnswer::cancel, 0},
        ExitCase{"DisconnectAndQuitWhileConnectedExits", connected, true, 1, AppExitAnswer::exit,
                 1},
        ExitCase{"WithoutALifecycleThePreviewStops",
                 [](ControllerHarness &h) {
                   // The tunnel looks connected, so the dialog appears, yet without lifecycle
                   // support the exit goes through with no native disconnect.
                   connected(h);
                   h.seam().settings().capabilities.supportsLifecycle = false;
                 },
                 true, 1, AppExitAnswer::exit, 0},
        ExitCase{"AQuitAlreadyHandledIsRefused",
                 [](ControllerHarness &h) { h.seam().reconnect().appExitInProgress = true; }, true,
                 0, AppExitAnswer::cancel, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AppExitFlowTest, AnUnconfirmedStopKeepsTheAppOpenAndTheNextQuitAsksAgain) {
  ControllerHarness h;
  connected(h);
  h.neighbours->quitAnswer = true;
  // The platform goes on reporting connected after the disconnect request, so the stop cannot be
  // confirmed.
  h.platform->disconnectKeeps = Stage::connected;

  TaskProbe<AppExitAnswer> quit(h.page->didRequestAppExit());
  h.advance(10s);
  ASSERT_TRUE(quit.done());
  EXPECT_EQ(quit.result(), AppExitAnswer::cancel);
  EXPECT_TRUE(h.page->reconnection().desktopExitDisconnectUnconfirmed);
  EXPECT_EQ(h.neighbours->messages.back(),
            "Could not confirm the VPN disconnected. CorvaneVPN is still open.");

  // On a page without the flag this stage would exit without a dialog. Here the flag from the
  // first quit survives, and the running total goes from 1 dialog to 2.
  h.platform->snapshot = testing::snapshotAt(Stage::error);
  h.neighbours->quitAnswer = false;
  TaskProbe<AppExitAnswer> again(h.page->didRequestAppExit());
  h.advance(4s);
  ASSERT_TRUE(again.done());
  EXPECT_EQ(h.neighbours->quitDialogs, 2);
  h.page->dispose();
}

// The clock is not advanced: the refusal must come before the request waits for anything, even
// though the tunnel is connected.
TEST(AppExitFlowTest, AProtocolTestMustBeCancelledFirst) {
  ControllerHarness h;
  connected(h);
  h.page->beginProtocolTest(api::CorvaneRequestCancellation(h.clock));
  TaskProbe<AppExitAnswer> quit(h.page->didRequestAppExit());
  ASSERT_TRUE(quit.done());
  EXPECT_EQ(quit.result(), AppExitAnswer::cancel);
  EXPECT_EQ(h.neighbours->quitDialogs, 0);
  EXPECT_EQ(h.neighbours->messages,
            std::vector<std::string>{"Cancel the protocol test before quitting CorvaneVPN."});
  EXPECT_FALSE(h.page->reconnection().appExitInProgress);
}

}  // namespace
}  // namespace corvane::home
