#include "client/app/home/views/underlay_snapshot.h"

#include <QPainter>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>

namespace corvane::views {
namespace {

QRectF sceneRectOf(const QQuickItem *item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool plainLayer(const QQuickItem *item) {
  return item->opacity() >= 1 && item->scale() == 1 && item->rotation() == 0;
}

// Whether everything the item's subtree paints within `area` lies inside `bounds`, the part of
// the window its grab holds.
bool paintsWithin(const QQuickItem *item, const QRectF &bounds, const QRectF &area) {
  for (const QQuickItem *child : item->childItems()) {
    if (!child->isVisible() || child->opacity() <= 0) continue;
    const QRectF rect = sceneRectOf(child);
    if (!bounds.contains(rect) && rect.intersects(area)) return false;
    // A clipping child keeps its descendants within itself.
    if (!child->clip() && !paintsWithin(child, bounds, area)) return false;
  }
  return true;
}

}  // namespace

UnderlaySnapshot::UnderlaySnapshot(QQuickItem *parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
}

UnderlaySnapshot::~UnderlaySnapshot() = default;

void UnderlaySnapshot::retake() {
  drop();
  frame();
}

void UnderlaySnapshot::itemChange(ItemChange change, const ItemChangeData &value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemSceneChange) {
    drop();
    watch(value.window);
  } else if (change == ItemVisibleHasChanged) {
    // A hidden snapshot keeps no picture that could be out of date when it shows again.
    if (!value.boolValue) drop();
    frame();
  }
}

void UnderlaySnapshot::watch(QQuickWindow *window) {
  QObject::disconnect(frames_);
  if (window == nullptr) return;
  // Checked on the GUI thread before each frame: a move or resize is seen before it is drawn.
  frames_ = connect(window, &QQuickWindow::afterAnimating, this, &UnderlaySnapshot::frame);
}

QRect UnderlaySnapshot::pixelRect() const {
  return sceneRectOf(this).toAlignedRect();
}

void UnderlaySnapshot::frame() {
  if (window() == nullptr || !isVisible()) return;
  if ((ready() || taking_ || refused_) &&
      (pixelRect() != takenRect_ || window()->size() != takenWindowSize_)) {
    drop();
  }
  if (!ready() && !taking_ && !refused_) take();
}

void UnderlaySnapshot::drop() {
  grabs_.clear();
  taking_ = false;
  refused_ = false;
  if (image_.isNull()) return;
  image_ = QImage();
  imageChanged_ = true;
  update();
  emit readyChanged();
}

bool UnderlaySnapshot::collectBeneath(std::vector<Grab> &grabs) const {
  const QRectF area = pixelRect();
  const QQuickItem *root = window()->contentItem();
  for (const QQuickItem *branch = this; branch != root; branch = branch->parentItem()) {
    const QQuickItem *parent = branch->parentItem();
    if (parent == nullptr) return false;
    if (!plainLayer(branch)) return false;
    if (parent != root && (parent->flags() & ItemHasContents)) return false;
    // Siblings paint in the order of their z, those of equal z in the order they were added.
    QList<QQuickItem *> siblings = parent->childItems();
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    std::vector<Grab> level;
    for (QQuickItem *sibling : siblings) {
      if (sibling == branch) break;
      if (!sibling->isVisible() || sibling->opacity() <= 0) continue;
      const QRectF rect = sceneRectOf(sibling);
      if (!rect.intersects(area) && sibling->clip()) continue;
      if (!plainLayer(sibling)) return false;
      if (!paintsWithin(sibling, rect, area)) return false;
      if (rect.intersects(area)) level.push_back({sibling, rect, {}});
    }
    // An outer level is painted before the inner one.
    grabs.insert(grabs.begin(), level.begin(), level.end());
  }
  return true;
}

void UnderlaySnapshot::take() {
  takenRect_ = pixelRect();
  takenWindowSize_ = window()->size();
  std::vector<Grab> grabs;
  // Not tried again until the item moves or is asked to: the walk is over the whole window.
  refused_ = width() <= 0 || height() <= 0 || !collectBeneath(grabs);
  if (refused_) return;
  for (Grab &grab : grabs) {
    grab.result = grab.item->grabToImage();
    if (grab.result == nullptr) return;  // the window is not shown yet: the next frame tries
  }
  grabs_ = std::move(grabs);
  taking_ = true;
  if (grabs_.empty()) {
    compose();
    return;
  }
  for (const Grab &grab : grabs_) {
    // A drop or a new take clears the list, which ends the old results' connections.
    // Composed after the signal returns: composing releases the result sending it.
    connect(grab.result.data(), &QQuickItemGrabResult::ready, this, &UnderlaySnapshot::compose,
            Qt::QueuedConnection);
  }
}

void UnderlaySnapshot::compose() {
  if (!taking_ || !std::all_of(grabs_.begin(), grabs_.end(), [](const Grab &g) {
        return g.item != nullptr && !g.result->image().isNull();
      })) {
    return;
  }
  const qreal ratio = window()->effectiveDevicePixelRatio();
  QImage image(takenRect_.size() * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(window()->color().rgb());
  {
    QPainter painter(&image);
    for (const Grab &grab : grabs_) {
      painter.drawImage(grab.sceneRect.translated(-takenRect_.topLeft()), grab.result->image());
    }
  }
  grabs_.clear();
  taking_ = false;
  image_ = image;
  imageChanged_ = true;
  update();
  emit readyChanged();
}

QSGNode *UnderlaySnapshot::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
  if (image_.isNull() || window() == nullptr) {
    delete old;
    return nullptr;
  }
  auto *node = static_cast<QSGImageNode *>(old);
  if (node == nullptr || imageChanged_) {
    delete node;
    node = window()->createImageNode();
    // An image without alpha makes an opaque texture, under which nothing is drawn.
    node->setTexture(window()->createTextureFromImage(image_));
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Nearest);
    imageChanged_ = false;
  }
  node->setRect(QRectF(mapFromScene(takenRect_.topLeft()), QSizeF(takenRect_.size())));
  return node;
}

}  // namespace corvane::views
