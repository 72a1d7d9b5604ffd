// The application as the runner builds it: the face registered for QML, the page started
// over the fake backend, and the texts following the chosen language.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "client/app/composition/tests/app_fixture.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/home_page_state.h"
#include "client/app/locale_preference_store.h"
#include "client/app/storage/preference_store.h"

namespace corvane::app {
namespace {

using api::testing::FakeResponse;
using home::HomePageFace;

class AppCompositionTest : public ::testing::Test, public testing::AppFixture {
 protected:
  void SetUp() override {
    backend.on("POST", testing::kGuestBootstrap,
               FakeResponse::json(200, R"({"data":{"credential":{"token":"guest-1"}}})"));
    backend.on("GET", testing::kAccessSummary,
               FakeResponse::json(200, api::testing::kSummaryWithServer));
  }
  void TearDown() override { app.reset(); }
};

TEST_F(AppCompositionTest, QmlReadsTheFaceAsTheHomeSingleton) {
  create();
  home::registerHomeFace(app->face());
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQml
    import Corvane.Home 1.0
    QtObject {
      property int state: Home.connectionState
      property string name: Home.connectionStateName
      property bool disconnected: Home.connectionState === Home.Disconnected
                                  && Home.connectionState === HomePageFace.Disconnected
      property int listed: Home.locations.count
    })",
                    QUrl());
  std::unique_ptr<QObject> object(component.create());
  ASSERT_NE(object, nullptr) << component.errorString().toStdString();
  EXPECT_EQ(object->property("state").toInt(), HomePageFace::Disconnected);
  EXPECT_EQ(object->property("name").toString(), "disconnected");
  EXPECT_TRUE(object->property("disconnected").toBool());

  // Bindings follow the controller: the catalogue arrives after start-up.
  app->start();
  ASSERT_TRUE(waitUntil([&] { return object->property("listed").toInt() > 0; }));
}

TEST_F(AppCompositionTest, StartUpJoinsTheCatalogueTheGuestIdentityAndTheEventQueue) {
  create();
  app->start();
  ASSERT_TRUE(waitUntil([&] { return app->face()->catalogStatus() == "ready"; }));
  EXPECT_EQ(backend.requests("POST", testing::kGuestBootstrap).size(), 1u);
  EXPECT_GE(backend.requests("GET", testing::kAccessSummary).size(), 1u);
  EXPECT_TRUE(app->face()->started());
  EXPECT_EQ(app->face()->locations()->count(), 1);
  EXPECT_EQ(app->face()->accessStatusText(), "Guest mode");
  // The probes ran over the listed server (it names no host, so nothing was pinged).
  EXPECT_GT(app->page()->selection().latencyProbeGeneration, 0);
}

TEST_F(AppCompositionTest, TheChosenLanguageReachesTheControllerAndIsKept) {
  create();
  app->start();
  const QString english = app->face()->securityPolicyName();
  EXPECT_EQ(english, "Local policy");
  EXPECT_EQ(app->face()->layoutDirection(), Qt::LeftToRight);

  app->face()->setLanguage("ar");
  EXPECT_EQ(app->face()->language(), "ar");
  EXPECT_EQ(app->face()->localeName(), "ar");
  EXPECT_EQ(app->face()->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(app->face()->securityPolicyName().toStdString(),
            std::string(app->texts().localPolicy()));
  EXPECT_NE(app->face()->securityPolicyName(), english);
  EXPECT_EQ(LocalePreferenceStore(app->preferences()).load(), AppLanguage::arabic);
  // The controller's notices are in the chosen language too.
  home::HomePrompts &prompts = app->face()->page().prompts();
  EXPECT_EQ(prompts.connectedUsingMessage("WireGuard"), app->texts().connectedUsing("WireGuard"));
  EXPECT_EQ(prompts.protocolUnavailableMessage("maintenance"),
            app->texts().protocolUnavailableReason("maintenance"));
  EXPECT_EQ(prompts.protocolUnavailableMessage("guest_policy_required"),
            std::string(app->texts().guestProtocolUnavailable()));
  EXPECT_EQ(app->face()->page().settings().texts.thisProtocolIsUnavailableForThis,
            std::string(app->texts().thisProtocolIsUnavailableForThis()));

  // The next run starts in the stored language.
  app.reset();
  create();
  app->start();
  EXPECT_EQ(app->face()->localeName(), "ar");
}

// A first start in an application folder that does not exist yet: the folder is made before
// anything is stored, so the first start's one-time settings reset is kept and a setting
// changed afterwards survives the next start.
TEST_F(AppCompositionTest, AFirstStartInAMissingFolderKeepsItsSettingsOverARestart) {
  const std::string missing = (folder.path() + "/not/yet/there").toStdString();
  const auto start = [&] {
    AppEnvironment env = environment();
    env.appSupportFolder = missing;
    app = std::make_unique<AppComposition>(std::move(env));
    app->start();
    return waitUntil([&] { return app->face()->started(); });
  };
  ASSERT_TRUE(start());
  EXPECT_EQ(app->preferences()->getBool("corvanevpn.kill_switch_disabled_once"), true);
  app->face()->setKillSwitch(true);
  ASSERT_TRUE(waitUntil([&] { return app->face()->preferences().value("killSwitch").toBool(); }));

  app.reset();
  ASSERT_TRUE(start());
  EXPECT_TRUE(app->face()->preferences().value("killSwitch").toBool());
  EXPECT_EQ(storage::PreferenceStore(missing).getBool("corvanevpn.kill_switch"), true);
}

// With no server to connect to, the press tells why by the catalogue's state: still loading,
// or not loadable.
TEST_F(AppCompositionTest, TheMissingServerTextFollowsTheCatalogueStatus) {
  struct Case {
    const char *name;
    FakeResponse summary;
    std::string text;
    QString status;
  };
  FakeResponse slow = FakeResponse::json(200, api::testing::kSummaryWithServer);
  slow.delayBeforeHeaders = std::chrono::seconds(30);
  for (const Case &c : {Case{"loading", slow, "Preparing your server list\u2026", "loading"},
                        Case{"unavailable", FakeResponse::json(500, R"({"detail":"down"})"),
                             "Couldn\u2019t load servers", "unavailable"}}) {
    SCOPED_TRACE(c.name);
    app.reset();
    backend.on("GET", testing::kAccessSummary, c.summary);
    create();
    QSignalSpy messages(app->face(), &HomePageFace::message);
    app->start();
    ASSERT_TRUE(waitUntil([&] { return app->face()->started(); }));
    if (c.status != "loading") {
      ASSERT_TRUE(waitUntil([&] { return app->face()->catalogStatus() == c.status; }));
    }
    EXPECT_EQ(app->face()->catalogStatus(), c.status);
    app->face()->toggleConnection();
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }));
    EXPECT_EQ(messages.last().at(0).toString().toStdString().rfind(c.text, 0), 0u)
        << messages.last().at(0).toString().toStdString();
    EXPECT_TRUE(platform->connects.empty());
  }
}

}  // namespace
}  // namespace corvane::app
