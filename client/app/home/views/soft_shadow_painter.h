#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickItem>

class QPainter;

namespace corvane::views {

// A soft shadow under a rounded card, drawn as stacked translucent outlines, since the
// software renderer has no blur effect. Fill the card's area plus `blur` on each side.
//
// Only the corners and edges vary: the shadow is drawn once into a small image holding them
// and one middle row and column, and shown stretched in nine slices, so a large card keeps a
// few kilobytes instead of a window-sized image (twice over while it was being repainted).
class SoftShadowPainter : public QQuickItem {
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

  // Draws the whole shadow for an area of the given size.
  static void paintShadow(QPainter &painter, const QSizeF &size, const QColor &color, double radius,
                          double blur, double offsetY);

 signals:
  void shapeChanged();

 protected:
  QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
  void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

 private:
  void changed();

  QColor color_{0, 0, 0, 40};
  double radius_ = 24;
  double blur_ = 22;
  double offsetY_ = 10;
};

}  // namespace corvane::views
