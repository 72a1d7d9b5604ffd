/*
 * Starts the application, loads its real QML window, and finds, checks and photographs items
 * there. startWindow comes first, because the other helpers work on the application and window it
 * sets. Lookups walk the item tree from the window's content item.
 */
#include "client/ui/testing/app_window_fixture.h"

#include <QDir>
#include <QUrl>

#include "client/ui/shell/incubation_slices.h"
#include "client/ui/shell/shell_module.h"

namespace corvane::ui::testing {
namespace {

using namespace std::chrono_literals;

// Depth first: a match hides its own descendants, and an earlier sibling's whole subtree is
// searched before the next sibling.
QQuickItem *findItem(QQuickItem *under, const QString &name) {
  if (under == nullptr) return nullptr;
  if (under->objectName() == name) return under;
  for (QQuickItem *child : under->childItems())
    if (QQuickItem *found = findItem(child, name)) return found;
  return nullptr;
}

}  // namespace

QQuickWindow *showAppWindow(QQmlApplicationEngine &qml, std::optional<QSize> size) {
  shell::registerShellModule(qml);
  shell::buildInShortSlices(qml);
  qml.load(QUrl(QString::fromLatin1(shell::kAppWindowUrl)));
  QQuickWindow *window =
      qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(qml.rootObjects()[0]);
  if (window == nullptr) return nullptr;
  window->setProperty("themeSwitchDuration", 0);
  if (size) window->resize(*size);
  window->show();
  return window;
}

// A failed ASSERT returns from this function only and leaves window null, so a test must check for
// fatal failure before using it.
void AppWindowTest::startWindow(app::AppEnvironment env, QSize size) {
  app = std::make_unique<app::AppComposition>(std::move(env));
  home::registerHomeFace(app->face());
  app->start();
  ASSERT_TRUE(waitUntil([this] { return face().started(); }));

  qml = std::make_unique<QQmlApplicationEngine>();
  window = showAppWindow(*qml, size);
  ASSERT_NE(window, nullptr);
}

void AppWindowTest::TearDown() {
  // The engine owns the root window, so `window` must not be used after this.
  qml.reset();
  app.reset();
}

QQuickItem *AppWindowTest::item(const QString &name) const {
  return findItem(window->contentItem(), name);
}

bool AppWindowTest::shown(const QQuickItem *item) {
  if (item == nullptr) return false;
  for (; item != nullptr; item = item->parentItem())
    if (!item->isVisible()) return false;
  return true;
}

// Looks the name up again on each check, so an item created late still counts.
bool AppWindowTest::showsItem(const QString &name) {
  return waitUntil([&] { return shown(item(name)); }, 0ms, 5s);
}

// Empty both for a missing item and for one without text.
QString AppWindowTest::textOf(const QString &name) const {
  QQuickItem *found = item(name);
  return found ? found->property("text").toString() : QString();
}

void AppWindowTest::picture(const WindowPictures &pictures, const QString &name) {
  const QString folder = qEnvironmentVariable(pictures.folderVariable);
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  for (const char *theme : {"light", "dark"}) {
    for (const char *language : pictures.languages) {
      for (const QSize size : {pictures.wide, pictures.narrow}) {
        face().setThemeMode(theme);
        face().setLanguage(language);
        window->resize(size);
        // The condition never holds, so the full settle time passes.
        waitUntil([] { return false; }, 0ms, pictures.settle);
        // A width of 600 is named narrow, 601 wide; two sizes on the same side would write to one
        // file name. Two languages give 2 x 2 x 2 = 8 pictures.
        window->grabWindow().save(
            QStringLiteral("%1/%2-%3-%4-%5.png")
                .arg(folder, name, theme, language, size.width() > 600 ? "wide" : "narrow"));
      }
    }
  }
  face().setThemeMode("light");
  face().setLanguage("en");
  window->resize(pictures.wide);
  waitUntil([] { return false; }, 0ms, 300ms);
}

}  // namespace corvane::ui::testing
