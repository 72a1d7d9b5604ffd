#include <gtest/gtest.h>
#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "client/app/home/views/tests/qml_test_support.h"
#include "client/l10n/app_localizations_delegate.h"
#include "client/l10n/locale.h"
#include "client/ui/shell/incubation_slices.h"
#include "client/ui/shell/shell_module.h"
#include "client/ui/shell/tests/stand_in_face.h"

namespace corvane::shell {
namespace {

using testing::StandInFace;
using views::testing::isShown;
using views::testing::QmlScene;

// The root view over the stand-in face, in a window of the given size.
class ShellTest : public ::testing::Test {
 protected:
  // Runs before any load(), so a test's first view is built from the reset values and not from
  // what the previous test left behind.
  void SetUp() override { face().reset(); }

  static StandInFace &face() { return StandInFace::instance(); }

  // `beforeLoad` sees the window before the view is built in it.
  void load(bool usesDesktopLayout, QSize size,
            const std::function<void(QQuickWindow &)> &beforeLoad = {}) {
    // A second load() in one test destroys the earlier scene, so item pointers found before it
    // must not be used after it.
    scene = std::make_unique<QmlScene>();
    // The module has to be registered before the QML below is loaded, since its imports are
    // resolved then.
    registerShellModule(scene->engine());
    if (beforeLoad) beforeLoad(scene->window());
    // The theme switch is made instant so that a colour read right after a change is the final
    // one. The two theme properties mirror the Theme singleton on the root item, where C++ can
    // read them. A failed load leaves this function alone, not the calling test.
    ASSERT_TRUE(scene->load(QByteArray(R"(
import QtQuick
import Corvane.Views
import Corvane.Shell
AppRoot {
    Component.onCompleted: Theme.switchDuration = 0
    property bool themeDark: Theme.dark
    property color themePage: Theme.pageBackground
    usesDesktopLayout: )") + (usesDesktopLayout ? "true" : "false") +
                                R"(
}
)",
                            {}, size))
        << scene->errors().join("\n").toStdString();
  }

  // Makes the edits first and then a single update(), so the view hears several changed fields
  // together and never a half-made state. Returns once the scene has settled.
  void change(const std::function<void(StandInFace &)> &edit) {
    edit(face());
    face().update();
    scene->settle();
  }

  QQuickItem *find(const QString &name) const { return scene->find(name); }
  // A missing item counts as not shown, so a false result does not tell an item that was never
  // built from one that is hidden.
  bool shown(const QString &name) const {
    QQuickItem *item = find(name);
    return item != nullptr && isShown(item);
  }
  // Scene coordinates, so the result already includes any mirroring or scrolling. The item must
  // exist: there is no null check here.
  QPointF centreOf(const QString &name) const {
    QQuickItem *item = find(name);
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  }
  // Sends the click to the window at the item's position rather than to the item, so whatever lies
  // on top there receives it. The sign-in overlay's test rests on this.
  void click(const QString &name) {
    QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, centreOf(name).toPoint());
    scene->settle();
  }

  // Null until load() has run; find(), change() and click() all need it.
  std::unique_ptr<QmlScene> scene;
};

TEST_F(ShellTest, DesktopLayoutAtEveryWidthHereAndCompactBelow1024Elsewhere) {
  struct Case {
    bool usesDesktopLayout;
    int width;
    bool compact;
  };
  // With the desktop flag the width does not matter, down to 360. Without it the boundary is
  // exact: 1024 still has the sidebar, 1023 has the bottom bar.
  for (const Case &c :
       {Case{true, 1280, false}, Case{true, 700, false}, Case{true, 360, false},
        Case{false, 1024, false}, Case{false, 1023, true}, Case{false, 390, true}}) {
    load(c.usesDesktopLayout, {c.width, 800});
    const QString where = QStringLiteral("%1 at %2").arg(c.usesDesktopLayout).arg(c.width);
    EXPECT_EQ(shown("corvane-sidebar"), !c.compact) << where.toStdString();
    EXPECT_EQ(shown("corvane-mobile-nav"), c.compact) << where.toStdString();
    // The content's name carries the layout as a prefix, so the compact case at 390 looks for
    // "mobile-content-AppNav.dashboard-page".
    const QString identity =
        QStringLiteral("%1-content-AppNav.dashboard-page").arg(c.compact ? "mobile" : "desktop");
    EXPECT_TRUE(shown(identity)) << where.toStdString();
    EXPECT_TRUE(scene->errors().isEmpty()) << scene->errors().join("\n").toStdString();
  }
}

