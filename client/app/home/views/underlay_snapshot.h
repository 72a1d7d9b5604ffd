#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QSharedPointer>

#include <vector>

class QQuickItemGrabResult;

namespace corvane::views {

// An opaque picture of what the window paints beneath this item, taken once and shown in its
// place while the item is visible. An animation over it then repaints this one picture each
// frame instead of every layer it covers, which the software renderer otherwise draws anew.
//
// The picture is taken again when the item moves or the window is resized, and on retake()
// for a change it cannot see (a new theme). Where it cannot be sure what lies beneath (an
// ancestor that paints itself, a translucent or transformed layer, content reaching past the
// item it belongs to), it shows nothing and the window paints as it would without it.
class UnderlaySnapshot : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

 public:
  explicit UnderlaySnapshot(QQuickItem *parent = nullptr);
  ~UnderlaySnapshot() override;

  // Whether a picture is shown.
  bool ready() const { return !image_.isNull(); }
  Q_INVOKABLE void retake();

 signals:
  void readyChanged();

 protected:
  QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
  void itemChange(ItemChange change, const ItemChangeData &value) override;

 private:
  struct Grab {
    QPointer<QQuickItem> item;
    QRectF sceneRect;
    QSharedPointer<QQuickItemGrabResult> result;
  };

  void watch(QQuickWindow *window);
  void frame();
  void drop();
  void take();
  void compose();
  // Whole pixels of the window covering the item.
  QRect pixelRect() const;
  bool collectBeneath(std::vector<Grab> &grabs) const;

  QImage image_;
  bool imageChanged_ = false;
  QRect takenRect_;
  QSize takenWindowSize_;
  bool taking_ = false;
  bool refused_ = false;
  std::vector<Grab> grabs_;
  QMetaObject::Connection frames_;
};

}  // namespace corvane::views
