#pragma once

// The whole application over the scripted platform and the fake backend on 127.0.0.1, with
// the shell's real window offscreen: items found by objectName and driven as a user does.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include "client/app/composition/app_composition.h"
#include "client/app/composition/tests/app_fixture.h"
#include "client/app/home/face/home_page_face.h"

namespace corvane::ui::testing {

// Loads the shell's window into `qml` (the face registered before), without theme
// animations, at `size` when one is given, and shows it; null when it could not be built.
QQuickWindow *showAppWindow(QQmlApplicationEngine &qml, std::optional<QSize> size);

// Where pictures of the window go and what they show.
struct WindowPictures {
  // The environment variable naming the folder; no pictures without it.
  const char *folderVariable;
  std::vector<const char *> languages;
  QSize wide;
  QSize narrow;
  // How long each variant is given to settle before it is grabbed.
  std::chrono::milliseconds settle;
};

class AppWindowTest : public ::testing::Test, public app::testing::AppFixture {
 protected:
  std::unique_ptr<QQmlApplicationEngine> qml;
  QQuickWindow *window = nullptr;

  // Starts the application over `env`, waits until it has started and shows its window.
  void startWindow(app::AppEnvironment env, QSize size);
  // The window goes before the application it shows.
  void TearDown() override;

  home::HomePageFace &face() { return *app->face(); }
  // The first item of that name in the window, shown or not; null when there is none.
  QQuickItem *item(const QString &name) const;
  // The item and everything above it are visible.
  static bool shown(const QQuickItem *item);
  // Within 5 s.
  bool showsItem(const QString &name);
  QString textOf(const QString &name) const;

  // With the folder set, the window in light and dark, each language, wide and narrow, saved
  // as <folder>/<name>-<theme>-<language>-<wide|narrow>.png; light, English and the wide size
  // are put back after.
  void picture(const WindowPictures &pictures, const QString &name);
};

}  // namespace corvane::ui::testing
