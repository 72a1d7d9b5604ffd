/*
 * Draws an arc gauge inside a QML item: a faint track and, over it, a gradient arc whose length
 * follows a value. setValue stores the value and requests a repaint; the scene graph later calls
 * paint, which passes the item's size and the stored value to the static paintGauge, so the
 * drawing itself depends on no item. The value is kept as given and limited only while drawing.
 */
#include "client/app/home/views/speed_gauge_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane::views {
namespace {

// QPainter counts angles counter-clockwise in sixteenths of a degree; the gauge counts them
// clockwise from the positive x axis with y down.
constexpr int kSixteenths = 16;
constexpr double kStartDegrees = 135;
constexpr double kSweepDegrees = 270;

}  // namespace

SpeedGaugePainter::SpeedGaugePainter(QQuickItem *parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void SpeedGaugePainter::setValue(double value) {
  // A value that is not a number never compares equal, so it always redraws.
  if (!std::isnan(value) && value == value_) return;
  value_ = value;
  emit valueChanged();
  update();
}

void SpeedGaugePainter::paint(QPainter *painter) {
  paintGauge(*painter, size(), value_);
}

void SpeedGaugePainter::paintGauge(QPainter &painter, const QSizeF &size, double value) {
  // The pen is centred on the arc and reaches 7 beyond this radius, so an inset of 22 leaves 15
  // clear at each side.
  const double radius = size.width() / 2 - kEdgeInset;
  // Written as a negation so that a NaN width returns too. A width of 44 gives 44 / 2 - 22 = 0 and
  // draws nothing.
  if (!(radius > 0)) return;
  const QPointF centre(size.width() / 2, size.height() / 2);
  const QRectF square(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  const double fraction = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // Negated because clockwise is negative for QPainter: -135 * 16 = -2160, the lower left.
  const int start = static_cast<int>(std::lround(-kStartDegrees * kSixteenths));

  QPen track(QColor::fromRgba(0x22334155u), kStrokeWidth, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(track);
  painter.drawArc(square, start, static_cast<int>(-kSweepDegrees * kSixteenths));

  if (fraction > 0) {
    QLinearGradient gradient(square.left(), centre.y(), square.right(), centre.y());
    gradient.setColorAt(0, QColor::fromRgba(0xFF6366F1u));
    gradient.setColorAt(1, QColor::fromRgba(0xFF10B981u));
    QPen filled(QBrush(gradient), kStrokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(filled);
    // A fraction of 0.5 spans -0.5 * 270 * 16 = -2160, so the arc ends at the top, halfway along
    // the track.
    painter.drawArc(square, start,
                    static_cast<int>(std::lround(-fraction * kSweepDegrees * kSixteenths)));
  }
  painter.restore();
}

}  // namespace corvane::views
