/*
 * Operates the application's real window for the settings tests, finding controls by objectName.
 * Actions set properties and invoke the controls' own methods and signals instead of sending mouse
 * or key events, so position and visibility play no part. Whatever finishes later is awaited with
 * waitFor, which keeps the event loop turning.
 */
#include "client/ui/settings/tests/settings_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "client/app/home/face/home_page_face.h"
#include "client/ui/testing/app_window_fixture.h"

namespace corvane::settings::testing {

namespace {

// Depth first, through QObject children and then visual children, because an item can be shown
// inside one it is not owned by. Visual children that root also owns were already searched and are
// skipped.
QObject *findIn(QObject *root, const QString &name) {
  if (root == nullptr) return nullptr;
  if (root->objectName() == name) return root;
  for (QObject *child : root->children()) {
    if (QObject *found = findIn(child, name)) return found;
  }
  if (auto *item = qobject_cast<QQuickItem *>(root)) {
    for (QQuickItem *child : item->childItems()) {
      if (child->parent() == root) continue;
      if (QObject *found = findIn(child, name)) return found;
    }
  }
  return nullptr;
}

}  // namespace

// The condition is tested before the clock, so one that already holds returns at once; one that is
// always false makes a pause.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition()) {
    if (elapsed.elapsed() > limit.count()) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

SettingsWindow::SettingsWindow(app::AppComposition &app) : app_(app) {
  // Registered before the window is loaded, so its QML finds the face.
  home::registerHomeFace(app_.face());
  engine_ = std::make_unique<QQmlApplicationEngine>();
  window_ = ui::testing::showAppWindow(*engine_, QSize(1280, 820));
}

SettingsWindow::~SettingsWindow() {
  engine_.reset();
}

void SettingsWindow::showNav(int nav) {
  app_.face()->dismissAuthPanel();
  app_.face()->setNav(nav);
  waitFor([] { return false; }, std::chrono::milliseconds(50));
}

QObject *SettingsWindow::find(const QString &name) const {
  if (!window_) return nullptr;
  if (QObject *found = findIn(window_, name)) return found;
  return findIn(window_->contentItem()->parentItem(), name);
}

bool SettingsWindow::flip(const QString &name) {
  QObject *control = find(name);
  if (!control || !control->property("enabled").toBool()) return false;
  // As a click does: the control moves, then reports the move.
  QMetaObject::invokeMethod(control, "toggle");
  return QMetaObject::invokeMethod(control, "toggled");
}

bool SettingsWindow::tap(const QString &name) {
  QObject *control = find(name);
  if (!control || !control->property("enabled").toBool()) return false;
  // Controls without a tapped() signal are expected to have clicked.
  if (control->metaObject()->indexOfSignal("tapped()") >= 0) {
    return QMetaObject::invokeMethod(control, "tapped");
  }
  return QMetaObject::invokeMethod(control, "clicked");
}

bool SettingsWindow::choose(const QString &name, int index) {
  QObject *control = find(name);
  if (!control) return false;
  return QMetaObject::invokeMethod(control, "activated", Q_ARG(int, index));
}

bool SettingsWindow::type(const QString &name, const QString &text) {
  QObject *field = find(name);
  if (!field || !field->property("enabled").toBool()) return false;
  // Setting the property does not count as a user's edit, so textEdited is raised by hand below.
  field->setProperty("text", text);
  // A multi-line field reports no edits of its own.
  if (field->metaObject()->indexOfSignal("textEdited()") < 0) return true;
  return QMetaObject::invokeMethod(field, "textEdited");
}

}  // namespace corvane::settings::testing
