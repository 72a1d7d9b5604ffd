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

// A soft shadow under a rounded card, drawn as stacked translucent outlines, since the
// software renderer has no blur effect. Fill the card's area plus `blur` on each side.
class SoftShadowPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY shapeChanged)
  Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY shapeChanged)
  Q_PROPERTY(double offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)

 public:
  explicit SoftShadowPainter(QQuickItem *parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor &color);
  double radius() const { return radius_; }
  void setRadius(double radius);
  double blur() const { return blur_; }
  void setBlur(double blur);
  double offsetY() const { return offsetY_; }
  void setOffsetY(double offsetY);

  void paint(QPainter *painter) override;

 signals:
  void shapeChanged();

 private:
  void changed();

  QColor color_{0, 0, 0, 40};
  double radius_ = 24;
  double blur_ = 22;
  double offsetY_ = 10;
};

}  // namespace corvane::views
