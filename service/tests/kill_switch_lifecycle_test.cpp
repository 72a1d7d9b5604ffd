/*
 * Checks when the leak protection filters stand, by walking the real kill switch, lifecycle and
 * dispatcher through sequences of connects, stops, failures and network changes. The engines,
 * service control, adapters and firewall are test doubles. Run sets the doubles to the state a
 * step implies and sends the matching commands, waits for the arming threads, and then the test
 * compares the filters and the count of committed firewall transactions with what the step
 * expects. State carries over from step to step, so each expectation depends on the steps before
 * it.
 */
#include "service/kill_switch_lifecycle.h"

#include <gtest/gtest.h>

#include "native/recording/manual_clock.h"
#include "native/recording/recording_firewall_engine.h"
#include "service/engines/leak_protection_kill_switch.h"
#include "service/manager_dispatcher.h"
#include "service/tests/fake_engines.h"

namespace corvane::service {
namespace {

using manager_pipe::ManagerReplyStatus;

// The tunnel adapter is there while a fake engine carries a tunnel; the
// service's own OpenVPN adapter and a physical one always are.
class TunnelAdapters final : public native::AdapterTable {
 public:
  // Builds a new list on each call. The lock is needed because arming runs on other threads, which
  // may list the adapters while the test thread changes tunnelUp_.
  std::vector<native::AdapterEntry> ListAdapters() override {
    std::lock_guard lock(mutex_);
    std::vector<native::AdapterEntry> entries = {{1, 1, "eth0", {}},
                                                 {40, 40, "CorvaneVPN OpenVPN", {}}};
    if (tunnelUp_) entries.push_back({50, 50, "CorvaneVPN", {}});
    return entries;
  }
  void SetTunnelUp(bool up) {
    std::lock_guard lock(mutex_);
    tunnelUp_ = up;
  }

 private:
  std::mutex mutex_;
  bool tunnelUp_ = false;
};

// What can happen to the service, seen from outside. InternalStops and UserStops send the same
// four commands and differ only in the payload, which is what decides whether the block survives.
enum class Step {
  SwitchOn,        // the kill-switch command "1", as a connect or the settings send it
  SwitchOff,       // the kill-switch command "0"
  InternalStops,   // the four stops of a connect, a switch or a reconnect
  UserStops,       // the four stops of the user's disconnect or quit (and of older callers)
  StartSingBox,    // succeeds
  StartWireGuard,  // succeeds
  StartOpenVpn,    // succeeds; its tunnel is the service's own adapter
  StartFails,      // a sing-box start that fails
  EngineDies,      // the running engine ends on its own
  NetworkChange,   // the network-change worker
  ServiceStop,     // the service's stop sequence
};

// Up and Kept both mean that the filters stand. They are told apart by the firewall's commit
// count: it must grow for Up and stay the same for Kept.
enum class Filters {
  Down,
  Up,    // installed by this step
  Kept,  // left standing as they were, not rebuilt
};

struct Transition {
  Step step;
  Filters after;
};

// The name becomes part of the test's name, so it must be unique and hold only characters that
// GoogleTest accepts there.
struct LifecycleCase {
  const char *name;
  std::vector<Transition> transitions;
};

// The members are initialised in declaration order and each builds on earlier ones: the kill
// switch on the firewall, the adapters and the OpenVPN fake, the engine set on the kill switch,
// the lifecycle and the dispatcher on the engine set. Reordering them would read members that are
// not yet constructed.
class KillSwitchLifecycleTest : public ::testing::TestWithParam<LifecycleCase> {
 protected:
  // Performs one step and returns once the arming it caused is over, so the caller can look at the
  // filters at once.
  void Run(Step step) {
    switch (step) {
      case Step::SwitchOn:
        Expect(14, "1", "armed");
        break;
      case Step::SwitchOff:
        Expect(14, "0", "disarmed");
        break;
      case Step::InternalStops:
      case Step::UserStops: {
        // "internal" marks stops that belong to a connect or reconnect and keep the filters. The
        // empty payload is a user's disconnect and lifts them.
        const std::string payload = step == Step::InternalStops ? "internal" : "";
        Expect(9, payload, "disconnected");
        Expect(12, payload, "disconnected");
        Expect(3, payload, "stopped");
        Expect(6, payload, "disconnected");
        // The doubles go to their stopped state only after the four replies, so the commands are
        // handled while the tunnel still looks up.
        EnginesStopped();
        break;
      }
      // The engine's state is set first: the arm the start asks for looks at it.
      case Step::StartSingBox:
        EnginesStopped();
        fakes_.singBox->status = "connected";
        adapters_->SetTunnelUp(true);
        Expect(8, "{}", "connected");
        break;
      case Step::StartWireGuard:
        EnginesStopped();
        // A WireGuard tunnel shows as the state of its service, where sing-box shows as a status
        // text.
        services_->states[kWireGuardTunnelServiceName] = native::ServiceState::Running;
        adapters_->SetTunnelUp(true);
        Expect(2, "[Interface]", "running");
        break;
      case Step::StartOpenVpn:
        EnginesStopped();
        // SetTunnelUp is left alone here. Adapter 40 is listed at all times, and the running
        // session is what makes it count as the tunnel.
        fakes_.openVpn->running = true;
        Expect(5, "client", "connecting");
        break;
      case Step::StartFails:
        fakes_.singBox->start = {false, "sing-box start failed"};
        EXPECT_EQ(dispatcher_.Execute(8, "{}").status, ManagerReplyStatus::Failed);
        // Restores a succeeding start, so a later StartSingBox step in the same sequence is not
        // caught by this failure.
        fakes_.singBox->start = {};
        EnginesStopped();
        break;
      case Step::EngineDies:
        EnginesStopped();
        // Has to come after EnginesStopped, which sets the status to "disconnected" and would
        // overwrite the error. No command is sent, as nobody asked for this stop.
        fakes_.singBox->status = "error\nSing-box stopped unexpectedly with exit code 1.";
        break;
      case Step::NetworkChange:
        lifecycle_->NetworkChanged();
        break;
      case Step::ServiceStop:
        lifecycle_->ServiceStopping();
        break;
    }
    // Arming goes on in threads after a command has replied; without this wait the checks could
    // read the filters too early.
    killSwitch_->WaitForArmThreads();
  }

