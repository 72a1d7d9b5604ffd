/*
 * Pins the English texts character for character, in two tables. The first holds getters without
 * arguments as member pointers, which its loop calls on one AppLocalizationsEn; the second holds
 * sentences already formatted while the table is built, so its loop only compares. Expected values
 * are written out here instead of being read from the catalogue, so a changed wording fails until
 * both places agree. An intended change of wording therefore needs the matching row changed with
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/l10n/app_localizations.h"

namespace corvane::l10n {
namespace {

struct EnglishText {
  // Printed when the row fails, because a member pointer has no readable name. It can differ from
  // the member's name: and, auto and protected are reserved words in C++, so those getters end in
  // an underscore.
  std::string_view key;
  // Points into the base class AppLocalizations and can be applied to an object of a derived
  // class. The signature admits only const getters that take nothing and return a view; texts with
  // arguments go in the second table.
  std::string_view (AppLocalizations::*text)() const;
  std::string_view expected;
};

// Texts that other code compares against or whose punctuation is easy to lose.
TEST(EnglishTexts, MatchTheCatalogueExactly) {
  const AppLocalizationsEn en;
  // The rows differ in details that look alike on screen. testingNow ends in the single character
  // … while sending ends in three dots, and couldNotLoadServers has a curly apostrophe where
  // donTHaveAnAccount has a straight one. Leading and trailing spaces count as well: and_ must
  // give a space on both sides of the word, and iAgreeToThe one at its end, so an editor that
  // trims strings would break these rows.
  const std::vector<EnglishText> cases = {
      {"testCancelled", &AppLocalizations::testCancelled, "Test cancelled."},
      {"reconnectingVpn", &AppLocalizations::reconnectingVpn, "Reconnecting VPN…"},
      {"noProtocolPassedThisTest", &AppLocalizations::noProtocolPassedThisTest,
       "No protocol passed this test."},
      {"protocolTestDownloadInconclusive", &AppLocalizations::protocolTestDownloadInconclusive,
       "The connection check could not finish. Please try again later."},
      {"vpnInternetUnverified", &AppLocalizations::vpnInternetUnverified,
       "Tunnel started, but CorvaneVPN could not verify internet access through the VPN."},
      {"tunnelStoppedEarly", &AppLocalizations::tunnelStoppedEarly,
       "Native VPN tunnel stopped before reporting connected."},
      {"couldNotLoadServers", &AppLocalizations::couldNotLoadServers, "Couldn’t load servers"},
      {"loadingLocations", &AppLocalizations::loadingLocations, "Preparing your server list…"},
      {"checking", &AppLocalizations::checking, "Checking..."},
      {"checkingLabel", &AppLocalizations::checkingLabel, "Checking"},
      {"loading", &AppLocalizations::loading, "Loading..."},
      {"clearing", &AppLocalizations::clearing, "Clearing..."},
      {"deleting", &AppLocalizations::deleting, "Deleting..."},
      {"sending", &AppLocalizations::sending, "Sending..."},
      {"testingNow", &AppLocalizations::testingNow, "Testing…"},
      {"measuringLatency", &AppLocalizations::measuringLatency, "Measuring latency…"},
      {"stableConnection", &AppLocalizations::stableConnection, "Stable Connection"},
      {"systemLanguage", &AppLocalizations::systemLanguage, "System default"},
      {"helpCenter", &AppLocalizations::helpCenter, "Help Center"},
      {"passwordTooWeak", &AppLocalizations::passwordTooWeak, "Too weak"},
      {"passwordFair", &AppLocalizations::passwordFair, "Okay"},
      {"passwordStrong", &AppLocalizations::passwordStrong, "Strong"},
      {"donTHaveAnAccount", &AppLocalizations::donTHaveAnAccount, "Don't have an account? "},
      {"alreadyHaveAnAccount", &AppLocalizations::alreadyHaveAnAccount,
       "Already have an account? "},
      {"iAgreeToThe", &AppLocalizations::iAgreeToThe, "I agree to the "},
      {"and", &AppLocalizations::and_, " and "},
      {"auto", &AppLocalizations::auto_, "Auto"},
      {"protected", &AppLocalizations::protected_, "PROTECTED"},
      {"actionNeeded", &AppLocalizations::actionNeeded, "ACTION NEEDED"},
      {"selectADifferent", &AppLocalizations::selectADifferent, "Select a different "},
      {"ifItStillFails", &AppLocalizations::ifItStillFails, "If it still fails, "},
      {"allLocations", &AppLocalizations::allLocations, "All"},
      {"androidSBlockConnectionsWithoutVpn", &AppLocalizations::androidSBlockConnectionsWithoutVpn,
       "Android’s Block connections without VPN setting takes priority."},
      {"searchConnectionBillingDns", &AppLocalizations::searchConnectionBillingDns,
       "Search connection, billing, DNS..."},
      {"thisDeviceHasNoWiFi", &AppLocalizations::thisDeviceHasNoWiFi,
       "This device has no Wi-Fi or mobile data right now, so there is nothing for CorvaneVPN "
       "to connect through."},
      {"adsUi", &AppLocalizations::adsUi, "ads"},
      {"blockTrafficIfVpnDrops", &AppLocalizations::blockTrafficIfVpnDrops,
       "Block traffic if VPN drops."},
  };
  for (const EnglishText &entry : cases) {
    // The inner parentheses are required, since a call binds tighter than .* does. EXPECT_EQ lets
    // the loop go on after a mismatch, so one run lists every wrong text.
    EXPECT_EQ((en.*entry.text)(), entry.expected) << entry.key;
  }
}

struct FormattedText {
  // Owned by the row, so the formatted text outlives the call that made it. The expected side can
  // be a view because it points at a string literal, which lasts as long as the program.
  std::string actual;
  std::string_view expected;
};

TEST(EnglishTexts, FormatTheirArgumentsIntoTheCatalogueTemplates) {
  const AppLocalizationsEn en;
  // Arguments of one call differ from each other so that a swap shows: protocolTestTotals with 2,
  // 5 and 1 must give 2 of 5 tested and 1 passed. The suffix of verifyingInternet brings its own
  // leading space, so an empty suffix leaves no trailing space behind. The argument of
  // mvpTestTargetResultsMeasureThe appears nowhere in the expected sentence.
  const std::vector<FormattedText> cases = {
      {en.articles("12"), "12 articles"},
      {en.autoSelected("Frankfurt"), "Auto selected Frankfurt."},
      {en.bestProtocolInTest("VLESS"), "Best in this test · VLESS"},
      {en.blockingDnsTargets("ads, trackers"), "Blocking ads, trackers"},
      {en.clickEnableBelowMacosWillShow("VPN"),
       "Click “Enable VPN” below. macOS will show one standard permission dialog."},
      {en.connectedUsing("WireGuard"), "Connected using WireGuard."},
      {en.connectingVia("WireGuard"), "Connecting via WireGuard…"},
      {en.couldNotApplyTheKillSwitch("Access denied."),
       "Could not apply the kill switch. Access denied."},
      {en.couldNotLoadHelpArticlesRight("Timed out"),
       "Could not load help articles right now.\nTimed out"},
      {en.couldNotOpenOpenItIn("https://example.com/terms"),
       "Could not open https://example.com/terms. Open it in your browser."},
      {en.finishInSystemSettings("Network"), "Finish Network in System Settings"},
      {en.inTheMacosDialogChooseOpen("CorvaneVPN Extension"),
       "In the macOS dialog choose “Open System Settings”, turn on “CorvaneVPN Extension”, then "
       "return to CorvaneVPN. The next request is paused."},
      {en.inconclusiveProtocols("4"), "Inconclusive · 4 tested"},
      {en.isEnabled("Kill switch"), "Kill switch is enabled"},
      {en.mbps("93.4"), "93.4 Mbps"},
      {en.ms("18"), "18 ms"},
      {en.moreTapsToUnlockResetTools("1"), "1 more taps to unlock reset tools."},
      {en.policyDnsTheseControlsReduceLeaks("Local policy", "Normal DNS"),
       "Policy: Local policy. DNS: Normal DNS. These controls reduce leaks, block risky DNS "
       "traffic, and keep CorvaneVPN active on untrusted networks."},
      {en.protocolSwitchFailed("OpenVPN", "VPN connection failed."),
       "Could not switch to OpenVPN. VPN connection failed."},
      {en.protocolTestConfirmation("3 protocols", "Keep CorvaneVPN open."),
       "3 protocols will be tested. This can take several minutes and temporarily interrupt "
       "your VPN. Keep CorvaneVPN open."},
      {en.protocolTestDurationSummary("3 protocols"), "3 protocols · A few minutes"},
      {en.protocolTestProgress("2", "5"), "2 of 5 protocols tested"},
      {en.protocolTestTotals("2", "5", "1"), "2 of 5 tested · 1 passed"},
      {en.reconnectingVia("Trojan"), "Reconnecting via Trojan · tap to cancel"},
      {en.reportSentSupportCanContactYouUi("R-17"),
       "Report sent. Support can contact you by email. ID: R-17"},
      {en.verifyingInternet(""), "Verifying internet"},
      {en.verifyingInternet(" (2/3)"), "Verifying internet (2/3)"},
      {en.verifyingInternetVia("Hysteria2", " (2/3)"), "Verifying internet via Hysteria2 (2/3)"},
      {en.mvpTestTargetResultsMeasureThe("Anything"),
       "MVP test target: Cloudflare Edge. Results measure the current network route, so connect "
       "VPN first to measure VPN throughput. Later this same runner can point to Corvane-owned "
       "regional speed nodes."},
  };
  for (const FormattedText &entry : cases) {
    EXPECT_EQ(entry.actual, entry.expected);
  }
}

}  // namespace
}  // namespace corvane::l10n
