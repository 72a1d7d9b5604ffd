/*
 * Keeps one running application and one QML scene for the tests in the program, because both are
 * shared across suites. The first use installs the backend's answers, creates the application,
 * registers the QML modules and only then starts it; each suite then waits until servers have
 * arrived. Tests load their own root into the scene, inside a wrapper that sets theme and
 * language, and find items by object name. Settling gives time to the application first and the
 * scene second.
 */
#include "client/ui/servers/tests/app_scene.h"

#include <memory>

#include <QDir>

namespace corvane::servers::testing {
namespace {

using api::testing::FakeResponse;

// A static inside a function is built on first use, so it does not depend on the order in which
// the file's other statics are set up.
std::unique_ptr<AppScene> &held() {
  static std::unique_ptr<AppScene> scene;
  return scene;
}

// Environments are torn down after the last test but before RUN_ALL_TESTS returns, so the
// application is not left to static destruction.
class ReleaseAtTheEnd : public ::testing::Environment {
 public:
  void TearDown() override { AppScene::release(); }
};
// Runs before main through this initialiser. GoogleTest owns the environment and deletes it.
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

// Does nothing when no scene is held; a later instance() would build a new one.
void AppScene::release() {
  held().reset();
}

void AppSceneTest::SetUpTestSuite() {
  AppScene &shared = AppScene::instance();
  ASSERT_TRUE(
      shared.application.waitUntil([] { return face()->started() && face()->serverCount() > 0; },
                                   std::chrono::milliseconds(50)));
}

// The previous root goes first, so items of the same name from an earlier view cannot be found.
void AppSceneTest::loadQml(const QByteArray &qml, QSize size) {
  scene().destroyRoot();
  ASSERT_TRUE(scene().load(qml, {}, size)) << scene().errors().join("\n").toStdString();
  scene().root()->setWidth(size.width());
  scene().settle();
}

// The theme's switch duration becomes 0 before dark is set, so colours change at once.
void AppSceneTest::loadView(const QByteArray &view, QSize size, bool dark, const char *language) {
  loadQml(QByteArray(R"(
import QtQuick
import Corvane.Views
import Corvane.Servers
Rectangle {
    color: Theme.pageBackground
    LayoutMirroring.enabled: CorvaneLocalization.rightToLeft
    LayoutMirroring.childrenInherit: true
    Component.onCompleted: {
        Theme.switchDuration = 0
        Theme.dark = )") +
              (dark ? "true" : "false") +
              R"(
        CorvaneLocalization.language = ")" +
              language +
              R"("
    }
    )" + view +
              R"(
}
)",
          size);
}

void AppSceneTest::drawEveryVariant(const QString &name, const QByteArray &view,
                                    const QList<QSize> &sizes,
                                    const std::function<void()> &prepare) {
  const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
  for (const bool dark : {false, true}) {
    for (const char *language : {"en", "ar", "zh"}) {
      for (qsizetype i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(std::string(language) + (dark ? " dark " : " light ") +
                     std::to_string(sizes[i].width()));
        if (prepare) prepare();
        QByteArray shown = view;
        // Each WIDE in the view becomes true for the first size only, so the wide size must come
        // first in the list.
        shown.replace("WIDE", i == 0 ? "true" : "false");
        loadView(shown, sizes[i], dark, language);
        // Opening animations (180 ms) end before the picture.
        QTest::qWait(250);
        settle();
        EXPECT_TRUE(scene().errors().isEmpty()) << scene().errors().join("\n").toStdString();
        if (!folder.isEmpty()) {
          QDir().mkpath(folder);
          scene().grab().save(QStringLiteral("%1/%2-%3-%4-%5.png")
                                  .arg(folder, name, dark ? "dark" : "light",
                                       QString::fromLatin1(language), i == 0 ? "wide" : "narrow"));
        }
      }
    }
  }
  scene().destroyRoot();
}

// An item collapsed to zero height counts as not shown.
bool AppSceneTest::shown(const QString &name) const {
  QQuickItem *item = find(name);
  return item != nullptr && views::testing::isShown(item) && item->height() > 0;
}

// A missing item and an empty text both give an empty string.
QString AppSceneTest::text(const QString &name) const {
  QQuickItem *item = find(name);
  return item ? item->property("text").toString() : QString();
}

void AppSceneTest::click(const QString &name) {
  QQuickItem *item = find(name);
  ASSERT_NE(item, nullptr) << name.toStdString();
  clickItem(item);
}

// Clicks the window at the item's centre, so an item lying over it would take the click.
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

bool AppSceneTest::settlesInto(const std::function<bool()> &condition) {
  return AppScene::instance().application.waitUntil(condition, std::chrono::milliseconds(0),
                                                    std::chrono::seconds(5));
}

}  // namespace corvane::servers::testing
