/*
 * Runs the manager service in-process and checks its start, its stop and its reaction to network
 * changes. The fixture stands in for the system: it keeps the control handler so that tests can
 * send controls, records the reported statuses, fakes the interface table, and sets the clock by
 * hand. Lifecycle tests run ServiceMain on a thread, wait for Running, send the stop control and
 * join. The network and adapter tests call the service's methods directly, without ServiceMain.
 * The engine log, shared through the fakes, shows which engine calls were made and in what order.
 */
#include "service/manager_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "native/environment.h"
#include "native/files.h"
#include "native/paths.h"
#include "native/recording/manual_clock.h"
#include "native/recording/map_environment.h"
#include "native/temporary_folder.h"
#include "service/client_authorization.h"
#include "service/tests/fake_engines.h"
#include "service/tests/pipe_test_client.h"

namespace corvane::service {
namespace {

using native::InterfaceChangeType;
using native::ServiceState;
using ::testing::ElementsAre;

// Statuses may be added on one thread while the test waits or reads on another, so the list is
// only touched under mutex_.
class StatusRecorder {
 public:
  void Add(const native::ServiceStatus &status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
  }
  // Returns a copy, so a test can look through it while the service goes on reporting.
  std::vector<native::ServiceStatus> Statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  // Looks only at the latest status, so a state that is quickly replaced by another can be missed.
  // Returns false after ten seconds without a match.
  bool WaitFor(ServiceState state) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return !statuses_.empty() && statuses_.back().state == state; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<native::ServiceStatus> statuses_;
};

class RecordingHandle final : public native::ServiceStatusHandle {
 public:
  explicit RecordingHandle(StatusRecorder &recorder) : recorder_(recorder) {}
  bool SetServiceStatus(const native::ServiceStatus &status) override {
    recorder_.Add(status);
    return true;
  }

 private:
  StatusRecorder &recorder_;
};

// A table filled by the test. Subscribing stores the callback without calling it, and cancelling
// is seen through the destruction of the Subscription, which refers back to this object and so
// must not outlive it.
class FakeInterfaces final : public native::NetworkInterfaces {
 public:
  class Subscription final : public native::InterfaceChangeSubscription {
   public:
    explicit Subscription(FakeInterfaces &owner) : owner_(owner) {}
    ~Subscription() override { owner_.cancelled = true; }

   private:
    FakeInterfaces &owner_;
  };

  std::vector<native::NetworkInterface> ListInterfaces() override { return {}; }
  std::optional<native::NetworkInterface> GetInterface(std::uint64_t luid) override {
    auto it = rows.find(luid);
    if (it == rows.end()) return std::nullopt;
    return it->second;
  }
  std::unique_ptr<native::InterfaceChangeSubscription> SubscribeInterfaceChanges(
      native::InterfaceChangeCallback callback, native::ErrorCode &error) override {
    // Makes the subscription fail with an error, to show that the service runs on without change
    // notifications.
    if (refuse) {
      error = 1;
      return nullptr;
    }
    subscribed = std::move(callback);
    return std::make_unique<Subscription>(*this);
  }

  std::map<std::uint64_t, native::NetworkInterface> rows;
  native::InterfaceChangeCallback subscribed;
  bool refuse = false;
  // Atomic because the subscription may be destroyed on the thread that runs ServiceMain.
  std::atomic<bool> cancelled{false};
};

// The index is simply the luid cut to 32 bits, so luid 7 gets index 7.
native::NetworkInterface Row(std::uint64_t luid, std::uint32_t type) {
  native::NetworkInterface row;
  row.luid = luid;
  row.index = static_cast<std::uint32_t>(luid);
  row.type = type;
  return row;
}

bool AdapterPresent() {
  for (const auto &adapter : native::ListWintunAdapters()) {
    if (adapter.name == kWintunAdapterName) return true;
  }
  return false;
}

class ManagerServiceTest : public ::testing::Test {
 protected:
  ManagerServiceTest() {
    serviceFolder_ = root_.Child("Service");
    std::error_code error;
    native::EnsureFolder(serviceFolder_, native::FolderAccess::Protected, error);
    RegisterAuthorizedClient(serviceFolder_, native::GetModuleFilePath());
    pipePath_ = root_.Child("CorvaneVPN.TunnelManager.v1");
  }

