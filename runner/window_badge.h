#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include "runner/app_icon_badge.h"

namespace corvane::runner {

// Draws the badge state on the window's icon, which the desktop shell shows in its task list:
// a green dot while connected, an amber one while connecting, none when clear.
class WindowBadge : public QObject {
  Q_OBJECT

 public:
  explicit WindowBadge(QObject *parent = nullptr);

  void setWindow(QWindow *window);
  void setState(BadgeState state);
  BadgeState state() const { return state_; }

  // The icon picture for a state, `size` pixels square.
  static QImage iconImage(BadgeState state, int size = 64);

 signals:
  void stateChanged();

 private:
  void apply();

  QPointer<QWindow> window_;
  BadgeState state_ = BadgeState::Clear;
};

}  // namespace corvane::runner
