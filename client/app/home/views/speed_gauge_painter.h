#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>

class QPainter;

namespace corvane::views {

// The speed-test gauge: a 270-degree track open at the bottom and the filled part of it,
// from the lower left clockwise, coloured indigo to green from left to right.
class SpeedGaugePainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // The filled fraction, 0 empty to 1 full; values outside are drawn clamped.
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

 public:
  explicit SpeedGaugePainter(QQuickItem *parent = nullptr);

  double value() const { return value_; }
  void setValue(double value);

  void paint(QPainter *painter) override;

  // Draws the gauge for an area of the given size; only its width sets the radius.
  static void paintGauge(QPainter &painter, const QSizeF &size, double value);

  static constexpr double kStrokeWidth = 14;
  static constexpr double kEdgeInset = 22;

 signals:
  void valueChanged();

 private:
  double value_ = 0;
};

}  // namespace corvane::views