  // The lambdas and pointers refer to the fixture's members, so a service built from them must end
  // before the fixture does, as the local ones in the tests do.
  ManagerServiceDependencies Dependencies() {
    ManagerServiceDependencies dependencies;
    dependencies.engines = fakes_.Engines();
    dependencies.interfaces = interfaces_;
    dependencies.clock = &clock_;
    // Statuses go through the handle returned here, so handler_ is set before the first one can be
    // recorded. A test that has waited for Running can therefore call handler_ from its own
    // thread.
    dependencies.registerControlHandler = [this](native::ServiceControlHandler handler) {
      handler_ = std::move(handler);
      return std::make_unique<RecordingHandle>(recorder_);
    };
    // Runs the work at once on the calling thread, so its engine calls are already logged when
    // OnIpInterfaceChange returns, and workers_ counts how often a worker was asked for.
    dependencies.startWorker = [this](std::function<void()> work) {
      ++workers_;
      work();
      return true;
    };
    dependencies.pipe.pipePath = pipePath_;
    dependencies.pipe.serviceFolder = serviceFolder_;
    // Adapters shown to other processes stay under this test's root.
    dependencies.loadWintun = [this](const std::string &folder) {
      return native::LoadWintunLibrary(folder, programData_);
    };
    return dependencies;
  }

  // An empty file is enough for the library to load here. Without this call the service finds no
  // wintun.dll and runs without an adapter.
  void InstallWintun() {
    std::error_code error;
    native::WriteFileAtomically(native::CombinePath(serviceFolder_, "wintun.dll"), "", error);
  }

