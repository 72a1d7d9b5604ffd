#pragma once

// The real application for the views' tests: the composition root against the demo catalogue
// served on 127.0.0.1, and one offscreen QML engine. Both live for the whole test program: the
// face is the process's one `Home` singleton, which a QML engine does not share with the next.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <functional>

#include "client/app/api/testing/demo_backend/demo_catalog.h"
#include "client/app/composition/tests/app_fixture.h"
#include "client/app/home/face/home_page_face.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/views/tests/qml_test_support.h"
#include "client/ui/servers/servers_module.h"

namespace corvane::servers::testing {

class AppScene {
 public:
  static AppScene &instance();
  // Ends the application before the program's Qt objects go.
  static void release();

  app::testing::AppFixture application;
  views::testing::QmlScene scene;
};

class AppSceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();

  static home::HomePageFace *face() { return AppScene::instance().application.app->face(); }
  static home::HomePageState &page() { return *AppScene::instance().application.app->page(); }
  static views::testing::QmlScene &scene() { return AppScene::instance().scene; }

  // Builds the QML text as the scene's root, the previous root gone.
  void loadQml(const QByteArray &qml, QSize size);
  // Builds the view (QML of one item, "ServerSelectPage { ... }") on the page background, in
  // the theme and language given, mirrored for a right-to-left language.
  void loadView(const QByteArray &view, QSize size, bool dark = false, const char *language = "en");
  // Draws the view in both themes, English, Arabic and Chinese, and each size, and expects no
  // QML warning; with CORVANE_SCREENSHOT_DIR set keeps each picture there as
  // <name>-<theme>-<language>-<wide|narrow>.png (wide: the first size). "WIDE" in the view
  // reads true for the first size, false for the others. `prepare` runs before each picture.
  void drawEveryVariant(const QString &name, const QByteArray &view, const QList<QSize> &sizes,
                        const std::function<void()> &prepare = {});
  QQuickItem *find(const QString &name) const { return scene().find(name); }
  bool shown(const QString &name) const;
  QString text(const QString &name) const;
  void click(const QString &name);
  void clickItem(QQuickItem *item);
  // Lets requests, bindings and queued calls run for a moment.
  void settle();
  // Lets the view run (its animations keep wall time) until the condition holds; false when it
  // did not within a few seconds, far longer than any animation of the views takes.
  bool settlesInto(const std::function<bool()> &condition);
};

}  // namespace corvane::servers::testing
