#include "client/app/composition/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace corvane::app {
namespace {

using home::AppLifecycleState;

// Only the windows a user sees as the application's: tool tips and pop-ups come and go.
bool isAppWindow(const QWindow *window) {
  const Qt::WindowType type = window->type();
  return type == Qt::Window || type == Qt::Dialog;
}

AppLifecycleState fromApplicationState(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  return AppLifecycleState::resumed;
}

}  // namespace

AppLifecycleWatcher::AppLifecycleWatcher(std::function<void(AppLifecycleState)> changed)
    : changed_(std::move(changed)) {
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) return;
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
  // A window's minimise, restore, show and hide reach the application as events to the window.
  qGuiApp->installEventFilter(this);
}

AppLifecycleWatcher::~AppLifecycleWatcher() {
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeEventFilter(this);
}

bool AppLifecycleWatcher::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::WindowStateChange || type == QEvent::Show || type == QEvent::Hide) &&
      watched->isWindowType()) {
    // After the window has taken its new state.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
  }
  return false;
}

void AppLifecycleWatcher::update() {
  bool anyWindow = false;
  bool anyShown = false;
  for (QWindow *window : QGuiApplication::topLevelWindows()) {
    if (!isAppWindow(window)) continue;
    anyWindow = true;
    if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized)) anyShown = true;
  }
  // Without a window (a headless run) only the application's own state counts.
  const AppLifecycleState next = anyWindow && !anyShown
                                     ? AppLifecycleState::hidden
                                     : fromApplicationState(QGuiApplication::applicationState());
  if (next == state_) return;
  state_ = next;
  if (changed_) changed_(next);
}

}  // namespace corvane::app
