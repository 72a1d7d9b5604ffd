#include "client/ui/servers/tests/app_scene.h"

#include <memory>

namespace corvane::servers::testing {
namespace {

using api::testing::FakeResponse;

std::unique_ptr<AppScene> &held() {
  static std::unique_ptr<AppScene> scene;
  return scene;
}

class ReleaseAtTheEnd : public ::testing::Environment {
 public:
  void TearDown() override { AppScene::release(); }
};
[[maybe_unused]] ::testing::Environment *const releaseAtTheEnd =
    ::testing::AddGlobalTestEnvironment(new ReleaseAtTheEnd);

}  // namespace

AppScene &AppScene::instance() {
  if (!held()) {
    held() = std::make_unique<AppScene>();
    app::testing::AppFixture &app = held()->application;
    app.backend.on("POST", app::testing::kGuestBootstrap,
                   FakeResponse::json(200, api::demo::demoGuestBootstrap().dump()));
    app.backend.on("GET", app::testing::kAccessSummary,
                   FakeResponse::json(200, api::demo::demoAccessSummary().dump()));
    app.create();
    home::registerHomeFace(app.app->face());
    registerServersModule(held()->scene.engine());
    app.app->start();
  }
  return *held();
}

void AppScene::release() {
  held().reset();
}

void AppSceneTest::SetUpTestSuite() {
  AppScene &shared = AppScene::instance();
  ASSERT_TRUE(
      shared.application.waitUntil([] { return face()->started() && face()->serverCount() > 0; },
                                   std::chrono::milliseconds(50)));
}

void AppSceneTest::loadQml(const QByteArray &qml, QSize size) {
  scene().destroyRoot();
  ASSERT_TRUE(scene().load(qml, {}, size)) << scene().errors().join("\n").toStdString();
  scene().root()->setWidth(size.width());
  scene().settle();
}

bool AppSceneTest::shown(const QString &name) const {
  QQuickItem *item = find(name);
  return item != nullptr && views::testing::isShown(item) && item->height() > 0;
}

QString AppSceneTest::text(const QString &name) const {
  QQuickItem *item = find(name);
  return item ? item->property("text").toString() : QString();
}

void AppSceneTest::click(const QString &name) {
  QQuickItem *item = find(name);
  ASSERT_NE(item, nullptr) << name.toStdString();
  clickItem(item);
}

void AppSceneTest::clickItem(QQuickItem *item) {
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(&scene().window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  settle();
}

void AppSceneTest::settle() {
  AppScene::instance().application.waitUntil([] { return false; }, std::chrono::milliseconds(0),
                                             std::chrono::milliseconds(60));
  scene().settle();
}

}  // namespace corvane::servers::testing