TEST_F(ShellTest, TheDestinationServerListAndHeldFailureChooseThePage) {
  struct Case {
    int nav;
    bool serverList;
    bool failure;
    const char *page;
    const char *identity;
    bool scrolls;
  };
  const QVariantMap failure{{"present", true}, {"reason", "timeout"}};
  load(true, {1280, 800});
  // On destination 0 the server list wins over a held failure, and the failure wins over the
  // dashboard. On destination 1 a failure leaves the speed-test page in place and changes only
  // whether the content scrolls.
  for (const Case &c : {
           Case{0, false, false, "dashboard", "desktop-content-AppNav.dashboard-page", false},
           Case{0, true, true, "servers", "desktop-content-AppNav.dashboard-servers", true},
           Case{0, false, true, "connectFailure", "desktop-content-AppNav.dashboard-page", true},
           Case{1, false, false, "speedTest", "desktop-content-AppNav.speedtest-page", false},
           Case{1, false, true, "speedTest", "desktop-content-AppNav.speedtest-page", true},
           Case{2, false, false, "security", "desktop-content-AppNav.security-page", true},
           Case{3, false, false, "settings", "desktop-content-AppNav.settings-page", true},
           Case{4, false, false, "help", "desktop-content-AppNav.help-page", true},
       }) {
    // All three fields are set for each case, so nothing carries over from the case before.
    change([&](StandInFace &f) {
      f.nav = c.nav;
      f.showServerList = c.serverList;
      f.connectFailure = c.failure ? failure : QVariantMap{};
    });
    EXPECT_TRUE(shown(QStringLiteral("corvane-page-") + c.page)) << c.page;
    QQuickItem *viewport = find(c.identity);
    ASSERT_NE(viewport, nullptr) << c.identity;
    EXPECT_EQ(viewport->property("scrollable").toBool(), c.scrolls) << c.page << c.failure;
  }
  // The speed-test page is the real one and hears the displayed state.
  change([](StandInFace &f) {
    f.nav = 1;
    f.connectFailure = {};
    f.connectionStateName = "connected";
  });
  QQuickItem *speedTest = find("corvane-page-speedTest");
  ASSERT_NE(speedTest, nullptr);
  EXPECT_EQ(speedTest->property("connectionState").toString(), "connected");
  EXPECT_TRUE(shown("corvane-speed-test-title"));
  EXPECT_TRUE(scene->errors().isEmpty()) << scene->errors().join("\n").toStdString();
}

TEST_F(ShellTest, ThePageIsBuiltOnceForWhatItShows) {
  load(true, {1280, 800});
  // A QPointer turns null when its item is destroyed. That tells the same page kept in place from
  // a fresh one built under the same name.
  const QPointer<QQuickItem> dashboard = find("corvane-page-dashboard");
  ASSERT_FALSE(dashboard.isNull());
  // A destination left and taken again before the page was rebuilt leaves the page in place,
  // as the start's own first values do.
  face().nav = 3;
  // Plain updates instead of change(), which would let the scene settle on destination 3 and so
  // replace the page before the return to 0.
  face().update();
  face().nav = 0;
  face().update();
  scene->settle();
  EXPECT_EQ(find("corvane-page-dashboard"), dashboard.data());
  EXPECT_FALSE(dashboard.isNull());
  // A real change still replaces it, and coming back builds a fresh one.
  change([](StandInFace &f) { f.nav = 3; });
  EXPECT_TRUE(shown("corvane-page-settings"));
  change([](StandInFace &f) { f.nav = 0; });
  EXPECT_TRUE(dashboard.isNull());
  EXPECT_TRUE(shown("corvane-page-dashboard"));
}

// Whether any of the controls libraries (the style, the controls or their templates) has been
// read into this process.
bool controlsLibraryRead() {
  // The process map lists the files mapped into this process and exists on Linux. A map that
  // cannot be opened reads as false, so the callers check that it exists first and skip otherwise.
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  const QByteArray mapped = maps.readAll();
  // The first pair are the Qt libraries themselves, the second pair the QML plugins that bring
  // them in; finding one of the four is enough.
  return mapped.contains("libQt6QuickControls2") || mapped.contains("libQt6QuickTemplates2") ||
         mapped.contains("libqtquickcontrols2") || mapped.contains("libqtquicktemplates2");
}

