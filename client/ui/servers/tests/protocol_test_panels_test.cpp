// The protocol test's two cards: what the summary says for each kind of report, and which step
// and share the progress card shows.
#include "client/ui/servers/tests/app_scene.h"

namespace corvane::servers {
namespace {

using testing::AppSceneTest;

// Each card is loaded alone and fed through its QML properties, so no protocol test has to run:
// the tests check how property values turn into texts, buttons and visibility. Every load replaces
// the previous root, which makes item pointers from an earlier load unusable.
class ProtocolTestPanelsTest : public AppSceneTest {
 protected:
  // Puts the named component on the page with 16 pixels on either side, so the default 600 leaves
  // a card of 568 and a width of 380 leaves 348. The name "panel" is how the card is found again.
  QQuickItem *load(const QByteArray &component, const QVariantMap &values,
                   QSize size = {600, 400}) {
    loadView(component + R"( { objectName: "panel"; width: parent.width - 32; x: 16; y: 16 })",
             size);
    QQuickItem *panel = find("panel");
    // The values arrive after the card is built, so its bindings must follow them. A key has to
    // match a property the card declares: QObject takes an unknown name as a new dynamic property,
    // and the card would not react.
    for (auto it = values.begin(); it != values.end(); ++it) {
      panel->setProperty(it.key().toUtf8().constData(), it.value());
    }
    settle();
    return panel;
  }
};

TEST_F(ProtocolTestPanelsTest, SummarySaysWhatTheLastTestFound) {
  struct Case {
    const char *name;
    QVariantMap values;
    QString title;
    QString button;
    // True when the account message is expected on its own line below the summary.
    bool accountShown;
  };
  // The state before any report; the cases add to it. The protocol count of 3 is what the number
  // of results is measured against.
  const QVariantMap base{
      {"serverName", "Frankfurt 1"}, {"countryCode", "DE"},
      {"protocolCount", 3},          {"canStart", true},
      {"sameNetwork", true},         {"completedAt", QDateTime::currentDateTime()}};
  // Inserting a map replaces the keys both have, so a case can override the base as well as extend
  // it.
  auto with = [&base](QVariantMap more) {
    QVariantMap values = base;
    values.insert(more);
    return values;
  };
  // A complete report names its fastest protocol, or says that none passed. A partial one depends
  // on the results: 3 of 3 reads "Inconclusive · 3 tested", while 1 of 3 reads "1 of 3 tested · 1
  // passed". The account message shows unless it repeats the title.
  for (const Case &c : {
           Case{"no report", base, "Find your best protocol", "Test protocols", false},
           Case{"complete with a fastest",
                with({{"hasReport", true},
                      {"reportComplete", true},
                      {"results", 3},
                      {"passes", 2},
                      {"fastestLabel", "WireGuard"}}),
                "Best in this test · WireGuard", "Test again", false},
           Case{"complete, nothing passed, its message not repeated",
                with({{"hasReport", true},
                      {"reportComplete", true},
                      {"results", 3},
                      {"accountText", "No protocol passed this test."}}),
                "No protocol passed", "Test again", false},
           Case{"partial with every result",
                with({{"hasReport", true}, {"results", 3}, {"passes", 1}}),
                "Inconclusive · 3 tested", "Test again", false},
           Case{"partial, stopped early",
                with({{"hasReport", true},
                      {"results", 1},
                      {"passes", 1},
                      {"accountText", "Test cancelled."}}),
                "1 of 3 tested · 1 passed", "Test again", true},
       }) {
    SCOPED_TRACE(c.name);
    // A new card for each case, so that a value such as the fastest label does not carry over into
    // the next.
    QQuickItem *panel = load("ProtocolTestPanel", c.values);
    EXPECT_EQ(text("corvane-protocol-test-title"), c.title);
    EXPECT_TRUE(shown("corvane-protocol-test-start"));
    EXPECT_EQ(find("corvane-protocol-test-start")->property("text").toString(), c.button);
    EXPECT_EQ(shown("corvane-protocol-test-account"), c.accountShown);
    // Without a report the detail line says what a test would cover. With one it says where the
    // test ran, and just the beginning is compared because the completion time is the present
    // moment.
    if (!c.values.value("hasReport").toBool()) {
      EXPECT_EQ(text("corvane-protocol-test-detail"), "Frankfurt 1 · 3 protocols · A few minutes");
    } else {
      EXPECT_TRUE(text("corvane-protocol-test-detail")
                      .startsWith("Frankfurt 1 · Tested on this network · "));
    }
    (void)panel;
  }
}

// The button has two places, beside the heading and below it, as separate items. Both are checked,
// so that a button missing from one place is not simply standing in the other.
TEST_F(ProtocolTestPanelsTest, StartButtonOnlyWhenATestCanStartAndDisabledWhileBusy) {
  load("ProtocolTestPanel", {{"serverName", "Tokyo 1"}, {"protocolCount", 2}, {"canStart", false}});
  EXPECT_FALSE(shown("corvane-protocol-test-start"));
  EXPECT_FALSE(shown("corvane-protocol-test-start-wide"));
  load("ProtocolTestPanel", {{"serverName", "Tokyo 1"},
                             {"protocolCount", 2},
                             {"canStart", true},
                             {"busy", true},
                             {"accountText", "Verifying your account…"}});
  // A busy card keeps its button in place and disables it, and the account message shows even
  // though there is no report.
  EXPECT_FALSE(find("corvane-protocol-test-start")->property("enabled").toBool());
  EXPECT_TRUE(shown("corvane-protocol-test-account"));
  // Narrow: the button goes below the heading, as wide as the card.
  load("ProtocolTestPanel", {{"serverName", "Tokyo 1"}, {"protocolCount", 2}, {"canStart", true}},
       {380, 400});
  // At 380 pixels one item replaces the other; showing both would offer the same action twice.
  EXPECT_FALSE(shown("corvane-protocol-test-start"));
  EXPECT_TRUE(shown("corvane-protocol-test-start-wide"));
}

// The percentage is the completed share rounded to a whole number: 1 of 3 is 33.3 and reads "33%",
// 2 of 3 is 66.7 and reads "67%". The protocol being tested does not count until it is completed.
TEST_F(ProtocolTestPanelsTest, RunningCardNamesTheStepAndTheShareDone) {
  struct Case {
    QString phase;
    QString protocol;
    int completed;
    int total;
    bool stopping;
    QString label;
    QString percent;
  };
  // The phase alone does not decide the label. "switching" with a protocol named closes its
  // connection, without one it prepares the next. "downloading" with 1 of 1 completed reads as
  // finishing, and stopping replaces the phase's own label.
  for (const Case &c : {
           Case{"preparing", "", 0, 3, false, "Preparing the VPN…", "0%"},
           Case{"connecting", "WireGuard", 0, 3, false, "Connecting and verifying VPN…", "0%"},
           Case{"checkingRoute", "WireGuard", 1, 3, false, "Checking VPN traffic…", "33%"},
           Case{"downloading", "OpenVPN", 1, 3, false, "Checking connection quality…", "33%"},
           Case{"checkingStability", "OpenVPN", 2, 3, false, "Checking connection stability…",
                "67%"},
           Case{"switching", "OpenVPN", 2, 3, false, "Closing this test connection…", "67%"},
           Case{"switching", "", 2, 3, false, "Preparing the next protocol…", "67%"},
           Case{"waitingForVpnPermission", "", 0, 1, false, "Waiting for VPN permission…", "0%"},
           Case{"downloading", "OpenVPN", 1, 1, false, "Finishing the test…", "100%"},
           Case{"downloading", "OpenVPN", 1, 3, true, "Stopping the test…", "33%"},
       }) {
    // Phases recur in the table, so the trace carries the label too.
    SCOPED_TRACE(c.label.toStdString() + " " + c.phase.toStdString());
    load("ProtocolTestRunningPanel", {{"serverName", "Frankfurt 1"},
                                      {"currentProtocolLabel", c.protocol},
                                      {"phase", c.phase},
                                      {"completedCount", c.completed},
                                      {"totalCount", c.total},
                                      {"stopping", c.stopping}});
    EXPECT_EQ(text("corvane-protocol-test-phase"), c.label);
    EXPECT_EQ(text("corvane-protocol-test-percent"), c.percent);
    EXPECT_EQ(text("corvane-protocol-test-progress"),
              QStringLiteral("%1 of %2 protocols tested").arg(c.completed).arg(c.total));
    // The hint about allowing access belongs to the permission phase; the other rows of the table
    // expect the advice to keep the application open.
    const bool permission = c.phase == "waitingForVpnPermission" && !c.stopping;
    EXPECT_EQ(text("corvane-protocol-test-hint"),
              permission ? QStringLiteral(
                               "Allow VPN access, then return to CorvaneVPN to continue the test.")
                         : QStringLiteral("Keep CorvaneVPN open and your computer awake."))
        << text("corvane-protocol-test-hint").toStdString();
  }
}

// A finished test where nothing passed says so once: neither message line repeats the title.
TEST_F(ProtocolTestPanelsTest, NothingPassedIsSaidOnceWhicheverLineCarriesIt) {
  // The loop variable is itself the property name, so the same message arrives once through each
  // of the two lines.
  for (const char *line : {"accountText", "statusText"}) {
    SCOPED_TRACE(line);
    load("ProtocolTestPanel", {{"serverName", "Frankfurt 1"},
                               {"protocolCount", 3},
                               {"canStart", true},
                               {"hasReport", true},
                               {"reportComplete", true},
                               {"results", 3},
                               {line, "No protocol passed this test."}});
    EXPECT_EQ(text("corvane-protocol-test-title"), "No protocol passed");
    EXPECT_FALSE(shown("corvane-protocol-test-account"));
    EXPECT_FALSE(shown("corvane-protocol-test-status"));
  }
  // Another message still shows.
  load("ProtocolTestPanel", {{"serverName", "Frankfurt 1"},
                             {"protocolCount", 3},
                             {"hasReport", true},
                             {"reportComplete", true},
                             {"results", 3},
                             {"statusText", "Test cancelled."}});
  // Shows that the line is hidden for repeating the title and not merely because the report is
  // complete.
  EXPECT_TRUE(shown("corvane-protocol-test-status"));
}

// The card is built with the sheet: each run's stopwatch starts at zero when the run starts,
// not when the sheet opened, and stands still while the permission prompt is open.
TEST_F(ProtocolTestPanelsTest, ElapsedTimeCountsEachRunFromItsOwnStart) {
  // The card's clock is replaced by a function that returns fakeNow, in milliseconds, so time
  // moves only when the test moves it. The card starts inactive, as it is when the sheet opens
  // before a run.
  loadView(R"(ProtocolTestRunningPanel {
    objectName: "panel"; width: parent.width - 32; x: 16; y: 16
    property real fakeNow: 1000000
    now: () => fakeNow
    active: false
    totalCount: 3
})",
           {600, 400});
  QQuickItem *panel = find("panel");
  // Moves the clock, calls the card's tick by hand and returns the text, so a reading does not
  // have to wait for real time.
  const auto at = [&](double ms) {
    panel->setProperty("fakeNow", ms);
    QMetaObject::invokeMethod(panel, "tick");
    settle();
    return text("corvane-protocol-test-elapsed");
  };
  // The sheet was open for 20 s before the test started.
  EXPECT_EQ(at(1020000), "Elapsed 00:00:00");
  panel->setProperty("active", true);
  EXPECT_EQ(at(1020000), "Elapsed 00:00:00");
  // 1025400 less the start at 1020000 is 5400 ms; the fraction is dropped, which leaves 5 seconds.
  EXPECT_EQ(at(1025400), "Elapsed 00:00:05");
  panel->setProperty("phase", "waitingForVpnPermission");
  // The clock moves on by 34.6 seconds during the prompt, and none of it is counted.
  EXPECT_EQ(at(1060000), "Elapsed 00:00:05");
  panel->setProperty("phase", "connecting");
  // Counting resumes from 5.4 seconds: 2 more make 7.4, shown as 7.
  EXPECT_EQ(at(1062000), "Elapsed 00:00:07");
  // The run ends; the next one starts from zero again.
  panel->setProperty("active", false);
  // The finished run's time stays on the card, although 38 seconds have passed since.
  EXPECT_EQ(at(1100000), "Elapsed 00:00:07");
  panel->setProperty("active", true);
  EXPECT_EQ(at(1100000), "Elapsed 00:00:00");
  EXPECT_EQ(at(1103000), "Elapsed 00:00:03");
}

