// The shell's questions and the dashboard's location column through the whole application:
// the composition root over the demo control plane on 127.0.0.1 and a scripted platform, the
// real window offscreen, closed by a real close event and clicked where a user clicks.
#include <gtest/gtest.h>

#include <vector>

#include <QQuickItem>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include "client/app/api/control_plane/catalog/tests/generated_summary.h"
#include "client/app/api/testing/demo_backend/demo_catalog.h"
#include "client/app/api/testing/demo_backend/demo_server.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/tests/home_page_test_seam.h"
#include "client/l10n/app_localizations_delegate.h"
#include "client/ui/testing/app_window_fixture.h"

namespace corvane::app {
namespace {

using domain::VpnConnectionStage;
using namespace std::chrono_literals;

QString english(std::string_view (l10n::AppLocalizations::*text)() const) {
  static const auto texts = l10n::lookupAppLocalizations(l10n::Locale("en"));
  return QString::fromStdString(std::string(((*texts).*text)()));
}

domain::VpnConnectionSnapshot snapshotAt(VpnConnectionStage stage) {
  domain::VpnConnectionSnapshot snapshot;
  snapshot.stage = stage;
  return snapshot;
}

class ShellAppTest : public ui::testing::AppWindowTest {
 protected:
  std::shared_ptr<api::demo::DemoControlPlane> demo;

  void SetUp() override {
    demo = api::demo::serveDemo(backend);
    platform->capabilities.supportsLifecycle = true;
    startWindow(environment(), QSize(1280, 900));
    ASSERT_TRUE(waitUntil([this] { return face().catalogStatus() == "ready"; }));
  }

  // A real left click at the item's centre.
  void click(const QString &name) {
    QQuickItem *target = item(name);
    ASSERT_TRUE(shown(target)) << name.toStdString();
    ASSERT_TRUE(target->isEnabled()) << name.toStdString();
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
  }
  void selectCity(const QString &city) {
    for (int i = 0; i < face().locations()->count(); ++i) {
      const QVariantMap location = face().locations()->get(i).value("location").toMap();
      if (location.value("city").toString() != city) continue;
      face().selectServer(location.value("id").toString());
      ASSERT_TRUE(waitUntil([&] { return face().activeServer().value("city") == city; }));
      return;
    }
    FAIL() << "no " << city.toStdString();
  }
  bool dialogShown() { return shown(item("corvane-dialog")); }
  QString notice() { return shown(item("corvane-notice")) ? textOf("corvane-notice-text") : ""; }
};

TEST_F(ShellAppTest, ClosingTheWindowWhileNothingIsConnectedQuitsWithoutAsking) {
  window->close();
  ASSERT_TRUE(waitUntil([this] { return exits == 1; }));
  EXPECT_FALSE(dialogShown());
}

TEST_F(ShellAppTest, ClosingTheWindowOverARunningTunnelAsksAndOnlyTheEmphasisedButtonQuits) {
  // A tunnel the platform runs, started elsewhere.
  platform->snapshot = snapshotAt(VpnConnectionStage::connected);
  window->close();
  ASSERT_TRUE(showsItem("corvane-dialog"));
  EXPECT_EQ(textOf("corvane-dialog-title"), english(&l10n::AppLocalizations::quitCorvanevpn));
  EXPECT_EQ(textOf("corvane-dialog-body"),
            english(&l10n::AppLocalizations::quittingWillDisconnectYourVpn));
  EXPECT_EQ(textOf("corvane-dialog-keep-open"),
            english(&l10n::AppLocalizations::keepCorvanevpnOpen));
  // The emphasised button has the keyboard.
  ASSERT_TRUE(waitUntil(
      [this] { return item("corvane-dialog-disconnect-and-quit")->hasActiveFocus(); }, 0ms, 10s));

  click("corvane-dialog-keep-open");
  ASSERT_TRUE(waitUntil([this] { return !dialogShown(); }));
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(platform->disconnects, 0);
  EXPECT_TRUE(window->isVisible());

  // Escape dismisses, which counts as no.
  window->close();
  ASSERT_TRUE(showsItem("corvane-dialog"));
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([this] { return !dialogShown(); }));
  EXPECT_EQ(exits, 0);