// The first frame reads no controls library: the dashboard draws the kill switch's track
// until then, and the switch and the content's scroll bar are built after it.
TEST_F(ShellTest, TheFirstFrameIsDrawnBeforeTheControlsLibraryIsRead) {
  if (!QFile::exists(QStringLiteral("/proc/self/maps"))) GTEST_SKIP() << "no process map here";
  // A library once read normally stays mapped, so after an earlier test has read it a true result
  // would say nothing about this view.
  if (controlsLibraryRead()) GTEST_SKIP() << "an earlier test in this process read it";
  bool framed = false;
  bool readByTheFirstFrame = true;
  // Connected before the view is built, so the first frame cannot pass unseen. The single-shot
  // connection keeps later frames from overwriting the reading, by which time the library may
  // rightly have been read.
  load(true, {1280, 800}, [&](QQuickWindow &window) {
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
          framed = true;
          readByTheFirstFrame = controlsLibraryRead();
        },
        Qt::SingleShotConnection);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return framed; }, 5000));
  EXPECT_FALSE(readByTheFirstFrame);
  scene->settle();
  EXPECT_TRUE(shown("corvane-dashboard-kill-switch"));
  QQuickItem *scroll = find("corvane-desktop-scroll");
  ASSERT_NE(scroll, nullptr);
  // Looks among the scroll item's direct children by name; it checks that the bar was built, not
  // that it is visible at the moment.
  const QList<QQuickItem *> bars = scroll->childItems();
  EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](const QQuickItem *item) {
    return item->objectName() == "corvane-content-scroll-bar";
  }));
  EXPECT_TRUE(scene->errors().isEmpty()) << scene->errors().join("\n").toStdString();
}

// Nothing the shell and the dashboard build from start to idle reads a controls library, in
// every state a user can leave the window in, in both layouts, and with their pieces built.
TEST_F(ShellTest, TheIdleDashboardReadsNoControlsLibraryInAnyState) {
  if (!QFile::exists(QStringLiteral("/proc/self/maps"))) GTEST_SKIP() << "no process map here";
  if (controlsLibraryRead()) GTEST_SKIP() << "an earlier test in this process read it";
  struct Case {
    const char *name;
    const char *connection;
    bool failure;
    const char *catalogue;
    // Built in this state (the location list's pieces only on the desktop dashboard).
    const char *builtPiece;
    // True for a piece that exists on the desktop dashboard alone; the compact pass sets the same
    // state but does not wait for the piece.
    bool desktopPiece;
  };
  for (const bool desktop : {true, false}) {
    load(desktop, desktop ? QSize(1280, 800) : QSize(390, 800));
    // One scene passes through all five states in turn. Since a library that was read stays in the
    // map, the first state reported as failing is the one that brought it in, and those after it
    // fail along with it.
    for (const Case &c : {
             Case{"disconnected", "disconnected", false, "ready", "corvane-server-search", true},
             Case{"connected", "connected", false, "ready", "corvane-connect-pulse-0", false},
             Case{"failed", "error", true, "ready", "corvane-connect-failure-retry", false},
             Case{"catalogue failed", "disconnected", false, "unavailable",
                  "corvane-active-server-retry", false},
             Case{"catalogue empty", "disconnected", false, "ready", "corvane-server-list-empty",
                  true},
         }) {
      const std::string where = std::string(c.name) + (desktop ? " desktop" : " compact");
      change([&](StandInFace &f) {
        f.connectionStateName = c.connection;
        f.connectFailure =
            c.failure ? QVariantMap{{"present", true}, {"reason", "timeout"}} : QVariantMap{};
        f.catalogStatus = c.catalogue;
      });
      if (desktop || !c.desktopPiece) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(c.builtPiece) != nullptr; })) << where;
      }
      // A held failure replaces the dashboard with the failure page, so there is no kill switch to
      // wait for in that state.
      if (desktop && !c.failure) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown("corvane-dashboard-kill-switch"); }))
            << where;
      }
      EXPECT_TRUE(QTest::qWaitFor([&] { return find("corvane-content-scroll-bar"); })) << where;
      // Gives pieces built late a little more time in the event loop, so a library they pulled in
      // would be in the map before it is checked.
      QTest::qWait(50);
      EXPECT_FALSE(controlsLibraryRead()) << where;
    }
  }
  EXPECT_TRUE(scene->errors().isEmpty()) << scene->errors().join("\n").toStdString();
}

