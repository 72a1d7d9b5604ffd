/*
 * Checks the dashboard view and its parts by loading them with plain property values and looking
 * at what they show and signal. The fixture's scene serves tests that step through states by
 * setting root properties; tests that vary the size, language, theme or starting properties build
 * a fresh scene per case. Lookups through the scene helper skip hidden items, so a null result
 * means absent or hidden. Signals are counted by spies created before the action, and animated
 * results are mostly polled with a deadline, because frames may come late.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/dashboard/tests/dashboard_scene.h"

namespace corvane::dashboard {
namespace {

using testing::DashboardScene;
using testing::q;
using views::testing::worstChannelDifference;

// The server record shared by the tests. Country and code are parameters because the strip builds
// its subtitle from them: the defaults give "Germany · 25ms", and a long country name gives way to
// the code.
QVariantMap server(const QString &country = "Germany", const QString &code = "DE") {
  return {{"id", "srv-fra-1"},
          {"displayName", "Frankfurt"},
          {"dashboardLocationName", "Frankfurt"},
          {"countryName", country},
          {"countryCode", code},
          {"latencyLabel", "25ms"},
          {"isExactServer", false}};
}

// Turns label and on/off pairs into the list of maps the DNS chips take. The order is kept, and it
// matters: chips are dropped from the end when room runs out.
QVariantList features(std::initializer_list<std::pair<const char *, bool>> list) {
  QVariantList out;
  for (const auto &[label, enabled] : list)
    out << QVariantMap{{"label", label}, {"enabled", enabled}};
  return out;
}

// Holds one scene for tests that load once and then change properties in place. Tests comparing
// several loads create their own DashboardScene and use this fixture mainly for its name.
class DashboardViewTest : public ::testing::Test {
 protected:
  void load(QVariantMap properties, QSize size = {1100, 900}, const char *language = "en") {
    // A state given by the caller is kept and a missing one becomes "disconnected", so no test
    // rests on the view's own default. The map is taken by value, which leaves the caller's copy
    // alone.
    properties.insert("connectionState", properties.value("connectionState", "disconnected"));
    ASSERT_TRUE(view.load("DashboardPageView", properties, size, language))
        << view.warnings().join("\n").toStdString();
  }
  // Kept apart from load() because warnings can also arise from later property changes and hovers;
  // call it at the end of a test.
  void expectNoWarnings() {
    EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join("\n").toStdString();
  }
  // Valid only after load(), which creates the catalogue; a second load() replaces it and ends
  // references taken earlier.
  const l10n::AppLocalizations &t() const { return view.texts(); }

  DashboardScene view;
};

// --- connection toggle: labels and subtitles -------------------------------------------------

struct ToggleCase {
  const char *state;
  const char *protocol;
  int attempt;  // 0 = none
  // The number after the slash in the "(2/3)" suffix, and the highest attempt for which a suffix
  // appears.
  int steps;
  const char *label;     // "unprotected", ...
  const char *subtitle;  // expected English subtitle
};

class ToggleTextTest : public DashboardViewTest,
                       public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleTextTest, StateRowAndSubtitleFollowTheDisplayedState) {
  const ToggleCase &c = GetParam();
  // An attempt of 0 goes in as an invalid QVariant, not as the number 0, so the view is given no
  // attempt at all.
  load({{"connectionState", c.state},
        {"protocolLabel", c.protocol},
        {"verificationAttempt", c.attempt > 0 ? QVariant(c.attempt) : QVariant()},
        {"verificationStepCount", c.steps}});
  // The expected texts hold characters such as "…" and "·", which take several bytes in UTF-8, so
  // they are decoded explicitly.
  EXPECT_EQ(view.text("corvane-connection-state"), QString::fromUtf8(c.label));
  EXPECT_EQ(view.text("corvane-connection-subtitle"), QString::fromUtf8(c.subtitle));
  expectNoWarnings();
}

// Two rules run through the rows. The suffix appears from the second attempt up to the step count:
// 1 of 3 and 4 of 3 show none, 2 of 3 shows "(2/3)". A protocol that is empty or reads "auto",
// whatever its case or surrounding blanks, is not named: " auto " gives plain "Connecting…".
INSTANTIATE_TEST_SUITE_P(
    States, ToggleTextTest,
    ::testing::Values(
        ToggleCase{"disconnected", "WireGuard", 0, 0, "UNPROTECTED", "Tap to connect"},
        ToggleCase{"connecting", "WireGuard", 0, 0, "CONNECTING", "Connecting via WireGuard…"},
        ToggleCase{"connecting", " auto ", 0, 0, "CONNECTING", "Connecting…"},
        ToggleCase{"connecting", "", 0, 0, "CONNECTING", "Connecting…"},
        ToggleCase{"verifying", "VLESS", 1, 3, "CONNECTING", "Verifying internet via VLESS"},
        ToggleCase{"verifying", "VLESS", 2, 3, "CONNECTING", "Verifying internet via VLESS (2/3)"},
        ToggleCase{"verifying", "Auto", 3, 3, "CONNECTING", "Verifying internet (3/3)"},
        ToggleCase{"verifying", "VLESS", 4, 3, "CONNECTING", "Verifying internet via VLESS"},
        ToggleCase{"verifying", "VLESS", 0, 3, "CONNECTING", "Verifying internet via VLESS"},
        ToggleCase{"connected", "WireGuard", 0, 0, "PROTECTED", "Connected via WireGuard"},
        ToggleCase{"connected", "Auto", 0, 0, "PROTECTED", "Tap to disconnect"},
        ToggleCase{"reconnecting", "Hysteria2", 0, 0, "RECONNECTING",
                   "Reconnecting via Hysteria2 · tap to cancel"},
        ToggleCase{"reconnecting", "AUTO", 0, 0, "RECONNECTING", "Reconnecting · tap to cancel"},
        ToggleCase{"error", "WireGuard", 0, 0, "ACTION NEEDED",
                   "Resolve the last connection error"}));

TEST_F(DashboardViewTest, ToggleTextsMatchTheCatalogueOfEveryState) {
  // The table above pins the English sentences; this guards them against the catalogue.
  load({{"connectionState", "connected"}, {"protocolLabel", "WireGuard"}});
  EXPECT_EQ(view.text("corvane-connection-state"), q(t().protected_()));
  EXPECT_EQ(view.text("corvane-connection-subtitle"), q(t().connectedVia("WireGuard")));
  // The protocol label is still "WireGuard" here, so this also shows that the disconnected
  // subtitle ignores it.
  view.set("connectionState", "disconnected");
  EXPECT_EQ(view.text("corvane-connection-subtitle"), q(t().tapConnect()));
  view.set("connectionState", "error");
  EXPECT_EQ(view.text("corvane-connection-subtitle"), q(t().resolveConnectionError()));
}

TEST_F(DashboardViewTest, EveryPressOfTheToggleReachesTheHostInEveryState) {
  load({});
  // The signal is named as a string because it is reached through a plain QQuickItem pointer,
  // which has no C++ member for it.
  QSignalSpy pressed(view.root(), SIGNAL(toggleConnection()));
  int expected = 0;
  for (const char *state :
       {"disconnected", "connecting", "verifying", "connected", "reconnecting", "error"}) {
    // The state changes only through this line. A press merely signals, so the view stays in the
    // state under test while it is clicked.
    view.set("connectionState", state);
    view.click(view.find("corvane-connect-toggle"));
    // The count runs on across the states, so a press that is lost or reported twice fails at the
    // state where it happens.
    EXPECT_EQ(pressed.count(), ++expected) << state;
  }
}

TEST_F(DashboardViewTest, KeyboardFocusDrawsTheRingAndSpaceActivates) {
  load({});
  QQuickItem *button = view.find("corvane-connect-toggle");
  // Looked up through the scene rather than view.find(), which would skip the ring while it is
  // hidden and make the first check below impossible.
  QQuickItem *ring = view.scene().find("connection-toggle-focus-ring");
  ASSERT_NE(ring, nullptr);
  EXPECT_FALSE(ring->isVisible());
  QSignalSpy pressed(view.root(), SIGNAL(toggleConnection()));
  button->forceActiveFocus();
  view.scene().settle();
  EXPECT_TRUE(ring->isVisible());
  // The key goes to the window, which hands it to the focused item, so this also proves that the
  // focus really sits on the toggle.
  QTest::keyClick(&view.scene().window(), Qt::Key_Space);
  EXPECT_EQ(pressed.count(), 1);
}

// Tab goes from the toggle to the strip, which draws its ring and opens like a tap.
TEST_F(DashboardViewTest, TabReachesTheStripAfterTheToggle) {
  // With a server selected the strip acts as one tap target, which is what lets Space trigger it
  // below.
  load({{"activeServer", server()}, {"hasServers", true}});
  QSignalSpy reveal(view.root(), SIGNAL(revealSelectedLocation()));
  view.find("corvane-connect-toggle")->forceActiveFocus();
  view.scene().settle();
  QTest::keyClick(&view.scene().window(), Qt::Key_Tab);
  view.scene().settle();
  QQuickItem *strip = view.find("corvane-active-server");
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->hasActiveFocus());
  // view.find() skips hidden items, so a result that is not null means the ring is drawn.
  EXPECT_NE(view.find("corvane-active-server-focus-ring"), nullptr);
  QTest::keyClick(&view.scene().window(), Qt::Key_Space);
  EXPECT_EQ(reveal.count(), 1);
}

TEST_F(DashboardViewTest, PulseRunsOnlyWhileConnectedAndRestartsFromTheBeginning) {
  load({});
  // Searched through the scene, since the ring exists but is hidden while disconnected.
  QQuickItem *ring = view.scene().find("corvane-connect-pulse-0");
  ASSERT_NE(ring, nullptr);
  EXPECT_FALSE(ring->isVisible());
  view.set("connectionState", "connected");
  EXPECT_TRUE(ring->isVisible());
  // The pulse keeps wall time: waited for, not slept on, so a loaded machine's late frames
  // don't pass for a ring that stands still.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ring->scale() > 1.05; }, 5000))
      << "the ring grows while connected, at " << ring->scale();
  view.set("connectionState", "reconnecting");
  // These two checks need no wait: leaving the connected state hides the ring and puts its scale
  // back at once, not at the end of a running cycle.
  EXPECT_FALSE(ring->isVisible());
  EXPECT_DOUBLE_EQ(ring->scale(), 1.0) << "leaving connected resets the pulse";
  view.set("connectionState", "connected");
  // Read straight after the change. The earlier pulse had already passed 1.05, so one that merely
  // resumed would show here, while a fresh one has hardly begun to grow.
  EXPECT_LT(ring->scale(), 1.05) << "returning starts from the button's size";
}

TEST_F(DashboardViewTest, PulseRestsWhileTheWindowIsOffTheScreen) {
  load({{"connectionState", "connected"}});
  // The animation is fetched as a plain QObject, because what matters is its "running" property;
  // the ring is fetched separately to see the visible effect.
  QObject *pulse = view.root()->findChild<QObject *>("corvane-connect-pulse");
  QQuickItem *ring = view.scene().find("corvane-connect-pulse-0");
  ASSERT_NE(pulse, nullptr);
  ASSERT_NE(ring, nullptr);
  QQuickWindow &window = view.scene().window();
  struct Case {
    const char *name;
    // Takes the window off the screen in the way the case names. The window is captured by
    // reference, so both cases act on the same one.
    std::function<void()> leave;
  };
  for (const Case &c : {Case{"hidden", [&] { window.hide(); }},
                        Case{"minimised", [&] { window.showMinimized(); }}}) {
    // On the second pass this also confirms that the pulse was brought back by the first one.
    EXPECT_TRUE(pulse->property("running").toBool()) << c.name;
    c.leave();
    // Hiding and minimising pass through the window system and may reach the view late, so the
    // stop is polled for up to ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pulse->property("running").toBool(); }, 10000))
        << c.name;
    // A resting pulse must not freeze halfway: the ring is back at the button's size and fully
    // transparent, so nothing of it is left when the window returns.
    EXPECT_DOUBLE_EQ(ring->scale(), 1.0) << c.name;
    EXPECT_DOUBLE_EQ(ring->opacity(), 0.0) << c.name;
    // showNormal() undoes both hiding and minimising, which is why one call serves both cases.
    window.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse->property("running").toBool(); }, 10000))
        << c.name << ": shown again";
  }
  // The window's return may resume a pulse but must not start one by itself; without this step a
  // pulse tied to visibility alone would pass.
  view.set("connectionState", "disconnected");
  window.hide();
  window.showNormal();
  EXPECT_FALSE(pulse->property("running").toBool()) << "showing the window starts no pulse";
}

// While the pulse runs, what lies under the rings is one picture; the window looks as it does
// with each layer beneath painted on its own, in both arrangements, themes and reading
// directions, and after the theme changes while connected.
TEST_F(DashboardViewTest, ThePulsedToggleLooksAsWithItsUnderlayPaintedLayerByLayer) {
  struct Case {
    bool compact;
    bool dark;
    const char *language;
    // An odd width centres the toggle between pixels.
    int width;
  };
  // Four of the eight combinations, chosen so that each arrangement, each theme and each reading
  // direction occurs twice. The Arabic cases carry the odd widths.
  for (const Case c : {Case{false, false, "en", 1100}, Case{false, true, "ar", 1101},
                       Case{true, true, "en", 412}, Case{true, false, "ar", 413}}) {
    const std::string name = std::string(c.compact ? "compact " : "desktop ") +
                             (c.dark ? "dark " : "light ") + c.language;
    DashboardScene scene;
    ASSERT_TRUE(scene.load("DashboardPageView",
                           {{"connectionState", "connected"}, {"compact", c.compact}},
                           QSize(c.width, c.compact ? 900 : 820), c.language, c.dark));
    QObject *pulse = scene.root()->findChild<QObject *>("corvane-connect-pulse");
    QQuickItem *underlay = scene.find("corvane-connect-pulse-underlay");
    // Both pointers are needed below, and ASSERT_ leaves the test before either could be used as
    // null.
    ASSERT_TRUE(pulse && underlay) << name;
    // Reads the underlay's flag anew at each call, so the same lambda can wait for the picture to
    // become ready and for it to be dropped.
    const auto ready = [&] { return underlay->property("ready").toBool(); };
    // A page background in the theme's colours beneath the whole view, as the shell has.
    QQmlComponent backdropComponent(&scene.scene().engine());
    backdropComponent.setData(
        "import QtQuick\nimport Corvane.Views\n"
        "Rectangle { z: -1; width: 2000; height: 2000; "
        "color: Theme.pageBackground }\n",
        QUrl());
    // Setting a parent item does not hand over ownership, so the unique_ptr frees the backdrop. It
    // is declared after the scene and therefore goes before the window it stands in.
    std::unique_ptr<QQuickItem> backdrop(qobject_cast<QQuickItem *>(backdropComponent.create()));
    ASSERT_NE(backdrop, nullptr) << backdropComponent.errorString().toStdString();
    backdrop->setParentItem(scene.scene().window().contentItem());
    // The backdrop arrived after the view was loaded, so the underlay has to take its picture
    // again to include it.
    QMetaObject::invokeMethod(underlay, "retake");
    ASSERT_TRUE(QTest::qWaitFor(ready, 5000)) << name;

    if (c.dark) {
      // A theme switch moves nothing, yet the colours beneath blend into the new ones.
      QQmlComponent light(&scene.scene().engine());
      // The theme is switched by a throwaway object whose completion handler sets the flag, in the
      // same engine as the view, so both see the same Theme.
      light.setData(
          "import QtQuick\nimport Corvane.Views\n"
          "QtObject { Component.onCompleted: Theme.dark = false }\n",
          QUrl());
      std::unique_ptr<QObject> setter(light.create());
      ASSERT_NE(setter, nullptr) << light.errorString().toStdString();
      // Waits for the old picture to be given up first. Without this step the wait for a settled
      // window could be satisfied by the picture from before the switch.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !ready(); }, 5000)) << name;
    }

    // The rings held where they are. The blend's clock and the fades that follow it (the
    // kill switch's track) step with frames, which a loaded machine draws late: the window
    // is waited for until it stands still, not for a fixed time.
    pulse->setProperty("paused", true);
    if (c.dark) {
      // Grabs are compared in pairs at least 50 ms apart, and each becomes the reference for the
      // next. The window counts as settled when two neighbours are identical in every channel and
      // the underlay is ready again.
      QImage last = scene.scene().grab();
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            QTest::qWait(50);
            const QImage now = scene.scene().grab();
            const bool still = ready() && worstChannelDifference(last, now) == 0;
            last = now;
            return still;
          },
          10000))
          << name << ": the theme switch settles";
    }

    // The same frame drawn layer by layer.
    const QImage shown = scene.scene().grab();
    // With the underlay hidden the layers beneath are painted directly. The rings are paused, so
    // the way of painting is the difference left between the two grabs.
    underlay->setVisible(false);
    const QImage plain = scene.scene().grab();
    // Not an exact match: blending into a picture first can round differently, so a channel may be
    // off by up to 2.
    EXPECT_LE(worstChannelDifference(shown, plain), 2) << name;
    // The button and its shadow, a picture of their own while the rings run, look as they
    // do painted part by part.
    QQuickItem *face = scene.find("corvane-connect-toggle-face");
    ASSERT_NE(face, nullptr) << name;
    // If the layer were already off, the comparison below would set two identical ways of painting
    // side by side and prove nothing.
    ASSERT_TRUE(QQmlProperty::read(face, "layer.enabled").toBool()) << name;
    // "layer.enabled" is a member of a grouped property. QQmlProperty resolves the dotted path,
    // which QObject::setProperty() does not.
    QQmlProperty::write(face, "layer.enabled", false);
    const QImage parts = scene.scene().grab();
    // Compared with the grab made after the underlay was hidden, not with the first one, so the
    // button's layer alone differs between the two.
    EXPECT_LE(worstChannelDifference(plain, parts), 2) << name;
  }
}

TEST_F(DashboardViewTest, DesktopAlwaysUsesTheSmallToggleAndCompactFollowsTheHeight) {
  struct Case {
    bool compact;
    // Infinity stands for a page whose height is not limited.
    double viewportHeight;
    double area;
    double box;
  };
  // The limit for the compact toggle is 620: at 620 the area is 196 and the box 260, at 619 they
  // drop to 146 and 192. The desktop keeps 146 and 196 even at a height of 400. The small toggle's
  // box is thus 196 on the desktop but 192 in compact.
  for (const Case c :
       {Case{false, std::numeric_limits<double>::infinity(), 146, 196}, Case{false, 400, 146, 196},
        Case{true, std::numeric_limits<double>::infinity(), 196, 260}, Case{true, 620, 196, 260},
        Case{true, 619, 146, 192}}) {
    DashboardScene scene;
    ASSERT_TRUE(scene.load("DashboardPageView",
                           {{"compact", c.compact}, {"viewportHeight", c.viewportHeight}},
                           {700, 1000}));
    // Width and height are compared exactly, since the expected sizes are whole numbers.
    EXPECT_EQ(scene.find("corvane-connect-toggle-area")->width(), c.area)
        << c.compact << " " << c.viewportHeight;
    EXPECT_EQ(scene.find("corvane-hero-box")->height(), c.box)
        << c.compact << " " << c.viewportHeight;
  }
}

// --- statistics cards ---------------------------------------------------------------------

TEST_F(DashboardViewTest, GridTakesFourColumnsFromNineHundredPixelsOn) {
  struct Case {
    double width;
    bool dense;
    int rows;
    double rowHeight;
    double gap;
  };
  // The column limit is tested from both sides, 900 giving one row and 899 two. Narrower still, at
  // 519, the rows grow from 104 to 122. Dense cards are 80 high with a gap of 6 in either layout.
  for (const Case c :
       {Case{900, false, 1, 104, 12}, Case{899, false, 2, 104, 12}, Case{519, false, 2, 122, 12},
        Case{1000, true, 1, 80, 6}, Case{500, true, 2, 80, 6}}) {
    DashboardScene scene;
    // The window is 1200 wide in each case, so the width property, not the window, decides the
    // columns.
    ASSERT_TRUE(scene.load("StatCards", {{"width", c.width}, {"dense", c.dense}}, {1200, 600}));
    QQuickItem *session = scene.find("corvane-stat-Session time");
    QQuickItem *dns = scene.find("corvane-stat-DNS protection");
    ASSERT_NE(session, nullptr);
    ASSERT_NE(dns, nullptr);
    EXPECT_EQ(session->height(), c.rowHeight) << c.width;
    // The DNS card's top edge tells the number of rows: it is 0 when the cards share one row, and
    // one row plus one gap further down otherwise, such as 104 + 12 = 116.
    const double dnsY = dns->mapToItem(scene.root(), QPointF()).y();
    EXPECT_EQ(dnsY, c.rows == 1 ? 0.0 : c.rowHeight + c.gap) << c.width;
    // The total height counts gaps between rows only: two rows of 104 give 2 * 104 + 12 = 220, one
    // row gives just 104.
    EXPECT_EQ(scene.root()->implicitHeight(), c.rows * c.rowHeight + (c.rows - 1) * c.gap)
        << c.width;
  }
}

// One row of the session and address card table: the state and inputs, then the name under which
// the address card is found and the session text expected.
struct CardCase {
  const char *state;
  int elapsed;
  bool rotating;
  // The last part of the card's object name. It changes with the state, so finding the card is
  // itself a check.
  const char *ipId;
  const char *session;
};

class StatValuesTest : public DashboardViewTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(StatValuesTest, SessionAndIpCardsFollowTheState) {
  const CardCase &c = GetParam();
  load({{"connectionState", c.state},
        {"elapsedSeconds", c.elapsed},
        {"showRotatingIp", c.rotating},
        {"publicIpText", "203.0.113.7"},
        {"protocolLabel", "WireGuard"}},
       {1300, 900});
  EXPECT_EQ(view.textBelow("corvane-stat-Session time", "value"), QString::fromUtf8(c.session));
  const QString ip = QStringLiteral("corvane-stat-") + c.ipId;
  // Stops here if the card goes by the other name, before its value is read.
  ASSERT_NE(view.find(ip), nullptr) << c.ipId;
  EXPECT_EQ(view.textBelow(ip, "value"), "203.0.113.7");
  expectNoWarnings();
}

// The address card is "Public IP" when disconnected or in error and "VPN IP" otherwise. The
// session card shows a clock only while connected: 0 seconds reads "< 1s" and 3661 seconds, that
// is 1 h 1 min 1 s, reads 01:01:01. Reconnecting shows a word even though 50 seconds have passed.
INSTANTIATE_TEST_SUITE_P(States, StatValuesTest,
                         ::testing::Values(CardCase{"disconnected", 0, false, "Public IP", "—"},
                                           CardCase{"error", 0, false, "Public IP", "—"},
                                           CardCase{"connecting", 0, false, "VPN IP", "Starting…"},
                                           CardCase{"verifying", 0, false, "VPN IP", "Starting…"},
                                           CardCase{"connected", 0, false, "VPN IP", "< 1s"},
                                           CardCase{"connected", 3661, true, "VPN IP", "01:01:01"},
                                           CardCase{"reconnecting", 50, false, "VPN IP",
                                                    "Reconnecting…"}));

TEST_F(DashboardViewTest, ASessionTickChangesOnlyTheSessionValue) {
  load({{"connectionState", "connected"},
        {"elapsedSeconds", 10},
        {"publicIpText", "203.0.113.7"},
        {"protocolLabel", "WireGuard"},
        {"dnsFeatures", features({{"Ads", true}, {"Malware", false}})}},
       {1300, 900});
  // QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds pointers.
  std::vector<std::unique_ptr<QSignalSpy>> entries;
  for (const char *id : {"Session time", "VPN IP", "Protocol", "DNS protection"}) {
    QQuickItem *card = view.find(QStringLiteral("corvane-stat-") + id);
    ASSERT_NE(card, nullptr) << id;
    // Watches the card's whole data record. A signal here would mean that the entry was replaced,
    // which is more than a clock tick should cause.
    entries.push_back(std::make_unique<QSignalSpy>(card, SIGNAL(itemChanged())));
  }
  QQuickItem *chips =
      views::testing::QmlScene::findBelow(view.find("corvane-stat-DNS protection"), "chips");
  ASSERT_NE(chips, nullptr);
  // The chips are watched on their own, since a new feature list would make them be laid out again
  // every second.
  QSignalSpy chipsChanged(chips, SIGNAL(featuresChanged()));
  // Two neighbouring seconds and then a jump past an hour, so that both the padded seconds and the
  // hours field are seen.
  for (int elapsed : {11, 12, 3661}) {
    view.set("elapsedSeconds", elapsed);
    EXPECT_EQ(view.textBelow("corvane-stat-Session time", "value"),
              elapsed == 3661 ? "01:01:01" : QStringLiteral("00:00:%1").arg(elapsed));
  }
  // Read before the protocol changes below, because that step is meant to replace an entry and
  // would raise the counts.
  for (const auto &spy : entries) EXPECT_EQ(spy->count(), 0);
  EXPECT_EQ(chipsChanged.count(), 0);
  view.set("protocolLabel", "VLESS");
  EXPECT_EQ(view.textBelow("corvane-stat-Protocol", "value"), "VLESS");
  EXPECT_EQ(view.textBelow("corvane-stat-Session time", "value"), "01:01:01")
      << "a new entry keeps the clock's value";
  // The elapsed time is still 3661, yet the word for reconnecting takes the clock's place.
  view.set("connectionState", "reconnecting");
  EXPECT_EQ(view.textBelow("corvane-stat-Session time", "value"), q(t().reconnectingNow()));
}

TEST_F(DashboardViewTest, IpCardTitleBadgeAndToneByState) {
  load({{"publicIpText", "203.0.113.7"}}, {1300, 900});
  struct Case {
    const char *state;
    bool rotating;
    const char *id;
    QString title;
    QString badge;  // empty: none
  };
  // Built after load(), because the texts come from the loaded catalogue. The rotating row changes
  // the title alone: the card keeps the name "VPN IP" and its badge. While connecting, the badge
  // says that the address is being checked, although one is already set.
  const Case cases[] = {
      {"disconnected", false, "Public IP", q(t().publicIp()), ""},
      {"connecting", false, "VPN IP", q(t().vpnIp()), q(t().checkingLabel())},
      {"connected", false, "VPN IP", q(t().vpnIp()), q(t().ipProtected())},
      {"connected", true, "VPN IP", q(t().rotatingIp()), q(t().ipProtected())},
      {"reconnecting", false, "VPN IP", q(t().vpnIp()), q(t().ipProtected())},
      {"error", false, "Public IP", q(t().publicIp()), q(t().ipExposed())},
  };
  for (const Case &c : cases) {
    view.set("showRotatingIp", c.rotating);
    view.set("connectionState", c.state);
    // The desktop grid is dense: compact cards carry no badge, so read the item's data.
    const QString key = QStringLiteral("corvane-stat-") + c.id;
    // Looked up again for each case, since the card's name switches between "Public IP" and "VPN
    // IP" from one row to the next.
    QQuickItem *card = view.find(key);
    ASSERT_NE(card, nullptr) << c.state;
    const QVariantMap item = card->property("item").toMap();
    // The title is read as shown, the badge from the record behind the card, because the dense
    // grid does not display it.
    EXPECT_EQ(view.textBelow(key, "label"), c.title) << c.state;
    EXPECT_EQ(item.value("badge").toString(), c.badge) << c.state;
  }
}

TEST_F(DashboardViewTest, CardsBelowOneHundredNinetyPixelsUseShortTitlesAndHideTheBadge) {
  struct Case {
    const char *state;
    const char *id;
    double width;
    QString label;
    bool badge;
  };
  // Loaded just for its catalogue: the table needs translated titles before the scenes of the
  // cases exist.
  DashboardScene probe;
  ASSERT_TRUE(probe.load("StatCards", {}, {400, 200}));
  const auto &t = probe.texts();
  // The limit lies between 190 and 189. At 190 the error card has its full title and badge, at 189
  // it reads "IP" without one. Other cards lose less: "VPN IP" keeps its title at 189 and drops
  // the badge, and the protocol card keeps its title even at 150.
  const Case cases[] = {
      {"error", "Public IP", 190, q(t.publicIp()), true},
      {"error", "Public IP", 189, "IP", false},
      {"connected", "VPN IP", 189, q(t.vpnIp()), false},
      {"connected", "Session time", 189, q(t.session()), false},
      {"connected", "Session time", 190, q(t.sessionTime()), false},
      {"connected", "Protocol", 150, q(t.protocol()), false},
      {"connected", "DNS protection", 189, "DNS", false},
  };
  for (const Case &c : cases) {
    DashboardScene cards;
    ASSERT_TRUE(cards.load("StatCards", {{"connectionState", c.state}}, {1200, 400}));
    QQuickItem *card = cards.find(QStringLiteral("corvane-stat-") + c.id);
    ASSERT_NE(card, nullptr) << c.id;
    card->parentItem()->setWidth(c.width);  // the grid cell the card fills
    cards.scene().settle();
    // Makes sure that the card really took the cell's width; otherwise the title below would be
    // judged at the wrong size.
    ASSERT_EQ(card->width(), c.width);
    const QString key = QStringLiteral("corvane-stat-") + c.id;
    EXPECT_EQ(cards.textBelow(key, "label"), c.label) << c.id << " " << c.width;
    QQuickItem *badge = views::testing::QmlScene::findBelow(card, "badge");
    // findBelow() may return a badge that exists but is hidden, so its visibility is asked as
    // well. Missing and hidden both count as no badge.
    EXPECT_EQ(badge != nullptr && views::testing::isShown(badge), c.badge)
        << c.id << " " << c.width;
  }
}

TEST_F(DashboardViewTest, ProtocolCardTranslatesOnlyTheExactAuto) {
  // An empty second value stands for the catalogue's word for automatic, which is not known until
  // the scene is loaded. "auto" and "AUTO" pass through unchanged, unlike in the toggle's
  // subtitle, where case makes no difference.
  for (const auto &[label, shown] : {std::pair<QString, QString>{"Auto", ""},
                                     {"auto", "auto"},
                                     {"AUTO", "AUTO"},
                                     {"WireGuard", "WireGuard"}}) {
    DashboardScene cards;
    ASSERT_TRUE(cards.load("StatCards", {{"protocolLabel", label}}, {1200, 400}));
    const QString expected = shown.isEmpty() ? q(cards.texts().auto_()) : shown;
    EXPECT_EQ(cards.textBelow("corvane-stat-Protocol", "value"), expected) << label.toStdString();
  }
}

TEST_F(DashboardViewTest, ProtocolAndDnsCardsActAndTheOthersTakeNoInput) {
  load({{"connectionState", "connected"}}, {1300, 900});
  QSignalSpy protocol(view.root(), SIGNAL(openProtocolPicker()));
  QSignalSpy settings(view.root(), SIGNAL(openSettings()));
  view.click(view.find("corvane-stat-Protocol"));
  EXPECT_EQ(protocol.count(), 1);
  view.click(view.find("corvane-stat-DNS protection"));
  EXPECT_EQ(settings.count(), 1);
  view.click(view.find("corvane-stat-Session time"));
  view.click(view.find("corvane-stat-VPN IP"));
  // Still the two signals from before, one of each kind: the clicks on the session and address
  // cards added nothing.
  EXPECT_EQ(protocol.count() + settings.count(), 2);
  // The session card does not just ignore the click, it has no shown action item at all.
  EXPECT_EQ(view.find("corvane-stat-action-Session time"), nullptr);
}

// The pointer turns to a hand over the cards that act, the DNS chips included, and stays an arrow
// over the others.
TEST_F(DashboardViewTest, ThePointerTurnsToAHandOnlyOverWhatActs) {
  load({{"connectionState", "connected"},
        {"dnsFeatures", features({{"TRACK", true}, {"MAL", false}})}},
       {1300, 900});
  QQuickWindow &window = view.scene().window();
  // Moves to the window's corner first, so that every probe enters its target from outside and no
  // shape is left over from the item before.
  const auto shapeAt = [&](QQuickItem *item, QPointF at) {
    QTest::mouseMove(&window, QPoint(1, 1));
    QTest::mouseMove(&window, item->mapToScene(at).toPoint());
    return window.cursor().shape();
  };
  const auto middle = [](QQuickItem *item) {
    return QPointF(item->width() / 2, item->height() / 2);
  };
  struct Case {
    const char *name;
    const char *item;
    Qt::CursorShape shape;
  };
  // The chip lies inside the DNS card and is probed separately, since an item on top of the card
  // could take the hover and bring the arrow back.
  for (const Case &c : {Case{"protocol card", "corvane-stat-Protocol", Qt::PointingHandCursor},
                        Case{"DNS card", "corvane-stat-DNS protection", Qt::PointingHandCursor},
                        Case{"DNS chip", "corvane-dns-chip-0", Qt::PointingHandCursor},
                        Case{"session card", "corvane-stat-Session time", Qt::ArrowCursor},
                        Case{"address card", "corvane-stat-VPN IP", Qt::ArrowCursor}}) {
    QQuickItem *item = view.find(c.item);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(shapeAt(item, middle(item)), c.shape) << c.name;
  }
}

// The strip shows the hand while it acts as one tap target, and the arrow while it offers its
// retry, also when it was first built offering the retry and a server came later.
TEST_F(DashboardViewTest, ThePointerOverTheStripFollowsWhetherItActs) {
  DashboardScene strip;
  // The strip is 420 wide in a window of 600 by 200, which leaves room beside it for the pointer
  // to rest outside.
  ASSERT_TRUE(strip.load("ActiveServerStrip", {{"width", 420}, {"catalogStatus", "unavailable"}},
                         {600, 200}));
  QQuickWindow &window = strip.scene().window();
  // Enters from the far corner, then rests 30 pixels from the strip's left edge at half height.
  // The same spot is used in each state, so a change of shape comes from the strip.
  const auto shape = [&] {
    QTest::mouseMove(&window, QPoint(590, 190));
    QTest::mouseMove(&window,
                     strip.root()->mapToScene(QPointF(30, strip.root()->height() / 2)).toPoint());
    return window.cursor().shape();
  };
  EXPECT_EQ(shape(), Qt::ArrowCursor) << "offering the retry";
  strip.set("server", server());
  EXPECT_EQ(shape(), Qt::PointingHandCursor) << "with a server";
  // An invalid QVariant takes the server away again. The catalogue status was never changed, so
  // the strip goes back to offering the retry.
  strip.set("server", QVariant());
  EXPECT_EQ(shape(), Qt::ArrowCursor) << "offering the retry again";
}

// --- DNS chips ----------------------------------------------------------------------------

// The width a chip with this label takes.
double chipWidth(const QString &label) {
  // Measures a chip alone in a scene of its own. The implicit width is the room the chip asks for,
  // whatever its window would give it.
  DashboardScene chip;
  // EXPECT_ and not ASSERT_, because the fatal form needs a function that returns void.
  EXPECT_TRUE(chip.load("DnsFeatureChip", {{"label", label}}, {300, 100}));
  return chip.root()->implicitWidth();
}

// An enabled filter reads as lit in both themes: dark green ink on light, light green on dark.
TEST_F(DashboardViewTest, AnEnabledChipsInkStandsOutInEitherTheme) {
  for (const bool dark : {false, true}) {
    DashboardScene chip;
    ASSERT_TRUE(chip.load("DnsFeatureChip", {{"label", "TRACK"}, {"enabledFeature", true}},
                          {200, 60}, "en", dark));
    // The ink blends in with the theme; what counts is where the blend ends, however late a
    // loaded machine's frames bring it there.
    const auto ink = [&] { return chip.find("label")->property("color").value<QColor>(); };
    // Lightness runs from 0 for black to 1 for white. The two limits leave a band from 0.4 to 0.6
    // that passes in neither theme, so a middling ink fails in both.
    if (dark) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return ink().lightnessF() > 0.6; }, 5000))
          << ink().name().toStdString();
    } else {
      EXPECT_TRUE(QTest::qWaitFor([&] { return ink().lightnessF() < 0.4; }, 5000))
          << ink().name().toStdString();
    }
  }
}

TEST_F(DashboardViewTest, ChipsThatDoNotFitCollapseIntoAnOverflowChip) {
  struct Case {
    const char *name;
    QVariantList features;
    // Limits the row to one chip plus the overflow chip, however much room there is.
    bool singleChip;
    double widthFor;  // room for this many chips plus the overflow chip, in chip units
    QStringList shown;
    // Whether the overflow chip is lit. It is not looked at in the first case, where no such chip
    // is shown.
    bool moreEnabled;
  };
  const QVariantList fourMixed =
      features({{"TRACK", true}, {"MAL", true}, {"ADS", true}, {"FAM", false}});
  const QVariantList fourOn =
      features({{"TRACK", true}, {"MAL", false}, {"ADS", true}, {"FAM", true}});
  // The overflow chip is lit when the filters it hides are on: with ADS and FAM hidden, FAM being
  // off leaves it unlit, and both being on lights it. In the last case MAL is off among the three
  // hidden ones, so "+3" stays unlit.
  const Case cases[] = {
      {"all fit", fourMixed, false, 4, {"TRACK", "MAL", "ADS", "FAM"}, false},
      {"two and +2, one hidden off", fourMixed, false, 2, {"TRACK", "MAL", "+2"}, false},
      {"two and +2, hidden on", fourOn, false, 2, {"TRACK", "MAL", "+2"}, true},
      {"single chip", fourOn, true, 4, {"TRACK", "+3"}, false},
  };
  for (const Case &c : cases) {
    DashboardScene chips;
    ASSERT_TRUE(chips.load("DnsFeatureChips",
                           {{"features", c.features}, {"singleChip", c.singleChip}}, {800, 100}));
    // Leave exactly the room for the chips the case names (and the overflow chip).
    const int count = static_cast<int>(c.widthFor);
    // Chips stand 5 pixels apart, so n chips need n - 1 gaps. For two chips out of four the room
    // is 5 plus both chip widths, then another 5 plus the width of the "+2" chip.
    double room = (count - 1) * 5.0;
    for (int i = 0; i < count; ++i)
      room += chipWidth(c.features[i].toMap().value("label").toString());
    if (count < c.features.size())
      room += 5 + chipWidth(QStringLiteral("+%1").arg(c.features.size() - count));
    // The row is narrowed after loading, in a window that stays 800 wide, so the row's own width
    // decides what fits.
    chips.root()->setWidth(room);
    chips.scene().settle();
    QStringList shown;
    // Looks for one chip more than the four features there are, so that a surplus chip would turn
    // up in the list.
    for (int i = 0; i < 5; ++i) {
      if (QQuickItem *chip = chips.find(QStringLiteral("corvane-dns-chip-%1").arg(i)))
        shown << chip->property("label").toString();
    }
    QQuickItem *more = chips.find("corvane-dns-chip-more");
    // Added last, which is why "+2" and "+3" stand at the end of the expected lists.
    if (more != nullptr) shown << more->property("label").toString();
    EXPECT_EQ(shown, c.shown) << c.name;
    if (more != nullptr) {
      EXPECT_EQ(more->property("enabledFeature").toBool(), c.moreEnabled) << c.name;
    }
  }
}

// Resting the pointer on the DNS card's chips shows the DNS mode in the app's tooltip.
TEST_F(DashboardViewTest, HoveringTheDnsChipsShowsTheModeInATooltip) {
  load({{"dnsModeLabel", "Family filter"},
        {"dnsFeatures", features({{"TRACK", true}, {"MAL", false}})}});
  QQuickItem *chip = view.find("corvane-dns-chip-0");
  ASSERT_NE(chip, nullptr);
  // The tooltip belongs to the chips' row, above the chip.
  QObject *tip = nullptr;
  // Climbs from the chip towards the root and looks at direct children only on each level, so the
  // nearest tooltip above the chip is found and not one from another branch.
  for (QQuickItem *at = chip; at != nullptr && tip == nullptr; at = at->parentItem())
    tip = at->findChild<QObject *>("corvane-dns-tooltip", Qt::FindDirectChildrenOnly);
  ASSERT_NE(tip, nullptr);
  // The popup is built on the first hover, not with the card.
  auto popup = [&] { return tip->property("item").value<QObject *>(); };
  // Nothing has been hovered yet. The lambda reads the property afresh at each call, so it sees
  // the popup once there is one.
  EXPECT_EQ(popup(), nullptr);
  // From outside the card onto the chip, as a pointer comes.
  QTest::mouseMove(&view.scene().window(), QPoint(1, 1));
  QTest::mouseMove(&view.scene().window(),
                   chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
  // The tooltip may open with a delay and must first be built, so both its existence and its
  // visibility are polled for.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return popup() != nullptr && popup()->property("visible").toBool(); }, 3000));
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(popup()->property("text").toString(), "Family filter");
  expectNoWarnings();
}

TEST_F(DashboardViewTest, CompactNarrowDnsCardStartsFromOneChip) {
  load({{"compact", true},
        {"dnsFeatures", features({{"TRACK", true}, {"MAL", true}, {"ADS", true}, {"FAM", true}})}},
       {380, 700});
  QQuickItem *card = view.find("corvane-stat-DNS protection");
  ASSERT_NE(card, nullptr);
  // A precondition and not the point of the test: below 190 the card is in its narrow form, which
  // is what limits it to one chip.
  ASSERT_LT(card->width(), 190);
  EXPECT_NE(view.find("corvane-dns-chip-0"), nullptr);
  EXPECT_EQ(view.find("corvane-dns-chip-1"), nullptr);
  // Four filters with one shown leave three, hence "+3".
  EXPECT_EQ(view.find("corvane-dns-chip-more")->property("label").toString(), "+3");
}

// --- active-server strip ------------------------------------------------------------------

TEST_F(DashboardViewTest, StripShowsTheServerOrTheCatalogueState) {
  struct Case {
    const char *name;
    // An invalid QVariant means that no server is selected.
    QVariant server;
    bool hasServers;
    const char *status;
    bool compact;
    QString title;
    QString subtitle;      // empty: hidden
    const char *trailing;  // objectName of the shown trailing element, or ""
  };
  DashboardScene probe;
  ASSERT_TRUE(probe.load("StatCards", {}, {400, 200}));
  const auto &t = probe.texts();
  // A selected server wins over the catalogue's state. Without one, existing servers ask for a
  // choice; with none, the status decides between loading, failed and empty. The compact form
  // changes the trailing mark of a selected server from the check to the chevron.
  const Case cases[] = {
      {"server", server(), true, "ready", false, "Frankfurt", "Germany · 25ms",
       "corvane-active-server-selected"},
      {"server compact", server(), true, "ready", true, "Frankfurt", "Germany · 25ms",
       "corvane-active-server-chevron"},
      {"no selection", QVariant(), true, "ready", false, q(t.chooseALocation()), "", ""},
      {"loading", QVariant(), false, "loading", false, q(t.loadingLocations()), "",
       "corvane-active-server-loading"},
      {"failed", QVariant(), false, "unavailable", true, q(t.couldNotLoadServers()), "",
       "corvane-active-server-retry"},
      {"empty", QVariant(), false, "ready", false, q(t.noLocationsAvailable()), "", ""},
  };
  for (const Case &c : cases) {
    DashboardScene strip;
    ASSERT_TRUE(strip.load("ActiveServerStrip",
                           {{"width", 420},
                            {"server", c.server},
                            {"hasServers", c.hasServers},
                            {"catalogStatus", c.status},
                            {"compact", c.compact}},
                           {600, 200}));
    EXPECT_EQ(strip.text("corvane-active-server-title"), c.title) << c.name;
    QQuickItem *subtitle = strip.find("corvane-active-server-subtitle");
    // A hidden subtitle is not found and reads as an empty string, so hidden and empty compare
    // equal here.
    EXPECT_EQ(subtitle != nullptr ? subtitle->property("text").toString() : QString(), c.subtitle)
        << c.name;
    // All four candidates are tried in each case and only the named one may be shown, so a mark
    // left over from another state is caught too.
    for (const char *trailing : {"corvane-active-server-selected", "corvane-active-server-chevron",
                                 "corvane-active-server-loading", "corvane-active-server-retry"}) {
      EXPECT_EQ(strip.find(trailing) != nullptr, QByteArray(trailing) == c.trailing)
          << c.name << ": " << trailing;
    }
    EXPECT_TRUE(strip.warnings().isEmpty()) << strip.warnings().join("\n").toStdString();
  }
}

TEST_F(DashboardViewTest, FailedCatalogueStripReactsOnlyToItsButton) {
  DashboardScene strip;
  ASSERT_TRUE(strip.load("ActiveServerStrip", {{"width", 420}, {"catalogStatus", "unavailable"}},
                         {600, 200}));
  QSignalSpy tapped(strip.root(), SIGNAL(tapped()));
  QSignalSpy retried(strip.root(), SIGNAL(retry()));
  // A point near the left edge, away from the retry button. The same point is clicked again once a
  // server is set, and then it does count as a tap.
  strip.clickAt(strip.root(), QPointF(30, strip.root()->height() / 2));
  EXPECT_EQ(tapped.count(), 0);
  strip.click(strip.find("corvane-active-server-retry"));
  EXPECT_EQ(retried.count(), 1);
  // The button keeps its click to itself: the strip beneath must not report a tap as well.
  EXPECT_EQ(tapped.count(), 0);

  strip.set("server", server());
  strip.clickAt(strip.root(), QPointF(30, strip.root()->height() / 2));
  EXPECT_EQ(tapped.count(), 1);
}

TEST_F(DashboardViewTest, StripSubtitleFallsBackToTheCountryCodeWhenTheNameDoesNotFit) {
  DashboardScene strip;
  const QVariantMap longName =
      server("The United Kingdom of Great Britain and Northern Ireland", "GB");
  // At 220 pixels the full country name does not fit, so the two-letter code stands in and the
  // latency stays readable.
  ASSERT_TRUE(strip.load("ActiveServerStrip", {{"width", 220}, {"server", longName}}, {600, 200}));
  EXPECT_EQ(strip.text("corvane-active-server-subtitle"), "GB · 25ms");
  // Wider than the 600 pixel window on purpose: what counts is the strip's own width, and widening
  // it brings the full name back without a reload.
  strip.root()->setWidth(900);
  strip.scene().settle();
  EXPECT_EQ(strip.text("corvane-active-server-subtitle"),
            "The United Kingdom of Great Britain and Northern Ireland · 25ms");
}

TEST_F(DashboardViewTest, AutoBadgeFollowsTheTitleOnlyWithAServer) {
  DashboardScene strip;
  ASSERT_TRUE(strip.load("ActiveServerStrip",
                         {{"width", 420}, {"autoLocationActive", true}, {"hasServers", true}},
                         {600, 200}));
  // Automatic location is on and servers exist, but none is selected, so there is no title of a
  // server for the badge to follow.
  EXPECT_EQ(strip.find("corvane-auto-location-badge"), nullptr);
  strip.set("server", server());
  EXPECT_NE(strip.find("corvane-auto-location-badge"), nullptr);
}

// --- arrangements -------------------------------------------------------------------------

TEST_F(DashboardViewTest, DesktopStripRevealsAndCompactStripOpensTheServerList) {
  load({{"activeServer", server()}, {"hasServers", true}});
  QSignalSpy reveal(view.root(), SIGNAL(revealSelectedLocation()));
  QSignalSpy picker(view.root(), SIGNAL(openServerPicker()));
  view.click(view.find("corvane-active-server"));
  // Both counters are checked after each click, so a strip that sent both signals would not pass.
  EXPECT_EQ(reveal.count(), 1);
  EXPECT_EQ(picker.count(), 0);
  // A desktop window too narrow for the location column leaves it out; the strip opens the list.
  view.set("width", 420);
  EXPECT_EQ(view.find("corvane-dashboard-locations"), nullptr);
  view.click(view.find("corvane-active-server"));
  EXPECT_EQ(picker.count(), 1);
  EXPECT_EQ(reveal.count(), 1);
  // The width goes back to the desktop's before compact is set, so the list opens because of the
  // compact form and not because the window is narrow.
  view.set("width", 1100);
  view.set("compact", true);
  view.click(view.find("corvane-active-server"));
  EXPECT_EQ(picker.count(), 2);
  EXPECT_EQ(reveal.count(), 1);
}

TEST_F(DashboardViewTest, DesktopHasKillSwitchAndLocationsCompactHasTheSpeedTestTile) {
  load({}, {1100, 900});
  EXPECT_NE(view.find("corvane-dashboard-kill-switch"), nullptr);
  EXPECT_EQ(view.find("corvane-dashboard-locations")->width(), 292);
  EXPECT_EQ(view.find("corvane-dashboard-speed-test"), nullptr);
  // Switched in place at an unchanged width of 1100: the arrangement follows the property, not the
  // size of the window.
  view.set("compact", true);
  EXPECT_EQ(view.find("corvane-dashboard-kill-switch"), nullptr);
  EXPECT_EQ(view.find("corvane-dashboard-locations"), nullptr);
  QSignalSpy speed(view.root(), SIGNAL(openSpeedTest()));
  view.click(view.find("corvane-dashboard-speed-test"));
  EXPECT_EQ(speed.count(), 1);
}

TEST_F(DashboardViewTest, LocationPanelIs620HighWhenTheHeightIsUnbounded) {
  DashboardScene page;
  ASSERT_TRUE(page.load("DashboardPageView", {}, {1100, 900}));
  // A height of 0 is how the view is told that its height is not limited. The panel then takes
  // 620, whereas with a real height of 800 it fills the whole 800.
  page.root()->setHeight(0);
  page.scene().settle();
  EXPECT_EQ(page.find("corvane-dashboard-locations")->height(), 620);
  page.root()->setHeight(800);
  page.scene().settle();
  EXPECT_EQ(page.find("corvane-dashboard-locations")->height(), 800);
}

TEST_F(DashboardViewTest, KillSwitchAsksAndKeepsTheSavedPositionUntilTheControllerSaves) {
  load({{"killSwitch", false}});
  // The signal carries the position asked for, which the checks below read as the first argument
  // of each recorded emission.
  QSignalSpy toggled(view.root(), SIGNAL(killSwitchToggled(bool)));
  QQuickItem *control = view.find("corvane-dashboard-kill-switch");
  view.click(control);
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggled.at(0).at(0).toBool());
  // The click only asks. If the switch flipped by itself, it would show a setting that nobody has
  // saved yet.
  EXPECT_FALSE(control->property("checked").toBool()) << "not yet saved";
  // Plays the part of the controller saving the new value, and the control follows.
  view.set("killSwitch", true);
  EXPECT_TRUE(control->property("checked").toBool());

  // A flip by assistive technology asks the same way.
  QAccessible::setActive(true);
  QAccessibleInterface *access = QAccessible::queryAccessibleInterface(control);
  ASSERT_NE(access, nullptr);
  ASSERT_NE(access->actionInterface(), nullptr);
  access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  ASSERT_EQ(toggled.count(), 2);
  // The saved position is now on, so the second request asks for off, and the control again stays
  // where it was.
  EXPECT_FALSE(toggled.at(1).at(0).toBool());
  EXPECT_TRUE(control->property("checked").toBool()) << "not yet saved";
  // The state told to assistive technology must agree with the one shown, also while a request is
  // pending.
  EXPECT_TRUE(access->state().checked);
}

// Before the window's first frame the row draws the switch's track alone; the switch built
// after it looks the same, on and off, in both themes and both directions.
TEST_F(DashboardViewTest, TheKillSwitchBuiltAfterTheFirstFrameLooksAsItsPicture) {
  struct Case {
    bool on;
    bool dark;
    const char *language;
  };
  // On and off are both compared in light English and in dark Arabic, which covers both themes and
  // both directions with four scenes instead of eight.
  for (const Case c : {Case{false, false, "en"}, Case{true, false, "en"}, Case{true, true, "ar"},
                       Case{false, true, "ar"}}) {
    const std::string name =
        std::string(c.on ? "on " : "off ") + (c.dark ? "dark " : "light ") + c.language;
    DashboardScene page;
    ASSERT_TRUE(page.load("DashboardPageView", {{"killSwitch", c.on}, {"firstFrameDrawn", false}},
                          {1100, 900}, c.language, c.dark));
    EXPECT_EQ(page.find("corvane-dashboard-kill-switch"), nullptr) << name;
    QQuickItem *panel = page.find("corvane-dashboard-kill-switch-panel");
    ASSERT_NE(panel, nullptr) << name;
    // Rounded outwards to whole pixels, so a panel edge that falls between pixels still lies
    // inside the compared area.
    const QRect area = panel->mapRectToScene(panel->boundingRect()).toAlignedRect();
    QTest::qWait(400);  // past the theme's blend
    const QImage picture = page.scene().grab().copy(area);

    // Stands in for the first frame having been drawn, which makes the row build the real switch.
    page.set("firstFrameDrawn", true);
    page.scene().settle();
    QQuickItem *control = page.find("corvane-dashboard-kill-switch");
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->property("checked").toBool(), c.on) << name;
    // No tolerance here, unlike for the pulse: any difference would be seen as a flicker when the
    // switch takes the track's place.
    EXPECT_EQ(worstChannelDifference(picture, page.scene().grab().copy(area)), 0) << name;
    EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join("\n").toStdString();
  }
}

// Runs the same test once per language code; GetParam() is passed straight to the scene.
class DashboardLanguageTest : public DashboardViewTest,
                              public ::testing::WithParamInterface<const char *> {};

TEST_P(DashboardLanguageTest, EveryStateBuildsWithoutWarningsInEachLanguageAndTheme) {
  // Two themes, six states and two arrangements make 24 fresh scenes per language, so a warning
  // can be traced to its combination.
  for (bool dark : {false, true}) {
    for (const char *state :
         {"disconnected", "connecting", "verifying", "connected", "reconnecting", "error"}) {
      for (bool compact : {false, true}) {
        DashboardScene page;
        ASSERT_TRUE(page.load("DashboardPageView",
                              {{"connectionState", state},
                               {"compact", compact},
                               {"activeServer", server()},
                               {"hasServers", true},
                               {"dnsFeatures", features({{"TRACK", true}, {"ADS", false}})}},
                              compact ? QSize(390, 800) : QSize(1100, 900), GetParam(), dark));
        // The wording is not checked here, just that something is shown, since a missing
        // translation would otherwise pass without a warning.
        EXPECT_FALSE(page.text("corvane-connection-state").isEmpty()) << state;
        EXPECT_FALSE(page.text("corvane-connection-subtitle").isEmpty()) << state;
        EXPECT_TRUE(page.warnings().isEmpty())
            << GetParam() << " " << state << ": " << page.warnings().join("\n").toStdString();
      }
    }
  }
}

// Arabic brings the right-to-left layout and Chinese a script without Latin letters.
INSTANTIATE_TEST_SUITE_P(Languages, DashboardLanguageTest, ::testing::Values("en", "ar", "zh"));

TEST_F(DashboardViewTest, ArabicMirrorsTheCardOrder) {
  DashboardScene ltr;
  DashboardScene rtl;
  // At a width of 1000 the four cards share one row, so comparing x positions really compares
  // their order.
  ASSERT_TRUE(ltr.load("StatCards", {{"width", 1000}}, {1200, 400}, "en"));
  ASSERT_TRUE(rtl.load("StatCards", {{"width", 1000}}, {1200, 400}, "ar"));
  // The empty point is the card's top left corner in its own coordinates. The strict comparison
  // also fails if both cards start at the same x.
  EXPECT_LT(ltr.find("corvane-stat-Session time")->mapToScene({}).x(),
            ltr.find("corvane-stat-DNS protection")->mapToScene({}).x());
  EXPECT_GT(rtl.find("corvane-stat-Session time")->mapToScene({}).x(),
            rtl.find("corvane-stat-DNS protection")->mapToScene({}).x());
}

// Figures, addresses and Latin names have no direction of their own: they start where the
// words around them do.
TEST_F(DashboardViewTest, CardValuesStartAtTheSideTheLanguageReadsFrom) {
  // Each language is paired with the side its text starts from, left for English and right for
  // Arabic.
  for (const auto &[language, alignment] :
       {std::pair{"en", Qt::AlignLeft}, std::pair{"ar", Qt::AlignRight}}) {
    DashboardScene scene;
    ASSERT_TRUE(scene.load("DashboardPageView",
                           {{"connectionState", "connected"},
                            {"elapsedSeconds", 3661},
                            {"publicIpText", "203.0.113.7"},
                            {"protocolLabel", "WireGuard"},
                            {"hasServers", true},
                            {"activeServer", QVariantMap{{"id", "loc-de"},
                                                         {"dashboardLocationName", "Frankfurt"},
                                                         {"countryName", "Germany"},
                                                         {"countryCode", "DE"},
                                                         {"latencyLabel", "24ms"}}}},
                           {1300, 900}, language));
    for (const char *card :
         {"corvane-stat-Session time", "corvane-stat-VPN IP", "corvane-stat-Protocol"}) {
      QQuickItem *value = scene.find(card) != nullptr
                              ? views::testing::QmlScene::findBelow(scene.find(card), "value")
                              : nullptr;
      ASSERT_NE(value, nullptr) << language << " " << card;
      // The effective alignment is the one in force after mirroring; the plain horizontalAlignment
      // property would not show whether the value was turned around.
      EXPECT_EQ(value->property("effectiveHorizontalAlignment").toInt(), alignment)
          << language << " " << card << " " << value->property("text").toString().toStdString();
    }
    // So does the country under the strip's location.
    QQuickItem *subtitle = scene.find("corvane-active-server-subtitle");
    ASSERT_NE(subtitle, nullptr) << language;
    EXPECT_EQ(subtitle->property("effectiveHorizontalAlignment").toInt(), alignment) << language;
  }
}

}  // namespace
}  // namespace corvane::dashboard
