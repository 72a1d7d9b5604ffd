/*
 * Paints the brand mark with a coloured dot for the current state and sets it as the window's
 * icon. Both setters end in apply, so window and state may be set in either order.
 */
#include "runner/window_badge.h"

#include <QPainter>
#include <QPixmap>

namespace corvane::runner {
namespace {

const char kMark[] = ":/qt/qml/Corvane/Views/assets/brand/corvane_mark.png";

}  // namespace

WindowBadge::WindowBadge(QObject *parent) : QObject(parent) {}

void WindowBadge::setWindow(QWindow *window) {
  window_ = window;
  apply();
}

void WindowBadge::setState(BadgeState state) {
  // An unchanged state causes neither a repaint nor a signal.
  if (state == state_) return;
  state_ = state;
  apply();
  emit stateChanged();
}

QImage WindowBadge::iconImage(BadgeState state, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it is cleared before the mark is blended over it.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(0, 0, size, size), QImage(QString::fromLatin1(kMark)));
  if (state != BadgeState::Clear) {
    // At size 64 the dot is 26.88 wide and starts at 37.12, touching the bottom right corner.
    const double dot = size * 0.42;
    const QRectF circle(size - dot, size - dot, dot, dot);
    painter.setPen(QPen(Qt::white, size * 0.05));
    painter.setBrush(state == BadgeState::Connected ? QColor(0xFF10B981u) : QColor(0xFFF59E0Bu));
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
  }
  return image;
}

void WindowBadge::apply() {
  // The QPointer turns null when the window is destroyed, so a later state change just skips the
  // icon.
  if (window_ == nullptr) return;
  QIcon icon;
  for (int size : {16, 32, 64, 128}) icon.addPixmap(QPixmap::fromImage(iconImage(state_, size)));
  window_->setIcon(icon);
}

}  // namespace corvane::runner