  window->close();
  ASSERT_TRUE(showsItem("corvane-dialog"));
  click("corvane-dialog-disconnect-and-quit");
  ASSERT_TRUE(waitUntil([this] { return exits == 1; }, 50ms));
  EXPECT_EQ(platform->disconnects, 1);
  EXPECT_FALSE(dialogShown());
}

TEST_F(ShellAppTest, ADisconnectThatIsNotConfirmedKeepsTheWindowAndTheNextCloseStillAsks) {
  platform->snapshot = snapshotAt(VpnConnectionStage::connected);
  platform->disconnectKeeps = VpnConnectionStage::error;
  window->close();
  ASSERT_TRUE(showsItem("corvane-dialog"));
  click("corvane-dialog-disconnect-and-quit");
  ASSERT_TRUE(waitUntil(
      [this] {
        return notice() == english(&l10n::AppLocalizations::couldNotConfirmTheVpnDisconnected);
      },
      100ms, 20s))
      << notice().toStdString();
  EXPECT_EQ(exits, 0);

  // The platform now reports an error, which alone would not ask.
  window->close();
  ASSERT_TRUE(showsItem("corvane-dialog"));
  click("corvane-dialog-keep-open");
  ASSERT_TRUE(waitUntil([this] { return !dialogShown(); }));
  EXPECT_EQ(exits, 0);
}

TEST_F(ShellAppTest, ClosingDuringAProtocolTestIsRefusedWithANotice) {
  home::HomePageTestSeam::of(face().page()).protocolTest().protocolTestCancellation =
      api::CorvaneRequestCancellation();
  window->close();
  ASSERT_TRUE(waitUntil([this] {
    return notice() == english(&l10n::AppLocalizations::cancelTheProtocolTestBeforeQuitting);
  })) << notice().toStdString();
  EXPECT_FALSE(dialogShown());
  EXPECT_EQ(exits, 0);
  home::HomePageTestSeam::of(face().page()).protocolTest().protocolTestCancellation.reset();
}

// The dashboard built afresh by a page switch lays its strip out at its own height, with Auto
// chosen too, and the texts inside it.
TEST_F(ShellAppTest, TheStripKeepsItsHeightAcrossAPageSwitchAndWithAuto) {
  const auto strip = [this] { return item("corvane-active-server"); };
  const auto settle = [this] { waitUntil([] { return false; }, 0ms, 300ms); };
  selectCity("Amsterdam");
  settle();
  const qreal height = strip()->height();
  const auto expectInside = [&](const char *step) {
    EXPECT_EQ(strip()->height(), height) << step;
    const QRectF bounds = strip()->mapRectToScene(strip()->boundingRect());
    for (const char *name : {"corvane-active-server-title", "corvane-active-server-subtitle"}) {
      QQuickItem *text = item(name);
      ASSERT_NE(text, nullptr) << name;
      const QRectF at = text->mapRectToScene(text->boundingRect());
      EXPECT_TRUE(bounds.contains(at)) << step << ": " << name;
    }
  };
  face().setNav(3);
  settle();
  face().setNav(0);
  settle();
  expectInside("after the switch");
  face().selectAuto();
  ASSERT_TRUE(waitUntil([this] { return face().autoLocationActive(); }));
  settle();
  ASSERT_TRUE(shown(item("corvane-auto-location-badge")));
  expectInside("with Auto");
}

// The dashboard's location column in the real window, whose rows are built over the frames
// after a change: each row takes its built height (none overlaps the next), a row tap selects,
// and the location of a selected exact server opens both in a row already built and in one
// built when a search is cleared.
TEST_F(ShellAppTest, LocationRowsBuiltAfterAChangeStackSelectAndOpen) {
  const auto rows = [this] {
    std::vector<QVariantMap> all;
    for (int i = 0; i < face().locations()->count(); ++i) all.push_back(face().locations()->get(i));
    return all;
  };
  const auto idOf = [](const QVariantMap &row) {
    return row.value("location").toMap().value("id").toString();
  };
  const auto stacked = [&] {
    const std::vector<QVariantMap> all = rows();
    double bottom = -1;
    for (const QVariantMap &row : all) {
      QQuickItem *tile = item("corvane-location-" + idOf(row));
      if (!shown(tile)) return false;
      const QRectF at = tile->mapRectToScene(tile->boundingRect());
      if (at.top() < bottom) return false;
      QQuickItem *drawer = item("corvane-exact-servers-" + idOf(row));
      bottom = drawer != nullptr && shown(drawer)
                   ? drawer->mapRectToScene(drawer->boundingRect()).bottom()
                   : at.bottom();
    }
    return !all.empty();
  };
  // Past the drawers' animation.
  const auto settle = [this] { waitUntil([] { return false; }, 0ms, 500ms); };
  ASSERT_TRUE(waitUntil(stacked, 0ms, 5s)) << "every row built, one below the other";

  const std::vector<QVariantMap> all = rows();
  ASSERT_GE(all.size(), 3u);
  click("corvane-location-" + idOf(all[1]));
  EXPECT_TRUE(waitUntil([&] { return face().selectedServerId() == idOf(all[1]); }));

  const QString exact = all[2].value("servers").toList().value(0).toMap().value("id").toString();
  ASSERT_FALSE(exact.isEmpty());
  face().selectServer(exact);
  EXPECT_TRUE(showsItem("corvane-exact-server-" + exact)) << "opened in a built row";
  settle();
  EXPECT_TRUE(stacked()) << "the open row pushes the next down";

  // Chosen while a search hides every row: its location opens once its row is built again.
  face().setSearchText("zz-no-such-place");
  ASSERT_TRUE(waitUntil([this] { return face().locations()->count() == 0; }));
  const QString later = all[3].value("servers").toList().value(0).toMap().value("id").toString();
  face().selectServer(later);
  ASSERT_TRUE(waitUntil([&] { return face().selectedServerId() == later; }));
  face().setSearchText("");
  ASSERT_TRUE(
      waitUntil([&] { return face().locations()->count() == static_cast<int>(all.size()); }));
  EXPECT_TRUE(showsItem("corvane-exact-server-" + later)) << "opened in a row built afresh";
  settle();
  EXPECT_TRUE(stacked()) << "after the search is cleared";
}

// The compact server page over a catalogue of 500 locations, its list replaced by a search and
// its clearing again and again while the rows in view are still being built: each row let go
// drops its build, without a word from QML, and the last list shows its rows.
class ReplacedLocationListTest : public ui::testing::AppWindowTest {};

TEST_F(ReplacedLocationListTest, RowsLetGoWhileBeingBuiltDropTheirBuildsQuietly) {
  backend.on("POST", testing::kGuestBootstrap,
             api::testing::FakeResponse::json(200, api::demo::demoGuestBootstrap().dump()));
  backend.on("GET", testing::kAccessSummary,
             api::testing::FakeResponse::json(
                 200, api::testing::generatedSummary(api::testing::RegionForm::references).dump()));
  startWindow(environment(), QSize(420, 860));
  window->setProperty("usesDesktopLayout", false);
  face().openServerList();
  const auto count = [this] { return face().locations()->count(); };
  ASSERT_TRUE(waitUntil([&] { return count() >= 500; }, 0ms, 20s));
  const int all = count();
  const QString first = face().locations()->get(0).value("location").toMap().value("id").toString();
  ASSERT_TRUE(showsItem("corvane-location-" + first));

  // A build dropped with its context is reported with no engine to tell, straight to the log.
  static QStringList warnings;
  warnings.clear();
  static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
  qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (text.contains("qrc:/")) warnings << text;
        if (previous != nullptr) previous(type, context, text);
      });
  // Each list goes after a few turns of building, fewer or more.
  for (const auto built : {0ms, 5ms, 10ms, 20ms, 40ms}) {
    face().setSearchText("ber");
    ASSERT_TRUE(waitUntil([&] { return count() < all; }));
    waitUntil([] { return false; }, 0ms, built);
    face().setSearchText("");
    ASSERT_TRUE(waitUntil([&] { return count() == all; }));
    waitUntil([] { return false; }, 0ms, built);
  }
  EXPECT_TRUE(showsItem("corvane-location-" + first));
  waitUntil([] { return false; }, 0ms, 500ms);
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// The default protocol, OpenVPN, chosen at Frankfurt; New York offers no OpenVPN.
class UnavailableProtocolTest : public ShellAppTest {
 protected:
  void SetUp() override {
    ShellAppTest::SetUp();
    if (HasFatalFailure()) return;
    selectCity("Frankfurt");
    ASSERT_TRUE(waitUntil([this] { return face().protocolOptions()->count() > 0; }));
    QString openVpn;
    for (int i = 0; i < face().protocolOptions()->count(); ++i) {
      const QVariantMap option = face().protocolOptions()->get(i);
      if (option.value("label").toString() == "OpenVPN") openVpn = option.value("key").toString();
    }
    ASSERT_FALSE(openVpn.isEmpty());
    face().setDefaultProtocol(openVpn);
    selectCity("New York");
  }
  void connectAndAsk() {
    click("corvane-connect-toggle");
    ASSERT_TRUE(showsItem("corvane-dialog"));
    EXPECT_EQ(textOf("corvane-dialog-title"),
              english(&l10n::AppLocalizations::protocolUnavailable));
    EXPECT_EQ(textOf("corvane-dialog-body"),
              english(&l10n::AppLocalizations::thisProtocolIsNotAvailableFor));
  }
};