// The share is the same 1 of 2 throughout, so the texts differ by the language's pattern alone:
// Turkish puts the sign first, French uses a narrow no-break space and Spanish a no-break space.
TEST_F(ProtocolTestPanelsTest, PercentFollowsTheLanguagesPattern) {
  struct Case {
    const char *language;
    QString percent;
  };
  for (const Case &c :
       {Case{"en", "50%"}, Case{"tr", "%50"}, Case{"fr", QStringLiteral("50\u202F%")},
        Case{"es", QStringLiteral("50\u00A0%")}, Case{"zh", "50%"}}) {
    SCOPED_TRACE(c.language);
    // The language is chosen when the view is built, so each case loads the view itself instead of
    // going through load(), which takes no language.
    loadView(R"(ProtocolTestRunningPanel {
    objectName: "panel"; width: parent.width - 32; x: 16; y: 16
    completedCount: 1; totalCount: 2
})",
             {600, 400}, false, c.language);
    EXPECT_EQ(text("corvane-protocol-test-percent"), c.percent);
  }
}

// Both cards, finished and running, in every theme, language and width, without a QML
// warning (pictures on request).
TEST_F(ProtocolTestPanelsTest, DrawsEveryThemeLanguageAndWidthWithoutWarnings) {
  // Both cards share one picture per variant. At 380 pixels the cards are 348 wide, the width at
  // which the start button moves below the heading, so the two sizes draw both placements.
  drawEveryVariant("panels", R"(
    Column {
        x: 16; y: 16; width: parent.width - 32; spacing: 16
        ProtocolTestPanel {
            width: parent.width
            serverName: "Frankfurt 1"; countryCode: "DE"; protocolCount: 3; canStart: true
            hasReport: true; reportComplete: true; results: 3; passes: 2
            fastestLabel: "WireGuard"; sameNetwork: true; completedAt: new Date(2026, 11, 26)
            autoActionLabel: CorvaneLocalization.l10n.useInAuto
        }
        ProtocolTestRunningPanel {
            width: parent.width
            serverName: "Frankfurt 1"; currentProtocolLabel: "OpenVPN"; phase: "downloading"
            completedCount: 1; totalCount: 3
        }
    })",
                   {QSize(640, 520), QSize(380, 640)});
}

}  // namespace
}  // namespace corvane::servers
