#pragma once

// The protocol test itself: it stops the user's tunnel, connects the test server with each of
// its protocols in turn, checks that the traffic leaves through that server, measures it,
// tears the tunnel down again, stores the report and brings the user's tunnel back. Also the
// stop of a running test, its reaction to network changes and the recovery of a test tunnel a
// killed application left behind.

#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/app/api/control_plane/catalog/control_plane_json.h"
#include "client/app/api/corvane_random_source.h"
#include "client/app/home/protocol_test/protocol_test_context.h"
#include "client/app/home/protocol_test/protocol_test_report.h"
#include "client/app/home/protocol_test/protocol_test_store.h"
#include "client/app/home/protocols/protocol_preference_option.h"
#include "client/app/home/servers/vpn_server.h"
#include "client/vpn_domain/vpn_connection_snapshot.h"
#include "client/vpn_platform/vpn_network_path_snapshot.h"

namespace corvane::home {

class HomePageState;

// The steps a running test reports. Members in this order.
enum class ProtocolTestPhase {
  preparing,
  waitingForVpnPermission,
  connecting,
  checkingRoute,
  downloading,
  checkingStability,
  switching,
};

std::string_view memberName(ProtocolTestPhase phase);

using ProtocolTestOutcomes = std::map<std::int64_t, ProtocolTestOutcome>;
// The options to test by backend protocol id, in test order.
using ProtocolTestCandidates = std::vector<std::pair<std::int64_t, ProtocolPreferenceOption>>;

// What the caller of a run is told while it works; the texts are English and the caller
// translates them.
struct ProtocolTestCallbacks {
  std::function<void(ProtocolTestPhase, std::optional<std::int64_t>, const ProtocolTestOutcomes &)>
      onProgress;
  std::function<void(const std::string &)> onMessage;
  std::function<void(const std::string &)> onRecovery;
};

struct ProtocolTestRunEnvironment {
  std::shared_ptr<ProtocolTestStore> store;
  std::shared_ptr<ProtocolTestNetworkSession> networkSession;
  std::shared_ptr<api::CorvaneRandomSource> random = api::CorvaneRandomSource::system();
  // The speed-test download address; none: the build's.
  std::optional<QUrl> downloadEndpoint;
};

class ProtocolTestRun {
 public:
  static constexpr std::int64_t kFirstProbeBytes = 262'144;
  static constexpr std::int64_t kMainProbeBytes = 1'310'720;
  static constexpr std::int64_t kPostPauseProbeBytes = 524'288;
  static constexpr std::size_t kMaxCandidates = 32;
  static constexpr std::chrono::seconds kStabilityPause{3};
  static constexpr std::chrono::seconds kRestoreRetryDelay{2};

  static constexpr const char *kWaitForVpn =
      "Wait until the VPN finishes connecting before testing protocols.";
  static constexpr const char *kPermissionDenied = "VPN permission was not granted.";
  static constexpr const char *kCancelled = "Test cancelled.";
  static constexpr const char *kPreviousUnconfirmed =
      "Could not confirm the previous VPN disconnected.";
  static constexpr const char *kTestTunnelUnconfirmed =
      "Could not confirm the test tunnel stopped.";
  static constexpr const char *kInconclusive =
      "The connection check could not finish. Please try again later.";
  static constexpr const char *kSetupFailed =
      "The VPN service could not prepare the test connections.";
  static constexpr const char *kNonePassedThisTest = "No protocol passed this test.";
  static constexpr const char *kSaveFailed = "These results could not be saved to this device.";
  static constexpr const char *kDisconnectUnconfirmed =
      "Could not confirm the VPN disconnected. Disconnect before trying again.";
  static constexpr const char *kCouldNotComplete = "The protocol test could not be completed.";
  static constexpr const char *kNetworkChanged =
      "Your network changed. Start a new test for this network.";
  static constexpr const char *kReconnecting = "Reconnecting VPN\u2026";
  static constexpr const char *kReconnected = "VPN connected";
  static constexpr const char *kNotReconnected = "VPN did not reconnect";
  static constexpr const char *kRecoveryUnconfirmed =
      "Could not stop the previous protocol test tunnel.";

  explicit ProtocolTestRun(ProtocolTestRunEnvironment environment);

  const std::shared_ptr<ProtocolTestStore> &store() const { return env_.store; }

  static bool canRunProtocolTests(const HomePageState &page);
  // Options with a backend id above 0 whose access does not forbid connecting; a repeated id
  // takes the later option and keeps the earlier place.
  static ProtocolTestCandidates candidates(const std::vector<ProtocolPreferenceOption> &options);
  // The physical server a test of the current selection runs on.
  static std::optional<VpnServer> testServer(const HomePageState &page);
  // The visitor answer is behind the service and matched to the server.
  static bool testExitMatches(const api::Json &answer, std::int64_t serverId);

  // The report scope for the page's control plane; none when it cannot be made. Errors of the
  // lookup reach the caller.
  static QCoro::Task<std::optional<std::string>> testScope(std::shared_ptr<HomePageState> page,
                                                           bool recoverMissingAccount = false);
  // The current network session of the protocol test (none without a network identity).
  std::optional<std::string> testNetworkSession(const HomePageState &page) const;

  // The report when one was built (also when saving it failed), else none.
  QCoro::Task<std::optional<ProtocolTestReport>> runProtocolTest(
      std::shared_ptr<HomePageState> page, VpnServer server,
      std::vector<ProtocolPreferenceOption> options, std::string scope,
      ProtocolTestCallbacks callbacks);
  // Reconnects the user's own selection after a test that had stopped it.
  QCoro::Task<> restoreBenchmarkVpn(std::shared_ptr<HomePageState> page,
                                    std::function<void(const std::string &)> onRecovery);
  // Stops a running test with a reason, which becomes its end message.
  void interruptProtocolTest(HomePageState &page, const std::string &message);
  // Every network-path event, after the page stored `current`.
  void handleNetworkPathChange(HomePageState &page,
                               const std::optional<platform::VpnNetworkPathSnapshot> &previous,
                               const platform::VpnNetworkPathSnapshot &current);
  // At start-up: stops the tunnel a test left behind (named by the marker) and answers the
  // snapshot the page goes on with.
  QCoro::Task<domain::VpnConnectionSnapshot> recoverAbandonedProtocolTest(
      std::shared_ptr<HomePageState> page, domain::VpnConnectionSnapshot snapshot);

 private:
  struct Run;
  QCoro::Task<std::optional<ProtocolTestReport>> runSteps(std::shared_ptr<Run> run);
  QCoro::Task<> testOneProtocol(std::shared_ptr<Run> run, std::int64_t id,
                                ProtocolPreferenceOption option, bool &leave);
  QCoro::Task<> fullCleanUp(std::shared_ptr<Run> run);
  void shortCleanUp(Run &run);
  static QCoro::Task<> restoreDetached(ProtocolTestRun *self, std::shared_ptr<HomePageState> page,
                                       std::function<void(const std::string &)> onRecovery,
                                       bool killSwitchHeld);

  ProtocolTestRunEnvironment env_;
  std::optional<std::string> stopMessage_;
  std::optional<std::string> runNetworkIdentity_;
};

}  // namespace corvane::home
