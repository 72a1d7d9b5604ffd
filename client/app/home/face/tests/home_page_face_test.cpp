// The face over a controller on a fake clock: values as QML reads them, one change signal
// per changed value, and intents reaching the controller.
#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "client/app/api/testing/task_runner.h"
#include "client/app/home/face/face_values.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/tests/controller_fakes.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {
namespace {

using namespace std::chrono_literals;
using testing::backendLocation;

class HomePageFaceTest : public ::testing::Test {
 protected:
  testing::ControllerHarness h;
  HomePageFace face{h.page, HomeFaceEnvironment{}};
};

TEST_F(HomePageFaceTest, OnlyTheChangedValuesSignal) {
  QSignalSpy state(&face, &HomePageFace::connectionStateChanged);
  QSignalSpy elapsed(&face, &HomePageFace::elapsedSecondsChanged);
  QSignalSpy nav(&face, &HomePageFace::navChanged);

  h.page->setHomeState([&] { h.seam().connection().elapsedSeconds = 5; });
  face.refresh();
  EXPECT_EQ(elapsed.count(), 1);
  EXPECT_EQ(state.count(), 0);
  EXPECT_EQ(face.elapsedSeconds(), 5);

  h.seam().connection().connectionState = ConnectionStateType::connected;
  face.refresh();
  face.refresh();
  EXPECT_EQ(state.count(), 1);
  EXPECT_EQ(face.connectionState(), HomePageFace::Connected);
  EXPECT_EQ(face.connectionStateName(), "connected");
  EXPECT_EQ(nav.count(), 0);
}

TEST_F(HomePageFaceTest, AClockTickSignalsTheSessionTimeAloneAndRebuildsNothing) {
  h.elapsedTick = [this] { face.refreshElapsed(); };
  h.seam().connection().connectionState = ConnectionStateType::connected;
  face.refresh();
  // Every signal of the face and of its lists.
  std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> spies;
  for (QObject *object :
       std::initializer_list<QObject *>{&face, face.locations(), face.categories(),
                                        face.recentConnections(), face.protocolOptions()}) {
    const QMetaObject *meta = object->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal) continue;
      spies.emplace_back(method.methodSignature(), std::make_unique<QSignalSpy>(object, method));
    }
  }
  const int rebuilds = h.rebuilds;
  h.page->startElapsedTimer();
  h.advance(3s);
  EXPECT_EQ(face.elapsedSeconds(), 3);
  EXPECT_EQ(h.rebuilds, rebuilds);
  for (const auto &[name, spy] : spies) {
    EXPECT_EQ(spy->count(), name == "elapsedSecondsChanged()" ? 3 : 0) << name.toStdString();
  }
  face.refresh();
  for (const auto &[name, spy] : spies) {
    EXPECT_EQ(spy->count(), name == "elapsedSecondsChanged()" ? 3 : 0)
        << name.toStdString() << " after a rebuild that found nothing new";
  }
  h.page->cancelElapsedTimer();
}

TEST_F(HomePageFaceTest, NavigationIntentsReachTheController) {
  face.openServerList();
  EXPECT_TRUE(h.page->settings().serverPickerOpen);
  face.setNav(HomePageFace::Settings);
  EXPECT_EQ(h.page->settings().nav, AppNav::settings);
  EXPECT_FALSE(h.page->settings().serverPickerOpen);
  face.setNav(99);
  EXPECT_EQ(h.page->settings().nav, AppNav::settings);
  face.openAuthPanel("register");
  EXPECT_TRUE(face.authPanelVisible());
  EXPECT_EQ(face.authMode(), "register");
  face.dismissAuthPanel();
  EXPECT_FALSE(face.authPanelVisible());
}

TEST_F(HomePageFaceTest, ServerListFiltersBySearchText) {
  face.refresh();
  EXPECT_EQ(face.locations()->count(), 2);
  face.setSearchText("amster");
  ASSERT_EQ(face.locations()->count(), 1);
  EXPECT_EQ(face.locations()->get(0).value("location").toMap().value("id").toString(), "loc-nl");
  face.setSearchText("");
  EXPECT_EQ(face.locations()->count(), 2);
}