TEST_F(ShellTest, SidebarSelectsThroughTheFaceAndMarksTheCurrentDestination) {
  load(true, {1280, 800});
  for (const QString name : {"dashboard", "speedtest", "settings", "help"}) {
    EXPECT_TRUE(shown("corvane-nav-" + name)) << name.toStdString();
  }
  // Destination 2 has a page but no entry in the sidebar.
  EXPECT_EQ(find("corvane-nav-security"), nullptr);
  click("corvane-nav-settings");
  // The face records its calls as text in order. An exact match of the whole list also shows that
  // the click caused no second call.
  EXPECT_EQ(face().calls, QStringList{"setNav(3)"});
  EXPECT_TRUE(find("corvane-nav-settings")->property("selected").toBool());
  EXPECT_FALSE(find("corvane-nav-dashboard")->property("selected").toBool());
  EXPECT_TRUE(shown("corvane-page-settings"));
  // Selecting the current destination again still goes through the face (it clears the
  // server list there).
  click("corvane-nav-settings");
  EXPECT_EQ(face().calls.size(), 2);

  // Keyboard focus moves the 3-pixel outline; the selected button keeps its tint.
  QQuickItem *help = find("corvane-nav-help");
  // The focus reason is Tab because the outline stands for keyboard focus, which focus gained by a
  // click need not show.
  help->forceActiveFocus(Qt::TabFocusReason);
  scene->settle();
  // The border is a grouped property: it is read as an object first, and the width is then read
  // from that object.
  EXPECT_EQ(find("corvane-nav-help-background")
                ->property("border")
                .value<QObject *>()
                ->property("width")
                .toInt(),
            3);
  QTest::keyClick(&scene->window(), Qt::Key_Return);
  scene->settle();
  EXPECT_EQ(face().calls.last(), "setNav(4)");
}

TEST_F(ShellTest, CompactBarLeavesOutTheSpeedTestAndStepsItsSizeAt380) {
  struct Case {
    int width;
    double icon;
    double label;
  };
  // The bar is the window less 12 on each side.
  for (const Case &c : {Case{403, 20, 9}, Case{404, 21, 9.5}, Case{800, 21, 9.5}}) {
    // The step is measured on the bar, not the window: 403 - 24 = 379 gives the small icon and
    // label, 404 - 24 = 380 the larger ones.
    load(false, {c.width, 800});
    // The click at the end of the previous width left the face on destination 4, so it is put back
    // on the speed test, which has no button in this bar.
    change([](StandInFace &f) { f.nav = 1; });
    EXPECT_EQ(find("corvane-mobile-nav")->width(), c.width - 24);
    EXPECT_EQ(find("corvane-nav-speedtest"), nullptr);
    EXPECT_EQ(find("corvane-nav-dashboard-icon")->property("color").value<QColor>(),
              QColor("#0F766E"));
    EXPECT_EQ(find("corvane-nav-dashboard-icon")->property("size").toDouble(), c.icon);
    EXPECT_DOUBLE_EQ(find("corvane-mobile-nav")->property("labelSize").toDouble(), c.label);
    click("corvane-nav-help");
    EXPECT_EQ(face().calls.last(), "setNav(4)");
    EXPECT_TRUE(shown("mobile-content-AppNav.help-page"));
  }
}

TEST_F(ShellTest, ArabicMirrorsTheWholeInterfaceAndEnglishRestoresIt) {
  load(true, {1280, 800});
  // Half of the 1280 window: a sidebar centred beyond it stands on the right.
  const auto sidebarOnTheRight = [&] { return centreOf("corvane-sidebar").x() > 640; };
  EXPECT_FALSE(sidebarOnTheRight());
  change([](StandInFace &f) { f.language = "ar"; });
  EXPECT_TRUE(sidebarOnTheRight());
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  // The mounted dashboard's state label follows the language.
  const auto textOf = [](const char *code) {
    const std::string_view text = l10n::lookupAppLocalizations(l10n::Locale(code))->unprotected();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  };
  EXPECT_EQ(find("corvane-connection-state")->property("text").toString(), textOf("ar"));
  // Chinese follows Arabic directly, so this also shows that leaving a right-to-left language
  // restores the direction without passing through English.
  change([](StandInFace &f) { f.language = "zh"; });
  EXPECT_FALSE(sidebarOnTheRight());
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(find("corvane-connection-state")->property("text").toString(), textOf("zh"));
  change([](StandInFace &f) { f.language = "en"; });
  EXPECT_EQ(find("corvane-connection-state")->property("text").toString(), textOf("en"));
}

