#include "client/app/home/views/soft_shadow_painter.h"

#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace corvane::views {
namespace {

// One axis of the nine slices: the source spans in the image and where each is drawn.
struct Span {
  double from, to;              // in the image, logical pixels
  double targetFrom, targetTo;  // in the item
};

// The start and end spans keep their size; the one middle pixel stretches over the rest. When
// the item is no longer than both ends and that pixel, the image is as long as the item.
std::vector<Span> spansOf(double length, double end, double imageLength) {
  if (imageLength >= length) return {{0, imageLength, 0, imageLength}};
  return {{0, end, 0, end},
          {end, end + 1, end, length - end},
          {end + 1, imageLength, length - end, length}};
}

// Cards of one kind cast the same shadow: each distinct one is painted once and its image
// shared (images share their pixels). Windows may render on threads of their own.
using ShadowKey = std::tuple<int, int, double, double, quint64, double, double, double, double>;
constexpr std::size_t kMostShadowsKept = 32;

QImage shadowImage(const ShadowKey &key, const std::function<QImage()> &paint) {
  static QMutex mutex;
  static std::map<ShadowKey, QImage> painted;
  QMutexLocker lock(&mutex);
  if (const auto found = painted.find(key); found != painted.end()) return found->second;
  if (painted.size() >= kMostShadowsKept) painted.clear();
  return painted.emplace(key, paint()).first->second;
}

}  // namespace

SoftShadowPainter::SoftShadowPainter(QQuickItem *parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
}

void SoftShadowPainter::changed() {
  emit shapeChanged();
  update();
}

void SoftShadowPainter::setColor(const QColor &color) {
  if (color == color_) return;
  color_ = color;
  changed();
}

void SoftShadowPainter::setRadius(double radius) {
  if (radius == radius_) return;
  radius_ = radius;
  changed();
}

void SoftShadowPainter::setBlur(double blur) {
  if (blur == blur_) return;
  blur_ = blur;
  changed();
}

void SoftShadowPainter::setOffsetY(double offsetY) {
  if (offsetY == offsetY_) return;
  offsetY_ = offsetY;
  changed();
}

void SoftShadowPainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

void SoftShadowPainter::paintShadow(QPainter &painter, const QSizeF &size, const QColor &color,
                                    double radius, double blurSize, double offsetY) {
  const double blur = std::max(0.0, blurSize);
  const QRectF card = QRectF(QPointF(0, 0), size).adjusted(blur, blur, -blur, -blur);
  if (card.width() <= 0 || card.height() <= 0 || color.alpha() == 0) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Rings from the outer edge inwards, each adding a little of the colour, approximate a
  // Gaussian fall-off over `blur` pixels.
  const int steps = std::max(1, static_cast<int>(std::ceil(blur / 2)));
  QColor ring = color;
  ring.setAlphaF(color.alphaF() / steps);
  painter.setBrush(ring);
  for (int i = 0; i < steps; ++i) {
    const double grow = blur * (1.0 - static_cast<double>(i) / steps) / 2;
    const QRectF rect = card.adjusted(-grow, -grow + offsetY, grow, grow + offsetY);
    const double r = std::min({radius + grow, rect.width() / 2, rect.height() / 2});
    painter.drawRoundedRect(rect, r, r);
  }
}

QSGNode *SoftShadowPainter::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
  delete old;
  const double blur = std::max(0.0, blur_);
  const double w = width();
  const double h = height();
  if (window() == nullptr || w - 2 * blur <= 0 || h - 2 * blur <= 0 || color_.alpha() == 0) {
    return nullptr;
  }
  // Every curve lies within the blur and the corner radius of an edge (the offset moves the
  // rows); past them each row and column repeats the middle one.
  const double side = std::ceil(blur + std::max(0.0, radius_)) + 1;
  const double rows = std::ceil(blur + std::max(0.0, radius_) + std::abs(offsetY_)) + 1;
  const double imageWidth = w > 2 * side + 1 ? 2 * side + 1 : std::ceil(w);
  const double imageHeight = h > 2 * rows + 1 ? 2 * rows + 1 : std::ceil(h);

  const qreal ratio = window()->effectiveDevicePixelRatio();
  const int pixelWidth = static_cast<int>(std::ceil(imageWidth * ratio));
  const int pixelHeight = static_cast<int>(std::ceil(imageHeight * ratio));
  // An unstretched axis is drawn at the item's own length, as it is shown.
  const QSizeF painted(imageWidth >= w ? w : imageWidth, imageHeight >= h ? h : imageHeight);
  const QImage image =
      shadowImage({pixelWidth, pixelHeight, painted.width(), painted.height(),
                   quint64(color_.rgba64()), radius_, blur_, offsetY_, ratio},
                  [&] {
                    QImage fresh(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
                    fresh.setDevicePixelRatio(ratio);
                    fresh.fill(Qt::transparent);
                    QPainter painter(&fresh);
                    paintShadow(painter, painted, color_, radius_, blur_, offsetY_);
                    return fresh;
                  });
  QSGTexture *texture = window()->createTextureFromImage(image);
  if (texture == nullptr) return nullptr;

  const std::vector<Span> columns = spansOf(w, side, imageWidth);
  const std::vector<Span> rowSpans = spansOf(h, rows, imageHeight);
  auto *root = new QSGNode;
  for (const Span &column : columns) {
    for (const Span &row : rowSpans) {
      QSGImageNode *slice = window()->createImageNode();
      slice->setTexture(texture);
      slice->setFiltering(QSGTexture::Nearest);
      slice->setSourceRect(QRectF(column.from * ratio, row.from * ratio,
                                  (column.to - column.from) * ratio, (row.to - row.from) * ratio));
      slice->setRect(QRectF(column.targetFrom, row.targetFrom, column.targetTo - column.targetFrom,
                            row.targetTo - row.targetFrom));
      root->appendChildNode(slice);
    }
  }
  // Children go in order, so the last slice deletes the texture after every other user.
  static_cast<QSGImageNode *>(root->lastChild())->setOwnsTexture(true);
  return root;
}

}  // namespace corvane::views
