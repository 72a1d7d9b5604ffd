// The settings and security screens' changes: each is stored at once, and some reach the
// native tunnel, the telemetry queue, the running verification or the catalogue.

#include <algorithm>
#include <cctype>

#include "client/app/home/diagnostics/friendly_api_error.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocols/connection_preferences.h"
#include "client/app/home/stores/auto_connection_success_store.h"
#include "client/app/home/stores/home_preference_store.h"

namespace corvane::home {

namespace {

// A missing key or a value that is not a boolean reads as off. The type is tested first because
// get<bool> throws on other types.
bool toggleOn(const Json &toggles, const char *key) {
  const auto found = toggles.find(key);
  return found != toggles.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

// Returns true when `next` is what the page now holds. Without a store the change lives in memory
// only and counts as saved. After a refused write the preferences are read back from the store, so
// a caller that acts on the new value has to look at the result first, as setKillSwitch does.
bool HomePageState::savePreferences(const HomePreferences &next) {
  if (!env_.preferenceStore) {
    setHomeState([&] { settings_.preferences = next; });
    return true;
  }
  const HomePreferenceStore store(env_.preferenceStore);
  if (store.save(next)) {
    setHomeState([&] { settings_.preferences = next; });
    return true;
  }
  // A switch that reads on while the file says off is off again at the next start: the screen
  // shows what the file holds, and says so.
  setHomeState([&] { settings_.preferences = store.stored(); });
  addDiagnosticLog("warn", "Could not save every setting: " + env_.preferenceStore->lastError());
  if (mounted_) prompts().showMessage(settings_.texts.settingNotSaved);
  return false;
}

void HomePageState::setDefaultProtocol(const std::optional<ProtocolPreferenceOption> &option) {
  HomePreferencesChanges changes;
  // Both fields start as given but empty, so choosing no option clears the key and the protocol
  // together instead of keeping the old pair.
  changes.defaultProtocolKey = std::optional<std::string>();
  changes.defaultProtocol = std::optional<domain::VpnProtocol>();
  if (option) {
    changes.defaultProtocolKey = std::optional<std::string>(option->key);
    changes.defaultProtocol = std::optional<domain::VpnProtocol>(option->protocol);
  }
  savePreferences(settings_.preferences.copyWith(changes));
}

// Switching off ends the heartbeat and empties the event queue. Switching on during a connection
// goes through reportConnectedIfNeeded, which restarts the heartbeat and sends "connected" only if
// this profile has not been reported yet.
void HomePageState::setTelemetryEnabled(bool enabled) {
  savePreferences(
      settings_.preferences.copyWith(HomePreferencesChanges{.telemetryEnabled = enabled}));
  if (!enabled) {
    dropTelemetry();
  } else if (connection_.connectionState == ConnectionStateType::connected) {
    reportConnectedIfNeeded();
  }
}

// activeIssuedProfile stays, so a session that is still up can be picked up again when telemetry
// is switched back on.
void HomePageState::dropTelemetry() {
  stopApiHeartbeat();
  telemetry().clearConnectionEventQueue(*this);
}

void HomePageState::setShowNotifications(bool enabled) {
  savePreferences(
      settings_.preferences.copyWith(HomePreferencesChanges{.showNotifications = enabled}));
}

QCoro::Task<> HomePageState::setLaunchAtStartup(bool enabled) {
  const RunGuard run = keepAlive();
  co_await applyLaunchAtStartup(enabled);
}

// Stores the wish first, then asks the platform and reads its answer back. With false stored and
// true asked for, a platform that still answers false leads to a second save of false without a
// message; a platform call that throws leads to `kept`, here false, plus a message and a log
// entry.
QCoro::Task<> HomePageState::applyLaunchAtStartup(bool enabled) {
  const RunGuard run = keepAlive();
  // Must be read before the first save, which replaces the value that a failure falls back to.
  const bool kept = settings_.preferences.launchAtStartup;
  savePreferences(
      settings_.preferences.copyWith(HomePreferencesChanges{.launchAtStartup = enabled}));
  std::exception_ptr failure;
  try {
    co_await platform().setLaunchAtStartup(enabled);
    const bool actual = co_await platform().getLaunchAtStartup();
    // The page can be closed while the platform calls are awaited, so it is checked before its
    // state is touched again.
    if (!mounted_) co_return;
    if (actual != enabled) {
      savePreferences(
          settings_.preferences.copyWith(HomePreferencesChanges{.launchAtStartup = actual}));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !mounted_) co_return;
  savePreferences(settings_.preferences.copyWith(HomePreferencesChanges{.launchAtStartup = kept}));
  prompts().showMessage(settings_.texts.couldNotUpdateLaunchAtStartup);
  addDiagnosticLog("warn", "Launch-at-startup update failed: " + friendlyApiError(failure));
}

// Changes a running attempt only when switched off, by letting it go on without verification. For
// later snapshots of an attempt, applySnapshot reads the preference to choose between verifying
// and connecting.
void HomePageState::setStableConnection(bool enabled) {
  savePreferences(
      settings_.preferences.copyWith(HomePreferencesChanges{.stableConnection = enabled}));
  if (!enabled && attempt_.nativeAttemptActive) {
    // Set before the cancel, because cancelling resumes the verification at once and it has to
    // find the reason for its end already in place.
    attempt_.verificationSkipped = true;
    if (attempt_.verificationCancellation) attempt_.verificationCancellation->cancel();
  }
}

// Keeps a country only if its normalised code is among the options now offered. An unknown,
// unreadable or absent code is saved as none, which clears an earlier choice. The catalogue is
// then refreshed if there is a control plane.
void HomePageState::setConnectionCompatibilityCountry(std::optional<std::string> code) {
  std::optional<std::string> kept;
  if (const std::optional<std::string> normalized = normalizeCountryCode(code)) {
    const bool offered =
        std::any_of(selection_.compatibilityOptions.begin(), selection_.compatibilityOptions.end(),
                    [&](const api::ConnectionCompatibilityOption &option) {
                      return option.countryCode == *normalized;
                    });
    if (offered) kept = normalized;
  }
  HomePreferencesChanges changes;
  changes.connectionCompatibilityCountryCode = kept;
  savePreferences(settings_.preferences.copyWith(changes));
  if (controlPlane_) {
    catalogue().refreshBackendCatalog(*this, CatalogRefreshOptions{.showCachedCatalog = false});
  }
}

// Hands the editor its starting values and two callbacks that may run long after this method has
// returned, so they capture what they need by value and not this page itself.
void HomePageState::openSplitTunnelSettings() {
  SplitTunnelEditor editor;
  editor.rules = settings_.preferences.splitTunnelRules;
  editor.killSwitch = settings_.preferences.killSwitch;
  std::shared_ptr<HostAddressResolver> resolver = env_.hostResolver;
  if (!resolver) resolver = HostAddressResolver::system();
  editor.resolve = [resolver, clock = env_.clock](SplitTunnelRule rule) {
    return SplitTunnelRule::resolve(std::move(rule), resolver, clock);
  };
  // A weak pointer, so an open editor does not keep a closed page alive.
  const std::weak_ptr<HomePageState> weak = weak_from_this();
  // A lambda coroutine reads its captures from the closure object, not from its own frame. This
  // one never awaits, so it finishes within the call; an await added here would need the closure
  // to outlive it.
  editor.save = [weak, preferenceFile = env_.preferenceStore](
                    std::vector<SplitTunnelRule> rules) -> QCoro::Task<> {
    // A refused write fails the save, so the editor can keep the user's list on screen.
    if (preferenceFile) HomePreferenceStore(preferenceFile).saveSplitTunnelRules(rules);
    // The write comes before this check, so rules saved from an editor whose page has closed still
    // reach the file; only the update of the page is left out.
    const std::shared_ptr<HomePageState> page = weak.lock();
    if (!page || !page->mounted()) co_return;
    page->setHomeState([&] {
      page->settings_.preferences =
          page->settings_.preferences.copyWith(HomePreferencesChanges{.splitTunnelRules = rules});
    });
  };
  prompts().openSplitTunnelView(*this, std::move(editor));
}

// The keys this code reads back are "ads", "tracker", "malware" and "family".
void HomePageState::setThreatToggle(const std::string &key, bool enabled) {
  savePreferences(settings_.preferences.copyWithThreat(key, enabled));
}

QCoro::Task<> HomePageState::setKillSwitch(bool enabled) {
  const RunGuard run = keepAlive();
  const bool saved = savePreferences(
      settings_.preferences.copyWith(HomePreferencesChanges{.killSwitch = enabled}));
  // The tunnel follows the setting the screen shows, which a lost write did not change.
  if (saved && settings_.capabilities.supportsLifecycle) {
    co_await applyKillSwitchToNativeTunnel(enabled);
  }
}

// Handles a failing platform call itself, so the caller sees no exception. A failure is logged
// and, while the page is open, shown; the preference stays as setKillSwitch saved it.
QCoro::Task<> HomePageState::applyKillSwitchToNativeTunnel(bool enabled) {
  const RunGuard run = keepAlive();
  std::exception_ptr failure;
  try {
    co_await platform().setKillSwitch(enabled);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    addDiagnosticLog("info", enabled
                                 ? "Kill switch enabled. Traffic is blocked whenever the tunnel is "
                                   "not carrying it."
                                 : "Kill switch disabled. Traffic uses the normal route when the "
                                   "tunnel is down.");
    co_return;
  }
  const std::string text = friendlyApiError(failure);
  addDiagnosticLog("warn", "Could not apply the kill switch: " + text);
  if (mounted_) prompts().showMessage(settings_.texts.couldNotApplyTheKillSwitch(text));
}

void HomePageState::openAuthPanel(AuthMode mode) {
  setHomeState([&] {
    settings_.authMode = mode;
    settings_.authPanelHidden = false;
  });
}

// The mode stays as last set; only the visibility changes.
void HomePageState::dismissAuthPanel() {
  setHomeState([this] { settings_.authPanelHidden = true; });
}

QCoro::Task<> HomePageState::clearAutoSuccessHistory() {
  const RunGuard run = keepAlive();
  try {
    // Thrown so that a missing store ends in the same log entry as a failing clear.
    if (!env_.preferenceStore) throw std::runtime_error("no preference store");
    AutoConnectionSuccessStore(env_.preferenceStore, env_.clock).clear();
  } catch (...) {
    addDiagnosticLog("warn", "Could not clear verified Auto history.");
  }
  // Nothing is awaited here; this statement makes the method a coroutine, which its Task return
  // type needs.
  co_return;
}

// One profile is enough. The presence of the "family_filter" key counts whatever its value, and
// the two slugs cover profiles without that key.
bool HomePageState::supportsFamilyFilter() const {
  return std::any_of(selection_.dnsProfiles.begin(), selection_.dnsProfiles.end(),
                     [](const api::ControlPlaneDnsProfile &profile) {
                       return profile.features.contains("family_filter") ||
                              profile.slug == "family" || profile.slug == "family-filter";
                     });
}

// The two literals work as keys and must match the names stored in securityPolicyName letter for
// letter; any other name is shown as it is, untranslated.
std::string HomePageState::localizedSecurityPolicyName() const {
  if (selection_.securityPolicyName == "Local policy") return settings_.texts.localPolicy;
  if (selection_.securityPolicyName == "Backend policy") return settings_.texts.backendPolicy;
  return selection_.securityPolicyName;
}

// Shows the user's own toggles, whereas dnsProtectionModeLabel first compares the effective
// features. The order here is the order of the chips.
std::vector<DnsFeatureStatus> HomePageState::dnsFeatureStatuses() const {
  const Json toggles = settings_.preferences.threatToggles();
  return {
      {settings_.texts.ads, toggleOn(toggles, "ads")},
      {settings_.texts.track, toggleOn(toggles, "tracker")},
      {settings_.texts.mal, toggleOn(toggles, "malware")},
      {settings_.texts.fam, toggleOn(toggles, "family")},
  };
}

// Names the first DNS profile that agrees with the effective features, else lists the toggles that
// are on, else gives the normal DNS text. With only ad_blocker in effect, a profile stating just
// ad_blocker true matches, while one that also states tracker_blocker true fails on the second
// key. Profile order decides between several matches.
std::string HomePageState::dnsProtectionModeLabel() const {
  const Json effective = home::effectiveDnsProtectionFeatures(settings_.preferences);
  for (const api::ControlPlaneDnsProfile &profile : selection_.dnsProfiles) {
    // A profile without features would pass each comparison below by having nothing to compare,
    // and would match whatever the settings are.
    if (!profile.features.is_object() || profile.features.empty()) continue;
    bool matches = true;
    for (const char *key : {"ad_blocker", "tracker_blocker", "malware_shield", "family_filter"}) {
      const auto found = profile.features.find(key);
      // A feature the profile does not state as a boolean neither helps nor prevents a match.
      if (found == profile.features.end() || !found->is_boolean()) continue;
      const auto wanted = effective.find(key);
      // A feature missing from the effective set counts as off, so a profile that states it as
      // false still agrees.
      const bool value = wanted != effective.end() && wanted->is_boolean() && wanted->get<bool>();
      if (found->get<bool>() != value) {
        matches = false;
        break;
      }
    }
    if (matches) return profile.name;
  }
  const Json toggles = settings_.preferences.threatToggles();
  std::string list;
  // Pairs each toggle key with the word shown for it. With ads and tracker on, the list becomes
  // "ads, trackers" and is passed to blockingDnsTargets.
  const std::pair<const char *, const char *> words[] = {
      {"ads", "ads"}, {"tracker", "trackers"}, {"malware", "malware"}, {"family", "family"}};
  for (const auto &[key, word] : words) {
    if (!toggleOn(toggles, key)) continue;
    if (!list.empty()) list += ", ";
    list += word;
  }
  if (list.empty()) return settings_.texts.normalDns;
  return settings_.texts.blockingDnsTargets(list);
}

}  // namespace corvane::home
