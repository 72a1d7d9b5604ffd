#pragma once

#include <functional>
#include <string>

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
  std::function<std::string(const std::string &error)> couldNotApplyTheKillSwitch;
  std::string cancelTheProtocolTestBeforeQuitting;
  std::string couldNotConfirmTheVpnDisconnected;
  std::string noLocationIsAvailableYet;
  std::function<std::string(const std::string &name)> autoSelected;
  std::string theRecentServerIsNoLonger;
  std::string theRecentProtocolIsNoLonger;
  std::string theRecentLocationIsNoLonger;

  static SettingsTexts english() {
    SettingsTexts texts;
    texts.localPolicy = "Local policy";
    texts.backendPolicy = "Backend policy";
    texts.ads = "Ads";
    texts.track = "Track";
    texts.mal = "Mal";
    texts.fam = "Fam";
    texts.normalDns = "Normal DNS";
    texts.blockingDnsTargets = [](const std::string &list) { return "Blocking " + list; };
    texts.couldNotUpdateLaunchAtStartup = "Could not update launch at startup.";
    texts.couldNotApplyTheKillSwitch = [](const std::string &error) {
      return "Could not apply the kill switch. " + error;
    };
    texts.cancelTheProtocolTestBeforeQuitting =
        "Cancel the protocol test before quitting CorvaneVPN.";
    texts.couldNotConfirmTheVpnDisconnected =
        "Could not confirm the VPN disconnected. CorvaneVPN is still open.";
    texts.noLocationIsAvailableYet = "No location is available yet.";
    texts.autoSelected = [](const std::string &name) { return "Auto selected " + name + "."; };
    texts.theRecentServerIsNoLonger =
        "The recent server is no longer available. Choose a location.";
    texts.theRecentProtocolIsNoLonger =
        "The recent protocol is no longer available for this server.";
    texts.theRecentLocationIsNoLonger =
        "The recent location is no longer available. Choose a location.";
    return texts;
  }
};

// One chip of the DNS protection summary.
struct DnsFeatureStatus {
  std::string label;
  bool enabled = false;
  bool operator==(const DnsFeatureStatus &) const = default;
};

}  // namespace corvane::home