  // Sends a command that must succeed, and checks the exact reply text. On a wrong status the
  // reply is printed, as it carries the error.
  void Expect(std::uint32_t command, const std::string &payload, const char *text) {
    const ManagerReply reply = dispatcher_.Execute(command, payload);
    EXPECT_EQ(reply.status, ManagerReplyStatus::Ok) << reply.text;
    EXPECT_EQ(reply.text, text);
  }

  // Puts all engines and the tunnel adapter into the stopped state. The start steps call it first,
  // so that only the engine being started looks alive.
  void EnginesStopped() {
    fakes_.singBox->status = "disconnected";
    fakes_.openVpn->running = false;
    services_->states[kWireGuardTunnelServiceName] = native::ServiceState::Stopped;
    adapters_->SetTunnelUp(false);
  }

  // Counts committed transactions since the firewall double was made, so only the difference
  // between two readings says something about a step.
  int Commits() const { return firewall_->GetCounts().transactionsCommitted; }

  testing::FakeEngines fakes_;
  std::shared_ptr<testing::FakeServiceControl> services_ =
      std::make_shared<testing::FakeServiceControl>();
  std::shared_ptr<native::RecordingFirewallEngine> firewall_ =
      std::make_shared<native::RecordingFirewallEngine>();
  std::shared_ptr<TunnelAdapters> adapters_ = std::make_shared<TunnelAdapters>();
  std::shared_ptr<LeakProtectionKillSwitch> killSwitch_ =
      std::make_shared<LeakProtectionKillSwitch>(KillSwitchDependencies{
          firewall_, adapters_, std::make_shared<native::ManualClock>(),
          [] { return std::vector<std::string>{}; },
          [openVpn = fakes_.openVpn] { return openVpn->IsSessionRunning(); }});
  // Takes the fake engines but puts the real kill switch in place of the fake one. The lifecycle
  // and the dispatcher both get this set, so they act on the same filters.
  ServiceEngines engines_ = [this] {
    ServiceEngines engines = fakes_.Engines();
    engines.killSwitch = killSwitch_;
    return engines;
  }();
  std::shared_ptr<KillSwitchLifecycle> lifecycle_ =
      std::make_shared<KillSwitchLifecycle>(engines_, services_);
  ManagerDispatcher dispatcher_{engines_, services_, lifecycle_};
};

TEST_P(KillSwitchLifecycleTest, BlocksExactlyWhileTheUsersTunnelIsWanted) {
  int step = 0;
  for (const Transition &transition : GetParam().transitions) {
    // Read before the step runs, so that commits made during the step show up in the difference.
    const int commitsBefore = Commits();
    Run(transition.step);
    // Asks both sides: what the kill switch reports and what the firewall double actually holds.
    // They must agree after each step.
    const bool installed = killSwitch_->AreLeakProtectionFiltersInstalled();
    const bool standing = !firewall_->Filters().empty();
    SCOPED_TRACE("step " + std::to_string(step++));
    switch (transition.after) {
      case Filters::Down:
        EXPECT_FALSE(installed);
        EXPECT_FALSE(standing);
        break;
      case Filters::Up:
        EXPECT_TRUE(installed);
        EXPECT_TRUE(standing);
        // Greater than, not exactly one more, because a step may commit more than once, for
        // instance a start or the commands of a reconnect.
        EXPECT_GT(Commits(), commitsBefore) << "installed anew";
        break;
      case Filters::Kept:
        EXPECT_TRUE(installed);
        EXPECT_TRUE(standing);
        // A rebuild with the same filters would look the same in the two checks above, but it
        // would commit and so fail here.
        EXPECT_EQ(Commits(), commitsBefore) << "left as they stood";
        break;
    }
  }
}

using S = Step;
using F = Filters;

// Takes the first list by value, so appending to it leaves the shared kConnected untouched.
std::vector<Transition> Then(std::vector<Transition> first, const std::vector<Transition> &more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Connected with the block up.
const std::vector<Transition> kConnected = {
    {S::SwitchOn, F::Down}, {S::InternalStops, F::Down}, {S::StartSingBox, F::Up}};

// The same step can have different outcomes depending on what went before. SwitchOn gives Down
// while disconnected, Up while a tunnel runs, and Kept after a failed start or a dead engine. The
// filters first go up with a successful start, not with the switch. From then on, internal stops,
// failed starts and network changes without a tunnel leave them standing, while a user's stops,
// switching off or the service stop lift them. After a lift, a network change alone does not bring
// them back.
INSTANTIATE_TEST_SUITE_P(
    Transitions, KillSwitchLifecycleTest,
    ::testing::Values(LifecycleCase{"FirstConnectBlocksFromTheSuccessfulStart", kConnected},
                      LifecycleCase{"SwitchingOnWhileDisconnectedOnlyStoresIt",
                                    {{S::SwitchOn, F::Down},
                                     {S::NetworkChange, F::Down},
                                     {S::InternalStops, F::Down},
                                     {S::StartWireGuard, F::Up}}},
                      LifecycleCase{"ServerAndProtocolSwitchesKeepTheBlock",
                                    Then(kConnected, {{S::SwitchOn, F::Up},
                                                      {S::InternalStops, F::Kept},
                                                      {S::StartSingBox, F::Up},
                                                      {S::SwitchOn, F::Up},
                                                      {S::InternalStops, F::Kept},
                                                      {S::StartWireGuard, F::Up}})},
                      LifecycleCase{"FailedStartKeepsItForTheNextCandidate",
                                    Then(kConnected, {{S::SwitchOn, F::Up},
                                                      {S::InternalStops, F::Kept},
                                                      {S::StartFails, F::Kept},
                                                      {S::NetworkChange, F::Kept},
                                                      {S::SwitchOn, F::Kept},
                                                      {S::InternalStops, F::Kept},
                                                      {S::StartWireGuard, F::Up}})},
                      LifecycleCase{"TerminalFailureLiftsItAtTheDisconnectThatFollows",
                                    Then(kConnected, {{S::SwitchOn, F::Up},
                                                      {S::InternalStops, F::Kept},
                                                      {S::StartFails, F::Kept},
                                                      {S::UserStops, F::Down},
                                                      {S::NetworkChange, F::Down}})},
                      LifecycleCase{"KilledEngineKeepsItUntilTheReconnect",
                                    Then(kConnected, {{S::EngineDies, F::Kept},
                                                      {S::NetworkChange, F::Kept},
                                                      {S::SwitchOn, F::Kept},
                                                      {S::InternalStops, F::Kept},
                                                      {S::StartSingBox, F::Up}})},
                      LifecycleCase{"NetworkChangeRebuildsItForARunningTunnel",
                                    Then(kConnected, {{S::NetworkChange, F::Up}})},
                      LifecycleCase{"UserDisconnectLiftsItAndNoNetworkChangeBringsItBack",
                                    Then(kConnected, {{S::UserStops, F::Down},
                                                      {S::NetworkChange, F::Down},
                                                      {S::SwitchOn, F::Down},
                                                      {S::NetworkChange, F::Down}})},
                      LifecycleCase{"SwitchingOffLiftsItAndOnAgainBlocksTheRunningTunnel",
                                    Then(kConnected, {{S::SwitchOff, F::Down},
                                                      {S::NetworkChange, F::Down},
                                                      {S::InternalStops, F::Down},
                                                      {S::StartSingBox, F::Down},
                                                      {S::SwitchOn, F::Up}})},
                      LifecycleCase{"ServiceStopLiftsIt",
                                    Then(kConnected,
                                         {{S::ServiceStop, F::Down}, {S::NetworkChange, F::Down}})},
                      // The service's own adapter is no tunnel of its own; it is one while
                      // an OpenVPN session runs through it.
                      LifecycleCase{"ServiceAdapterCountsOnlyWithAnOpenVpnSession",
                                    {{S::SwitchOn, F::Down},
                                     {S::StartFails, F::Down},
                                     {S::SwitchOn, F::Down},
                                     {S::StartOpenVpn, F::Up},
                                     {S::UserStops, F::Down}}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::service
