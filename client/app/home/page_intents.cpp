// The controller's intents for its satellites: the catalogue refresh, the account bridge, the
// public-address display, telemetry and the protocol test change the page only through these.

#include <QCoreApplication>
#include <QThreadPool>

#include <utility>

#include "client/app/home/home_page_state.h"

namespace corvane::home {

namespace {

// What an applied catalogue replaced: thousands of profiles and a summary of megabytes.
struct ReplacedCatalog {
  // Holding the summary by pointer keeps the old document alive past the assignment in
  // applyCatalog, so its release can be left to the pool job.
  std::shared_ptr<const Json> summary;
  CatalogProfiles catalogProfiles;
  ServerList servers;
};

// Freed on the thread pool: letting go of them on the event loop held the window.
void freeOffTheEventLoop(ReplacedCatalog replaced) {
  // Without a running application no job is queued, and the records are freed on the calling
  // thread as the parameter goes away.
  if (QCoreApplication::instance() == nullptr || QCoreApplication::closingDown()) return;
  // Copies of the job share one record through the pointer instead of duplicating the lists, and
  // reset() lets go of it inside the job.
  QThreadPool::globalInstance()->start([replaced = std::make_shared<ReplacedCatalog>(
                                            std::move(replaced))]() mutable { replaced.reset(); });
}

}  // namespace

// Returns the number after the increment: with 4 stored, the new round gets 5. A round still
// holding 4 can then tell that a later one has begun.
int HomePageState::beginLatencyProbeRound() {
  return ++selection_.latencyProbeGeneration;
}

void HomePageState::applyCatalog(CatalogApply catalog) {
  // The profiles start empty here because the exchange below moves the old ones in. The summary
  // and the servers have to be taken before the update overwrites them.
  ReplacedCatalog replaced{selection_.catalogSummary, {}, selection_.servers};
  setHomeState([&] {
    selection_.backendProtocols = std::move(catalog.protocols);
    selection_.catalogSummary = std::move(catalog.summary);
    selection_.recommendedServerId = std::move(catalog.recommendedServerId);
    selection_.dnsProfiles = std::move(catalog.dnsProfiles);
    // A stale catalogue still replaces protocols, servers and the selection, but leaves the
    // current compatibility options and preferences as they are.
    if (!catalog.stale) {
      selection_.compatibilityOptions = std::move(catalog.compatibilityOptions);
      settings_.preferences = std::move(catalog.preferences);
    }
    // Absent means the catalogue says nothing about it, so the current choice stays; a present
    // false does switch it off.
    if (catalog.showRotatingIp) network_.showRotatingIp = *catalog.showRotatingIp;
    replaced.catalogProfiles =
        std::exchange(selection_.catalogProfiles, std::move(catalog.catalogProfiles));
    selection_.servers = std::move(catalog.servers);
    selection_.selectedServerId = std::move(catalog.selectedServerId);
  });
  // Handed over after the update, when the page already holds the new lists.
  freeOffTheEventLoop(std::move(replaced));
}

void HomePageState::applySecurityPolicy(std::string name, WireGuardIpv6Policy ipv6,
                                        std::optional<HomePreferences> merged) {
  // Copied because the update may overwrite the preferences, and the checks below act on changes,
  // not on values. With telemetry already off before the policy, nothing is dropped a second time;
  // without merged preferences neither check fires.
  const HomePreferences before = settings_.preferences;
  setHomeState([&] {
    selection_.securityPolicyName = std::move(name);
    selection_.wireGuardIpv6Policy = ipv6;
    if (merged) settings_.preferences = std::move(*merged);
  });
  // What the policy changed takes effect as the settings rows would make it.
  if (before.telemetryEnabled && !settings_.preferences.telemetryEnabled) dropTelemetry();
  // Only a change from off to on reaches the tunnel here, and only where the platform has
  // lifecycle support.
  if (!before.killSwitch && settings_.preferences.killSwitch &&
      settings_.capabilities.supportsLifecycle) {
    startDetached(shared_from_this(), [](HomePageState &page) -> QCoro::Task<> {
      co_await page.applyKillSwitchToNativeTunnel(true);
    });
  }
}

void HomePageState::showSignedIn(const std::function<void()> &alongside) {
  setHomeState([&] {
    settings_.authPanelHidden = true;
    settings_.signedIn = true;
    // Runs inside the same update, so the caller's own changes appear together with the sign-in.
    // The login mode is set after it and wins over a mode the callback may have chosen.
    if (alongside) alongside();
    settings_.authMode = AuthMode::login;
  });
}

void HomePageState::showSignedOut(const std::function<void()> &alongside) {
  // A tunnel that is still up (its stop failed) stays shown as it is: the display never says
  // disconnected while a tunnel runs.
  const ConnectionStateType state = connection_.connectionState;
  const bool live =
      state == ConnectionStateType::connected || state == ConnectionStateType::connecting ||
      state == ConnectionStateType::verifying || state == ConnectionStateType::reconnecting;
  setHomeState([&] {
    settings_.authPanelHidden = true;
    settings_.signedIn = false;
    if (alongside) alongside();
    settings_.authMode = AuthMode::login;
    // Uses the state read before the update, so nothing the callback does to the connection alters
    // this decision.
    if (!live) {
      connection_.connectionState = ConnectionStateType::disconnected;
      connection_.activeIssuedProfile.reset();
      connection_.elapsedSeconds = 0;
      clearPublicIp();
    }
  });
  // A tunnel that stays up keeps its running time, so the timer ends only together with the reset
  // above.
  if (!live) cancelElapsedTimer();
}

// Rebuilds the page for use without an account. The new lists and the selection are worked out
// first, then the running work is stopped, and one update swaps in the guest control plane and
// clears what belonged to the account.
void HomePageState::returnToGuestMode(GuestModeReset reset) {
  // Nothing of the previous identity's catalogue may come back in a later merge.
  selection_.catalogProfiles.clear();
  std::vector<domain::VpnProfile> imported;
  std::vector<VpnServer> servers;
  // Without this flag both lists stay empty, and the update below removes the imported profiles as
  // well.
  if (reset.keepImportedProfiles) {
    imported = selection_.importedProfiles;
    servers = mergeServers(imported);
  }
  // The previous selection is offered as the preferred id, but the choice is made against the
  // rebuilt list, as the old server may have gone with the catalogue.
  const std::string selection = firstAvailableServerId(servers, {selection_.selectedServerId});

  cancelElapsedTimer();
  clearNativeConnectAttempt();
  stopApiHeartbeat();
  // Has to come before the update, which moves the service out of reset.
  telemetry().attachConnectionEventReporter(*this, reset.controlPlane.service);

  setHomeState([&] {
    controlPlane_ = std::move(reset.controlPlane.connect);
    controlPlaneService_ = std::move(reset.controlPlane.service);
    settings_.preferences = std::move(reset.preferences);
    settings_.authPanelHidden = true;
    settings_.signedIn = false;
    if (reset.alongside) reset.alongside();
    settings_.authMode = AuthMode::login;
    selection_.importedProfiles = std::move(imported);
    selection_.servers = std::move(servers);
    selection_.backendProtocols.clear();
    selection_.dnsProfiles.clear();
    selection_.compatibilityOptions.clear();
    // An empty object instead of a null pointer, so code that reads the summary always has a
    // document to look at after the reset.
    selection_.catalogSummary = std::make_shared<const Json>(Json::object());
    selection_.recommendedServerId.reset();
    selection_.selectedServerId = selection;
    // Unlike showSignedOut, this spares no live state: the page shows disconnected whatever it
    // showed before, and wantsVpnConnected is cleared too.
    connection_.connectionState = ConnectionStateType::disconnected;
    connection_.activeIssuedProfile.reset();
    connection_.connectedReportedProfileId.reset();
    connection_.verifiedIpReportedProfileId.reset();
    connection_.elapsedSeconds = 0;
    connection_.connectedAt.reset();
    connection_.pendingProtocolLabel.reset();
    connection_.wantsVpnConnected = false;
    clearPublicIp();
  });
  if (!selection.empty()) {
    rememberServerSelection(selection);
  } else {
    selection_.rememberedSelectedProfileId = std::string();
  }
}

void HomePageState::showPublicAddress(const std::string &address, bool asBaseline) {
  setHomeState([&] {
    network_.publicIpText = address;
    // The baseline is the address seen without the tunnel; an address that is not one must leave
    // the stored baseline alone.
    if (asBaseline) network_.preVpnPublicIp = address;
  });
}

void HomePageState::markVerifiedIpReported(const std::string &profileId) {
  connection_.verifiedIpReportedProfileId = profileId;
}

// Hands the issued profile to the caller, who then holds the page's only copy; a second call
// returns none.
std::optional<api::IssuedProfile> HomePageState::takeActiveIssuedProfile() {
  std::optional<api::IssuedProfile> issued = std::move(connection_.activeIssuedProfile);
  // Moving from an optional leaves it engaged with a moved-from value. Without the reset the page
  // would still seem to have an issued profile.
  connection_.activeIssuedProfile.reset();
  return issued;
}

// --- the protocol test's hold on the page ---------------------------------------------------

void HomePageState::beginProtocolTest(api::CorvaneRequestCancellation cancellation,
                                      bool restoreVpnAfter) {
  protocolTest_.protocolTestCancellation = std::move(cancellation);
  protocolTest_.restoreVpnAfterProtocolTest = restoreVpnAfter;
}

// Marks the tunnel as the test's own until releaseProtocolTestTunnel. Clearing the interrupted
// flag keeps an interruption of an earlier tunnel from being reported for this one.
void HomePageState::claimProtocolTestTunnel(std::optional<std::string> tunnelId) {
  protocolTest_.protocolTestOwnsTunnel = true;
  protocolTest_.protocolTestTunnelId = std::move(tunnelId);
  protocolTest_.protocolTestTunnelInterrupted = false;
}

bool HomePageState::releaseProtocolTestTunnel() {
  // Read before the flags are cleared: the caller learns whether the claimed tunnel was marked
  // interrupted since the claim.
  const bool interrupted = protocolTest_.protocolTestTunnelInterrupted;
  protocolTest_.protocolTestOwnsTunnel = false;
  protocolTest_.protocolTestTunnelId.reset();
  protocolTest_.protocolTestTunnelInterrupted = false;
  return interrupted;
}

// Drops only the cancellation. The tunnel claim has its own release, and
// restoreVpnAfterProtocolTest keeps its value.
void HomePageState::endProtocolTest() {
  protocolTest_.protocolTestCancellation.reset();
}

void HomePageState::noteTunnelStopUnconfirmed() {
  reconnect_.desktopExitDisconnectUnconfirmed = true;
}

}  // namespace corvane::home
