// The settings actions over a real preference file: what is stored, what reaches the
// platform, the telemetry queue and the catalogue, what is rolled back, and the DNS labels.

#include <filesystem>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/stores/auto_connection_success_store.h"
#include "client/app/home/stores/home_preference_store.h"
#include "client/app/home/tests/controller_fakes.h"

namespace corvane::home {
namespace {

using api::testing::runTask;
using api::testing::TaskProbe;
using testing::ControllerHarness;
using testing::vlessOption;
using State = ConnectionStateType;

// One preference file in a temporary folder backs both the page under test and the checks, so a
// test can compare what the page shows with what was kept. The declaration order matters: the file
// is opened on the folder's path and the harness is built on the file, and destruction in reverse
// order removes the folder last.
class SettingsActionsTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  std::shared_ptr<storage::PreferenceStore> file =
      std::make_shared<storage::PreferenceStore>(folder.path().toStdString());
  ControllerHarness h{file};

  // Builds a new HomePreferenceStore on each call, so the answer comes from the preference store
  // and not from the record the page holds in memory. It still goes through the same
  // PreferenceStore object as the page; a check of the bytes on disk needs a second
  // PreferenceStore over the folder.
  HomePreferences stored() const { return HomePreferenceStore(file).load(); }
  // As at start-up: the first load of an installation runs its one-time changes first.
  void SetUp() override { h.seam().settings().preferences = stored(); }
  void TearDown() override { h.page->dispose(); }
};

// The setters here are plain calls with no task to run, so the value has to be in the store by the
// time each one returns.
TEST_F(SettingsActionsTest, EachSimpleSettingIsStoredAtOnce) {
  h.page->setShowNotifications(false);
  h.page->setThreatToggle("ads", true);
  h.page->setThreatToggle("family", true);
  h.page->setDefaultProtocol(vlessOption());

  EXPECT_FALSE(stored().showNotifications);
  EXPECT_TRUE(stored().adBlocker);
  EXPECT_TRUE(stored().familyFilter);
  EXPECT_EQ(stored().defaultProtocolKey, vlessOption().key);
  EXPECT_EQ(h.page->settings().preferences.defaultProtocol, domain::VpnProtocol::vless);

  // Clearing has to remove the stored key and the protocol together, or the next load would bring
  // back half of the old choice.
  h.page->setDefaultProtocol(std::nullopt);
  EXPECT_FALSE(stored().defaultProtocolKey);
  EXPECT_FALSE(stored().defaultProtocol);
}

TEST_F(SettingsActionsTest, TelemetryOffStopsTheHeartbeatAndDropsTheQueueOnReportsConnected) {
  // A connected state and an issued profile are both set because the switch back on needs a live
  // session to beat for and a profile id to name in its event.
  h.seam().connection().connectionState = State::connected;
  h.seam().connection().activeIssuedProfile = testing::issuedProfile("p1", 11, 7, "vless");

  h.page->setTelemetryEnabled(false);
  EXPECT_FALSE(stored().telemetryEnabled);
  EXPECT_EQ(h.neighbours->heartbeatStops, 1);
  EXPECT_EQ(h.neighbours->queueClears, 1);

  // Switching on twice starts the heartbeat twice, giving 2, but queues a single connected event
  // for p1. The repeat shows that the report belongs to the session and not to the switch.
  h.page->setTelemetryEnabled(true);
  h.page->setTelemetryEnabled(true);
  EXPECT_TRUE(stored().telemetryEnabled);
  EXPECT_EQ(h.neighbours->heartbeatStarts, 2);
  EXPECT_EQ(h.neighbours->eventTypes(), std::vector<std::string>{"connected:p1"})
      << "connected once for the session";

  // The preference can still be switched on while disconnected; the heartbeat count staying at 2
  // shows that only the start depends on the connection.
  h.seam().connection().connectionState = State::disconnected;
  h.page->setTelemetryEnabled(true);
  EXPECT_EQ(h.neighbours->heartbeatStarts, 2) << "nothing to beat for while disconnected";
}

TEST_F(SettingsActionsTest, StableConnectionOffEndsOnlyARunningVerification) {
  api::CorvaneRequestCancellation verification(h.clock);
  // The attempt receives a copy that shares its cancelled state with the local handle, which is
  // how the test sees a cancellation made through the page.
  h.seam().attempt().verificationCancellation = verification;
  h.page->setStableConnection(false);
  EXPECT_FALSE(stored().stableConnection);
  EXPECT_FALSE(h.page->attempt().verificationSkipped) << "no attempt: only the preference changes";
  EXPECT_FALSE(verification.isCancelled());

  // The preference goes back on first so that the second switch-off is again a change from on to
  // off. What differs from the first round is the running attempt, so the skipped flag and the
  // cancellation can be put down to it.
  h.page->setStableConnection(true);
  h.seam().attempt().nativeAttemptActive = true;
  h.page->setStableConnection(false);
  EXPECT_TRUE(h.page->attempt().verificationSkipped);
  EXPECT_TRUE(verification.isCancelled());
}

TEST_F(SettingsActionsTest, LaunchAtSignInFollowsWhatThePlatformReadsBack) {
  // sticks says whether the fake platform keeps the written value for reading back, and fails
  // makes the write throw. expected is the value that both the page and the file must end with.
  struct Case {
    const char *name;
    bool sticks;
    bool fails;
    bool expected;
    bool message;
  };
  for (const Case &c : {Case{"accepted", true, false, true, false},
                        Case{"reads back off", false, false, false, false},
                        Case{"refused", true, true, false, true}}) {
    SCOPED_TRACE(c.name);
    // The cases share one harness, so messages, preference and platform state are put back first.
    // Otherwise the value left on by the accepted case could hide a missing update or rollback in
    // the next one.
    h.neighbours->messages.clear();
    h.page->savePreferences(h.page->settings().preferences.copyWith({.launchAtStartup = false}));
    h.platform->launchAtStartup = false;
    h.platform->launchAtStartupSticks = c.sticks;
    h.platform->launchAtStartupError =
        c.fails ? std::make_exception_ptr(platform::PlatformException("denied", "Run key locked"))
                : nullptr;

    runTask(h.page->setLaunchAtStartup(true));

    EXPECT_EQ(h.platform->launchAtStartupWrites.back(), true);
    EXPECT_EQ(h.page->settings().preferences.launchAtStartup, c.expected);
    EXPECT_EQ(stored().launchAtStartup, c.expected);
    // A value that silently reads back off corrects the preference without a message; only the
    // thrown refusal is told to the user.
    EXPECT_EQ(h.neighbours->messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(h.neighbours->messages[0], "Could not update launch at startup.");
      // The platform's own wording goes to the log, while the message on screen stays general.
      EXPECT_TRUE(h.logged("warn", "Launch-at-startup update failed: Run key locked"));
    }
  }
}

TEST_F(SettingsActionsTest, TheKillSwitchReachesTheTunnelAndARefusalKeepsThePreference) {
  runTask(h.page->setKillSwitch(true));
  EXPECT_TRUE(stored().killSwitch);
  EXPECT_EQ(h.platform->killSwitchCommands, std::vector<bool>{true});
  EXPECT_TRUE(h.logged(
      "info", "Kill switch enabled. Traffic is blocked whenever the tunnel is not carrying it."));

  // The fault stays set for the rest of the test, so any later command to the platform would fail
  // as well.
  h.platform->killSwitchError =
      std::make_exception_ptr(platform::PlatformException("wfp", "Filter engine busy"));
  runTask(h.page->setKillSwitch(false));
  // A platform refusal does not undo the stored choice. The refused write in the next test is the
  // opposite case: there the preference returns to its old value and the platform is not asked.
  EXPECT_FALSE(stored().killSwitch) << "not reverted";
  EXPECT_TRUE(h.logged("warn", "Could not apply the kill switch: Filter engine busy"));
  EXPECT_EQ(h.neighbours->messages,
            std::vector<std::string>{"Could not apply the kill switch. Filter engine busy"});

  h.seam().settings().capabilities.supportsLifecycle = false;
  runTask(h.page->setKillSwitch(true));
  EXPECT_TRUE(stored().killSwitch);
  // The two commands are the accepted switch-on and the refused switch-off. The third change is
  // stored without adding a command.
  EXPECT_EQ(h.platform->killSwitchCommands.size(), 2u) << "no lifecycle: stored only";
}

// A write the disk refuses (here: the folder gone from under the file) must not leave the
// kill switch reading on while the file, and so the next start, says off.
TEST_F(SettingsActionsTest, ASettingTheDiskRefusedShowsItsStoredValueAndTellsTheUser) {
  const std::filesystem::path appFolder = folder.path().toStdString();
  // The folder is renamed and not deleted, so its content survives and the checks after it is
  // moved back compare against the state from before the two refused writes.
  const std::filesystem::path away = appFolder.string() + ".away";
  ASSERT_FALSE(stored().killSwitch);
  std::filesystem::rename(appFolder, away);
  // The two settings take different routes, one through a task and one through a plain call, and
  // both must notice the failed write. Each reports it, hence the same message twice below.
  runTask(h.page->setKillSwitch(true));
  h.page->setThreatToggle("ads", true);
  std::filesystem::rename(away, appFolder);

  EXPECT_FALSE(h.page->settings().preferences.killSwitch) << "shows what the file holds";
  EXPECT_FALSE(h.page->settings().preferences.adBlocker);
  EXPECT_FALSE(stored().killSwitch);
  // A second PreferenceStore over the folder reads the file afresh. The shared one could answer
  // from memory and hide a difference from the disk.
  EXPECT_FALSE(HomePreferenceStore(std::make_shared<storage::PreferenceStore>(appFolder))
                   .stored()
                   .killSwitch)
      << "what the next start reads";
  EXPECT_TRUE(h.platform->killSwitchCommands.empty()) << "the tunnel follows the screen";
  const std::string told =
      "Could not save that setting, so it keeps its saved value. Check that the disk has free "
      "space.";
  EXPECT_EQ(h.neighbours->messages, (std::vector<std::string>{told, told}));

  // With the folder back, the same action goes through, so a failed write must leave nothing
  // behind that blocks the next one.
  runTask(h.page->setKillSwitch(true));
  EXPECT_TRUE(h.page->settings().preferences.killSwitch);
  EXPECT_TRUE(stored().killSwitch);
  EXPECT_EQ(h.platform->killSwitchCommands, std::vector<bool>{true});
}

TEST_F(SettingsActionsTest, TheCompatibilityCountryMustBeOfferedAndRefreshesTheCatalogue) {
  h.seam().selection().compatibilityOptions = {{"DE", "Germany"}, {"NL", "Netherlands"}};
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> saved;
  };
  // The order matters, since each case that ends with no country follows one that saved a value. "
  // nl " is trimmed and upper-cased to NL; FR is not offered, so it clears NL instead of keeping
  // it; DE is saved, and an empty choice clears it again.
  for (const Case &c : {Case{"  nl ", "NL"}, Case{"FR", std::nullopt}, Case{"DE", "DE"},
                        Case{std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.given.value_or("(none)"));
    h.page->setConnectionCompatibilityCountry(c.given);
    EXPECT_EQ(stored().connectionCompatibilityCountryCode, c.saved);
    EXPECT_EQ(h.page->settings().preferences.connectionCompatibilityCountryCode, c.saved);
  }
  // All four calls refresh the catalogue, including the one whose country was turned down, because
  // that call also changed the saved value.
  ASSERT_EQ(h.neighbours->catalogRefreshes.size(), 4u);
  EXPECT_FALSE(h.neighbours->catalogRefreshes[0].showCachedCatalog);

  // Without a control plane the setter must still be callable; the count staying at 4 shows that
  // it skips the refresh.
  h.seam().controlPlane().reset();
  h.page->setConnectionCompatibilityCountry("DE");
  EXPECT_EQ(h.neighbours->catalogRefreshes.size(), 4u) << "no control plane, no refresh";
}

TEST_F(SettingsActionsTest, TheSplitTunnelEditorSavesTheRulesAndOnlyThem) {
  // The kill switch is turned on so that the editor is seen to receive a real setting and not just
  // a default.
  h.page->savePreferences(h.page->settings().preferences.copyWith({.killSwitch = true}));
  h.page->openSplitTunnelSettings();
  ASSERT_TRUE(h.neighbours->splitTunnelEditor);
  EXPECT_TRUE(h.neighbours->splitTunnelEditor->killSwitch);
  EXPECT_TRUE(h.neighbours->splitTunnelEditor->rules.empty());
  ASSERT_TRUE(h.neighbours->splitTunnelEditor->resolve);

  const std::optional<SplitTunnelRule> rule = SplitTunnelRule::ip("10.20.0.0/16");
  ASSERT_TRUE(rule);
  // The in-memory record changed after the file was written: only the rules are written.
  h.seam().settings().preferences =
      h.page->settings().preferences.copyWith({.showNotifications = false});
  // The in-memory record now says notifications are off while the file says on. Had the save
  // written the whole record, the last check would read false.
  runTask(h.neighbours->splitTunnelEditor->save({*rule}));
  EXPECT_EQ(h.page->settings().preferences.splitTunnelRules, std::vector<SplitTunnelRule>{*rule});
  EXPECT_EQ(stored().splitTunnelRules, std::vector<SplitTunnelRule>{*rule});
  EXPECT_TRUE(stored().showNotifications);
}

TEST_F(SettingsActionsTest, TheAuthPanelOpensInAModeAndCloses) {
  h.page->openAuthPanel(AuthMode::registration);
  EXPECT_EQ(h.page->settings().authMode, AuthMode::registration);
  EXPECT_FALSE(h.page->settings().authPanelHidden);
  h.page->dismissAuthPanel();
  EXPECT_TRUE(h.page->settings().authPanelHidden);
  // The stored name differs from the enumerator because register is a C++ keyword and cannot be
  // used as an identifier.
  EXPECT_EQ(memberName(AuthMode::registration), "register");
}

TEST_F(SettingsActionsTest, ClearingTheAutoHistoryForgetsTheRememberedSuccesses) {
  // The entry is planted directly under the store's key. Its content is of no interest here, since
  // the test only asks whether the key is gone afterwards.
  ASSERT_TRUE(file->setString(AutoConnectionSuccessStore::kKey, R"([{"x":1}])"));
  runTask(h.page->clearAutoSuccessHistory());
  EXPECT_FALSE(file->contains(AutoConnectionSuccessStore::kKey));
  EXPECT_FALSE(h.logged("warn", "Could not clear verified Auto history."));

  // A harness built without a preference file has no history to clear. The action must still
  // finish normally and leave a warning in the log.
  ControllerHarness withoutFile;
  runTask(withoutFile.page->clearAutoSuccessHistory());
  EXPECT_TRUE(withoutFile.logged("warn", "Could not clear verified Auto history."));
}

api::ControlPlaneDnsProfile dnsProfile(const std::string &name, Json features,
                                       std::optional<std::string> slug = std::nullopt) {
  return api::ControlPlaneDnsProfile{name, std::move(slug), std::move(features)};
}

TEST(DnsProtectionLabelTest, TheFirstMatchingProfileElseWhatTheTogglesBlock) {
  struct Case {
    const char *name;
    std::vector<std::string> on;
    std::vector<api::ControlPlaneDnsProfile> profiles;
    std::string label;
  };
  // All four features are named as false, so this profile matches only while every toggle is off.
  const Json allOff = Json{{"ad_blocker", false},
                           {"tracker_blocker", false},
                           {"malware_shield", false},
                           {"family_filter", false}};
  // A profile matches when each toggle feature it names agrees with the settings, and the first
  // match gives the label. With ads and tracker on, "Ads only" fails because it wants ads off;
  // "Ads" agrees on ads, and neither its silence on tracker nor its extra note counts against it.
  // Without a match the blocked kinds are listed in a fixed order, whatever order the toggles were
  // set in.
  const std::vector<Case> cases = {
      {"all off, all-false profile matches", {}, {dnsProfile("Plain", allOff)}, "Plain"},
      {"all off, no profiles", {}, {}, "Normal DNS"},
      {"ads and malware, no match",
       {"ads", "malware"},
       {dnsProfile("Plain", allOff)},
       "Blocking ads, malware"},
      {"empty feature map never matches", {}, {dnsProfile("Empty", Json::object())}, "Normal DNS"},
      {"unmentioned keys are not compared",
       {"ads", "tracker"},
       {dnsProfile("Ads only", Json{{"ad_blocker", false}}),
        dnsProfile("Ads", Json{{"ad_blocker", true}, {"note", "x"}})},
       "Ads"},
      {"all four, in order",
       {"family", "malware", "tracker", "ads"},
       {},
       "Blocking ads, trackers, malware, family"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    for (const std::string &key : c.on) {
      // copyWithThreat returns a changed copy, so each pass starts from the record the previous
      // pass stored and the toggles add up.
      h.seam().settings().preferences = h.page->settings().preferences.copyWithThreat(key, true);
    }
    h.seam().selection().dnsProfiles = c.profiles;
    EXPECT_EQ(h.page->dnsProtectionModeLabel(), c.label);
  }
}

TEST(DnsProtectionLabelTest, ChipsFamilyFilterAndPolicyName) {
  ControllerHarness h;
  h.seam().settings().preferences = h.page->settings().preferences.copyWithThreat("malware", true);
  EXPECT_EQ(h.page->dnsFeatureStatuses(),
            (std::vector<DnsFeatureStatus>{
                {"Ads", false}, {"Track", false}, {"Mal", true}, {"Fam", false}}));

  EXPECT_FALSE(h.page->supportsFamilyFilter());
  // Either sign is enough on its own: here the slug with an empty feature map, below the feature
  // flag without a slug.
  h.seam().selection().dnsProfiles = {dnsProfile("Kids", Json::object(), "family-filter")};
  EXPECT_TRUE(h.page->supportsFamilyFilter());
  h.seam().selection().dnsProfiles = {dnsProfile("Safe", Json{{"family_filter", true}})};
  EXPECT_TRUE(h.page->supportsFamilyFilter());

  EXPECT_EQ(h.page->localizedSecurityPolicyName(), "Local policy");
  h.seam().settings().texts.backendPolicy = "Richtlinie des Dienstes";
  // This particular name is replaced by the localized text. Any other name, such as "Team policy"
  // below, is shown as it was given, and with no name set the local policy text is used.
  h.seam().selection().securityPolicyName = "Backend policy";
  EXPECT_EQ(h.page->localizedSecurityPolicyName(), "Richtlinie des Dienstes");
  h.seam().selection().securityPolicyName = "Team policy";
  EXPECT_EQ(h.page->localizedSecurityPolicyName(), "Team policy");

  h.seam().selection().selectedServerId = "auto";
  EXPECT_TRUE(h.page->autoLocationActive());
}

}  // namespace
}  // namespace corvane::home
