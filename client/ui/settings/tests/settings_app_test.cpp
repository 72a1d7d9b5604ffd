// The settings screens driven through the application's window: each control changed by its
// objectName, then found in the preference file, again after a restart over the same folders,
// and, where the setting reaches the tunnel, in what the next connect carried.
#include <gtest/gtest.h>

#include <QColor>
#include <optional>

#include "client/app/home/stores/split_tunnel_rule.h"
#include "client/l10n/app_localizations_delegate.h"
#include "client/ui/settings/tests/settings_app_fixture.h"

namespace corvane::settings {
namespace {

using home::HomePageFace;
using testing::kNavSecurity;
using testing::kNavSettings;
using testing::SettingsAppTest;
using testing::waitFor;

// Two passes over one table: the first flips every switch in turn, the second follows a single
// restart. A switch whose saving overwrote another's key would pass its own turn and fail in the
// second pass.
TEST_F(SettingsAppTest, EverySwitchIsSavedAndSurvivesARestart) {
  struct Case {
    const char *control;
    const char *key;
    bool before;
  };
  const Case cases[] = {
      {"corvane-settings-kill-switch", "corvanevpn.kill_switch", false},
      {"corvane-stable-connection", "corvanevpn.stable_connection", true},
      {"corvane-launch-at-startup", "corvanevpn.launch_at_startup", false},
      {"corvane-show-notifications", "corvanevpn.show_notifications", true},
      {"corvane-telemetry", "corvanevpn.telemetry_enabled", true},
      {"corvane-threat-tracker", "corvanevpn.tracker_blocker", false},
      {"corvane-threat-malware", "corvanevpn.malware_shield", false},
      {"corvane-threat-ads", "corvanevpn.ad_blocker", false},
      {"corvane-threat-leak", "corvanevpn.dns_leak_protection", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    ASSERT_TRUE(shown(c.control));
    EXPECT_EQ(checked(c.control), c.before);
    ASSERT_TRUE(window->flip(c.control));
    // The file must hold an explicit value. A key never written equals neither true nor false, so
    // a switch that starts on, such as corvane-telemetry, passes only once false is really stored.
    ASSERT_TRUE(waitFor([&] { return stored().getBool(c.key) == !c.before; }));
    EXPECT_EQ(checked(c.control), !c.before);
  }
  // The platform was asked for launch at sign-in.
  EXPECT_EQ(platform->launchAtStartup, std::optional<bool>(true));
  // Threat toggles change the DNS label the security section shows.
  EXPECT_NE(face().dnsProtectionModeLabel(), "Normal DNS");

  launch();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(checked(c.control), !c.before);
    EXPECT_EQ(stored().getBool(c.key), !c.before);
  }
}

// The controls at the rows' ends, plain rows and tinted cards (whose switches are shrunk)
// alike, end at one edge; in Arabic at one left edge.
TEST_F(SettingsAppTest, EveryRowControlEndsAtOneEdge) {
  window->window()->resize(QSize(1280, 820));
  for (const char *language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    face().setLanguage(language);
    // The condition can never hold, so this is a plain 300 ms pause that keeps the event loop
    // running while the page lays itself out in the new language. The result is ignored on
    // purpose.
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    const bool mirrored = std::string(language) == "ar";
    // Set from the first control and emptied for each language, so the rows are compared with one
    // another and not with a fixed coordinate.
    std::optional<double> edge;
    for (const char *name :
         {"corvane-settings-create-account", "corvane-theme-system", "corvane-settings-kill-switch",
          "corvane-threat-tracker", "corvane-threat-leak", "corvane-stable-connection",
          "corvane-default-protocol", "corvane-compatibility-button", "corvane-launch-at-startup",
          "corvane-telemetry", "corvane-app-version"}) {
      auto *control = qobject_cast<QQuickItem *>(window->find(name));
      ASSERT_NE(control, nullptr) << name;
      // Mapping to the scene applies the item's scale and its ancestors' offsets, so a shrunk
      // switch is measured as it is drawn, not by its unscaled width.
      const QRectF at = control->mapRectToScene(control->boundingRect());
      const double end = mirrored ? at.left() : at.right();
      if (!edge) edge = end;
      // Half a pixel absorbs fractional layout: with the edge at 1200, a control ending at 1200.4
      // passes and one at 1201 fails.
      EXPECT_NEAR(end, *edge, 0.5) << name;
    }
  }
}

TEST_F(SettingsAppTest, ThemeAndLanguageSwitchLiveAndAreKept) {
  ASSERT_TRUE(window->tap("corvane-theme-dark"));
  EXPECT_TRUE(face().isDark());
  // Read without a wait, so the choice has to be in the file by the time the tap's handlers have
  // returned.
  EXPECT_EQ(stored().getString("corvanevpn.theme_mode"), "dark");
  EXPECT_TRUE(window->find("corvane-theme-dark")->property("selected").toBool());
  // The security section's pills turn dark with the page, not pastel on it.
  for (const char *pill : {"corvane-settings-policy", "corvane-settings-dns-mode"}) {
    QObject *item = window->find(pill);
    ASSERT_NE(item, nullptr) << pill;
    // Polled for up to two seconds, so a pill that reaches its dark colour gradually still passes.
    // Lightness runs from 0 for black to 1 for white, and a pastel lies far above 0.3.
    EXPECT_TRUE(waitFor([&] { return item->property("color").value<QColor>().lightnessF() < 0.3; },
                        std::chrono::milliseconds(2000)))
        << pill << " " << item->property("color").value<QColor>().name().toStdString();
  }

  // The list's order: system, English, Russian, Chinese, Spanish, Arabic, ...
  ASSERT_TRUE(window->choose("app-language-selector", 5));
  // The chosen index counts from zero: system is 0, English 1, and so on up to Arabic at 5.
  // Reordering the list breaks this test even when every language still works.
  EXPECT_EQ(face().language(), "ar");
  EXPECT_EQ(face().layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(stored().getString("corvanevpn.app_language"), "ar");
  // The page's texts follow at once.
  QObject *title = window->find("corvane-settings-title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QString::fromUtf8("الإعدادات"));

  launch();
  EXPECT_TRUE(face().isDark());
  EXPECT_EQ(face().language(), "ar");
  // Looked up afresh, because the title found earlier belongs to the window from before the
  // restart.
  EXPECT_EQ(window->find("corvane-settings-title")->property("text").toString(),
            QString::fromUtf8("الإعدادات"));
  ASSERT_TRUE(window->tap("corvane-theme-system"));
  // Following the system is stored as a word of its own; the key is not removed, unlike the
  // compatibility region when it returns to Automatic.
  EXPECT_EQ(stored().getString("corvanevpn.theme_mode"), "system");
}

TEST_F(SettingsAppTest, TheWindowsAnswerHasNoSplitTunnelRowAndOffersLaunchAtSignIn) {
  // The row depends on the platform's supportsSplitTunnel answer, which is left as the fixture
  // gives it here. The split-tunnel tests below turn it on and launch again.
  EXPECT_FALSE(shown("corvane-split-tunnel-row"));
  EXPECT_TRUE(shown("corvane-launch-at-startup"));
  // The compatibility row is there because the backend offers regions.
  EXPECT_TRUE(shown("corvane-compatibility-button"));
  // The application's version and build number.
  EXPECT_EQ(window->find("corvane-app-version")->property("text").toString(), "2.4.1 (57)");
}

TEST_F(SettingsAppTest, KillSwitchAndCompatibilityRegionReachTheNextConnect) {
  ASSERT_TRUE(window->flip("corvane-settings-kill-switch"));
  ASSERT_TRUE(window->tap("corvane-compatibility-button"));
  ASSERT_TRUE(waitFor([&] { return shown("corvane-compatibility-sheet"); }));
  EXPECT_TRUE(window->find("corvane-protocol-Automatic")->property("selected").toBool());
  picture("compatibility-sheet");
  ASSERT_TRUE(window->tap("corvane-protocol-Turkey"));
  ASSERT_TRUE(waitFor(
      [&] { return stored().getString("corvanevpn.connection_compatibility_country") == "TR"; }));
  // The button shows the region's name, while the file and the request header carry its code, TR.
  EXPECT_EQ(window->find("corvane-compatibility-button")->property("label").toString(), "Turkey");

  // The restart comes before the connect, so the flag and the header checked below must come from
  // the stored preferences and not from what the first run held in memory.
  launch();
  EXPECT_EQ(window->find("corvane-compatibility-button")->property("label").toString(), "Turkey");
  // Counted before connecting, because earlier requests may already be in the backend's log. The
  // later size check then proves that the last entry, whose header is read, belongs to this
  // connect.
  const std::size_t profileRequests =
      backend.requests("POST", "/api/v1/connection-profiles").size();
  face().toggleConnection();
  ASSERT_TRUE(waitUntil([&] { return face().connectionState() == HomePageFace::Connected; },
                        std::chrono::milliseconds(50)))
      << face().connectFailure().value("detail").toString().toStdString() << " / "
      << face().connectionStateName().toStdString();
  // One entry means one connect reached the platform; the check also guards the front() below
  // against an empty list.
  ASSERT_EQ(platform->killSwitchFlags.size(), 1u);
  EXPECT_TRUE(platform->killSwitchFlags.front());
  const auto requests = backend.requests("POST", "/api/v1/connection-profiles");
  ASSERT_GT(requests.size(), profileRequests);
  EXPECT_EQ(requests.back().header("X-Corvane-Compatibility-Country"), "TR");
  // This platform keeps no route outside the tunnel.
  EXPECT_TRUE(platform->excludedRoutes.front().empty());

  // Automatic again: the region is cleared.
  ASSERT_TRUE(window->tap("corvane-compatibility-button"));
  ASSERT_TRUE(window->tap("corvane-protocol-Automatic"));
  // Automatic is stored as a missing key, so the wait is for absence and not for an empty string.
  ASSERT_TRUE(waitFor([&] {
    return !stored().getString("corvanevpn.connection_compatibility_country").has_value();
  }));
}

TEST_F(SettingsAppTest, SecurityPageSwitchesReachTheSameSettings) {
  window->showNav(kNavSecurity);
  ASSERT_NE(window->find("corvane-page-security"), nullptr);
  EXPECT_EQ(window->find("corvane-security-active")->property("label").toString(), "Active");
  // The kill switch has a different control name on this page but writes the key that the settings
  // row writes. The ads switch shares both name and key.
  ASSERT_TRUE(window->flip("corvane-security-kill-switch"));
  ASSERT_TRUE(waitFor([&] { return stored().getBool("corvanevpn.kill_switch") == true; }));
  ASSERT_TRUE(window->flip("corvane-threat-ads"));
  ASSERT_TRUE(waitFor([&] { return stored().getBool("corvanevpn.ad_blocker") == true; }));
  EXPECT_EQ(face().dnsProtectionModeLabel(), "Blocking ads");
  EXPECT_TRUE(window->find("corvane-security-policy-line")
                  ->property("text")
                  .toString()
                  .contains("Blocking ads"));
  // No family filter in this policy: four threat rows.
  EXPECT_EQ(window->find("corvane-threat-family"), nullptr);
}

// The split-tunnel editor over a platform that reports split-tunnel support (not Windows).
TEST_F(SettingsAppTest, SplitTunnelEditorValidatesEditsAndSavesForTheNextConnect) {
  // Set before launch(), so that the application starts with the changed answer and builds the
  // row.
  platform->capabilities.supportsSplitTunnel = true;
  launch();
  const l10n::AppLocalizations &t = l10n::englishStrings();
  ASSERT_TRUE(shown("corvane-split-tunnel-row"));
  ASSERT_TRUE(window->tap("corvane-split-tunnel-row"));
  ASSERT_TRUE(waitFor([&] { return shown("corvane-split-tunnel-dialog"); }));
  EXPECT_TRUE(shown("corvane-split-empty"));
  // Valid only while the editor is open: saving or cancelling makes splitTunnel() null. The
  // lambdas below capture this variable by reference, so they follow it when it is assigned again
  // for the second opening.
  home::SplitTunnelSession *session = face().splitTunnel();
  ASSERT_NE(session, nullptr);

  // Opens the destination dialog, types, reviews and (when the review succeeded) confirms.
  const auto enter = [&](const QString &text, int index = -1) {
    // A negative index adds a rule; zero or more edits the rule at that place.
    ASSERT_TRUE(index < 0 ? window->tap("corvane-split-add")
                          : window->tap(QString("corvane-split-edit-%1").arg(index)));
    ASSERT_TRUE(waitFor([&] { return shown("corvane-split-destination-dialog"); }));
    ASSERT_TRUE(window->type("corvane-split-destination-field", text));
    ASSERT_TRUE(window->tap("corvane-split-destination-primary"));
    // The primary button has two jobs: the first tap reviews the text, the second confirms the
    // result. A review may take time over a host name, so the outcome is read only once the
    // session is idle.
    ASSERT_TRUE(waitFor([&] { return !session->busy(); }));
    // A refused review leaves no rule. Returning here keeps the dialog open with its message,
    // which the refusal loop below depends on.
    if (session->reviewedRule().isEmpty()) return;
    ASSERT_TRUE(window->tap("corvane-split-destination-primary"));
  };
  const auto labels = [&] {
    QStringList list;
    for (const QVariant &rule : session->rules()) list << rule.toMap().value("label").toString();
    return list;
  };

  enter("10.1.2.3/8");
  EXPECT_EQ(labels(), QStringList{"10.0.0.0/8"});
  enter(" Example.COM. ");
  // Surrounding spaces, capitals and the final dot are dropped, so spellings of one host share a
  // label and can be recognised as duplicates.
  EXPECT_EQ(labels(), (QStringList{"10.0.0.0/8", "example.com"}));
  // Each address the name resolves to becomes a route for a single host, hence the /32.
  EXPECT_EQ(session->rules().at(1).toMap().value("routes").toStringList(),
            (QStringList{"1.1.1.1/32", "93.184.216.34/32"}));
  picture("split-tunnel-dialog");
  // The host name reviewed again, as the editor shows what it stands for.
  ASSERT_TRUE(window->tap("corvane-split-edit-1"));
  // Stepped through by hand, since enter() would go on to confirm. Here the dialog has to stop at
  // the reviewed state so that its routes can be seen.
  ASSERT_TRUE(waitFor([&] { return shown("corvane-split-destination-dialog"); }));
  ASSERT_TRUE(window->tap("corvane-split-destination-primary"));
  ASSERT_TRUE(waitFor([&] { return !session->busy() && !session->reviewedRule().isEmpty(); }));
  EXPECT_TRUE(shown("corvane-split-reviewed-routes"));
  picture("split-destination-dialog-reviewed");
  ASSERT_TRUE(window->tap("corvane-split-destination-cancel"));
  ASSERT_TRUE(waitFor([&] { return !session->editorOpen(); }));

  struct Refusal {
    const char *text;
    std::string_view error;
  };
  // Three kinds of refusal, two rows each: labels already in the list, text that is no destination
  // (300 exceeds an octet's 255), and names that pass as text but fail at the lookup.
  const Refusal refusals[] = {
      {"10.0.0.0/8", t.splitDestinationAlreadyAdded()},
      {"example.com", t.splitDestinationAlreadyAdded()},
      {"300.1.1.1", t.enterSplitDestination()},
      {"localhost", t.enterSplitDestination()},
      {"nowhere.example", t.noIpv4ForHostname()},
      {"unknown.example", t.hostnameLookupFailed()},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.text);
    enter(r.text);
    EXPECT_EQ(session->editorError().toStdString(), r.error);
    EXPECT_TRUE(session->editorOpen());
    EXPECT_EQ(labels(), (QStringList{"10.0.0.0/8", "example.com"}));
    if (r.error == t.noIpv4ForHostname()) picture("split-destination-dialog-refused");
    // Typing again goes back to the review step and clears the message.
    ASSERT_TRUE(window->type("corvane-split-destination-field", "192.0.2.9"));
    EXPECT_TRUE(session->editorError().isEmpty());
    // The dialog must be closed before the next round, which begins by tapping the add button.
    ASSERT_TRUE(window->tap("corvane-split-destination-cancel"));
    ASSERT_TRUE(waitFor([&] { return !session->editorOpen(); }));
  }

  // Editing keeps the place; an edit to its own label is no duplicate.
  enter("192.0.2.1/32", 0);
  EXPECT_EQ(labels(), (QStringList{"192.0.2.1", "example.com"}));
  enter("192.0.2.1", 0);
  EXPECT_EQ(labels(), (QStringList{"192.0.2.1", "example.com"}));
  ASSERT_TRUE(window->tap("corvane-split-remove-1"));
  EXPECT_EQ(labels(), QStringList{"192.0.2.1"});
  // Additions, edits and removals live in the session alone; the key stays absent until the save.
  EXPECT_FALSE(stored().getString("corvanevpn.split_tunnel_rules").has_value());

  ASSERT_TRUE(window->tap("corvane-split-save"));
  ASSERT_TRUE(waitFor([&] { return face().splitTunnel() == nullptr; }));
  const std::vector<home::SplitTunnelRule> saved =
      home::SplitTunnelRule::decode(stored().getString("corvanevpn.split_tunnel_rules"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().label, "192.0.2.1");

  // A cancelled editor changes nothing.
  ASSERT_TRUE(window->tap("corvane-split-tunnel-row"));
  session = face().splitTunnel();
  ASSERT_NE(session, nullptr);
  enter("198.51.100.0/24");
  EXPECT_EQ(labels(), (QStringList{"192.0.2.1", "198.51.100.0/24"}));
  ASSERT_TRUE(window->tap("corvane-split-cancel"));
  ASSERT_TRUE(waitFor([&] { return face().splitTunnel() == nullptr; }));
  // Whole rules are compared, not just labels, so a change to the stored routes would show as
  // well.
  EXPECT_EQ(home::SplitTunnelRule::decode(stored().getString("corvanevpn.split_tunnel_rules")),
            saved);

  // Kept over a restart and carried by the next connect.
  launch();
  face().toggleConnection();
  ASSERT_TRUE(waitUntil([&] { return face().connectionState() == HomePageFace::Connected; },
                        std::chrono::milliseconds(50)));
  ASSERT_EQ(platform->excludedRoutes.size(), 1u);
  // The tunnel receives the route form, with the /32 that the label leaves out.
  EXPECT_EQ(platform->excludedRoutes.front(), std::vector<std::string>{"192.0.2.1/32"});
}

TEST_F(SettingsAppTest, TheSplitTunnelNotePausesExclusionsUnderTheKillSwitch) {
  platform->capabilities.supportsSplitTunnel = true;
  launch();
  ASSERT_TRUE(window->tap("corvane-split-tunnel-row"));
  ASSERT_TRUE(waitFor([&] { return shown("corvane-split-tunnel-dialog"); }));
  EXPECT_FALSE(shown("corvane-split-kill-switch-note"));
  ASSERT_TRUE(window->tap("corvane-split-cancel"));
  ASSERT_TRUE(window->flip("corvane-settings-kill-switch"));
  // The dialog is reopened only after the face reports the switch as on, so the note is judged
  // against the new state.
  ASSERT_TRUE(waitFor([&] { return face().preferences().value("killSwitch").toBool(); }));
  ASSERT_TRUE(window->tap("corvane-split-tunnel-row"));
  ASSERT_TRUE(waitFor([&] { return shown("corvane-split-kill-switch-note"); }));
  picture("split-tunnel-dialog-kill-switch");
}

}  // namespace
}  // namespace corvane::settings