TEST_F(ShellTest, SignInOverlayCoversTheWindowAndItsBarrierTakesEveryTap) {
  load(true, {1280, 800});
  EXPECT_FALSE(shown("corvane-auth-overlay"));
  change([](StandInFace &f) { f.authPanelVisible = true; });
  EXPECT_TRUE(shown("corvane-auth-overlay"));
  EXPECT_TRUE(shown("corvane-auth-panel"));
  EXPECT_LE(find("corvane-auth-overlay-panel")->width(), 460);
  // The sidebar lies under the barrier: a tap there reaches nothing.
  click("corvane-nav-settings");
  // The face would have recorded "setNav(3)" had the click reached the sidebar's button under the
  // overlay.
  EXPECT_TRUE(face().calls.isEmpty());
  EXPECT_FALSE(shown("corvane-system-extension-overlay"));
}

TEST_F(ShellTest, TheFacesNoticesShowAtTheBottomOverTheCompactBar) {
  load(false, {420, 800});
  EXPECT_FALSE(shown("corvane-notice"));
  emit face().message("Kill switch could not be applied.");
  scene->settle();
  ASSERT_TRUE(shown("corvane-notice"));
  EXPECT_EQ(find("corvane-notice-text")->property("text").toString(),
            "Kill switch could not be applied.");
  QQuickItem *notice = find("corvane-notice");
  QQuickItem *bar = find("corvane-mobile-nav");
  ASSERT_NE(bar, nullptr);
  // Scene y grows downwards, so the notice's bottom edge must not lie below the bar's top edge.
  EXPECT_LE(notice->mapToScene(QPointF(0, notice->height())).y(), bar->mapToScene({0, 0}).y());
  // The latest replaces the one shown; a tap puts it away.
  emit face().message("Connected using WireGuard.");
  scene->settle();
  EXPECT_EQ(find("corvane-notice-text")->property("text").toString(), "Connected using WireGuard.");
  click("corvane-notice");
  EXPECT_FALSE(shown("corvane-notice"));
  // The tap that puts the notice away must not fall through to a control beneath it, which would
  // have called the face.
  EXPECT_TRUE(face().calls.isEmpty()) << face().calls.join(",").toStdString();
}

TEST_F(ShellTest, ThemeFollowsTheFace) {
  load(true, {1280, 800});
  QQuickItem *root = scene->root();
  EXPECT_FALSE(root->property("themeDark").toBool());
  EXPECT_EQ(root->property("themePage").value<QColor>(), QColor("#EAF3F8"));
  change([](StandInFace &f) { f.isDark = true; });
  EXPECT_TRUE(root->property("themeDark").toBool());
  EXPECT_EQ(root->property("themePage").value<QColor>(), QColor("#080C1E"));
}

// Every combination renders without a warning; with CORVANE_SHELL_SHOTS set to a folder the
// pictures are saved there to be looked at.
TEST_F(ShellTest, RendersInBothThemesThreeLanguagesAndBothWidths) {
  // Empty when the variable is not set; the views are then still rendered and checked, but nothing
  // is written.
  const QString folder = qEnvironmentVariable("CORVANE_SHELL_SHOTS");
  if (!folder.isEmpty()) QDir().mkpath(folder);
  for (bool dark : {false, true}) {
    for (const char *language : {"en", "ar", "zh"}) {
      for (bool narrow : {false, true}) {
        for (int nav : {0, 1}) {
          // Two themes, three languages, two widths and two pages make 24 renderings. Each starts
          // from a reset face and a new scene, so a warning belongs to its own combination.
          face().reset();
          load(!narrow, narrow ? QSize{400, 820} : QSize{1280, 820});
          change([&](StandInFace &f) {
            f.isDark = dark;
            f.language = language;
            f.nav = nav;
          });
          const QImage image = scene->grab();
          EXPECT_FALSE(image.isNull());
          EXPECT_TRUE(scene->errors().isEmpty()) << scene->errors().join("\n").toStdString();
          if (!folder.isEmpty()) {
            // The dark, Arabic, narrow speed test, for example, becomes
            // shell-dark-ar-narrow-speedtest.png.
            image.save(QStringLiteral("%1/shell-%2-%3-%4-%5.png")
                           .arg(folder, dark ? "dark" : "light", language,
                                narrow ? "narrow" : "wide", nav == 0 ? "dashboard" : "speedtest"));
          }
        }
      }
    }
  }
}