TEST_F(UnavailableProtocolTest, CancelLeavesTheConnectionAsItWas) {
  connectAndAsk();
  EXPECT_TRUE(shown(item("corvane-dialog-choose-another")));
  click("corvane-dialog-cancel");
  ASSERT_TRUE(waitUntil([this] { return !dialogShown() && !face().connectActionInFlight(); }));
  EXPECT_EQ(face().connectionStateName(), "disconnected");
  EXPECT_TRUE(platform->connects.empty());
}

TEST_F(UnavailableProtocolTest, UseAutoForgetsTheDefaultAndConnects) {
  connectAndAsk();
  click("corvane-dialog-use-auto");
  ASSERT_TRUE(waitUntil([this] { return !dialogShown(); }));
  ASSERT_TRUE(waitUntil([this] { return !face().connectActionInFlight(); }, 50ms, 20s));
  EXPECT_TRUE(face().preferences().value("defaultProtocolKey").toString().isEmpty());
  // The demo control plane issues no profile, so the run ends on the failure page.
  EXPECT_NE(face().connectionStateName(), "disconnected");
}

TEST_F(UnavailableProtocolTest, ChooseAnotherOpensThePicker) {
  connectAndAsk();
  click("corvane-dialog-choose-another");
  ASSERT_TRUE(waitUntil([this] { return face().protocolPickerOpen(); }));
  EXPECT_FALSE(dialogShown());
  face().closeProtocolPicker();
  ASSERT_TRUE(waitUntil([this] { return !face().connectActionInFlight(); }));
  EXPECT_EQ(face().connectionStateName(), "disconnected");
}

}  // namespace
}  // namespace corvane::app