  native::TemporaryFolder root_;
  // Built from root_, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  native::MapEnvironment programData_{{{"CORVANE_PROGRAM_DATA_DIR", root_.Child("ProgramData")}}};
  std::string serviceFolder_;
  std::string pipePath_;
  testing::FakeEngines fakes_;
  std::shared_ptr<FakeInterfaces> interfaces_ = std::make_shared<FakeInterfaces>();
  native::ManualClock clock_{100000};
  StatusRecorder recorder_;
  native::ServiceControlHandler handler_;
  int workers_ = 0;
};

TEST_F(ManagerServiceTest, RunsServesAndStopsInOrder) {
  InstallWintun();
  ManagerService service(Dependencies());
  std::thread main([&] { service.ServiceMain(); });
  ASSERT_TRUE(recorder_.WaitFor(ServiceState::Running));
  EXPECT_TRUE(AdapterPresent());
  EXPECT_TRUE(interfaces_->subscribed != nullptr);
  EXPECT_EQ(testing::Exchange(pipePath_, testing::RequestBytes(1, "")).text, "ready");

  // Drops the calls made so far, so that the list below holds only those made by the stop.
  fakes_.log.Clear();
  handler_(native::kServiceControlStop);
  main.join();

  // The kill switch is disarmed before the engines are stopped. The service object still exists at
  // this point, so the cancelled subscription and the vanished adapter are the work of
  // ServiceMain, not of the destructor.
  EXPECT_THAT(fakes_.log.Calls(),
              ElementsAre("kill.disarm", "xray.stop", "singbox.stop", "openvpn.stop"));
  EXPECT_TRUE(interfaces_->cancelled);
  EXPECT_FALSE(AdapterPresent());
  const auto statuses = recorder_.Statuses();
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[0].state, ServiceState::StartPending);
  EXPECT_EQ(statuses[0].controlsAccepted, 0u);
  EXPECT_EQ(statuses[0].waitHintMillis, 3000u);
  EXPECT_EQ(statuses[1].state, ServiceState::Running);
  EXPECT_EQ(statuses[1].controlsAccepted, native::kServiceAcceptStop);
  EXPECT_EQ(statuses[2].state, ServiceState::StopPending);
  EXPECT_EQ(statuses[2].waitHintMillis, 35000u);
  EXPECT_EQ(statuses[3].state, ServiceState::Stopped);
  EXPECT_EQ(statuses[3].exitCode, 0u);
}

// Both the adapter and the change notifications are optional: with neither, the service still
// reaches Running and answers requests.
TEST_F(ManagerServiceTest, RunsWithoutWintunOrInterfaceChanges) {
  interfaces_->refuse = true;
  ManagerService service(Dependencies());
  std::thread main([&] { service.ServiceMain(); });
  ASSERT_TRUE(recorder_.WaitFor(ServiceState::Running));
  EXPECT_FALSE(AdapterPresent());
  EXPECT_EQ(testing::Exchange(pipePath_, testing::RequestBytes(1, "")).text, "ready");
  handler_(native::kServiceControlStop);
  main.join();
  EXPECT_EQ(recorder_.Statuses().back().state, ServiceState::Stopped);
}

TEST_F(ManagerServiceTest, OtherControlsAreIgnored) {
  ManagerService service(Dependencies());
  std::thread main([&] { service.ServiceMain(); });
  ASSERT_TRUE(recorder_.WaitFor(ServiceState::Running));
  handler_(4);  // interrogate
  handler_(2);  // pause
  // The two statuses are StartPending and Running; neither control has added another.
  EXPECT_EQ(recorder_.Statuses().size(), 2u);
  handler_(native::kServiceControlStop);
  main.join();
}

TEST_F(ManagerServiceTest, StopWaitsForARunningStartThenStopsTheEngines) {
  ManagerService service(Dependencies());
  std::thread main([&] { service.ServiceMain(); });
  ASSERT_TRUE(recorder_.WaitFor(ServiceState::Running));
  fakes_.wireGuard->gate.Close();
  std::thread start([&] {
    EXPECT_EQ(testing::Exchange(pipePath_, testing::RequestBytes(2, "cfg")).text, "running");
  });
  fakes_.wireGuard->gate.WaitForWaiters(1);

  handler_(native::kServiceControlStop);
  // The handler reports StopPending itself before it returns, so no wait is needed here. The held
  // start keeps the service from moving on to Stopped.
  EXPECT_EQ(recorder_.Statuses().back().state, ServiceState::StopPending);
  // The engines are left alone while the start is still under way.
  const auto before = fakes_.log.Calls();
  EXPECT_EQ(before.back(), "wireguard.start:cfg");
  fakes_.wireGuard->gate.Open();
  start.join();
  main.join();
  const auto calls = fakes_.log.Calls();
  EXPECT_EQ(calls.back(), "openvpn.stop");
  // The last four calls are those of the stop: the disarm and three engine stops. The fifth from
  // the end is thus the final call of the start, which shows that it ran to its end, arming
  // included, before the stop disarmed the kill switch.
  EXPECT_EQ(calls[calls.size() - 5], "kill.arm");
}

TEST_F(ManagerServiceTest, StopGivesUpWaitingAfterTheIdleLimit) {
  auto dependencies = Dependencies();
  // The held start never finishes within 100 ms, so the service must stop the engines and report
  // Stopped while that start is still at the gate.
  dependencies.idleWaitMillis = 100;
  ManagerService service(std::move(dependencies));
  std::thread main([&] { service.ServiceMain(); });
  ASSERT_TRUE(recorder_.WaitFor(ServiceState::Running));
  fakes_.wireGuard->gate.Close();
  std::thread start([&] { testing::Exchange(pipePath_, testing::RequestBytes(2, "cfg")); });
  fakes_.wireGuard->gate.WaitForWaiters(1);
  handler_(native::kServiceControlStop);
  main.join();
  EXPECT_EQ(recorder_.Statuses().back().state, ServiceState::Stopped);
  EXPECT_EQ(fakes_.log.Calls().back(), "openvpn.stop");
  // Opened only after the checks, so that the request thread can finish and be joined while the
  // service still exists.
  fakes_.wireGuard->gate.Open();
  start.join();
}

// known says whether the interface table has a row for the changed interface, and acted whether a
// worker is expected.
struct ChangeCase {
  const char *name;
  std::uint32_t type;
  bool known;
  InterfaceChangeType change;
  bool acted;
};

class NetworkChangeTest : public ManagerServiceTest,
                          public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(NetworkChangeTest, ActsOnlyOnPhysicalInterfaces) {
  ManagerService service(Dependencies());
  if (GetParam().known) interfaces_->rows[7] = Row(7, GetParam().type);
  // A running OpenVPN session and a begun start make both reactions visible, the reconnect and the
  // arming. Without them a worker would run but log nothing, as the test of the three-second
  // window shows.
  fakes_.openVpn->running = true;
  service.KillSwitch().StartBegins();
  const auto row = Row(7, GetParam().type);
  service.OnIpInterfaceChange(&row, GetParam().change);
  EXPECT_EQ(workers_, GetParam().acted ? 1 : 0);
  if (GetParam().acted) {
    EXPECT_THAT(fakes_.log.Calls(), ElementsAre("openvpn.reconnect", "kill.arm"));
  }
}

// Five physical types lead to a worker. Loopback and the tunnel adapter don't, so the service
// doesn't react to its own tunnel. InitialNotification has a known Ethernet row and is ignored
// purely for its change type.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, NetworkChangeTest,
    ::testing::Values(
        ChangeCase{"Ethernet", native::kIfTypeEthernet, true, InterfaceChangeType::Changed, true},
        ChangeCase{"Ppp", native::kIfTypePpp, true, InterfaceChangeType::Added, true},
        ChangeCase{"Wireless", native::kIfTypeWireless, true, InterfaceChangeType::Changed, true},
        ChangeCase{"MobileBroadband", native::kIfTypeMobileBroadband, true,
                   InterfaceChangeType::Changed, true},
        ChangeCase{"MobileBroadbandCdma", native::kIfTypeMobileBroadbandCdma, true,
                   InterfaceChangeType::Changed, true},
        ChangeCase{"Loopback", native::kIfTypeSoftwareLoopback, true, InterfaceChangeType::Changed,
                   false},
        ChangeCase{"TunnelAdapter", native::kIfTypePropVirtual, true, InterfaceChangeType::Changed,
                   false},
        ChangeCase{"InterfaceGone", native::kIfTypeEthernet, false, InterfaceChangeType::Deleted,
                   false},
        ChangeCase{"InitialNotification", native::kIfTypeEthernet, true,
                   InterfaceChangeType::Initial, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The window runs from the last change that was acted on, and ignored changes don't extend it.
// Counted from the first change, the calls come at 0, 1000, 2999 and 3000 ms: the first starts a
// worker, the next two are dropped, and the one at exactly 3000 starts the second.
TEST_F(ManagerServiceTest, ChangesWithinThreeSecondsStartOneWorker) {
  ManagerService service(Dependencies());
  interfaces_->rows[3] = Row(3, native::kIfTypeWireless);
  const auto row = Row(3, native::kIfTypeWireless);
  service.OnIpInterfaceChange(&row, InterfaceChangeType::Changed);
  clock_.Advance(1000);
  service.OnIpInterfaceChange(&row, InterfaceChangeType::Changed);
  clock_.Advance(1999);
  service.OnIpInterfaceChange(&row, InterfaceChangeType::Changed);
  EXPECT_EQ(workers_, 1);
  clock_.Advance(1);
  service.OnIpInterfaceChange(&row, InterfaceChangeType::Changed);
  EXPECT_EQ(workers_, 2);
  service.OnIpInterfaceChange(nullptr, InterfaceChangeType::Changed);
  EXPECT_EQ(workers_, 2);
  // No OpenVPN session and no tunnel wanted: nothing to reconnect or to block.
  EXPECT_THAT(fakes_.log.Calls(), ElementsAre());
}

TEST_F(ManagerServiceTest, WintunAdapterIsOpenedWhenItExistsAndCreatedOtherwise) {
  InstallWintun();
  auto dependencies = Dependencies();
  ManagerService first(dependencies);
  ASSERT_TRUE(first.ProvisionWintunAdapter());
  auto adapters = native::ListWintunAdapters();
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].tunnelType, "CorvaneVPN");
  EXPECT_EQ(adapters[0].guid[0], 0x86);
  EXPECT_EQ(adapters[0].guid[15], 0x72);
  ManagerService second(dependencies);
  ASSERT_TRUE(second.ProvisionWintunAdapter());
  // Two handles on one adapter show that the second service opened the existing one instead of
  // creating its own. Both services are still alive here, and each holds a handle.
  EXPECT_EQ(native::ListWintunAdapters()[0].openHandles, 2);
}

}  // namespace
}  // namespace corvane::service
