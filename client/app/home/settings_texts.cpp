/*
 * Turns one language's text set into the flat table that the settings and quit actions read. Fixed
 * texts are fetched once and stored as strings, while texts with a parameter become callables that
 * ask the set on each use. Those callables hold a pointer, so a set passed in must outlive the
 * table and its copies. A change of language needs a new table, since the stored strings do not
 * follow it.
 */
#include "client/app/home/settings_texts.h"

#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {

SettingsTexts SettingsTexts::of(const l10n::AppLocalizations &l) {
  // The lambdas keep the text set itself: text sets live for the whole run.
  const l10n::AppLocalizations *texts = &l;
  SettingsTexts t;
  t.localPolicy = l.localPolicy();
  t.backendPolicy = l.backendPolicy();
  t.ads = l.ads();
  t.track = l.track();
  t.mal = l.mal();
  t.fam = l.fam();
  t.normalDns = l.normalDns();
  // Captures the pointer by value; capturing the local variable by reference would dangle once
  // this function returns.
  t.blockingDnsTargets = [texts](const std::string &list) {
    return texts->blockingDnsTargets(list);
  };
  t.couldNotUpdateLaunchAtStartup = l.couldNotUpdateLaunchAtStartup();
  t.settingNotSaved = l.settingNotSaved();
  t.settingsWereReset = l.settingsWereReset();
  t.settingsCannotBeSaved = l.settingsCannotBeSaved();
  t.couldNotApplyTheKillSwitch = [texts](const std::string &error) {
    return texts->couldNotApplyTheKillSwitch(error);
  };
  t.cancelTheProtocolTestBeforeQuitting = l.cancelTheProtocolTestBeforeQuitting();
  t.couldNotConfirmTheVpnDisconnected = l.couldNotConfirmTheVpnDisconnected();
  t.noLocationIsAvailableYet = l.noLocationIsAvailableYet();
  t.autoSelected = [texts](const std::string &name) { return texts->autoSelected(name); };
  t.theRecentServerIsNoLonger = l.theRecentServerIsNoLonger();
  t.theRecentProtocolIsNoLonger = l.theRecentProtocolIsNoLonger();
  t.theRecentLocationIsNoLonger = l.theRecentLocationIsNoLonger();
  t.thisProtocolIsUnavailableForThis = l.thisProtocolIsUnavailableForThis();
  return t;
}

SettingsTexts SettingsTexts::fallback() {
  return of(l10n::englishStrings());
}

}  // namespace corvane::home
