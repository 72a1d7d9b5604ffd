#pragma once

#include <functional>
#include <string>

#include "client/l10n/app_localizations.h"

namespace corvane::home {

// The localised texts the settings and quit actions show or derive; English unless the page is
// given another language's.
struct SettingsTexts {
  std::string localPolicy;
  std::string backendPolicy;
  std::string ads;
  std::string track;
  std::string mal;
  std::string fam;
  std::string normalDns;
  std::function<std::string(const std::string &list)> blockingDnsTargets;
  std::string couldNotUpdateLaunchAtStartup;
  std::string settingNotSaved;
  std::string settingsWereReset;
  std::string settingsCannotBeSaved;
  std::function<std::string(const std::string &error)> couldNotApplyTheKillSwitch;
  std::string cancelTheProtocolTestBeforeQuitting;
  std::string couldNotConfirmTheVpnDisconnected;
  std::string noLocationIsAvailableYet;
  std::function<std::string(const std::string &name)> autoSelected;
  std::string theRecentServerIsNoLonger;
  std::string theRecentProtocolIsNoLonger;
  std::string theRecentLocationIsNoLonger;
  std::string thisProtocolIsUnavailableForThis;

  // The texts of the given text set.
  static SettingsTexts of(const l10n::AppLocalizations &texts);
  // The texts of the English text set, until the page is given the active language's.
  static SettingsTexts fallback();
};

// One chip of the DNS protection summary.
struct DnsFeatureStatus {
  std::string label;
  bool enabled = false;
  bool operator==(const DnsFeatureStatus &) const = default;
};

}  // namespace corvane::home
