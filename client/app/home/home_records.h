#pragma once

// The home controller's state, in records with one meaning each. The controller alone writes
// them (through its own methods); screens, satellites and tests read them through its const
// accessors.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/api/control_plane/catalog/control_plane_catalog.h"
#include "client/app/api/control_plane/issued_profile.h"
#include "client/app/api/corvane_request_cancellation.h"
#include "client/app/home/connection_state.h"
#include "client/app/home/servers/server_list.h"
#include "client/app/home/servers/vpn_server.h"
#include "client/app/home/settings_texts.h"
#include "client/app/home/stores/auto_connection_success_store.h"
#include "client/app/home/stores/home_preferences.h"
#include "client/app/home/stores/recent_connection.h"
#include "client/app/home/stores/wireguard_ipv6_policy.h"
#include "client/vpn_platform/platform_capabilities.h"
#include "client/vpn_platform/vpn_network_path_snapshot.h"

namespace corvane::home {

// Wall time: moments that are stored, shown or sent.
using TimePoint = std::chrono::system_clock::time_point;
// Monotonic time: deadlines, waits and intervals, which a wall-clock correction must not move.
using MonotonicTime = std::chrono::steady_clock::time_point;

// The server of the last verified connection, for the rotating-address flag.
struct RotatingIpServer {
  std::string profileId;
  std::int64_t serverId = 0;
  bool operator==(const RotatingIpServer &) const = default;
};

// The connection the user wants and the one the controller believes in, with the issued
// session behind it and what telemetry has reported of that session.
struct ConnectionRecord {
  ConnectionStateType connectionState = ConnectionStateType::disconnected;
  bool wantsVpnConnected = false;
  int connectionGeneration = 0;
  std::optional<int> managedDisconnectGeneration;
  int connectionActionToken = 0;
  bool connectionActionInFlight = false;
  std::optional<api::CorvaneRequestCancellation> connectCancellation;
  std::optional<ConnectFailure> connectFailure;
  std::optional<TimePoint> connectedAt;
  std::int64_t elapsedSeconds = 0;
  std::optional<api::IssuedProfile> activeIssuedProfile;
  std::optional<std::string> connectedReportedProfileId;
  std::optional<std::string> verifiedIpReportedProfileId;
  // A protocol switch waiting to take effect, and the selection-triggered reconnect.
  std::optional<std::string> pendingProtocolLabel;
  // The protocol of a tunnel adopted at start, as remembered when it was connected.
  std::optional<std::string> adoptedProtocolLabel;
  std::optional<int> selectionReconnectGeneration;
};

// One native connect attempt: its budget, its internet verification, the fallback candidate
// it runs on and the remembered Auto pair it was issued with.
struct AttemptRecord {
  bool nativeAttemptActive = false;
  std::optional<int> nativeAttemptGeneration;
  std::optional<MonotonicTime> attemptStartedAt;
  std::optional<MonotonicTime> attemptGraceUntil;
  std::optional<MonotonicTime> attemptConnectedAt;
  std::optional<api::CorvaneRequestCancellation> verificationCancellation;
  std::optional<std::string> verificationStopReason;
  bool verificationNetworkLost = false;
  bool verificationSkipped = false;
  std::optional<int> verificationStep;
  int verificationStepCount = 0;
  bool fallbackCandidateActive = false;
  std::optional<std::string> fallbackCandidateLabel;
  std::optional<AutoConnectionSuccessScope> autoPairScope;
  Json autoPreferredPair = Json::object();
  std::optional<int> autoPairGeneration;
  std::optional<std::uint64_t> autoPairStoreEpoch;
};

// The device's network and the public address the dashboard shows.
struct NetworkRecord {
  std::optional<platform::VpnNetworkPathSnapshot> networkPath;
  // The last network-path event reported no usable network.
  bool networkUnusable = false;
  std::optional<std::string> publicIpText;
  // The address seen before the tunnel came up: the verification's baseline.
  std::optional<std::string> preVpnPublicIp;
  std::optional<RotatingIpServer> rotatingIpServer;
  bool showRotatingIp = false;
};

// The server list, the selection and the applied catalogue with its security policy.
struct SelectionRecord {
  std::vector<domain::VpnProfile> importedProfiles;
  // The applied catalogue's locations; merged after the imported profiles.
  CatalogProfiles catalogProfiles;
  // Every assignment or edit moves its revision, which is how the face sees a change.
  ServerList servers;
  // The applied catalogue's raw access summary (its payload); never null.
  std::shared_ptr<const Json> catalogSummary = std::make_shared<const Json>(Json::object());
  // The catalogue's recommended location, when it names one.
  std::optional<std::string> recommendedServerId;
  // "auto" or a profile id.
  std::string selectedServerId;
  std::optional<std::string> rememberedSelectedProfileId;
  std::vector<RecentConnection> recentConnections;
  std::vector<api::ControlPlaneProtocol> backendProtocols;
  std::vector<api::ConnectionCompatibilityOption> compatibilityOptions;
  std::vector<api::ControlPlaneDnsProfile> dnsProfiles;
  std::string securityPolicyName = "Local policy";
  WireGuardIpv6Policy wireGuardIpv6Policy = WireGuardIpv6Policy::block;
  int latencyProbeGeneration = 0;
};

// Disconnects, reconnects after a loss, and quitting.
struct ReconnectRecord {
  bool nativeDisconnectInFlight = false;
  bool reconnectRetryInFlight = false;
  int reconnectEngineWaits = 0;
  int reconnectRebuilds = 0;
  bool reconnectPending = false;
  bool sessionInterrupted = false;
  bool appExitInProgress = false;
  // The last quit (or the start-up recovery of a test tunnel) could not confirm the tunnel
  // stopped: a later quit in a seemingly idle state still asks.
  bool desktopExitDisconnectUnconfirmed = false;
};

// The protocol test's hold on the page: its run (whose cancellation is the only stop while
// it runs) and the tunnel it brought up of its own.
struct ProtocolTestTunnel {
  std::optional<api::CorvaneRequestCancellation> protocolTestCancellation;
  bool protocolTestOwnsTunnel = false;
  std::optional<std::string> protocolTestTunnelId;
  // The platform reported another tunnel, or none, while the test owned its own.
  bool protocolTestTunnelInterrupted = false;
  // The user's tunnel is brought back once the test has finished.
  bool restoreVpnAfterProtocolTest = false;
};

// The user's settings, the account, the platform's capabilities and the page shown.
struct SettingsRecord {
  HomePreferences preferences;
  platform::PlatformCapabilities capabilities;
  SettingsTexts texts = SettingsTexts::fallback();
  bool signedIn = false;
  AuthMode authMode = AuthMode::login;
  bool authPanelHidden = true;
  AppNav nav = AppNav::dashboard;
  bool serverPickerOpen = false;
  // What the app-icon badge was last told; none until the first redraw.
  std::optional<ConnectionStateType> lastBadgeState;
  // Start-up has committed its state (streams and poll may be running).
  bool bootstrapped = false;
};

}  // namespace corvane::home