// Rows that take at least 1 ms each to build, built asynchronously while a 1 ms timer stands for
// the loop's other events: a slice builds at most five of them, and only a turn of the loop may
// follow a slice or a frame.
TEST(IncubationSlicesTest, TheLoopTurnsBetweenSlicesAndAfterEachFrame) {
  QmlScene scene;
  // Installed before the load, so that rows whose building starts during it already go through the
  // short slices.
  buildInShortSlices(scene.engine());
  // The asynchronous loaders hand their rows to the incubation controller. A row's parent is its
  // Loader and the Loader's parent is the Column, so parent.parent reaches the counter. Date.now()
  // drops the fraction, so waiting for its value plus 2 takes more than 1 and at most about 2 ms.
  ASSERT_TRUE(scene.load(R"(
import QtQuick
Column {
    property int built: 0
    Repeater {
        model: 120
        Loader {
            asynchronous: true
            sourceComponent: Rectangle {
                width: 40; height: 4; color: "teal"
                Component.onCompleted: {
                    // Whole milliseconds: the next but one.
                    const until = Date.now() + 2
                    while (Date.now() < until) {}
                    parent.parent.built++
                }
            }
        }
    }
}
)",
                         {}, {200, 600}))
      << scene.errors().join("\n").toStdString();
  QQuickItem *root = scene.root();
  // The count of built rows at the last turn of the timer. If it was 40 and the next turn reads
  // 42, two rows were built between the turns.
  int atTurn = 0;
  int mostInATurn = 0;
  int framesFollowedByABuild = 0;
  int frames = 0;
  // Holds the count at a frame until the next turn. A frame at 42 rows followed by a turn at 42 is
  // fine; a turn at 44 means a slice ran straight after the frame with no turn between them.
  std::optional<int> atFrame;
  QTimer turn;
  turn.setTimerType(Qt::PreciseTimer);
  turn.setInterval(1);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    const int built = root->property("built").toInt();
    mostInATurn = std::max(mostInATurn, built - atTurn);
    if (atFrame && built > *atFrame) ++framesFollowedByABuild;
    atTurn = built;
    // Cleared so that a frame is judged by the first turn after it alone; rows built after that
    // turn are allowed.
    atFrame.reset();
  });
  QObject::connect(&scene.window(), &QQuickWindow::frameSwapped, [&] {
    ++frames;
    atFrame = root->property("built").toInt();
  });
  // One loop, as the application runs: a test's wait sleeps between its turns.
  QEventLoop loop;
  // Slots run in the order they were connected, so the counting above has already taken in the
  // last rows when this one ends the loop.
  QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
    if (root->property("built").toInt() == 120) loop.quit();
  });
  // Keeps a stalled build from hanging the test: the loop ends after 20 seconds and the check for
  // 120 rows then fails.
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  // Rows already built during the load are left out, or they would all count towards the first
  // turn.
  atTurn = root->property("built").toInt();
  turn.start();
  loop.exec();
  EXPECT_EQ(root->property("built").toInt(), 120);
  // Without several frames during the build, the check that no frame was followed by a slice would
  // pass without having tested anything.
  EXPECT_GT(frames, 3);
  // At 1 ms or more a row, a 3 ms slice has room for three and one more may run past its end, so
  // five leaves some margin.
  EXPECT_LE(mostInATurn, 5);
  EXPECT_EQ(framesFollowedByABuild, 0);
  EXPECT_TRUE(scene.errors().isEmpty()) << scene.errors().join("\n").toStdString();
}

}  // namespace
}  // namespace corvane::shell