TEST_F(HomePageFaceTest, LatencyLabelsAreTextsNeverCatalogueKeys) {
  face.refresh();
  ASSERT_GT(face.locations()->count(), 0);
  const QStringList keys = {"serverReady", "serverNoConfig", "checkingLabel", "serverNoPing"};
  for (int row = 0; row < face.locations()->count(); ++row) {
    const QString label =
        face.locations()->get(row).value("location").toMap().value("latencyLabel").toString();
    EXPECT_FALSE(label.isEmpty()) << row;
    EXPECT_FALSE(keys.contains(label)) << label.toStdString();
  }
}

TEST_F(HomePageFaceTest, ACategoryTheCatalogueLacksFiltersNothingAndIsKept) {
  face.setCategorySlug("streaming");
  EXPECT_EQ(face.categorySlug(), "streaming");
  EXPECT_EQ(face.activeCategorySlug(), "");
  EXPECT_EQ(face.locations()->count(), 2);
}

TEST_F(HomePageFaceTest, ANewCatalogueClearsTheSearchAndTheCategory) {
  struct Case {
    const char *name;
    std::vector<std::string> ids;
    bool cleared;
  };
  for (const Case &c : {Case{"same servers", {"loc-de", "loc-nl"}, false},
                        Case{"same servers in another order", {"loc-nl", "loc-de"}, true},
                        Case{"another server", {"loc-de", "loc-nl", "loc-fr"}, true}}) {
    SCOPED_TRACE(c.name);
    h.seam().selection().servers = {backendLocation("loc-de", "Frankfurt"),
                                    backendLocation("loc-nl", "Amsterdam")};
    face.refresh();
    face.setSearchText("fra");
    face.setCategorySlug("streaming");
    h.seam().selection().servers.clear();
    for (const std::string &id : c.ids)
      h.seam().selection().servers.push_back(backendLocation(id, id));
    face.refresh();
    EXPECT_EQ(face.searchText().isEmpty(), c.cleared);
    EXPECT_EQ(face.categorySlug().isEmpty(), c.cleared);
  }
}

TEST_F(HomePageFaceTest, LatencyLabelsAreTextsOfTheActiveLanguage) {
  struct Case {
    ServerHealthStatus health;
    std::optional<int> latency;
    QString label;
  };
  for (const Case &c : {Case{ServerHealthStatus::ready, std::nullopt, "Ready"},
                        Case{ServerHealthStatus::checking, std::nullopt, "Checking"},
                        Case{ServerHealthStatus::pingUnavailable, std::nullopt, "No ping"},
                        Case{ServerHealthStatus::online, 42, "42ms"}}) {
    SCOPED_TRACE(c.label.toStdString());
    VpnServer server = backendLocation("loc-de", "Frankfurt");
    server.health = c.health;
    server.latencyMs = c.latency;
    EXPECT_EQ(serverValue(server, serverTexts(l10n::englishStrings())).value("latencyLabel"),
              c.label);
  }
}

TEST_F(HomePageFaceTest, PromptsWaitForTheViewsAnswer) {
  struct Case {
    QString answer;
    bool quits;
  };
  for (const Case &c : {Case{"disconnectAndQuit", true}, Case{"stay", false}, Case{"", false}}) {
    SCOPED_TRACE(c.answer.toStdString());
    api::testing::TaskProbe<bool> asked(face.askQuit());
    EXPECT_FALSE(asked.done());
    EXPECT_EQ(face.dialog().value("kind").toString(), "quit");
    face.answerDialog(c.answer);
    ASSERT_TRUE(asked.done());
    EXPECT_EQ(asked.result(), c.quits);
    EXPECT_TRUE(face.dialog().isEmpty());
  }
  api::testing::TaskProbe<std::optional<UnavailableProtocolAction>> unavailable(
      face.askUnavailableProtocol(false));
  // Choosing another protocol is only an answer when it was offered.
  face.answerDialog("chooseProtocol");
  ASSERT_TRUE(unavailable.done());
  EXPECT_EQ(unavailable.result(), std::nullopt);
}

}  // namespace
}  // namespace corvane::home
